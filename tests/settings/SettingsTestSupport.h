/*
 * Sets up what a Settings pane needs in a test and records what the pane does with it.
 * SettingsFixture builds preferences, updater, launch-at-login and last-used store over in-memory
 * defaults and a temporary home, then gathers them with the fakes in `services`, from which
 * shown() builds a pane. Input goes in through plain members such as `foldersToChoose`, and
 * effects come back out through recorders such as `analytics`. StorageState adds a live model on
 * the same clock and hooks it into the services. The callbacks point back into the fixture, so it
 * has to outlive the panes built from it.
 */
#pragma once

#include "detection/LastUsedStore.h"
#include "distribution/UpdaterController.h"
#include "monitoring/ActivityModel.h"
#include "monitoring/ModelFolderDiskUsage.h"
#include "platform/FileRevealing.h"
#include "platform/UserDefaults.h"
#include "preferences/AppPreferences.h"
#include "preferences/LaunchAtLogin.h"
#include "settings/widgets/SettingsScaffolding.h"
#include "settings/widgets/SettingsServices.h"
#include "telemetry/analytics/Analytics.h"
#include "telemetry/diagnostics/LocalDiagnosticsStore.h"
#include "telemetry/privacy/UrlOpener.h"
#include "ui/AppNavigation.h"

#include "../monitoring/MonitoringFakes.h"
#include "FakeClock.h"
#include "FakeUpdateFramework.h"
#include "RecordingUrlOpener.h"
#include "TemporaryHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <memory>

namespace tarnwell::testing {

// Keeps every event it is handed.
class RecordingAnalytics : public AnalyticsTracking {
public:
    void track(const AnalyticsEvent& event) override { events.append(event); }

    // The "setting_changed" events as "key=value" texts, in order.
    QStringList settingChanges() const {
        QStringList changes;
        for (const AnalyticsEvent& event : events) {
            if (event.kind() != AnalyticsEvent::Kind::settingChanged)
                continue;
            const AnalyticsProperties properties = event.properties();
            const AnalyticsValue value = properties.value(QStringLiteral("new_value"));
            QString text;
            // The type shows in the text, so a number cannot pass for a choice of the same
            // spelling: true gives "key=true", 17 gives "key=int:17" and iconOnly gives
            // "key="iconOnly"" with its quotes. A value of another type leaves the text after "="
            // empty.
            if (const bool* flag = std::get_if<bool>(&value))
                text = *flag ? QStringLiteral("true") : QStringLiteral("false");
            else if (const qint64* number = std::get_if<qint64>(&value))
                text = QStringLiteral("int:") + QString::number(*number);
            else if (const QString* choice = std::get_if<QString>(&value))
                text = QStringLiteral("\"") + *choice + QStringLiteral("\"");
            // std::get throws if "key" is missing or no string, so a malformed event stops the
            // test instead of passing unseen.
            changes << std::get<QString>(properties.value(QStringLiteral("key"))) + QLatin1Char('=') + text;
        }
        return changes;
    }
    // The panes of the "settings_pane_opened" events, in order.
    QStringList panesOpened() const {
        QStringList panes;
        for (const AnalyticsEvent& event : events) {
            if (event.kind() == AnalyticsEvent::Kind::settingsPaneOpened)
                panes << std::get<QString>(event.properties().value(QStringLiteral("pane")));
        }
        return panes;
    }

