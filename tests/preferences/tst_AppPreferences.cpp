#include "platform/linux/JsonFileUserDefaults.h"
#include "preferences/AppPreferences.h"
#include "preferences/PreferenceKeys.h"

#include "TemporaryHome.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QtTest>

using namespace tarnwell;

namespace {

// Remembers which keys were written, so tests can tell a write of an unchanged value from no write.
class RecordingDefaults : public InMemoryUserDefaults {
public:
    void setValue(const QString& key, const QVariant& value) override {
        writes.append(key);
        InMemoryUserDefaults::setValue(key, value);
    }
    QStringList writes;
};

QMetaProperty propertyNamed(const AppPreferences& preferences, const char* name) {
    const QMetaObject* meta = preferences.metaObject();
    const int index = meta->indexOfProperty(name);
    if (index < 0)
        qFatal("no property %s", name);
    return meta->property(index);
}

QVariant strings(const QStringList& list) {
    return QVariant(QVariantList(list.cbegin(), list.cend()));
}

} // namespace

class AppPreferencesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyDefaultsGiveEveryDefaultAndWriteNothing_data() {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("expected");
        const auto row = [](const char* name, const QVariant& value) {
            QTest::newRow(name) << QByteArray(name) << value;
        };
        row("launchAtLogin", false);
        row("showInMenuBar", true);
        row("showInDock", true);
        row("menuBarDisplayMode", QVariant::fromValue(MenuBarDisplayMode::iconAndMemory));
        row("appearance", QVariant::fromValue(AppearancePreference::system));
        row("updateCadence", QVariant::fromValue(UpdateCadence::automatic));
        row("samplingIntervalSeconds", qint64(10));
        row("monitorOnBattery", true);
        row("backgroundScanning", true);
        row("sampleGPUAndANE", true);
        row("measureTokensPerSecond", false);
        row("pauseWhenIdle", false);
        row("idleThresholdMinutes", qint64(5));
        row("enabledDetectionSources", QVariant::fromValue(DetectionSourceSet::all()));
        row("watchedFolderPaths", QStringList());
        row("ignoredApplications", QStringList());
        row("minModelSize", QVariant::fromValue(MinModelSize::mb100));
        row("alertsMasterEnabled", false);
        row("alertBackgroundLoadEnabled", true);
        row("alertIdleModelEnabled", true);
        row("alertIdleModelMinutes", qint64(10));
        row("alertDelivery", QVariant::fromValue(AlertDelivery::notificationCenter));
        row("quietHoursEnabled", false);
        row("quietHoursStartMinutes", qint64(1320));
        row("quietHoursEndMinutes", qint64(480));
        row("memoryGuardEnabled", false);
        row("memoryGuardAlertsEnabled", true);
        row("memoryGuardAutoUnloadEnabled", false);
        row("menuBarMaxRows", qint64(8));
        row("menuBarShowLoadedModels", true);
        row("menuBarShowMemorySummary", true);
        row("menuBarShowQuickToggles", true);
        row("menuBarShowReclaimShortcut", true);
        row("ramBudgetWarningEnabled", false);
        row("ramBudgetCeilingGB", qint64(16));
        row("batterySaverEnabled", false);
        row("neverRunAfterDays", qint64(90));
        row("unusedThresholdDays", qint64(90));
        row("deletionBehaviour", QVariant::fromValue(DeletionBehaviour::trash));
        row("customModelFolderPaths", QStringList());
        row("registryUpdatesEnabled", true);
        row("historyRetention", QVariant::fromValue(RetentionPeriod::month));
    }

    void emptyDefaultsGiveEveryDefaultAndWriteNothing() {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, expected);
        RecordingDefaults defaults;
        AppPreferences preferences(defaults);
        QCOMPARE(preferences.property(property.constData()), expected);
        QCOMPARE(defaults.writes, QStringList());
        QCOMPARE(defaults.keys(), QStringList());
    }

    void settingsReadAtStartOnly() {
        InMemoryUserDefaults defaults;
        {
            AppPreferences preferences(defaults);
            QCOMPARE(preferences.menuBarClickBehaviour(), MenuBarClickBehaviour::openDropdown);
            QCOMPARE(preferences.menuBarShowRunningApps(), true);
            QCOMPARE(preferences.menuBarShowMiniGraph(), true);
            QCOMPARE(preferences.usageStatisticsEnabled(), false);
        }
        defaults.setValue(prefkeys::menuBarClickBehaviour, u"openMainWindow"_qs);
        defaults.setValue(prefkeys::menuBarShowRunningApps, false);
        defaults.setValue(prefkeys::menuBarShowMiniGraph, 0);
        defaults.setValue(prefkeys::usageStatisticsEnabled, true);
        AppPreferences preferences(defaults);
        QCOMPARE(preferences.menuBarClickBehaviour(), MenuBarClickBehaviour::openMainWindow);
        QCOMPARE(preferences.menuBarShowRunningApps(), false);
        QCOMPARE(preferences.menuBarShowMiniGraph(), false);
        QCOMPARE(preferences.usageStatisticsEnabled(), true);
    }

    // Each row sets a property to a value other than its default: the key must hold the stored form at
    // once, observers hear of it once, a second set of the same value rewrites the key without a signal,
    // and a new store over the same defaults reads the value back.
    void setWritesThroughAndSurvivesRestart_data() {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("stored");
        const auto row = [](const char* name, QLatin1StringView key, const QVariant& value,
                            const QVariant& stored) {
            QTest::newRow(name) << QByteArray(name) << QString(key) << value << stored;
        };
        using namespace prefkeys;
        row("launchAtLogin", launchAtLogin, true, true);
        row("showInMenuBar", showInMenuBar, false, false);
        row("showInDock", showInDock, false, false);
        row("menuBarDisplayMode", menuBarDisplayMode, QVariant::fromValue(MenuBarDisplayMode::iconAndGraph),
            u"iconAndGraph"_qs);
        row("appearance", appearance, QVariant::fromValue(AppearancePreference::dark), u"dark"_qs);
        row("updateCadence", updateCadence, QVariant::fromValue(UpdateCadence::weekly), u"weekly"_qs);
        row("samplingIntervalSeconds", samplingIntervalSeconds, qint64(45), qlonglong(45));
        row("monitorOnBattery", monitorOnBattery, false, false);
        row("backgroundScanning", backgroundScanning, false, false);
        row("sampleGPUAndANE", sampleGPUAndANE, false, false);
        row("measureTokensPerSecond", measureTokensPerSecond, true, true);
        row("pauseWhenIdle", pauseWhenIdle, true, true);
        row("idleThresholdMinutes", idleThresholdMinutes, qint64(-7), qlonglong(-7));
        row("enabledDetectionSources", enabledDetectionSources,
            QVariant::fromValue(DetectionSourceSet{DetectionSource::mlx, DetectionSource::ollama}),
            strings({u"ollama"_qs, u"mlx"_qs}));
        row("watchedFolderPaths", watchedFolderPaths, QStringList({u"/a b"_qs, u"/c"_qs}),
            strings({u"/a b"_qs, u"/c"_qs}));
        row("ignoredApplications", ignoredApplications, QStringList({u"com.example.app"_qs}),
            strings({u"com.example.app"_qs}));
        row("minModelSize", minModelSize, QVariant::fromValue(MinModelSize::gb1), u"gb1"_qs);
        row("alertsMasterEnabled", alertsMasterEnabled, true, true);
        row("alertBackgroundLoadEnabled", alertBackgroundLoadEnabled, false, false);
        row("alertIdleModelEnabled", alertIdleModelEnabled, false, false);
        row("alertIdleModelMinutes", alertIdleModelMinutes, qint64(0), qlonglong(0));
        row("alertDelivery", alertDelivery, QVariant::fromValue(AlertDelivery::both), u"both"_qs);
        row("quietHoursEnabled", quietHoursEnabled, true, true);
        row("quietHoursStartMinutes", quietHoursStartMinutes, qint64(60), qlonglong(60));
        row("quietHoursEndMinutes", quietHoursEndMinutes, qint64(1439), qlonglong(1439));
        row("memoryGuardEnabled", memoryGuardEnabled, true, true);
        row("memoryGuardAlertsEnabled", memoryGuardAlertsEnabled, false, false);
        row("memoryGuardAutoUnloadEnabled", memoryGuardAutoUnloadEnabled, true, true);
        row("menuBarMaxRows", menuBarMaxRows, qint64(0), qlonglong(0));
        row("menuBarShowLoadedModels", menuBarShowLoadedModels, false, false);
        row("menuBarShowMemorySummary", menuBarShowMemorySummary, false, false);
        row("menuBarShowQuickToggles", menuBarShowQuickToggles, false, false);
        row("menuBarShowReclaimShortcut", menuBarShowReclaimShortcut, false, false);
        row("ramBudgetWarningEnabled", ramBudgetWarningEnabled, true, true);
        row("ramBudgetCeilingGB", ramBudgetCeilingGB, qint64(64), qlonglong(64));
        row("batterySaverEnabled", batterySaverEnabled, true, true);
        row("neverRunAfterDays", neverRunAfterDays, qint64(30), qlonglong(30));
        row("unusedThresholdDays", unusedThresholdDays, qint64(365), qlonglong(365));
        row("deletionBehaviour", deletionBehaviour, QVariant::fromValue(DeletionBehaviour::permanent),
            u"permanent"_qs);
        row("customModelFolderPaths", customModelFolderPaths, QStringList({u"/models"_qs}),
            strings({u"/models"_qs}));
        row("registryUpdatesEnabled", registryUpdatesEnabled, false, false);
        row("historyRetention", historyRetention, QVariant::fromValue(RetentionPeriod::forever),
            u"forever"_qs);
    }

    void setWritesThroughAndSurvivesRestart() {
        QFETCH(QByteArray, property);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QVariant, stored);
        testing::TemporaryHome home;
        const QString file = JsonFileUserDefaults::defaultFilePath(home.layout().configDirectory());
        {
            JsonFileUserDefaults defaults(file);
            AppPreferences preferences(defaults);
            const QMetaProperty meta = propertyNamed(preferences, property.constData());
            QSignalSpy changed(&preferences, meta.notifySignal());

            QVERIFY(meta.write(&preferences, value));
            QCOMPARE(meta.read(&preferences), value);
            QCOMPARE(defaults.value(key), stored);
            QCOMPARE(changed.count(), 1);
            QCOMPARE(changed.first().first(), value);

            defaults.remove(key);
            QVERIFY(meta.write(&preferences, value));
            QCOMPARE(defaults.value(key), stored);
            QCOMPARE(changed.count(), 1);
        }
        JsonFileUserDefaults reopened(file);
        AppPreferences preferences(reopened);
        QCOMPARE(preferences.property(property.constData()), value);
    }

    void constructionDecodesStoredValues_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("expected");
        using namespace prefkeys;
        const auto row = [](const char* name, QLatin1StringView key, const QVariant& stored,
                            const char* property, const QVariant& expected) {
            QTest::newRow(name) << QString(key) << stored << QByteArray(property) << expected;
        };
        row("Boolean from 1", alertsMasterEnabled, 1, "alertsMasterEnabled", true);
        row("Boolean from 0", memoryGuardAlertsEnabled, 0, "memoryGuardAlertsEnabled", false);
        row("Boolean from 2", memoryGuardAlertsEnabled, 2, "memoryGuardAlertsEnabled", true);
        row("Boolean from a string", menuBarShowMemorySummary, u"false"_qs, "menuBarShowMemorySummary", true);
        row("integer from a string", menuBarMaxRows, u"12"_qs, "menuBarMaxRows", qint64(8));
        row("integer with a fraction", unusedThresholdDays, 12.5, "unusedThresholdDays", qint64(90));
        row("whole double as integer", unusedThresholdDays, 12.0, "unusedThresholdDays", qint64(12));
        row("unknown enum name", alertDelivery, u"sms"_qs, "alertDelivery",
            QVariant::fromValue(AlertDelivery::notificationCenter));
        row("dark", appearance, u"dark"_qs, "appearance", QVariant::fromValue(AppearancePreference::dark));
        row("Dark", appearance, u"Dark"_qs, "appearance", QVariant::fromValue(AppearancePreference::system));
        row("enum under a number", historyRetention, 3, "historyRetention",
            QVariant::fromValue(RetentionPeriod::month));
        row("list not an array", watchedFolderPaths, u"/models"_qs, "watchedFolderPaths", QStringList());
        row("list with a number", customModelFolderPaths, QVariantList({u"/a"_qs, 1}),
            "customModelFolderPaths", QStringList());
        row("sources not an array", enabledDetectionSources, u"ollama"_qs, "enabledDetectionSources",
            QVariant::fromValue(DetectionSourceSet::all()));
        row("sources empty", enabledDetectionSources, QVariantList(), "enabledDetectionSources",
            QVariant::fromValue(DetectionSourceSet()));
        row("RAM ceiling 0 kept", ramBudgetCeilingGB, 0, "ramBudgetCeilingGB", qint64(0));
        row("RAM ceiling 2000 kept", ramBudgetCeilingGB, 2000, "ramBudgetCeilingGB", qint64(2000));
    }

    void constructionDecodesStoredValues() {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QByteArray, property);
        QFETCH(QVariant, expected);
        RecordingDefaults defaults;
        defaults.setValue(key, stored);
        defaults.writes.clear();
        AppPreferences preferences(defaults);
        QCOMPARE(preferences.property(property.constData()), expected);
        QCOMPARE(defaults.writes, QStringList());
    }

    void samplingIntervalIsRepairedAtConstruction_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<qint64>("held");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("5") << QVariant(5) << qint64(10) << true;
        QTest::newRow("-1") << QVariant(-1) << qint64(10) << true;
        QTest::newRow("301") << QVariant(301) << qint64(300) << true;
        QTest::newRow("10") << QVariant(10) << qint64(10) << false;
        QTest::newRow("300") << QVariant(300) << qint64(300) << false;
        QTest::newRow("60") << QVariant(60) << qint64(60) << false;
        QTest::newRow("string") << QVariant(u"5"_qs) << qint64(10) << false;
    }

    void samplingIntervalIsRepairedAtConstruction() {
        QFETCH(QVariant, stored);
        QFETCH(qint64, held);
        QFETCH(bool, rewritten);
        RecordingDefaults defaults;
        defaults.setValue(prefkeys::samplingIntervalSeconds, stored);
        defaults.writes.clear();
        AppPreferences preferences(defaults);
        QCOMPARE(preferences.samplingIntervalSeconds(), held);
        if (rewritten) {
            QCOMPARE(defaults.writes, QStringList({prefkeys::samplingIntervalSeconds}));
            QCOMPARE(defaults.value(prefkeys::samplingIntervalSeconds), QVariant(qlonglong(held)));
        } else {
            QCOMPARE(defaults.writes, QStringList());
            QCOMPARE(defaults.value(prefkeys::samplingIntervalSeconds), stored);
        }
    }

    void setClampsIntoRange_data() {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<qint64>("held");
        const QString interval = prefkeys::samplingIntervalSeconds;
        const QString ceiling = prefkeys::ramBudgetCeilingGB;
        QTest::newRow("interval 5") << QByteArray("samplingIntervalSeconds") << interval << qint64(5)
                                    << qint64(10);
        QTest::newRow("interval 1000")
            << QByteArray("samplingIntervalSeconds") << interval << qint64(1000) << qint64(300);
        QTest::newRow("interval 45") << QByteArray("samplingIntervalSeconds") << interval << qint64(45)
                                     << qint64(45);
        QTest::newRow("ceiling 0") << QByteArray("ramBudgetCeilingGB") << ceiling << qint64(0) << qint64(1);
        QTest::newRow("ceiling -5") << QByteArray("ramBudgetCeilingGB") << ceiling << qint64(-5) << qint64(1);
        QTest::newRow("ceiling 600") << QByteArray("ramBudgetCeilingGB") << ceiling << qint64(600)
                                     << qint64(512);
        QTest::newRow("ceiling 512") << QByteArray("ramBudgetCeilingGB") << ceiling << qint64(512)
                                     << qint64(512);
    }

    void setClampsIntoRange() {
        QFETCH(QByteArray, property);
        QFETCH(QString, key);
        QFETCH(qint64, value);
        QFETCH(qint64, held);
        RecordingDefaults defaults;
        AppPreferences preferences(defaults);
        const QMetaProperty meta = propertyNamed(preferences, property.constData());
        const qint64 before = meta.read(&preferences).toLongLong();
        QSignalSpy changed(&preferences, meta.notifySignal());
        QVERIFY(meta.write(&preferences, value));
        QCOMPARE(meta.read(&preferences).toLongLong(), held);
        // The out-of-range value is never written, not even for a moment.
        for (const QString& written : std::as_const(defaults.writes))
            QCOMPARE(written, key);
        QCOMPARE(defaults.writes.size(), 1);
        QCOMPARE(defaults.value(key), QVariant(qlonglong(held)));
        QCOMPARE(changed.count(), held == before ? 0 : 1);
    }

    void settingTheHeldClampedValueTellsNoOne() {
        RecordingDefaults defaults;
        AppPreferences preferences(defaults);
        QSignalSpy changed(&preferences, &AppPreferences::samplingIntervalSecondsChanged);
        preferences.setSamplingIntervalSeconds(3); // clamps to the held 10
        QCOMPARE(changed.count(), 0);
        QCOMPARE(defaults.value(prefkeys::samplingIntervalSeconds), QVariant(qlonglong(10)));
    }

    void menuBarAndDockAreNeverBothOff() {
        RecordingDefaults defaults;
        AppPreferences preferences(defaults);
        QSignalSpy menuBar(&preferences, &AppPreferences::showInMenuBarChanged);
        QSignalSpy dock(&preferences, &AppPreferences::showInDockChanged);

        preferences.setShowInMenuBar(false);
        QCOMPARE(preferences.showInMenuBar(), false);
        QCOMPARE(preferences.showInDock(), true);
        QCOMPARE(defaults.writes, QStringList({prefkeys::showInMenuBar}));
        QCOMPARE(dock.count(), 0);

        defaults.writes.clear();
        preferences.setShowInDock(false);
        QCOMPARE(preferences.showInDock(), false);
        QCOMPARE(preferences.showInMenuBar(), true);
        QCOMPARE(defaults.value(prefkeys::showInDock), QVariant(false));
        QCOMPARE(defaults.value(prefkeys::showInMenuBar), QVariant(true));
        QCOMPARE(menuBar.count(), 2); // off, then back on
        QCOMPARE(dock.count(), 1);

        menuBar.clear();
        dock.clear();
        preferences.setShowInMenuBar(false);
        QCOMPARE(preferences.showInMenuBar(), false);
        QCOMPARE(preferences.showInDock(), true);
        QCOMPARE(defaults.value(prefkeys::showInMenuBar), QVariant(false));
        QCOMPARE(defaults.value(prefkeys::showInDock), QVariant(true));
        QCOMPARE(menuBar.count(), 1);
        QCOMPARE(dock.count(), 1);
        QCOMPARE(dock.first().first(), QVariant(true));
    }

    void bothOffAtConstructionTurnsTheDockOn() {
        RecordingDefaults defaults;
        defaults.setValue(prefkeys::showInMenuBar, false);
        defaults.setValue(prefkeys::showInDock, false);
        defaults.writes.clear();
        AppPreferences preferences(defaults);
        QCOMPARE(preferences.showInMenuBar(), false);
        QCOMPARE(preferences.showInDock(), true);
        QVERIFY(defaults.writes.contains(prefkeys::showInDock));
        QVERIFY(!defaults.writes.contains(prefkeys::showInMenuBar));
        QCOMPARE(defaults.value(prefkeys::showInDock), QVariant(true));
    }

    void emptySourceSetStaysEmptyAcrossARestart() {
        InMemoryUserDefaults defaults;
        {
            AppPreferences preferences(defaults);
            preferences.setEnabledDetectionSources({});
            QCOMPARE(defaults.value(prefkeys::enabledDetectionSources), QVariant(QVariantList()));
        }
        AppPreferences preferences(defaults);
        QVERIFY(preferences.enabledDetectionSources().isEmpty());
    }

    void setWithTheSameSetInAnotherOrderTellsNoOne() {
        InMemoryUserDefaults defaults;
        defaults.setValue(prefkeys::enabledDetectionSources, strings({u"mlx"_qs, u"ollama"_qs}));
        AppPreferences preferences(defaults);
        QSignalSpy changed(&preferences, &AppPreferences::enabledDetectionSourcesChanged);
        preferences.setEnabledDetectionSources({DetectionSource::ollama, DetectionSource::mlx});
        QCOMPARE(changed.count(), 0);
        QCOMPARE(defaults.value(prefkeys::enabledDetectionSources), strings({u"ollama"_qs, u"mlx"_qs}));
    }
};

QTEST_GUILESS_MAIN(AppPreferencesTest)
#include "tst_AppPreferences.moc"
