#include "detection/linux/GpuUtilisation.h"

#include "TemporaryHome.h"

#include <QtTest/QtTest>

using namespace tarnwell;

class GpuUtilisationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each entry of `tree` is "path=contents" for a file, or a path ending in "/" for a bare folder,
    // relative to the DRM class folder.
    void busiestCard_data() {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<double>("expected"); // negative: absent
        const QString busy = QStringLiteral("%1/device/gpu_busy_percent=%2");
        QTest::newRow("no cards") << QStringList{QStringLiteral("version=1")} << -1.0;
        QTest::newRow("one card") << QStringList{busy.arg(u"card0", u"17\n")} << 17.0;
        QTest::newRow("two cards") << QStringList{busy.arg(u"card0", u"30\n"), busy.arg(u"card1", u"70\n")}
                                   << 70.0;
        QTest::newRow("the busiest card need not be the last")
            << QStringList{busy.arg(u"card0", u"63"), busy.arg(u"card1", u"17")} << 63.0;
        QTest::newRow("a connector is not a card")
            << QStringList{busy.arg(u"card0", u"17\n"), busy.arg(u"card0-DP-1", u"99\n")} << 17.0;
        QTest::newRow("a render node is not a card") << QStringList{busy.arg(u"renderD128", u"50\n")} << -1.0;
        QTest::newRow("a reading that is not a number is skipped")
            << QStringList{busy.arg(u"card0", u"busy\n"), busy.arg(u"card1", u"20\n")} << 20.0;
        QTest::newRow("no card with a number") << QStringList{busy.arg(u"card2", u"busy\n")} << -1.0;
        QTest::newRow("a fraction is not a whole number") << QStringList{busy.arg(u"card0", u"12.5\n")} << -1.0;
        QTest::newRow("a card whose driver gives no reading")
            << QStringList{QStringLiteral("card3/device/")} << -1.0;
        QTest::newRow("an empty reading") << QStringList{busy.arg(u"card0", QString())} << -1.0;
        QTest::newRow("a reading below zero counts as zero") << QStringList{busy.arg(u"card0", u"-5\n")} << 0.0;
    }
    void busiestCard() {
        QFETCH(QStringList, tree);
        QFETCH(double, expected);
        testing::TemporaryHome root;
        const QString drm = root.makeFolder(QStringLiteral("drm"));
        for (const QString& entry : tree) {
            if (entry.endsWith(QLatin1Char('/'))) {
                root.makeFolder(QStringLiteral("drm/") + entry);
                continue;
            }
            const qsizetype equals = entry.indexOf(QLatin1Char('='));
            root.writeFile(QStringLiteral("drm/") + entry.left(equals), entry.mid(equals + 1).toUtf8());
        }
        const std::optional<double> result = sampleSystemGPUPercent(drm);
        if (expected < 0) {
            QVERIFY(!result);
        } else {
            QVERIFY(result);
            QCOMPARE(*result, expected);
        }
    }

    void noDrmFolder() {
        testing::TemporaryHome root;
        QVERIFY(!sampleSystemGPUPercent(root.path(QStringLiteral("missing"))));
    }
};

QTEST_GUILESS_MAIN(GpuUtilisationTest)
#include "tst_GpuUtilisation.moc"
