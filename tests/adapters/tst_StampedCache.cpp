// How the cache of stamped answers makes room. Walks ask for the same places in the same order every
// scan: once they ask for more than the cache holds, it keeps what it holds rather than trading each
// answer for the next one and losing all of them. Answers nobody asks for any more give way, the least
// recently used first, and go after the retention time whatever else happens.

#include "adapters/StampedCache.h"

#include "FakeClock.h"

#include <QtTest/QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;
using namespace std::chrono_literals;

namespace {

using Cache = StampedCache<int, int>;

// Each answer weighs the same, so the bound is a count of answers.
struct Fixture {
    static constexpr qsizetype perAnswer = 1000;
    FakeClock clock;
    Cache cache;

    explicit Fixture(int answers)
        : cache(limits(answers), [](const int&) { return perAnswer; }, clock) {}

    static Cache::Limits limits(int answers) {
        Cache::Limits limits;
        limits.settle = 0ns;
        limits.retention = 30min;
        limits.protection = 10min;
        limits.maxWeight = answers * (perAnswer + Cache::slotWeight) + perAnswer / 2;
        return limits;
    }

    static Cache::Key place(int number) { return Cache::keyOf(dev_t(1), ino_t(number)); }
    // An old enough stamp: nothing is too fresh to keep.
    static constexpr qint64 longAgo = 1'600'000'000LL * 1'000'000'000;

    // One walk over places `from` to `to`, keeping what it reads anew; returns how many it read.
    int walk(int from, int to) {
        int read = 0;
        for (int number = from; number < to; ++number) {
            if (cache.find(place(number), 7))
                continue;
            ++read;
            cache.keep(place(number), 7, longAgo, number * 10);
        }
        return read;
    }
    bool holds(int number) { return cache.find(place(number), 7) == std::optional<int>(number * 10); }
};

} // namespace

class StampedCacheTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aWalkLargerThanTheCacheKeepsWhatItHolds_data() {
        QTest::addColumn<int>("bound");
        QTest::addColumn<int>("walked");
        QTest::newRow("one more than it holds") << 100 << 101;
        QTest::newRow("three times what it holds") << 100 << 300;
        QTest::newRow("everything fits") << 100 << 100;
    }
    void aWalkLargerThanTheCacheKeepsWhatItHolds() {
        QFETCH(int, bound);
        QFETCH(int, walked);
        Fixture fixture(bound);
        QCOMPARE(fixture.walk(0, walked), walked);
        QCOMPARE(fixture.cache.keptCount(), qsizetype(bound));
        // Every later walk, a few seconds apart, finds what the first kept and reads only the rest.
        for (int again = 0; again < 4; ++again) {
            fixture.clock.advance(10s);
            QCOMPARE(fixture.walk(0, walked), walked - bound);
        }
        const Cache::Counts counts = fixture.cache.counts();
        QCOMPARE(counts.hits, quint64(4 * bound));
        QCOMPARE(counts.turnedAway, quint64(5 * (walked - bound)));
        QCOMPARE(counts.dropped, quint64(0));
        QVERIFY(fixture.cache.keptWeight() <= Fixture::limits(bound).maxWeight);
        for (int number = 0; number < bound; ++number)
            QVERIFY(fixture.holds(number));
    }

    // Places no walk asks for any more (gone, or no longer walked) make room for new ones, the least
    // recently used first and no more of them than the new answer needs.
    void answersNotAskedForGiveWayLeastRecentlyUsedFirst() {
        Fixture fixture(10);
        QCOMPARE(fixture.walk(0, 10), 10);
        fixture.clock.advance(9min);
        QVERIFY(fixture.holds(3));
        fixture.clock.advance(2min);
        // All but place 3 unused for 11 minutes: 0 is the least recently used.
        QCOMPARE(fixture.walk(100, 102), 2);
        QVERIFY(!fixture.holds(0));
        QVERIFY(!fixture.holds(1));
        for (const int kept : {2, 3, 4, 9, 100, 101})
            QVERIFY2(fixture.holds(kept), qPrintable(QString::number(kept)));
        QCOMPARE(fixture.cache.counts().dropped, quint64(2));
        QCOMPARE(fixture.cache.keptCount(), qsizetype(10));
    }

    // A new answer does not push out one asked for within the protection time, however many new ones
    // come: a walk through a larger tree than fits leaves the cache as it was.
    void answersAskedForRecentlyStay() {
        Fixture fixture(10);
        QCOMPARE(fixture.walk(0, 10), 10);
        fixture.clock.advance(9min);
        QCOMPARE(fixture.walk(100, 1100), 1000);
        for (int number = 0; number < 10; ++number)
            QVERIFY(fixture.holds(number));
        QCOMPARE(fixture.cache.counts().turnedAway, quint64(1000));
    }

    void answersUnusedForTheRetentionTimeGo() {
        Fixture fixture(10);
        QCOMPARE(fixture.walk(0, 4), 4);
        fixture.clock.advance(20min);
        QVERIFY(fixture.holds(0));
        fixture.clock.advance(11min);
        // Asked for 11 minutes ago, the first stays; the others waited 31 minutes.
        QVERIFY(!fixture.holds(1));
        QCOMPARE(fixture.cache.keptCount(), qsizetype(1));
        QVERIFY(fixture.holds(0));
        QCOMPARE(fixture.cache.keptWeight(), Fixture::perAnswer + Cache::slotWeight);
        QCOMPARE(fixture.cache.counts().dropped, quint64(3));
    }

    // A place whose stamp moved is read again: its old answer goes, with its weight, and the new one is
    // kept in its stead even when the cache is full of answers still asked for.
    void aChangedPlaceTakesTheRoomOfItsOldAnswer() {
        Fixture fixture(3);
        QCOMPARE(fixture.walk(0, 3), 3);
        const qsizetype full = fixture.cache.keptWeight();
        QCOMPARE(fixture.cache.find(Fixture::place(1), 8), std::nullopt);
        QCOMPARE(fixture.cache.keptCount(), qsizetype(2));
        fixture.cache.keep(Fixture::place(1), 8, Fixture::longAgo, 11);
        QCOMPARE(fixture.cache.find(Fixture::place(1), 8), std::optional<int>(11));
        QCOMPARE(fixture.cache.find(Fixture::place(1), 7), std::nullopt);
        fixture.cache.keep(Fixture::place(1), 9, Fixture::longAgo, 12);
        QCOMPARE(fixture.cache.find(Fixture::place(1), 9), std::optional<int>(12));
        QCOMPARE(fixture.cache.keptWeight(), full);
        QVERIFY(fixture.holds(0) && fixture.holds(2));
    }

    void theSamePlaceReadForAnotherAspectIsAnotherAnswer() {
        Fixture fixture(10);
        fixture.cache.keep(Cache::keyOf(1, 5, 0), 7, Fixture::longAgo, 1);
        fixture.cache.keep(Cache::keyOf(1, 5, 1), 7, Fixture::longAgo, 2);
        QCOMPARE(fixture.cache.find(Cache::keyOf(1, 5, 0), 7), std::optional<int>(1));
        QCOMPARE(fixture.cache.find(Cache::keyOf(1, 5, 1), 7), std::optional<int>(2));
        QCOMPARE(fixture.cache.find(Cache::keyOf(2, 5, 0), 7), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(StampedCacheTest)
#include "tst_StampedCache.moc"
