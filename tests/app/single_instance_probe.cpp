// One process of the single-instance test: claims the instance in the folder given as its argument,
// prints "primary" and waits to be asked to show its window ("activated"), or prints what happened.

#include "app/SingleInstance.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 64;
    tarnwell::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    switch (instance.claim(std::chrono::milliseconds(5000))) {
    case tarnwell::SingleInstance::Outcome::primary:
        QObject::connect(&instance, &tarnwell::SingleInstance::activationRequested, &application, [] {
            std::puts("activated");
            std::fflush(stdout);
        });
        std::puts("primary");
        std::fflush(stdout);
        return QCoreApplication::exec();
    case tarnwell::SingleInstance::Outcome::handedOver:
        std::puts("handed-over");
        return 0;
    case tarnwell::SingleInstance::Outcome::otherNotAnswering:
        std::puts("not-answering");
        return 2;
    case tarnwell::SingleInstance::Outcome::unavailable:
        std::puts("unavailable");
        return 3;
    }
    return 1;
}
