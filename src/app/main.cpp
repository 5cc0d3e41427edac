#include "app/ActivationToken.h"
#include "app/SingleInstance.h"
#include "app/widgets/TarnwellApp.h"
#include "platform/FreedMemory.h"
#include "platform/linux/TerminationSignals.h"

#include <QApplication>
#include <QGuiApplication>
#include <QThreadPool>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// How long Quit waits for the shared thread pool's tasks once the application is gone.
constexpr std::chrono::milliseconds exitWaitForTasks{500};

// Without any display Qt aborts in its platform plugin; say what to do instead.
bool hasDisplay() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return true;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread: the allocator's arenas and thresholds are set once.
    tarnwell::useAllocatorForLongRuns();
    // First of all: logout right after login ends a starting Tarnwell with SIGTERM, which must be
    // answered as "Quit" (once the loop runs), never by the default action.
    tarnwell::TerminationSignals::installHandlers();
    if (!hasDisplay()) {
        std::fputs("Tarnwell needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set.\n"
                   "On a machine without a screen, start it under a virtual display:\n"
                   "    xvfb-run -a scripts/run\n",
                   stderr);
        return EXIT_FAILURE;
    }
    // The launcher's token, before the platform plugin takes it from the environment: a start that hands
    // over passes it to the running instance.
    const QByteArray activationToken = tarnwell::launchActivationToken();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwell"));
    QApplication::setOrganizationName(QStringLiteral("Tarnwell"));
    QApplication::setApplicationVersion(QStringLiteral(TARNWELL_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.tarnwell.app"));
    // Logout ends the session's programs with SIGTERM: leave as "Quit" does, with every store written.
    tarnwell::TerminationSignals termination;
    bool terminationRequested = false;
    QObject::connect(&termination, &tarnwell::TerminationSignals::terminationRequested, &application,
                     [&terminationRequested] {
                         terminationRequested = true;
                         QCoreApplication::quit();
                     });

    // One Tarnwell per user: a second start brings the running window forward and ends here, before it
    // has opened any store.
    tarnwell::SingleInstance instance;
    switch (instance.claim(std::chrono::milliseconds(5000), activationToken)) {
    case tarnwell::SingleInstance::Outcome::primary:
        break;
    case tarnwell::SingleInstance::Outcome::handedOver:
        return EXIT_SUCCESS;
    case tarnwell::SingleInstance::Outcome::otherNotAnswering:
        std::fputs("Tarnwell is already running but does not answer. Quit it, then start Tarnwell again.\n",
                   stderr);
        return EXIT_FAILURE;
    case tarnwell::SingleInstance::Outcome::unavailable:
        std::fputs("Tarnwell could not make its private folder in the runtime directory ($XDG_RUNTIME_DIR), "
                   "so it cannot tell whether it is already running.\n",
                   stderr);
        return EXIT_FAILURE;
    }

    int status = EXIT_SUCCESS;
    {
        tarnwell::AppServices::Options options;
        options.installFatalSignalHandler = true;
        // This computer's own places: Ollama's system service, its unit and its server's process.
        options.systemRoot = QStringLiteral("/");
        tarnwell::TarnwellApp app(std::move(options));
        QObject::connect(&instance, &tarnwell::SingleInstance::activationRequested, &app,
                         &tarnwell::TarnwellApp::showMainWindow);
        app.start();
        // A request answered before the main loop ran (inside a dialog's own loop) ended only that loop.
        if (terminationRequested)
            QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
        status = QApplication::exec();
    }
    // Every store is written. The application's own teardown waits for every task of the shared thread
    // pool, and one that waits on something outside (a folder whose server is gone, in the kernel) would
    // hold the exit for good: past a moment the process ends without it.
    if (!QThreadPool::globalInstance()->waitForDone(int(exitWaitForTasks.count()))) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
