#include "app/TarnwellApp.h"

#include <QApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Without any display Qt aborts in its platform plugin; say what to do instead.
bool hasDisplay() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return true;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

} // namespace

int main(int argc, char** argv) {
    if (!hasDisplay()) {
        std::fputs("Tarnwell needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set.\n"
                   "On a machine without a screen, start it under a virtual display:\n"
                   "    xvfb-run -a scripts/run\n",
                   stderr);
        return EXIT_FAILURE;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwell"));
    QApplication::setOrganizationName(QStringLiteral("Tarnwell"));
    QApplication::setApplicationVersion(QStringLiteral(TARNWELL_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.tarnwell.app"));

    tarnwell::TarnwellApp app;
    app.start();
    return QApplication::exec();
}
