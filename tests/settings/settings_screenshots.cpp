// Renders the Settings screen on every pane, light and dark, into the folder given as the only
// argument (default: the current folder), for looking at them. Usage: settings_screenshots <folder>
#include "settings/widgets/PrivacySettingsPane.h"
#include "settings/widgets/SettingsScreen.h"
#include "settings/widgets/StorageSettingsPane.h"
#include "ui/widgets/PaletteScope.h"

#include "SettingsTestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <functional>

using namespace tarnwell;

namespace {

void render(testing::SettingsFixture& fixture, SettingsPane pane, const QString& folder, const QString& state,
            const std::function<void(SettingsScreen&)>& prepare = {}) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        fixture.navigation.setSettingsPane(pane);
        SettingsScreen screen(*fixture.services);
        // Taller than the window's default, so the longer panes show whole.
        screen.resize(1100, 1180);
        setColorScheme(&screen, scheme);
        screen.show();
        if (prepare)
            prepare(screen);
        QApplication::processEvents();
        const QString name = QStringLiteral("settings-%1%2-%3.png")
                                 .arg(rawValue(pane), state,
                                      scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"));
        screen.grab().save(QDir(folder).filePath(name));
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(folder);

    testing::SettingsFixture fixture(true);
    // The live state whose measurement the Storage pane shows: the fixture's home, measured for real.
    testing::StorageState storage(fixture);
    storage.sample();
    for (const SettingsPane pane : allSettingsPanes)
        render(fixture, pane, folder, QString());

    // The states the panes change shape in.
    AppPreferences& prefs = *fixture.preferences;
    fixture.framework->delegate.didFindValidUpdate({u"2.1"_qs, u"2.1"_qs, {}, 0, {}});
    QCoreApplication::processEvents();
    fixture.home.writeFile(u".config/autostart"_qs, "not a folder");
    prefs.setPauseWhenIdle(true);
    prefs.setSamplingIntervalSeconds(90);
    prefs.setWatchedFolderPaths({fixture.home.path(u"models/gguf"_qs), u"/srv/shared/models"_qs});
    prefs.setIgnoredApplications({u"org.gpt4all.chat"_qs, u"Jan"_qs});
    prefs.setAlertsMasterEnabled(true);
    prefs.setQuietHoursEnabled(true);
    prefs.setMemoryGuardEnabled(true);
    prefs.setAlertIdleModelMinutes(7);
    for (const SettingsPane pane : {SettingsPane::monitoring, SettingsPane::detection, SettingsPane::alerts})
        render(fixture, pane, folder, QStringLiteral("-changed"));
    // The launch-at-login switch turned on against a folder that cannot take the entry.
    render(fixture, SettingsPane::general, folder, QStringLiteral("-changed"), [&prefs](SettingsScreen&) {
        prefs.setLaunchAtLogin(true);
    });

    // Folders with real bytes in them, one of them the user's own, all measured.
    fixture.home.writeFile(u".ollama/models/blobs/sha256-1"_qs, QByteArray(6 << 20, 'o'));
    fixture.home.writeFile(u".cache/huggingface/hub/model.safetensors"_qs, QByteArray(2 << 20, 'h'));
    fixture.home.writeFile(u"models/gguf/tiny.gguf"_qs, QByteArray(64 << 10, 'g'));
    prefs.setCustomModelFolderPaths({fixture.home.path(u"models/gguf"_qs), u"/srv/shared/models"_qs});
    prefs.setNeverRunAfterDays(45);
    prefs.setDeletionBehaviour(DeletionBehaviour::permanent);
    // Stores of other users a scan found: a system service's that can be read, and one that cannot.
    fixture.home.writeFile(u"service/.ollama/models/blobs/sha256-2"_qs, QByteArray(9 << 20, 's'));
    const QList<OtherUsersModelStore> stores{
        {fixture.home.path(u"service/.ollama/models"_qs), u"ollama"_qs, Runtime::ollama, true},
        {u"/var/lib/other-service/models"_qs, u"other-service"_qs, Runtime::ollama, false}};
    const auto showMeasured = [&storage] {
        const QDeadlineTimer deadline(10000);
        while (storage.model.isMeasuringDisk() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
    };
    EngineSnapshot scanned = EngineSnapshot::empty();
    scanned.otherUsersStores = stores;
    storage.sample(scanned);
    render(fixture, SettingsPane::storage, folder, QStringLiteral("-changed"),
           [&showMeasured](SettingsScreen&) { showMeasured(); });
    // Folders a scan found not answering: one inside a listed folder, one of its own.
    scanned.notAnsweringFolders = {fixture.home.path(u".cache/huggingface/hub"_qs), u"/mnt/nas/models"_qs};
    storage.sample(scanned);
    render(fixture, SettingsPane::storage, folder, QStringLiteral("-not-answering"),
           [&showMeasured](SettingsScreen&) { showMeasured(); });
    prefs.setMenuBarShowLoadedModels(false);
    prefs.setMenuBarDisplayMode(MenuBarDisplayMode::iconAndGraph);
    prefs.setRamBudgetWarningEnabled(true);
    prefs.setRamBudgetCeilingGB(24);
    fixture.privacy.crashReportingEnabled = true;
    fixture.privacy.hasCrashEndpoint = true;
    for (const SettingsPane pane : {SettingsPane::menuBar, SettingsPane::advanced, SettingsPane::about})
        render(fixture, pane, folder, QStringLiteral("-changed"));
    // The outcome of a deletion in the footnote.
    render(fixture, SettingsPane::privacy, folder, QStringLiteral("-changed"), [](SettingsScreen& screen) {
        static_cast<PrivacySettingsPane*>(screen.currentPane())->confirmAndDeleteHistory();
    });
    return 0;
}
