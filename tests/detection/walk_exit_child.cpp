// A program that starts a walk on the folder-walk threads that never returns (a read that blocks in the
// kernel, as a listing of a folder whose server is gone does), says so, and leaves main.

#include "detection/FolderWalkPool.h"

#include <cstdio>

#include <unistd.h>

int main() {
    int ends[2];
    if (::pipe(ends) != 0)
        return 2;
    // The writing end stays open: the read never returns.
    const QFuture<long> walking = tarnwell::runFolderWalk([reading = ends[0]] {
        char byte = 0;
        return long(::read(reading, &byte, 1));
    });
    std::puts("walking");
    std::fflush(stdout);
    return walking.isFinished() ? 3 : 0;
}
