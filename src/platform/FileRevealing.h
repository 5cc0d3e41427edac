#pragma once

#include <QString>

namespace tarnwell {

// Shows a file or folder in the desktop's file manager. Never opens the item itself, since opening a
// file runs whatever handles its type. Blocking; callable from any thread.
class FileRevealing {
public:
    virtual ~FileRevealing() = default;
    // True when a file manager was asked to show the item (or, failing that, its folder).
    virtual bool reveal(const QString& path) = 0;
};

// Asks `revealer` on a worker and returns at once, its answer not looked at: a file manager may take its
// time to answer, or not answer at all, and a window must not wait on it. `revealer` outlives the ask.
void revealWithoutWaiting(FileRevealing& revealer, const QString& path);

} // namespace tarnwell
