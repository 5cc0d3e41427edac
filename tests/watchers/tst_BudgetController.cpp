/*
 * Exercises the memory budget warning, from turning a ceiling in gigabytes into bytes to the text
 * shown in the banner. BudgetController compares the bytes held by models with that ceiling on
 * each evaluate and keeps state between calls: the active warning, whether the last sample was
 * over, and when a notification last fired. Crossing the ceiling sends analytics and a
 * notification, while staying over it only renews the warning and repeats the notification at
 * intervals. Times are passed in as offsets from a fixed start, so no test waits on a real clock.
 */
#include "platform/UserDefaults.h"
#include "preferences/AppPreferences.h"
#include "preferences/PreferenceKeys.h"
#include "watchers/BudgetController.h"

#include "FanOutTestSupport.h"
#include "RecordingAnalytics.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

#include <limits>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

// 16 × 2^30 bytes. Harness sets no ceiling of its own, so its tests rely on the preference
// defaulting to 16.
constexpr quint64 defaultCeiling = 17'179'869'184;
const QDateTime start(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// The controller is declared last because it is built from the members above it, including a
// pointer to the notifier.
struct Harness {
    InMemoryUserDefaults defaults;
    AppPreferences prefs{defaults};
    RecordingAnalytics analytics;
    RecordingBudgetNotifier notifier;
    BudgetController controller{prefs, analytics.tracking(), &notifier};

    Harness() { prefs.setRamBudgetWarningEnabled(true); }
    // Requires the returned future to be finished already, so callers can check results at once. A
    // failing QVERIFY returns from this helper only: the test is marked as failed, but its
    // remaining lines still run.
    void evaluate(quint64 held, qint64 secondsAfterStart) {
        QVERIFY(controller.evaluate(held, start.addSecs(secondsAfterStart)).isFinished());
    }
};

const QStringList crossingEvents{QStringLiteral("budget_exceeded"), QStringLiteral("budget_warning_shown")};

} // namespace

class BudgetControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ceilingBytes_data() {
        QTest::addColumn<qint64>("gigabytes");
        QTest::addColumn<quint64>("bytes");
        QTest::newRow("default") << qint64(16) << defaultCeiling;
        QTest::newRow("one") << qint64(1) << quint64(1'073'741'824);
        QTest::newRow("zero is off") << qint64(0) << quint64(0);
        QTest::newRow("negative is off") << qint64(-4) << quint64(0);
        // (2^34 - 1) × 2^30 is 2^64 - 2^30, which is the expected value written without
        // overflowing.
        QTest::newRow("largest that fits") << qint64((quint64(1) << 34) - 1)
                                           << std::numeric_limits<quint64>::max() - ((quint64(1) << 30) - 1);
        // Never wraps into a small ceiling that would warn about any loaded model.
        QTest::newRow("2^34 saturates") << qint64(quint64(1) << 34) << std::numeric_limits<quint64>::max();
        QTest::newRow("largest stored")
            << std::numeric_limits<qint64>::max() << std::numeric_limits<quint64>::max();
    }
    void ceilingBytes() {
        QFETCH(qint64, gigabytes);
        QFETCH(quint64, bytes);
        QCOMPARE(budgetCeilingBytes(gigabytes), bytes);
    }

    // An edited preference file can hold a ceiling the setter would never write.
    void storedCeilingOutsideTheSetterRange_data() {
        QTest::addColumn<qint64>("stored");
        QTest::newRow("zero") << qint64(0);
        QTest::newRow("negative") << qint64(-3);
        QTest::newRow("2^40 gigabytes") << (qint64(1) << 40);
    }
    // Zero and negative values turn the budget off, and 2^40 gigabytes saturates at the largest
    // quint64. Half of that maximum is far above any ordinary ceiling but still below the
    // saturated one, so no row may warn.
    void storedCeilingOutsideTheSetterRange() {
        QFETCH(qint64, stored);
        InMemoryUserDefaults defaults;
        defaults.setValue(QString(prefkeys::ramBudgetCeilingGB), QVariant::fromValue(stored));
        AppPreferences prefs(defaults);
        // The getter hands back the stored number unchanged, so the range has to be handled when
        // the ceiling is converted to bytes.
        QCOMPARE(prefs.ramBudgetCeilingGB(), stored);
        prefs.setRamBudgetWarningEnabled(true);
        RecordingAnalytics analytics;
        BudgetController controller(prefs, analytics.tracking());
        controller.evaluate(std::numeric_limits<quint64>::max() / 2, start);
        QVERIFY(!controller.activeWarning());
        QVERIFY(analytics.events().isEmpty());
    }

