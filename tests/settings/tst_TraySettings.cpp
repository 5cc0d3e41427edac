#include "app/tray/widgets/TrayController.h"
#include "detection/LastUsedStore.h"
#include "platform/FileRevealing.h"
#include "preferences/LaunchAtLogin.h"
#include "settings/widgets/MenuBarSettingsPane.h"
#include "telemetry/privacy/UrlOpener.h"

#include "TemporaryHome.h"
#include "TrayTestSupport.h"

#include <QComboBox>
#include <QSystemTrayIcon>
#include <QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

constexpr quint64 GiB = 1024ull * 1024 * 1024;

class SilentLog : public SystemLog {
public:
    void error(const QString&, const QString&, const QString&) override {}
};

class NoApplications : public InstalledApplicationSource {
public:
    QList<InstalledApplication> installedApplications() const override { return {}; }
};

class NoRevealer : public FileRevealing {
public:
    bool reveal(const QString&) override { return false; }
};

class NoOpener : public UrlOpener {
public:
    bool open(const QUrl&) override { return false; }
};

} // namespace

// The Tray pane and the live tray icon over one preference store: a choice made in the pane reaches
// the icon at once, through the preference alone.
class TraySettingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theDisplayModeReachesTheTrayIconAtOnce() {
        TrayRig tray;
        TrayController controller(TrayController::Services{tray.rig.activity, tray.badges, tray.rig.prefs,
                                                           tray.navigation, tray.actions, tray.updater,
                                                           tray.analytics.tracking()},
                                  TrayController::Callbacks{[] {}, [] {}, [] {}, [] { return true; }});
        TemporaryHome home;
        SilentLog log;
        LaunchAtLogin launchAtLogin(home.layout(), u"/usr/bin/tarnwell"_qs, log);
        NoApplications applications;
        NoRevealer revealer;
        NoOpener opener;
        LastUsedStore lastUsed(home.layout(), tray.rig.clock);
        const SettingsServices services{tray.rig.prefs, tray.navigation, tray.updater, tray.analytics.tracking(),
                                        tray.rig.clock, launchAtLogin, applications, home.layout(),
                                        revealer, opener, lastUsed};
        MenuBarSettingsPane pane(services);
        pane.show();

        QSystemTrayIcon& icon = controller.trayIcon();
        tray.rig.sample({makeModel(u"ollama/qwen2.5:7b"_qs, Runtime::ollama, true, 2 * GiB)});
        QCOMPARE(icon.toolTip(), u"Tarnwell · 2 GB"_qs);

        QComboBox* picker = pane.displayModePicker();
        picker->activated(int(picker->findText(u"Icon only"_qs)));
        QCOMPARE(icon.toolTip(), u"Tarnwell"_qs);
        picker->activated(int(picker->findText(u"Icon + memory"_qs)));
        QCOMPARE(icon.toolTip(), u"Tarnwell · 2 GB"_qs);
        QCOMPARE(tray.analytics.events(),
                 (QStringList{u"setting_changed key=menu_bar_display_mode new_value=iconOnly"_qs,
                              u"setting_changed key=menu_bar_display_mode new_value=iconAndMemory"_qs}));
        // The pane changed nothing about whether the icon shows.
        QVERIFY(controller.isIconShown());
    }
};

QTEST_MAIN(TraySettingsTest)
#include "tst_TraySettings.moc"
