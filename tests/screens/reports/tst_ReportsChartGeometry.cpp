#include "screens/reports/ReportsChartGeometry.h"

#include <QSet>
#include <QTest>

using namespace tarnwell;
using Presentation = MemoryHistoryBuilder::Presentation;

namespace {

constexpr quint64 gibibyte = 1073741824ULL;

QDateTime at(int hour, int minute, int second = 0) {
    return QDateTime(QDate(2026, 12, 16), QTime(hour, minute, second), Qt::UTC);
}

QList<MemorySample> samplesAt(const QList<QDateTime>& dates, quint64 bytes = 100) {
    QList<MemorySample> samples;
    for (const QDateTime& date : dates)
        samples.append({date, bytes});
    return samples;
}

} // namespace

class ReportsChartGeometryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void byteText_data() {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero is spelled out") << quint64(0) << QStringLiteral("0 bytes");
        QTest::newRow("one gibibyte") << gibibyte << QStringLiteral("1 GB");
        QTest::newRow("bytes") << quint64(512) << QStringLiteral("512 bytes");
        // Beyond the signed range the text is that of the largest signed count, not a wrapped one.
        QTest::newRow("above 2^63") << quint64(0xFFFF'FFFF'FFFF'FFFFULL)
                                    << reportByteText(quint64(0x7FFF'FFFF'FFFF'FFFFULL));
    }
    void byteText() {
        QFETCH(quint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(reportByteText(bytes), text);
    }

    void durationText_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("59.4 s") << 59.4 << QStringLiteral("<1m");
        QTest::newRow("59.5 s rounds up") << 59.5 << QStringLiteral("1m");
        QTest::newRow("42 minutes") << 42.0 * 60 + 30 << QStringLiteral("42m");
        QTest::newRow("3600") << 3600.0 << QStringLiteral("1h");
        QTest::newRow("3659 stays whole hours") << 3659.0 << QStringLiteral("1h");
        QTest::newRow("3660") << 3660.0 << QStringLiteral("1h 1m");
        QTest::newRow("86399") << 86399.0 << QStringLiteral("23h 59m");
        QTest::newRow("86400") << 86400.0 << QStringLiteral("1d");
        QTest::newRow("90000") << 90000.0 << QStringLiteral("1d 1h");
        QTest::newRow("a day and 59 minutes") << 86400.0 + 59 * 60 << QStringLiteral("1d");
        QTest::newRow("negative") << -5.0 << QStringLiteral("<1m");
        QTest::newRow("not a number") << qQNaN() << QStringLiteral("<1m");
    }
    void durationText() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(reportDurationText(seconds), text);
    }

    void windowSummary() {
        QCOMPARE(ReportsScreenState::windowSummary(std::nullopt, Presentation::active), QStringLiteral("Last 24 hours"));
        MemoryHistoryBuilder::Stats stats;
        stats.count = 2;
        stats.span = 60;
        QCOMPARE(ReportsScreenState::windowSummary(stats, Presentation::waiting), QStringLiteral("Last 24 hours"));
        QCOMPARE(ReportsScreenState::windowSummary(stats, Presentation::idle),
                 QStringLiteral("over 1m \u00b7 2 samples"));
        stats.count = 180;
        stats.span = 3 * 3600 + 5 * 60;
        QCOMPARE(ReportsScreenState::windowSummary(stats, Presentation::active),
                 QStringLiteral("over 3h 5m \u00b7 180 samples"));
    }

    void emptyAndSingleHistoriesDrawNothing() {
        const ReportsChartGeometry empty({}, Presentation::waiting, 400, 100);
        QCOMPARE(empty.scaleBytes(), gibibyte);
        QVERIFY(empty.points().isEmpty());
        QVERIFY(empty.ticks().isEmpty());
        QVERIFY(empty.runs().isEmpty());
        QCOMPARE(reportsChartPlaceholder(Presentation::waiting), QStringLiteral("Waiting for readings\u2026"));

        const ReportsChartGeometry single(samplesAt({at(10, 0)}), Presentation::waiting, 400, 100);
        QVERIFY(single.points().isEmpty());
        QVERIFY(single.isolatedPoints().isEmpty());
        QCOMPARE(single.ticks().size(), 1);
        QVERIFY(!single.scrubTarget(200).has_value());
    }

    void idleHistoryLiesOnTheBaselineAndCannotBeScrubbed() {
        const ReportsChartGeometry idle(samplesAt({at(10, 0), at(10, 5)}, 0), Presentation::idle, 400, 100);
        QCOMPARE(idle.points(), (QList<QPointF>{{0, 100}, {400, 100}}));
        QCOMPARE(reportsChartPlaceholder(Presentation::idle), QStringLiteral("0 bytes held"));
        QVERIFY(!idle.hoverPosition(50).has_value());
        QVERIFY(!idle.scrubTarget(50).has_value());
    }

    void scaleHasAFloorOfOneGibibyte() {
        QList<MemorySample> samples{{at(10, 0), 700'000'000}, {at(10, 1), 536'870'912}};
        const ReportsChartGeometry below(samples, Presentation::active, 400, 100);
        QCOMPARE(below.scaleBytes(), gibibyte);
        QCOMPARE(below.points()[1].y(), 100 - 0.48 * 100);

        samples = {{at(10, 0), gibibyte}, {at(10, 1), 3 * gibibyte}};
        const ReportsChartGeometry above(samples, Presentation::active, 400, 100);
        QCOMPARE(above.scaleBytes(), 3 * gibibyte);
        QVERIFY(qFuzzyCompare(above.points()[1].y(), 0.04 * 100));
        QCOMPARE(above.points()[1].x(), 400.0);
    }

    void gapsLongerThanTenMinutesBreakTheLine() {
        const ReportsChartGeometry split(
            samplesAt({at(10, 0), at(10, 1), at(10, 2), at(10, 20), at(10, 21)}), Presentation::active, 210, 100);
        const auto runs = split.runs();
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].size(), 3);
        QCOMPARE(runs[1].size(), 2);
        QVERIFY(split.isolatedPoints().isEmpty());

