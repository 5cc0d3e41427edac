#include "detection/ModelFolderSize.h"
#include "monitoring/ModelFolderDiskUsage.h"

#include "TemporaryHome.h"

#include <QtTest/QtTest>

using namespace tarnwell;

class ModelFolderDiskUsageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void totalsTheBuiltInAndCustomFoldersOnce() {
        testing::TemporaryHome home;
        ModelFolderDiskUsage usage(home.layout());
        QCOMPARE(usage.measureTotalBytes({}).result(), quint64(0));

        const QString builtIn = ModelFolderSize::defaultFolderPaths(home.path()).constFirst();
        const QString relative = builtIn.mid(home.path().size() + 1);
        home.writeFile(relative + QStringLiteral("/blob"), QByteArray(100'000, 'x'));
        const QString custom = home.makeFolder(QStringLiteral("custom"));
        home.writeFile(QStringLiteral("custom/model.gguf"), QByteArray(50'000, 'y'));
        const QString alias = home.makeLink(QStringLiteral("alias"), custom);

        const quint64 builtInOnly = usage.measureTotalBytes({}).result();
        QVERIFY(builtInOnly >= 100'000);
        // The custom folder adds its bytes; a second spelling of it adds nothing more.
        const quint64 withCustom =
            usage.measureTotalBytes({custom, alias, QStringLiteral("/no/such/folder")}).result();
        QVERIFY(withCustom >= builtInOnly + 50'000);
        QCOMPARE(usage.measureTotalBytes({custom}).result(), withCustom);
        // A folder that did not answer the latest scan is not walked: neither it nor what holds it counts.
        QCOMPARE(usage.measureTotalBytes({custom}, {custom + QStringLiteral("/nas")}).result(), builtInOnly);
        QCOMPARE(usage.measureTotalBytes({custom}, {home.path(relative)}).result(), withCustom - builtInOnly);
    }
};

QTEST_GUILESS_MAIN(ModelFolderDiskUsageTest)
#include "tst_ModelFolderDiskUsage.moc"
