// One process of the single-instance test: claims the instance in the folder given as its argument
// (handing its launch's activation token over), prints "primary" and waits to be asked to show its
// window ("activated", followed by the token when one came), or prints what happened.

#include "app/ActivationToken.h"
#include "app/SingleInstance.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    const QByteArray token = tarnwell::launchActivationToken();
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 64;
    tarnwell::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    switch (instance.claim(std::chrono::milliseconds(5000), token)) {
    case tarnwell::SingleInstance::Outcome::primary:
        QObject::connect(&instance, &tarnwell::SingleInstance::activationRequested, &application,
                         [](const QByteArray& activationToken) {
                             std::puts(activationToken.isEmpty() ? "activated"
                                                                 : ("activated " + activationToken).constData());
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