    void crossingEdge_data() {
        QTest::addColumn<quint64>("held");
        QTest::addColumn<bool>("over");
        QTest::newRow("exactly at the ceiling") << defaultCeiling << false;
        QTest::newRow("one byte over") << defaultCeiling + 1 << true;
        QTest::newRow("nothing loaded") << quint64(0) << false;
    }
    // The comparison is strict: holding exactly the ceiling is within budget. A sample that was
    // never over must leave the warning signal silent too.
    void crossingEdge() {
        QFETCH(quint64, held);
        QFETCH(bool, over);
        Harness h;
        QSignalSpy warningSpy(&h.controller, &BudgetController::activeWarningChanged);
        h.evaluate(held, 0);
        QCOMPARE(bool(h.controller.activeWarning()), over);
        QCOMPARE(h.controller.wasOverBudget(), over);
        QCOMPARE(h.analytics.events(), over ? crossingEvents : QStringList());
        QCOMPARE(h.notifier.warnings.size(), over ? 1 : 0);
        QCOMPARE(warningSpy.size(), over ? 1 : 0);
        if (over)
            QCOMPARE(*h.controller.activeWarning(), (BudgetWarning{held, defaultCeiling, start}));
    }

    // Samples at 0, 60 and 120 seconds form one crossing. The warning's time moves to 120 while
    // lastFired stays at 0, because the notification went out only for the first sample.
    void repeatedSamplesOverBudget() {
        Harness h;
        QSignalSpy warningSpy(&h.controller, &BudgetController::activeWarningChanged);
        QSignalSpy overSpy(&h.controller, &BudgetController::wasOverBudgetChanged);
        QSignalSpy stateSpy(&h.controller, &BudgetController::stateChanged);
        for (int i = 0; i < 3; ++i)
            h.evaluate(defaultCeiling + 1, i * 60);
        QCOMPARE(h.analytics.events(), crossingEvents);
        QCOMPARE(h.notifier.warnings.size(), 1);
        QCOMPARE(h.controller.activeWarning()->occurredAt, start.addSecs(120));
        QCOMPARE(warningSpy.size(), 3); // the time is renewed every evaluation
        QCOMPARE(overSpy.size(), 1);
        QCOMPARE(stateSpy.size(), 3);
        QCOMPARE(h.controller.state().lastFired, std::optional<QDateTime>(start));
    }

    // The interval runs from the last notification, not the last sample. After 0, the samples at
    // 600 and 1799 are too early and 1800 is due; 2400 and 3599 are then 600 and 1799 seconds on,
    // and 3600 is due again.
    void warningFallsDueEvery1800Seconds() {
        Harness h;
        const QList<qint64> times{0, 600, 1799, 1800, 2400, 3599, 3600};
        QList<QDateTime> due;
        for (qint64 t : times)
            h.evaluate(defaultCeiling * 2, t);
        for (const BudgetWarning& warning : h.notifier.warnings)
            due.append(warning.occurredAt);
        QCOMPARE(due, (QList<QDateTime>{start, start.addSecs(1800), start.addSecs(3600)}));
        // Repeat notifications send no further analytics; the two events belong to the crossing.
        QCOMPARE(h.analytics.events(), crossingEvents);
    }

