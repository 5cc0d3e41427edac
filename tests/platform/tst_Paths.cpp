#include "platform/Paths.h"
#include "platform/linux/LivePlatformLayout.h"

#include "TemporaryHome.h"

#include <QtTest/QtTest>

using namespace tarnwell;

class PathsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void standardForm_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("dots") << "/a/./b/../c" << "/a/c";
        QTest::newRow("doubled slashes") << "/a//b/" << "/a/b";
        QTest::newRow("above root") << "/../a" << "/a";
        QTest::newRow("root") << "/" << "/";
    }
    void standardForm() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(paths::standardized(input), expected);
    }

    void resolvesLinksAlsoBelowMissingParts() {
        testing::TemporaryHome home;
        const QString real = home.makeFolder(QStringLiteral("real/models"));
        home.makeLink(QStringLiteral("alias"), home.path(QStringLiteral("real")));
        QCOMPARE(paths::resolved(home.path(QStringLiteral("alias/models"))), real);
        QCOMPARE(paths::resolved(home.path(QStringLiteral("alias/models/not/yet"))), real + QStringLiteral("/not/yet"));
        QCOMPARE(paths::resolved(home.path(QStringLiteral("alias/./models/../models"))), real);
    }

    void danglingAndLoopingLinks() {
        testing::TemporaryHome home;
        home.makeLink(QStringLiteral("dangling"), home.path(QStringLiteral("real/target")));
        home.makeFolder(QStringLiteral("real"));
        QCOMPARE(paths::resolved(home.path(QStringLiteral("dangling"))), home.path(QStringLiteral("real/target")));
        // A relative target is read from the link's own folder, not the current one.
        home.makeLink(QStringLiteral("nested/relative"), QStringLiteral("../real/target"));
        QCOMPARE(paths::resolved(home.path(QStringLiteral("nested/relative/more"))),
                 home.path(QStringLiteral("real/target/more")));
        home.makeLink(QStringLiteral("loopA"), home.path(QStringLiteral("loopB")));
        home.makeLink(QStringLiteral("loopB"), home.path(QStringLiteral("loopA")));
        // Must end; what it returns is some spelling of the loop.
        QVERIFY(!paths::resolved(home.path(QStringLiteral("loopA/x"))).isEmpty());
    }

    void containment_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("sameOrInside");
        QTest::addColumn<bool>("strictlyInside");
        QTest::newRow("child") << "/m/a" << "/m" << true << true;
        QTest::newRow("itself") << "/m/" << "/m" << true << false;
        QTest::newRow("sibling with prefix") << "/models2/a" << "/models" << false << false;
        QTest::newRow("escape with dots") << "/m/../etc" << "/m" << false << false;
        QTest::newRow("under root") << "/x" << "/" << true << true;
    }
    void containment() {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(bool, sameOrInside);
        QFETCH(bool, strictlyInside);
        QCOMPARE(paths::isSameOrInside(path, folder), sameOrInside);
        QCOMPARE(paths::isStrictlyInside(path, folder), strictlyInside);
    }

    void tilde() {
        QCOMPARE(paths::expandTilde(QStringLiteral("~/.ollama"), QStringLiteral("/h")), QStringLiteral("/h/.ollama"));
        QCOMPARE(paths::expandTilde(QStringLiteral("~"), QStringLiteral("/h")), QStringLiteral("/h"));
        QCOMPARE(paths::expandTilde(QStringLiteral("~other/x"), QStringLiteral("/h")), QStringLiteral("~other/x"));
    }

    void liveLayoutFollowsXdgVariables() {
        qputenv("XDG_DATA_HOME", "/data/home");
        qputenv("XDG_CACHE_HOME", "relative/is/ignored");
        const LivePlatformLayout layout;
        QCOMPARE(layout.applicationSupportDirectory(), QStringLiteral("/data/home"));
        QCOMPARE(layout.productSupportDirectory(), QStringLiteral("/data/home/Tarnwell"));
        QCOMPARE(layout.cachesDirectory(), layout.homeDirectory() + QStringLiteral("/.cache"));
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CACHE_HOME");
        QCOMPARE(layout.applicationSupportDirectory(), layout.homeDirectory() + QStringLiteral("/.local/share"));
    }
};

QTEST_GUILESS_MAIN(PathsTest)
#include "tst_Paths.moc"
