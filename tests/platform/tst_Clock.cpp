#include "platform/linux/LiveClock.h"

#include "FakeClock.h"

#include <QtTest/QtTest>

using namespace tarnwell;
using namespace std::chrono_literals;

class ClockTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void liveClockIsUtcAndMonotonic() {
        const LiveClock& clock = LiveClock::shared();
        QCOMPARE(clock.now().timeSpec(), Qt::UTC);
        const auto first = clock.monotonic();
        QThread::msleep(5);
        QVERIFY(clock.monotonic() - first >= 5ms);
    }

    void fakeClockMovesOnlyWhenTold() {
        testing::FakeClock clock;
        const QDateTime start = clock.now();
        const auto monotonicStart = clock.monotonic();
        clock.advance(1500ms);
        QCOMPARE(start.msecsTo(clock.now()), 1500);
        QCOMPARE(clock.monotonic() - monotonicStart, std::chrono::nanoseconds(1500ms));
        // A user setting the wall clock back leaves the monotonic clock alone.
        clock.setWallTime(start.addDays(-1));
        QCOMPARE(clock.monotonic() - monotonicStart, std::chrono::nanoseconds(1500ms));
    }
};

QTEST_GUILESS_MAIN(ClockTest)
#include "tst_Clock.moc"
