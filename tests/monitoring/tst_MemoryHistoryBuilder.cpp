#include "monitoring/MemoryHistoryBuilder.h"

#include <QtTest/QtTest>

using namespace tarnwell;
using Builder = MemoryHistoryBuilder;

namespace {

const QDateTime t0(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

QDateTime at(double seconds) {
    return t0.addMSecs(qint64(seconds * 1000));
}

// Points at the given offsets (seconds from t0) with the given bytes.
QList<MemorySample> points(std::initializer_list<std::pair<double, quint64>> entries) {
    QList<MemorySample> list;
    for (const auto& [seconds, bytes] : entries)
        list.append({at(seconds), bytes});
    return list;
}

ModelMemorySeries series(const QString& id, const QString& name, QList<MemorySample> samples) {
    return {id, name, std::move(samples)};
}

} // namespace

class MemoryHistoryBuilderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void appendRecordsTotalsAndEverySeriesAtOneDate() {
        // First record on an empty history: one total point, one single-point series per reading.
        auto first = Builder::append({}, {}, 300,
                                     {{QStringLiteral("a"), QStringLiteral("Alpha"), 100},
                                      {QStringLiteral("b"), QStringLiteral("Beta"), 200}},
                                     at(0), 86400, 60);
        QCOMPARE(first.samples, points({{0, 300}}));
        QCOMPARE(first.series.size(), 2);
        QCOMPARE(first.series[QStringLiteral("a")],
                 series(QStringLiteral("a"), QStringLiteral("Alpha"), points({{0, 100}})));

        // 59 s later nothing changes at all; at exactly 60 s the sample is recorded. Model b is gone
        // from the readings, so its series gets a zero point; a's name follows the latest reading.
        auto early = Builder::append(first.samples, first.series, 999, {}, at(59.999), 86400, 60);
        QCOMPARE(early.samples, first.samples);
        QCOMPARE(early.series, first.series);

        auto second =
            Builder::append(first.samples, first.series, 150,
                            {{QStringLiteral("a"), QStringLiteral("Alpha v2"), 150}}, at(60), 86400, 60);
        QCOMPARE(second.samples, points({{0, 300}, {60, 150}}));
        QCOMPARE(second.series[QStringLiteral("a")],
                 series(QStringLiteral("a"), QStringLiteral("Alpha v2"), points({{0, 100}, {60, 150}})));
        QCOMPARE(second.series[QStringLiteral("b")],
                 series(QStringLiteral("b"), QStringLiteral("Beta"), points({{0, 200}, {60, 0}})));

        // No readings at all still records a total and a zero point for every series.
        auto third = Builder::append(second.samples, second.series, 0, {}, at(120), 86400, 60);
        QCOMPARE(third.samples.size(), 3);
        QCOMPARE(third.series[QStringLiteral("a")].samples.constLast(), (MemorySample{at(120), 0}));
        QCOMPARE(third.series[QStringLiteral("b")].samples.constLast(), (MemorySample{at(120), 0}));
    }

    void appendWithTwoReadingsOfOneIdKeepsBothAndTheLaterName() {
        auto result = Builder::append({}, {}, 3,
                                      {{QStringLiteral("a"), QStringLiteral("first"), 1},
                                       {QStringLiteral("a"), QStringLiteral("second"), 2}},
                                      at(0), 86400, 60);
        QCOMPARE(result.series[QStringLiteral("a")],
                 series(QStringLiteral("a"), QStringLiteral("second"), points({{0, 1}, {0, 2}})));
    }

    void appendAfterTheClockWentBackWaitsForTheSpacing() {
        const auto history = Builder::append({}, {}, 5, {}, at(1000), 86400, 60);
        QCOMPARE(Builder::append(history.samples, {}, 6, {}, at(500), 86400, 60).samples, history.samples);
        QCOMPARE(Builder::append(history.samples, {}, 6, {}, at(1059), 86400, 60).samples, history.samples);
        QCOMPARE(Builder::append(history.samples, {}, 6, {}, at(1060), 86400, 60).samples.size(), 2);
    }

    void pruneKeepsTheWindowEdgeAndFuturePoints() {
        const auto list = points({{-0.001, 1}, {0, 2}, {86400, 3}, {90000, 4}});
        QCOMPARE(Builder::prune(list, at(86400), 86400), points({{0, 2}, {86400, 3}, {90000, 4}}));
    }

    void presentationAndHasData_data() {
        QTest::addColumn<QList<MemorySample>>("list");
        QTest::addColumn<Builder::Presentation>("presentation");
        QTest::addColumn<bool>("hasData");
        QTest::newRow("empty") << QList<MemorySample>{} << Builder::Presentation::waiting << false;
        QTest::newRow("one non-zero point") << points({{0, 7}}) << Builder::Presentation::waiting << false;
        QTest::newRow("two zeros") << points({{0, 0}, {60, 0}}) << Builder::Presentation::idle << false;
        QTest::newRow("one non-zero of two")
            << points({{0, 0}, {60, 1}}) << Builder::Presentation::active << true;
    }
    void presentationAndHasData() {
        QFETCH(QList<MemorySample>, list);
        QFETCH(Builder::Presentation, presentation);
        QFETCH(bool, hasData);
        QCOMPARE(Builder::presentation(list), presentation);
        QCOMPARE(Builder::hasData(list), hasData);
    }