    // A sample exactly at the ceiling is enough to end the crossing. The next one notifies at 40
    // seconds although lastFired is still 0, so a new crossing does not wait for the 1800 second
    // interval.
    void dippingUnderStartsANewCrossing() {
        Harness h;
        h.evaluate(defaultCeiling + 1, 0);
        h.evaluate(defaultCeiling, 20);
        QVERIFY(!h.controller.activeWarning());
        QVERIFY(!h.controller.wasOverBudget());
        QCOMPARE(h.controller.state().lastFired, std::optional<QDateTime>(start)); // kept
        h.evaluate(defaultCeiling + 1, 40);
        QCOMPARE(h.analytics.events(), crossingEvents + crossingEvents);
        QCOMPARE(h.notifier.warnings.size(), 2);
    }

    // The held bytes never drop, so only the preference can end the episode. Unlike a dip under
    // the ceiling, which keeps lastFired, this resets the whole state.
    void switchingOffEndsTheEpisode() {
        Harness h;
        h.evaluate(defaultCeiling + 1, 0);
        h.prefs.setRamBudgetWarningEnabled(false);
        h.evaluate(defaultCeiling + 1, 60);
        QVERIFY(!h.controller.activeWarning());
        QCOMPARE(h.controller.state(), BudgetEvaluatorState{}); // the last due time is forgotten
        h.prefs.setRamBudgetWarningEnabled(true);
        h.evaluate(defaultCeiling + 1, 120);
        QVERIFY(h.controller.activeWarning());
        QCOMPARE(h.analytics.events(), crossingEvents + crossingEvents);
        QCOMPARE(h.notifier.warnings.size(), 2);
    }

    // The notifier argument is optional; leaving it out must not keep the pass from finishing or
    // the warning from being set.
    void withoutNotifierOnlyTheBannerShows() {
        InMemoryUserDefaults defaults;
        AppPreferences prefs(defaults);
        prefs.setRamBudgetWarningEnabled(true);
        RecordingAnalytics analytics;
        BudgetController controller(prefs, analytics.tracking());
        QVERIFY(controller.evaluate(defaultCeiling + 1, start).isFinished());
        QVERIFY(controller.activeWarning());
    }

    // Texts use decimal units although the ceiling is set in binary ones, so 16 × 2^30 bytes reads
    // as 17.18 GB.
    void bannerTexts_data() {
        QTest::addColumn<quint64>("held");
        QTest::addColumn<quint64>("ceiling");
        QTest::addColumn<QString>("detail");
        QTest::newRow("default ceiling")
            << quint64(20'000'000'000) << defaultCeiling
            << QStringLiteral("Loaded models are using 20 GB, above your 17.18 GB budget.");
        QTest::newRow("megabytes") << quint64(850'000'000) << quint64(536'870'912)
                                   << QStringLiteral(
                                          "Loaded models are using 850 MB, above your 537 MB budget.");
        // The unit is settled after rounding: 999.6 MB rounds to 1000 MB and is therefore shown as
        // 1 GB.
        QTest::newRow("rounds up into gigabytes")
            << quint64(999'600'000) << quint64(1'500'000)
            << QStringLiteral("Loaded models are using 1 GB, above your 1.5 MB budget.");
        // Amounts above the largest qint64 are shown as that limit, 9223372036854775807 bytes or
        // 9223372036.85 GB, instead of turning negative.
        QTest::newRow("beyond the signed range")
            << std::numeric_limits<quint64>::max() << std::numeric_limits<quint64>::max()
            << QStringLiteral(
                   "Loaded models are using 9223372036.85 GB, above your 9223372036.85 GB budget.");
    }
    void bannerTexts() {
        QFETCH(quint64, held);
        QFETCH(quint64, ceiling);
        QFETCH(QString, detail);
        // The text depends only on the two amounts, so the time is left at its default.
        QCOMPARE((BudgetWarning{held, ceiling, start}).detailText(), detail);
        QCOMPARE(BudgetWarning::title, QStringLiteral("Models are over your memory budget"));
        QCOMPARE(BudgetWarning::id, QStringLiteral("ramBudget"));
    }
};

QTEST_GUILESS_MAIN(BudgetControllerTest)
#include "tst_BudgetController.moc"
