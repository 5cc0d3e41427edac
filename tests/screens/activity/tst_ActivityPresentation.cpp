#include "monitoring/ActivityModel.h"
#include "screens/activity/ActivityPresentation.h"

#include <QtTest/QtTest>

using namespace tarnwell;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

ActivityRow row(const QString& id) {
    ActivityRow result;
    result.id = id;
    result.model.id = id;
    result.model.name = id;
    return result;
}

const QDateTime now(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);

} // namespace

class ActivityPresentationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void subtitle_data() {
        QTest::addColumn<bool>("paused");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << false << 0 << u"No models loaded right now"_s;
        QTest::newRow("one") << false << 1 << u"One model is loaded right now"_s;
        QTest::newRow("two") << false << 2 << u"2 models are loaded right now"_s;
        QTest::newRow("no grouping") << false << 1200 << u"1200 models are loaded right now"_s;
        QTest::newRow("paused with none") << true << 0 << u"Paused"_s;
        QTest::newRow("paused with twelve") << true << 12 << u"Paused"_s;
    }
    void subtitle() {
        QFETCH(bool, paused);
        QFETCH(int, count);
        QFETCH(QString, expected);
        QCOMPARE(activitySubtitle(paused, count), expected);
    }

    void stripBeforeAndAfterTheFirstSample() {
        // Before the first sample the live state's zero is not a figure: every tile analyses.
        const ActivityStripValues before =
            ActivityStripValues::make(0, false, quint64(0), std::nullopt, std::nullopt, ThermalState::nominal);
        QCOMPARE(before.memoryHeld, std::nullopt);
        QVERIFY(before.isAnalyzingMemory);
        QVERIFY(before.isAnalyzingGPU);
        QCOMPARE(gpuTileTitle(before.loadedCount), QStringLiteral("GPU \u00b7 other apps"));
        QCOMPARE(gpuTileValue(before.systemGPUPercent, before.isAnalyzingGPU), (GpuTileValue{true, QString()}));
        QCOMPARE(thermalPresentation(before.thermalState).name, QStringLiteral("Normal"));

        const ActivityStripValues idle =
            ActivityStripValues::make(0, true, quint64(0), quint64(5000), std::nullopt, ThermalState::fair);
        QCOMPARE(idle.memoryHeld, quint64(0));
        QVERIFY(!idle.isAnalyzingMemory);
        QVERIFY(!idle.isAnalyzingGPU);
        QCOMPARE(idle.diskUsed, quint64(5000));
        QCOMPARE(gpuTileValue(idle.systemGPUPercent, idle.isAnalyzingGPU),
                 (GpuTileValue{false, QStringLiteral("\u2014")}));

        // A loaded model without a byte figure keeps the memory tile analysing.
        const ActivityStripValues unmeasured =
            ActivityStripValues::make(1, true, std::nullopt, std::nullopt, 37.5, ThermalState::nominal);
        QVERIFY(unmeasured.isAnalyzingMemory);
        QCOMPARE(gpuTileTitle(unmeasured.loadedCount), QStringLiteral("GPU \u00b7 all apps"));
        QCOMPARE(gpuTileValue(unmeasured.systemGPUPercent, false).text, QStringLiteral("38%"));
        QCOMPARE(gpuTileValue(0.4, false).text, QStringLiteral("0%"));
    }

    void thermal_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("dot");
        const Palette& p = Palette::light();
        QTest::newRow("nominal") << int(ThermalState::nominal) << u"Normal"_s << p.okDot;
        QTest::newRow("fair") << int(ThermalState::fair) << u"Fair"_s << p.warnDot;
        QTest::newRow("serious") << int(ThermalState::serious) << u"Serious"_s << p.warn;
        QTest::newRow("critical") << int(ThermalState::critical) << u"Critical"_s << p.dangerDot;
        QTest::newRow("unknown") << 17 << u"Unknown"_s << p.text3;
    }
    void thermal() {
        QFETCH(int, state);
        QFETCH(QString, name);
        QFETCH(QColor, dot);
        const ThermalPresentation shown = thermalPresentation(static_cast<ThermalState>(state));
        QCOMPARE(shown.name, name);
        QCOMPARE(Palette::light().*shown.dot, dot);
    }

    void footer_data() {
        QTest::addColumn<std::optional<QDateTime>>("sampledAt");
        QTest::addColumn<int>("interval");
        QTest::addColumn<QString>("age");
        QTest::addColumn<QString>("cadence");
        QTest::newRow("waiting") << std::optional<QDateTime>() << 10 << u"Waiting for first sample"_s
                                 << u"Updating every 10 seconds"_s;
        QTest::newRow("just now") << std::optional<QDateTime>(now.addMSecs(-900)) << 60 << u"Updated just now"_s
                                  << u"Updating every minute"_s;
        QTest::newRow("clock set back") << std::optional<QDateTime>(now.addSecs(30)) << 90 << u"Updated just now"_s
                                        << u"Updating every 90 seconds"_s;
        QTest::newRow("older") << std::optional<QDateTime>(now.addSecs(-42)) << 300 << u"Updated 42s ago"_s
                               << u"Updating every 5 minutes"_s;
    }
    void footer() {
        QFETCH(std::optional<QDateTime>, sampledAt);
        QFETCH(int, interval);
        QFETCH(QString, age);
        QFETCH(QString, cadence);
        const StatusFooterContent content =
            StatusFooterContent::make(sampledAt, std::chrono::seconds(interval), {}, false, now);
        QVERIFY(!content.isPaused);
        QCOMPARE(content.ageText, age);
        QCOMPARE(content.cadenceText, cadence);
        QCOMPARE(content.pressureSentence, QStringLiteral("Memory pressure is normal."));
        QCOMPARE(content.pressureDot, &Palette::okDot);
        QCOMPARE(content.swapText, std::nullopt);
    }

    void footerWhilePausedKeepsTheMemoryGroup() {
        const SystemMemorySnapshot memory{3ull << 30, MemoryPressureLevel::high};
        const StatusFooterContent content = StatusFooterContent::make(now.addSecs(-60), 10s, memory, true, now);
        QVERIFY(content.isPaused);
        QVERIFY(content.ageText.isEmpty());
        QVERIFY(content.cadenceText.isEmpty());
        QCOMPARE(content.pressureSentence, QStringLiteral("The system is using significant swap."));
        QCOMPARE(content.pressureDot, &Palette::warn);
        QCOMPARE(content.swapText, QStringLiteral("\u00b7 swap 3 GB"));
    }

    void footerOnBatteryNamesTheBatteryFloor() {
        const auto interval = ActivityModel::effectiveSamplingInterval(10, true, false);
        const StatusFooterContent content = StatusFooterContent::make(now, interval, {}, false, now);
        QCOMPARE(content.cadenceText, QStringLiteral("Updating every 30 seconds"));
    }

    void elevatedPressure() {
        const StatusFooterContent content = StatusFooterContent::make(
            now, 10s, {300'000'000, MemoryPressureLevel::elevated}, false, now);
        QCOMPARE(content.pressureSentence, QStringLiteral("Some swap is in use across the system."));
        QCOMPARE(content.pressureDot, &Palette::warnDot);
        QCOMPARE(content.swapText, QStringLiteral("\u00b7 swap 286.1 MB"));
    }

    void usedBy() {
        ActivityRow owned = row(QStringLiteral("a"));
        owned.ownerAppName = QStringLiteral("LM Studio");
        owned.model.ownerGuess = OwnerGuess{OwnerGuess::Source::runningProcess, QStringLiteral("x.y"), QStringLiteral("Y")};
        QCOMPARE(usedByCell(owned), (UsedByCell{QStringLiteral("LM Studio"), true}));

        ActivityRow guessed = row(QStringLiteral("b"));
        guessed.model.ownerGuess =
            OwnerGuess{OwnerGuess::Source::appSupportFolder, QStringLiteral("com.example.writer"), QStringLiteral("Writer")};
        QCOMPARE(usedByCell(guessed), (UsedByCell{QStringLiteral("Likely Writer"), false}));

        guessed.model.ownerGuess = OwnerGuess{OwnerGuess::Source::sharedCache, std::nullopt, QStringLiteral("Hugging Face cache")};
        QCOMPARE(usedByCell(guessed), (UsedByCell{QStringLiteral("Hugging Face cache"), false}));

        QCOMPARE(usedByCell(row(QStringLiteral("c"))), (UsedByCell{QStringLiteral("\u2014"), false}));
    }
};

QTEST_GUILESS_MAIN(ActivityPresentationTest)
#include "tst_ActivityPresentation.moc"