    void seriesWithDataFiltersAndOrders() {
        MemorySeriesMap map;
        map.insert(QStringLiteral("1"),
                   series(QStringLiteral("1"), QStringLiteral("Beta"), points({{0, 5}, {60, 0}})));
        map.insert(QStringLiteral("2"),
                   series(QStringLiteral("2"), QStringLiteral("alpha"), points({{0, 5}, {60, 5}})));
        map.insert(QStringLiteral("3"),
                   series(QStringLiteral("3"), QStringLiteral("zeta"), points({{0, 9}, {60, 1}})));
        map.insert(QStringLiteral("4"),
                   series(QStringLiteral("4"), QStringLiteral("single"), points({{0, 99}})));
        map.insert(QStringLiteral("5"),
                   series(QStringLiteral("5"), QStringLiteral("zeros"), points({{0, 0}, {60, 0}})));
        QStringList order;
        for (const auto& entry : Builder::seriesWithData(map))
            order.append(entry.id);
        // Larger peak first whatever the name; equal peaks by name ignoring case (alpha before Beta).
        QCOMPARE(order, (QStringList{QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1")}));
        QVERIFY(Builder::seriesOrder(map[QStringLiteral("2")], map[QStringLiteral("1")]));
        QVERIFY(!Builder::seriesOrder(map[QStringLiteral("1")], map[QStringLiteral("2")]));
    }

    void statsSummarise() {
        QVERIFY(!Builder::stats(points({{0, 1}})));
        const auto small = Builder::stats(points({{0, 1}, {90, 2}}));
        QVERIFY(small);
        QCOMPARE(*small, (Builder::Stats{2, 2, 1, 2, 90.0}));
        // Figures whose plain sum would pass 2^64 still average correctly.
        const quint64 big = std::numeric_limits<quint64>::max() - 1;
        const auto large = Builder::stats(points({{0, big}, {60, big}, {120, big - 3}}));
        QCOMPARE(large->average, big - 1);
        QCOMPARE(large->peak, big);
    }

    void axisTicks_data() {
        QTest::addColumn<double>("endOffset");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<double>>("expected");
        QTest::newRow("end before start") << -1.0 << 5 << QList<double>{};
        QTest::newRow("equal dates") << 0.0 << 5 << QList<double>{0};
        QTest::newRow("count 0") << 100.0 << 0 << QList<double>{0, 100};
        QTest::newRow("count 1") << 100.0 << 1 << QList<double>{0, 100};
        QTest::newRow("count 2") << 100.0 << 2 << QList<double>{0, 100};
        QTest::newRow("five over a day") << 86400.0 << 5 << QList<double>{0, 21600, 43200, 64800, 86400};
    }
    void axisTicks() {
        QFETCH(double, endOffset);
        QFETCH(int, count);
        QFETCH(QList<double>, expected);
        QList<QDateTime> expectedDates;
        for (double offset : expected)
            expectedDates.append(at(offset));
        QCOMPARE(Builder::axisTicks(at(0), at(endOffset), count), expectedDates);
    }

    void segmentsSplitOnGapsLongerThanTheLargest() {
        using Range = Builder::IndexRange;
        QCOMPARE(Builder::segments({}, 600), QList<Range>{});
        QCOMPARE(Builder::segments(points({{0, 1}}), 600), (QList<Range>{{0, 1}}));
        QCOMPARE(Builder::segments(points({{0, 1}, {60, 1}, {120, 1}}), 600), (QList<Range>{{0, 3}}));
        QCOMPARE(Builder::segments(points({{0, 1}, {600, 1}}), 600), (QList<Range>{{0, 2}}));
        QCOMPARE(Builder::segments(points({{0, 1}, {601, 1}, {660, 1}, {2000, 1}}), 600),
                 (QList<Range>{{0, 1}, {1, 3}, {3, 4}}));
    }

    void nearestSample_data() {
        QTest::addColumn<QList<MemorySample>>("list");
        QTest::addColumn<double>("position");
        QTest::addColumn<int>("expected"); // -1 for none
        const auto spread = points({{0, 1}, {10, 1}, {100, 1}});
        const auto sameDate = points({{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}});
        QTest::newRow("one point") << points({{0, 1}}) << 0.5 << -1;
        QTest::newRow("negative picks first") << spread << -0.5 << 0;
        QTest::newRow("above one picks last") << spread << 2.0 << 2;
        QTest::newRow("not a number counts as 0") << spread << std::nan("") << 0;
        QTest::newRow("by time, not by index") << spread << 0.3 << 1;
        QTest::newRow("tie goes to the earlier") << points({{0, 1}, {100, 1}}) << 0.5 << 0;
        QTest::newRow("same dates spread by index") << sameDate << 0.74 << 3;
    }
    void nearestSample() {
        QFETCH(QList<MemorySample>, list);
        QFETCH(double, position);
        QFETCH(int, expected);
        const auto result = Builder::nearestSample(list, position);
        QCOMPARE(result ? int(*result) : -1, expected);
    }

    void seriesColorsAreStable() {
        QCOMPARE(seriesColorIndex(QStringLiteral("abc")), 3);
        QCOMPARE(seriesColorIndex(QString()), 5);
        QCOMPARE(seriesPalette()[0], QColor(0x34, 0xC7, 0x59));
        QCOMPARE(seriesPalette()[7], QColor(0xFF, 0xD6, 0x0A));
        // Non-ASCII ids hash their UTF-8 bytes: "é" is C3 A9.
        const quint64 hash = (5381ull * 33 + 0xC3) * 33 + 0xA9;
        QCOMPARE(seriesColorIndex(QStringLiteral("\u00e9")), int(hash % 8));
    }
};

QTEST_GUILESS_MAIN(MemoryHistoryBuilderTest)
#include "tst_MemoryHistoryBuilder.moc"
