#include "detection/GpuUtilisation.h"

#include "TemporaryHome.h"

#include <QtTest/QtTest>

using namespace tarnwell;

namespace {

QVariantMap accelerator(const QVariantMap& statistics) {
    return QVariantMap{{QStringLiteral("PerformanceStatistics"), statistics}};
}

const QString device = QStringLiteral("Device Utilization %");
const QString activity = QStringLiteral("GPU Activity(%)");

} // namespace

class GpuUtilisationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void busiestAccelerator_data() {
        QTest::addColumn<QList<QVariantMap>>("accelerators");
        QTest::addColumn<double>("expected"); // negative: absent
        QTest::newRow("none") << QList<QVariantMap>{} << -1.0;
        QTest::newRow("two cards") << QList<QVariantMap>{accelerator({{device, 30}}),
                                                         accelerator({{device, 70}})}
                                   << 70.0;
        QTest::newRow("activity only") << QList<QVariantMap>{accelerator({{activity, 12.5}})} << 12.5;
        QTest::newRow("both keys") << QList<QVariantMap>{accelerator({{device, 40}, {activity, 90}})} << 40.0;
        QTest::newRow("neither key") << QList<QVariantMap>{accelerator({{QStringLiteral("other"), 5}})}
                                     << -1.0;
        QTest::newRow("not a number") << QList<QVariantMap>{accelerator({{device, QStringLiteral("50")}}),
                                                            accelerator({{activity, 20}})}
                                      << 20.0;
        QTest::newRow("device key not a number does not fall back")
            << QList<QVariantMap>{accelerator({{device, QStringLiteral("x")}, {activity, 20}})} << -1.0;
        QTest::newRow("statistics not a map")
            << QList<QVariantMap>{QVariantMap{{QStringLiteral("PerformanceStatistics"), 3}}} << -1.0;
        QTest::newRow("a reading below zero counts as zero")
            << QList<QVariantMap>{accelerator({{device, -5}})} << 0.0;
    }
    void busiestAccelerator() {
        QFETCH(QList<QVariantMap>, accelerators);
        QFETCH(double, expected);
        const std::optional<double> result = gpuPercentFromAccelerators(accelerators);
        if (expected < 0) {
            QVERIFY(!result);
        } else {
            QVERIFY(result);
            QCOMPARE(*result, expected);
        }
    }

    void linuxCards() {
        testing::TemporaryHome root;
        root.writeFile(QStringLiteral("drm/card0/device/gpu_busy_percent"), "17\n");
        root.writeFile(QStringLiteral("drm/card1/device/gpu_busy_percent"), "63\n");
        root.writeFile(QStringLiteral("drm/card0-DP-1/device/gpu_busy_percent"), "99\n"); // a connector
        root.writeFile(QStringLiteral("drm/card2/device/gpu_busy_percent"), "busy\n");
        root.makeFolder(QStringLiteral("drm/card3/device"));
        QCOMPARE(linuxAccelerators(root.path(QStringLiteral("drm"))).size(), 2);
        QCOMPARE(sampleSystemGPUPercent(root.path(QStringLiteral("drm"))), std::optional<double>(63.0));
        QVERIFY(!sampleSystemGPUPercent(root.path(QStringLiteral("missing"))));
    }
};

QTEST_GUILESS_MAIN(GpuUtilisationTest)
#include "tst_GpuUtilisation.moc"
