#include "screens/activity/MemoryBreakdown.h"
#include "screens/activity/MemorySparklinePoints.h"

#include <QtTest/QtTest>

using namespace tarnwell;
using namespace Qt::StringLiterals;

namespace {

DetectedModel model(std::optional<quint64> diskSize = std::nullopt, std::optional<qint64> parameters = std::nullopt,
                    std::optional<QString> quantization = std::nullopt) {
    DetectedModel result;
    result.id = QStringLiteral("m");
    result.diskSize = diskSize;
    result.parameterCount = parameters;
    result.quantization = quantization;
    return result;
}

using Samples = QList<quint64>;
using Points = QList<QPointF>;

} // namespace

class MemoryFiguresTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bytesPerParameterByMarker_data() {
        QTest::addColumn<std::optional<QString>>("quantization");
        QTest::addColumn<double>("factor");
        QTest::newRow("absent") << std::optional<QString>() << 1.0;
        QTest::newRow("F32") << std::optional<QString>(u"F32"_s) << 4.0;
        QTest::newRow("BF16 through F16") << std::optional<QString>(u"BF16"_s) << 2.0;
        QTest::newRow("F16 before Q4") << std::optional<QString>(u"F16_Q4"_s) << 2.0;
        QTest::newRow("q8_0") << std::optional<QString>(u"q8_0"_s) << 1.0;
        QTest::newRow("int8") << std::optional<QString>(u"int8"_s) << 1.0;
        QTest::newRow("Q6_K") << std::optional<QString>(u"Q6_K"_s) << 0.75;
        QTest::newRow("Q5_K_M") << std::optional<QString>(u"Q5_K_M"_s) << 0.65;
        QTest::newRow("Q4_K_M") << std::optional<QString>(u"Q4_K_M"_s) << 0.55;
        QTest::newRow("IQ4_XS") << std::optional<QString>(u"IQ4_XS"_s) << 0.55;
        QTest::newRow("4-bit") << std::optional<QString>(u"4-bit"_s) << 0.55;
        QTest::newRow("4bit without hyphen") << std::optional<QString>(u"4bit"_s) << 1.0;
        QTest::newRow("Q3_K_S") << std::optional<QString>(u"Q3_K_S"_s) << 0.43;
        QTest::newRow("Q2_K") << std::optional<QString>(u"Q2_K"_s) << 0.33;
        QTest::newRow("2-bit") << std::optional<QString>(u"2-bit"_s) << 0.33;
        QTest::newRow("FP16") << std::optional<QString>(u"FP16"_s) << 1.0;
        QTest::newRow("MXFP4") << std::optional<QString>(u"MXFP4"_s) << 1.0;
    }
    void bytesPerParameterByMarker() {
        QFETCH(std::optional<QString>, quantization);
        QFETCH(double, factor);
        QCOMPARE(bytesPerParameter(quantization), factor);
    }

    void estimate_data() {
        QTest::addColumn<DetectedModel>("input");
        QTest::addColumn<quint64>("total");
        QTest::addColumn<quint64>("weights");
        QTest::addColumn<quint64>("kvCache");
        QTest::addColumn<quint64>("overhead");
        QTest::newRow("zero total") << model(4'000'000'000) << quint64(0) << quint64(0) << quint64(0) << quint64(0);
        QTest::newRow("nothing known, one GiB") << model() << quint64(1'073'741'824) << quint64(733'164'339)
                                                << quint64(183'291'085) << quint64(157'286'400);
        QTest::newRow("parameters and quantization")
            << model(std::nullopt, 8'000'000'000, QStringLiteral("Q4_K_M")) << quint64(6'000'000'000)
            << quint64(4'400'000'000) << quint64(1'442'713'600) << quint64(157'286'400);
        QTest::newRow("nothing known, small") << model() << quint64(104'857'600) << quint64(52'428'800) << quint64(0)
                                              << quint64(52'428'800);
        QTest::newRow("disk larger than the total") << model(4'920'000'000) << quint64(3'000'000'000)
                                                    << quint64(3'000'000'000) << quint64(0) << quint64(0);
        QTest::newRow("half rule up to the allowance") << model() << quint64(157'286'400) << quint64(78'643'200)
                                                       << quint64(0) << quint64(78'643'200);
        QTest::newRow("one byte past the allowance") << model() << quint64(157'286'401) << quint64(0) << quint64(1)
                                                     << quint64(157'286'400);
        QTest::newRow("zero disk size counts as absent")
            << model(0, 1'000'000'000, QStringLiteral("F16")) << quint64(3'000'000'000) << quint64(2'000'000'000)
            << quint64(842'713'600) << quint64(157'286'400);
        QTest::newRow("zero parameters count as absent") << model(0, 0) << quint64(104'857'600) << quint64(52'428'800)
                                                         << quint64(0) << quint64(52'428'800);
    }
    void estimate() {
        QFETCH(DetectedModel, input);
        QFETCH(quint64, total);
        QFETCH(quint64, weights);
        QFETCH(quint64, kvCache);
        QFETCH(quint64, overhead);
        const MemoryBreakdown breakdown = MemoryBreakdown::estimate(input, total);
        QCOMPARE(breakdown, (MemoryBreakdown{total, weights, kvCache, overhead}));
        QCOMPARE(breakdown.weights + breakdown.kvCache + breakdown.overhead, total);
    }

    void fractionsFillOneBar() {
        const MemoryBreakdown breakdown = MemoryBreakdown::estimate(model(), 1'073'741'824);
        const double sum = breakdownFraction(breakdown.weights, breakdown.total) +
                           breakdownFraction(breakdown.kvCache, breakdown.total) +
                           breakdownFraction(breakdown.overhead, breakdown.total);
        QVERIFY(qFuzzyCompare(sum, 1.0));
        QCOMPARE(breakdownFraction(0, 0), 0.0);
    }

    void points_data() {
        QTest::addColumn<Samples>("samples");
        QTest::addColumn<Points>("expected");
        QTest::newRow("none") << Samples{} << Points{};
        QTest::newRow("one") << Samples{5} << Points{};
        QTest::newRow("rising") << Samples{100, 200} << Points{{0, 40}, {200, 0}};
        QTest::newRow("falling") << Samples{200, 100} << Points{{0, 0}, {200, 40}};
        QTest::newRow("level at half height") << Samples{7, 7, 7} << Points{{0, 20}, {100, 20}, {200, 20}};
        QTest::newRow("small change stretched")
            << Samples{1'000'000'000, 1'000'000'001, 1'000'000'000, 1'000'000'000, 1'000'000'002}
            << Points{{0, 40}, {50, 20}, {100, 40}, {150, 40}, {200, 0}};
    }
    void points() {
        QFETCH(Samples, samples);
        QFETCH(Points, expected);
        QCOMPARE(sparklinePoints(samples, 200, 40), expected);
    }

    void caption() {
        QCOMPARE(recentMemoryCaption({}), notEnoughHistoryText);
        QCOMPARE(recentMemoryCaption({1}), notEnoughHistoryText);
        Samples twelve(11, 1'000'000'000);
        twelve.append(1'610'612'736);
        QCOMPARE(recentMemoryCaption(twelve), QStringLiteral("Now 1.5 GB \u00b7 12 samples this session"));
        QCOMPARE(recentMemoryCaption({5, 0}), QStringLiteral("Now 0 \u00b7 2 samples this session"));
    }
};

QTEST_GUILESS_MAIN(MemoryFiguresTest)
#include "tst_MemoryFigures.moc"