        const ReportsChartGeometry exact(samplesAt({at(10, 0), at(10, 10), at(10, 11)}), Presentation::active, 100, 100);
        QCOMPARE(exact.runs().size(), 1);

        const ReportsChartGeometry lone(samplesAt({at(10, 0), at(10, 1), at(10, 30), at(11, 0), at(11, 1)}),
                                        Presentation::active, 100, 100);
        QCOMPARE(lone.runs().size(), 2);
        QCOMPARE(lone.isolatedPoints().size(), 1);
        QCOMPARE(lone.isolatedPoints()[0], lone.points()[2]);
    }

    void equalDatesAreSpreadByPosition() {
        const ReportsChartGeometry same(samplesAt({at(10, 0), at(10, 0), at(10, 0)}), Presentation::active, 100, 50);
        QCOMPARE(same.points()[0].x(), 0.0);
        QCOMPARE(same.points()[1].x(), 50.0);
        QCOMPARE(same.points()[2].x(), 100.0);
        QCOMPARE(same.scrubTarget(60)->point.x(), 50.0);
    }

    void hoverPicksTheNearestSampleAndTheEarlierOnATie() {
        QList<MemorySample> samples{{at(10, 0), 1}, {at(10, 2), 2}, {at(10, 4), 3}};
        const ReportsChartGeometry chart(samples, Presentation::active, 200, 100);
        QCOMPARE(chart.hoverPosition(-30), 0.0);
        QCOMPARE(chart.hoverPosition(500), 200.0);
        QCOMPARE(chart.scrubTarget(50)->sample.bytes, quint64(1));
        QCOMPARE(chart.scrubTarget(51)->sample.bytes, quint64(2));
        QCOMPARE(chart.scrubTarget(200)->sample.bytes, quint64(3));
        QVERIFY(!chart.scrubTarget(std::nullopt).has_value());
        const ReportsChartGeometry flat(samples, Presentation::active, 0, 100);
        QVERIFY(!flat.scrubTarget(0).has_value());
    }

    void readoutAndBadgeStayInsideThePlot_data() {
        QTest::addColumn<QPointF>("target");
        QTest::addColumn<QPointF>("readout");
        QTest::addColumn<QPointF>("badge");
        // Plot of 300 x 150.
        QTest::newRow("middle: readout above") << QPointF(150, 80) << QPointF(150, 57) << QPointF(2, 72);
        QTest::newRow("near the top: readout below") << QPointF(150, 41) << QPointF(150, 64) << QPointF(2, 33);
        QTest::newRow("at 42 it stays above") << QPointF(150, 42) << QPointF(150, 19) << QPointF(2, 34);
        QTest::newRow("left edge") << QPointF(3, 80) << QPointF(40, 57) << QPointF(2, 72);
        QTest::newRow("right edge") << QPointF(299, 80) << QPointF(260, 57) << QPointF(2, 72);
        QTest::newRow("bottom") << QPointF(150, 150) << QPointF(150, 127) << QPointF(2, 132);
        QTest::newRow("top") << QPointF(150, 0) << QPointF(150, 23) << QPointF(2, 0);
    }
    void readoutAndBadgeStayInsideThePlot() {
        QFETCH(QPointF, target);
        QFETCH(QPointF, readout);
        QFETCH(QPointF, badge);
        QCOMPARE(ReportsChartGeometry::timeReadoutCentre(target, 300, 150), readout);
        QCOMPARE(ReportsChartGeometry::valueBadgeOrigin(target, 150), badge);
    }

    void tickLabelCentres_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<QList<double>>("centres");
        // Narrow: the first label sits at a fifth, the last at four fifths.
        QTest::newRow("60 wide") << 60.0 << QList<double>{12, 15, 30, 45, 48};
        // Wide: the end labels keep 18 points from the edges.
        QTest::newRow("500 wide") << 500.0 << QList<double>{18, 125, 250, 375, 482};
    }
    void tickLabelCentres() {
        QFETCH(double, width);
        QFETCH(QList<double>, centres);
        for (int index = 0; index < 5; ++index)
            QCOMPARE(ReportsChartGeometry::tickLabelCentre(index, 5, width), centres[index]);
        QCOMPARE(ReportsChartGeometry::tickLabelCentre(0, 1, width), width / 2);
    }

    // Each chip has its model's own colour unless another model shown would have the same one; then the
    // id that sorts later takes the next colour nobody shown has. The demo's two Ollama models
    // "llama3.2:latest" and "nomic-embed-text:latest" both hash to colour 3.
    void chipColoursAreDistinct_data() {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QList<int>>("indices");
        QTest::newRow("one model keeps its own") << QStringList{u"a"_qs} << QList<int>{6};
        QTest::newRow("no clash") << QStringList{u"ollama/qwen2.5:7b"_qs, u"ollama/llama3.2:latest"_qs}
                                  << QList<int>{5, 3};
        QTest::newRow("a clash, the later id moves on")
            << QStringList{u"ollama/nomic-embed-text:latest"_qs, u"ollama/llama3.2:latest"_qs} << QList<int>{4, 3};
        QTest::newRow("moving on skips a colour taken")
            << QStringList{u"ollama/llama3.2:latest"_qs, u"ollama/nomic-embed-text:latest"_qs, u"ollama/deepseek-r1:8b"_qs}
            << QList<int>{3, 5, 4};
    }
    void chipColoursAreDistinct() {
        QFETCH(QStringList, ids);
        QFETCH(QList<int>, indices);
        const QHash<QString, int> colours = chipColorIndices(ids);
        QList<int> shown;
        for (const QString& id : ids)
            shown.append(colours.value(id, -1));
        QCOMPARE(shown, indices);
        // The same models in another order get the same colours.
        QList<QString> reversed(ids.crbegin(), ids.crend());
        QCOMPARE(chipColorIndices(reversed), colours);
    }

    void moreModelsThanColoursShareOnlyWhenTheyMust() {
        QList<QString> ids;
        for (int i = 0; i < 9; ++i)
            ids.append(QStringLiteral("model-%1").arg(i));
        const QHash<QString, int> colours = chipColorIndices(ids);
        QSet<int> used;
        for (const int index : colours)
            used.insert(index);
        QCOMPARE(used.size(), 8);
    }

    void selectionTogglesAndDropsWhenItsChipGoes() {
        ReportsScreenState state;
        ModelMemorySeries a{QStringLiteral("a"), QStringLiteral("A"), {}};
        MemorySeriesMap series{{a.id, a}};
        QVERIFY(!state.selectedSeries(series));
        state.toggleSelection(a);
        QCOMPARE(state.selectedSeries(series)->id, a.id);
        state.clearStaleSelection({QStringLiteral("a"), QStringLiteral("b")});
        QCOMPARE(state.selectedModelID(), QStringLiteral("a"));
        state.toggleSelection(a);
        QVERIFY(!state.selectedModelID());
        state.toggleSelection(a);
        state.clearStaleSelection({QStringLiteral("b")});
        QVERIFY(!state.selectedModelID());
    }
};

QTEST_GUILESS_MAIN(ReportsChartGeometryTest)
#include "tst_ReportsChartGeometry.moc"