    QList<AnalyticsEvent> events;
};

class RecordingSystemLog : public SystemLog {
public:
    // Keeps the message alone; the two texts before it are dropped.
    void error(const QString&, const QString&, const QString& message) override { messages.append(message); }
    QStringList messages;
};

// Records what it is asked to show; thread-safe, as reveals run off the main thread.
class RecordingRevealer : public FileRevealing {
public:
    bool reveal(const QString& path) override {
        QMutexLocker lock(&mutex);
        revealed.append(path);
        return true;
    }
    // Returns a copy made under the lock, so a test can read it while a reveal is still appending.
    QStringList paths() {
        QMutexLocker lock(&mutex);
        return revealed;
    }
    QMutex mutex;
    QStringList revealed;
};

// The privacy controls over plain values: the stored choices, an archive the test makes and a save
// location it picks.
struct FakePrivacyControls {
    PrivacySettingsView::Services services() {
        PrivacySettingsView::Services made;
        // Asked through `this` at each call, so a later change of the flag is seen, unlike the two
        // choices below, which are copied when services() runs. A test sets those before it builds
        // the pane.
        made.hasCrashEndpoint = [this] { return hasCrashEndpoint; };
        made.crashReportingEnabled = crashReportingEnabled;
        made.analyticsEnabled = analyticsEnabled;
        made.setCrashReportingEnabled = [this](bool on) { crashReportingEnabled = on; };
        made.setAnalyticsEnabled = [this](bool on) { analyticsEnabled = on; };
        made.exportDiagnostics = [this] { return archive; };
        // The proposed name is recorded even when the answer is no location, so a test can tell a
        // cancelled choice from one that was never asked for.
        made.chooseSaveLocation = [this](const QString& proposedName) {
            proposedNames.append(proposedName);
            return saveLocation;
        };
        return made;
    }

    bool hasCrashEndpoint = false;
    bool crashReportingEnabled = false;
    bool analyticsEnabled = true;
    DiagnosticsExport archive;
    // Empty stands for a cancelled save dialog.
    std::optional<QString> saveLocation;
    QStringList proposedNames;
};

class FixedApplications : public InstalledApplicationSource {
public:
    QList<InstalledApplication> installedApplications() const override { return applications; }
    QList<InstalledApplication> applications;
};

// Everything a Settings screen or pane needs, over a fresh preference store in memory, a temporary
// home (the autostart folder lives in it) and choosers that answer what the test sets.
struct SettingsFixture {
    explicit SettingsFixture(bool updaterConfigured = false, const QVariantMap& stored = {}) {
        // Stored before AppPreferences is built over the same defaults, so a test can start from
        // choices made earlier, including ones the panes would not offer.
        for (auto it = stored.begin(); it != stored.end(); ++it)
            defaults.setValue(it.key(), it.value());
        preferences = std::make_unique<AppPreferences>(defaults);
        launchAtLogin = std::make_unique<LaunchAtLogin>(home.layout(), QStringLiteral("/usr/bin/tarnwell"), log);
        // Needs `preferences` for the cadence, so it comes after them. Unconfigured, it gets two
        // empty texts, the state in which the About pane disables its update button.
        updater = std::make_unique<UpdaterController>(
            updaterConfigured ? QStringLiteral("https://updates.tarnwell.app/appcast.xml") : QString(),
            updaterConfigured ? QStringLiteral("pQ6sVwCHhAkuYvQvTg9DB5kxuQ9U2n2oLv0VjHhRn5Y=") : QString(),
            preferences->updateCadence(), defaults, [](const AnalyticsEvent&) {},
            [this](const QUrl&, const QString&, UpdateFrameworkDelegate& delegate) {
                auto made = std::make_unique<FakeUpdateFramework>(delegate);
                // Ownership leaves with the returned pointer; `framework` just watches the fake so
                // that a test can play its answers, and is valid only while that owner keeps it.
                framework = made.get();
                return made;
            });
        lastUsed = std::make_unique<LastUsedStore>(home.layout(), clock);
        // Comes after the objects held by pointer, since it dereferences them here.
        services = std::make_unique<SettingsServices>(SettingsServices{*preferences, navigation, *updater, analytics,
                                                                       clock, *launchAtLogin, applications,
                                                                       home.layout(), revealer, urlOpener, *lastUsed});
        // Makes the services anew for each pane that asks, so a pane built later starts from the
        // choices as they stand by then.
        services->privacyControls = [this](QWidget*) { return privacy.services(); };
        services->privacyURL = QUrl(QStringLiteral("https://tarnwell.app/privacy"));
        services->bundle.shortVersion = QStringLiteral("1.4");
        services->bundle.buildNumber = QStringLiteral("212");
        // The dialog callbacks answer at once from the members below, so no modal window holds up
        // a test, and note what they were asked.
        services->dialogs.chooseFolders = [this](QWidget*, const QString& startFolder) {
            folderDialogStarts.append(startFolder);
            return foldersToChoose;
        };
        services->dialogs.chooseApplication = [this](QWidget*, const QList<InstalledApplication>& offered) {
            applicationsOffered = offered;
            return applicationToChoose;
        };
        services->dialogs.confirmDeleteHistory = [this](QWidget*) {
            ++deleteConfirmations;
            return confirmDelete;
        };
    }

