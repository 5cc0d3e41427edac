#include "monitoring/MemoryHistoryStore.h"
#include "platform/UserDefaults.h"
#include "screens/reports/widgets/ReportsScreen.h"
#include "ui/widgets/PaletteScope.h"

#include "RecordingAnalytics.h"

#include <QDir>
#include <QTest>

using namespace tarnwell;

namespace {

const QDateTime start(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);

// Records `minutes` samples a minute apart with each model at the bytes given for it.
void recordMinutes(MemoryHistoryStore& store, int firstMinute, int minutes,
                   const QList<std::pair<QString, quint64>>& models) {
    for (int minute = firstMinute; minute < firstMinute + minutes; ++minute) {
        QList<ModelMemoryReading> readings;
        quint64 total = 0;
        for (const auto& [id, bytes] : models) {
            readings.append({id, id.toUpper(), bytes});
            total += bytes;
        }
        store.record(total, readings, start.addSecs(60 * minute));
    }
}

} // namespace

class ReportsScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void freshInstallWaitsForReadings() {
        InMemoryUserDefaults defaults;
        MemoryHistoryStore store(defaults, start);
        testing::RecordingAnalytics analytics;
        ReportsScreen screen(store, analytics.tracking());
        QCOMPARE(screen.headerSummary(), QStringLiteral("Last 24 hours"));
        QCOMPARE(screen.subtitleOverride(),
                 QStringLiteral("How much memory local models have held over the last 24 hours"));
        QVERIFY(screen.chipIDs().isEmpty());
        QVERIFY(!screen.showsModelPanel());
    }

    void chipOpensAndClosesTheModelPanel() {
        InMemoryUserDefaults defaults;
        MemoryHistoryStore store(defaults, start);
        recordMinutes(store, 0, 3, {{QStringLiteral("llama"), 2'000'000'000}});
        testing::RecordingAnalytics analytics;
        ReportsScreen screen(store, analytics.tracking());
        QCOMPARE(screen.headerSummary(), QStringLiteral("over 2m \u00b7 3 samples"));
        QCOMPARE(screen.chipIDs(), QList<QString>{QStringLiteral("llama")});
        screen.pressChip(QStringLiteral("llama"));
        QVERIFY(screen.showsModelPanel());
        screen.pressChip(QStringLiteral("llama"));
        QVERIFY(!screen.showsModelPanel());
    }

    void pickIsDroppedWhenItsSeriesLosesItsData() {
        InMemoryUserDefaults defaults;
        MemoryHistoryStore store(defaults, start);
        recordMinutes(store, 0, 3, {{QStringLiteral("llama"), 2'000'000'000}, {QStringLiteral("qwen"), 1'000}});
        testing::RecordingAnalytics analytics;
        ReportsScreen screen(store, analytics.tracking());
        screen.pressChip(QStringLiteral("qwen"));
        QVERIFY(screen.showsModelPanel());
        // A day later only llama holds memory: qwen's readings were pruned out of the window.
        recordMinutes(store, 24 * 60 + 10, 3, {{QStringLiteral("llama"), 2'000'000'000}});
        QCOMPARE(screen.chipIDs(), QList<QString>{QStringLiteral("llama")});
        QVERIFY(!screen.state().selectedModelID());
        QVERIFY(!screen.showsModelPanel());
    }

    void everyAppearanceReportsAView() {
        InMemoryUserDefaults defaults;
        MemoryHistoryStore store(defaults, start);
        testing::RecordingAnalytics analytics;
        ReportsScreen screen(store, analytics.tracking());
        screen.resize(800, 600);
        screen.show();
        screen.hide();
        screen.show();
        QCOMPARE(analytics.events(), (QStringList{QStringLiteral("report_viewed range=24h"),
                                                  QStringLiteral("report_viewed range=24h")}));
    }

    // Draws the three presentations, light and dark, so they can be looked at.
    void rendersEveryPresentation() {
        const QString folder = QDir::current().absoluteFilePath(QStringLiteral("reports-renders"));
        QDir().mkpath(folder);
        struct Case {
            const char* name;
            QList<std::pair<QString, quint64>> models;
            int minutes;
        };
        const Case cases[] = {{"waiting", {}, 0},
                              {"idle", {{QStringLiteral("llama"), 0}}, 5},
                              {"active", {{QStringLiteral("llama3.1:8b"), 5'400'000'000}, {QStringLiteral("qwen2.5:7b"), 4'700'000'000}}, 90}};
        for (const Case& testCase : cases) {
            for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
                InMemoryUserDefaults defaults;
                MemoryHistoryStore store(defaults, start);
                recordMinutes(store, 0, testCase.minutes / 2, testCase.models);
                // A pause of half an hour shows as a gap.
                recordMinutes(store, testCase.minutes / 2 + 30, testCase.minutes / 2, testCase.models);
                testing::RecordingAnalytics analytics;
                ReportsScreen screen(store, analytics.tracking());
                setColorScheme(&screen, scheme);
                if (!testCase.models.isEmpty() && testCase.minutes > 10)
                    screen.pressChip(screen.chipIDs().value(0));
                screen.resize(860, 720);
                screen.show();
                // Layouts inside the scroll view settle through posted events.
                QTest::qWait(50);
                const QString file = QStringLiteral("%1/%2-%3.png")
                                         .arg(folder, QString::fromLatin1(testCase.name),
                                              scheme == ColorScheme::dark ? QStringLiteral("dark")
                                                                          : QStringLiteral("light"));
                QVERIFY(screen.grab().save(file));
            }
        }
    }
};

QTEST_MAIN(ReportsScreenTest)
#include "tst_ReportsScreen.moc"
