// Renders the main window on every screen, light and dark, into PNG files, with the real application
// objects on the home this process is started with (scripts/screenshots gives it a demo home under a
// virtual X server). Not installed: a tool for looking at the screens.
//
// Usage: tarnwell-screenshots OUTPUT-FOLDER

#include "app/MainWindow.h"
#include "app/ShellRules.h"
#include "app/TarnwellApp.h"
#include "monitoring/ActivityModel.h"
#include "ui/AppNavigation.h"
#include "ui/AppearanceController.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPixmap>

#include <cstdio>
#include <functional>

using namespace tarnwell;

namespace {

// One picture: a screen in a state. Later screens add their rows (a selection made, a filter set, an
// empty state) with what it takes to reach the state.
struct Shot {
    Screen screen;
    QString state;
    std::function<void(TarnwellApp&)> prepare;
};

QList<Shot> shots() {
    QList<Shot> rows;
    for (Screen screen : allScreens)
        rows.append({screen, QStringLiteral("default"), {}});
    return rows;
}

void settle(int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwell"));
    QApplication::setOrganizationName(QStringLiteral("Tarnwell"));
    if (argc < 2) {
        std::fputs("usage: tarnwell-screenshots OUTPUT-FOLDER\n", stderr);
        return 64;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(output)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }

    AppServices::Options options;
    // The screens, not the first run: the onboarding has its own rows once it exists.
    options.secrets = std::make_unique<NoSecretStore>();
    TarnwellApp app(std::move(options));
    app.services().defaults().setValue(shell::onboardingCompletedKey, true);
    app.start();
    ActivityModel& activity = app.services().activity();
    QDeadlineTimer firstSample(60000);
    while (!activity.hasLoadedOnce() && !firstSample.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    if (!activity.hasLoadedOnce())
        std::fputs("no sample within a minute; the pictures show the state before it\n", stderr);

    std::printf("tray icon: %s\n", app.hasTrayIcon() ? "shown" : "no tray on this desktop");
    int written = 0;
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        app.appearance().setAppearanceOverride(scheme);
        for (const Shot& shot : shots()) {
            app.services().navigation().select(shot.screen);
            if (shot.prepare)
                shot.prepare(app);
            settle(400);
            const QString name = QStringLiteral("%1/%2-%3-%4.png")
                                     .arg(output, rawValue(shot.screen), shot.state,
                                          scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"));
            if (app.mainWindow()->grab().save(name)) {
                std::printf("%s\n", qPrintable(name));
                ++written;
            } else {
                std::fprintf(stderr, "could not write %s\n", qPrintable(name));
            }
            if (shot.screen == Screen::settings)
                app.services().navigation().closeSettings();
        }
    }
    return written == 2 * int(shots().size()) ? 0 : 1;
}