    InMemoryUserDefaults defaults;
    TemporaryHome home;
    RecordingSystemLog log;
    RecordingAnalytics analytics;
    FakeClock clock;
    AppNavigation navigation;
    FixedApplications applications;
    std::unique_ptr<AppPreferences> preferences;
    std::unique_ptr<LaunchAtLogin> launchAtLogin;
    RecordingRevealer revealer;
    RecordingUrlOpener urlOpener;
    FakePrivacyControls privacy;
    std::unique_ptr<LastUsedStore> lastUsed;
    // Not owned, and null until the updater calls the factory given to it.
    FakeUpdateFramework* framework = nullptr;
    std::unique_ptr<UpdaterController> updater;
    // Declared after the objects it is built from, so it is destroyed before them.
    std::unique_ptr<SettingsServices> services;

    QStringList foldersToChoose;
    QStringList folderDialogStarts;
    std::optional<QString> applicationToChoose;
    QList<InstalledApplication> applicationsOffered;
    bool confirmDelete = true;
    int deleteConfirmations = 0;
};

// The live state the Storage pane reads, over the fixture's preferences and clock: scans the test hands it
// and folder measurements by `disk` (a fake of the test's), else the live measurement of the fixture's
// home without a walk gate.
struct StorageState {
    explicit StorageState(SettingsFixture& fixture, DiskUsageMeasuring* disk = nullptr)
        : live(fixture.home.layout(), nullptr), model({source, *fixture.preferences, fixture.clock, power,
                                                       idle, thermal, memory, disk ? *disk : live},
                                                      new FakeContinuousTimer(fixture.clock)),
          clock(fixture.clock) {
        // A plain pointer into this object, so it must live as long as anything that reads the
        // activity from the services.
        fixture.services->activity = &model;
    }

    // Applies one sample of `scanned`, taken now; false when it did not finish in time.
    bool sample(EngineSnapshot scanned = EngineSnapshot::empty()) {
        // `scanned` is a copy, so the stamp leaves the caller's snapshot as it was and the same
        // one can be sampled again later.
        scanned.capturedAt = clock.now();
        // The sample is begun first and its scan delivered second; the loop below then lets the
        // event queue carry it to its end.
        QFuture<void> done = model.sampleOnce();
        source.deliver(scanned);
        // Ten seconds of real time, not of the fake clock, which moves only when told to. Each
        // pass handles events for at most 10 ms before the future is looked at again.
        const QDeadlineTimer deadline(10'000);
        while (!done.isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done.isFinished();
    }

    FakeSnapshotSource source;
    FakePower power;
    FakeIdle idle;
    FakeThermal thermal;
    FakeSystemMemory memory;
    // Declared before `model`, whose initializer may take a reference to it; members are built in
    // the order of declaration. It is built even when the test passes its own `disk`.
    ModelFolderDiskUsage live;
    ActivityModel model;
    const FakeClock& clock;
};

// A pane as the screen shows it: built, then put on screen.
template <typename Pane> std::unique_ptr<Pane> shown(SettingsFixture& fixture) {
    auto pane = std::make_unique<Pane>(*fixture.services);
    pane->resize(700, 1100);
    // Until its window is shown, a child widget answers false to isVisible(), which many tests
    // ask. Nothing here waits for the window to become active; tests that need focus see to that
    // themselves.
    pane->show();
    return pane;
}

// Clicks the middle of the switch itself, so the change takes the user's way through the row's own
// handling, which also reports it, rather than being set in the preferences.
inline void flip(SettingsToggleRow* row) {
    QTest::mouseClick(row->switchControl(), Qt::LeftButton);
}

} // namespace tarnwell::testing
