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

    // Many paths resolved at once give what each resolved alone gives, whatever lies at their end, also
    // after their folder was resolved for another path.
    void manyPathsResolveAsEachAlone() {
        testing::TemporaryHome home;
        home.writeFile(QStringLiteral("real/models/a.gguf"));
        home.writeFile(QStringLiteral("real/models/b.gguf"));
        home.writeFile(QStringLiteral("other/c.gguf"));
        home.makeLink(QStringLiteral("alias"), home.path(QStringLiteral("real")));
        home.makeLink(QStringLiteral("real/models/link.gguf"), home.path(QStringLiteral("other/c.gguf")));
        home.makeLink(QStringLiteral("real/models/dangling.gguf"), home.path(QStringLiteral("other/gone.gguf")));
        home.makeLink(QStringLiteral("real/models/relative.gguf"), QStringLiteral("../../other/c.gguf"));
        paths::ResolvedPaths resolvedPaths;
        for (const char* relative : {"real/models/a.gguf", "alias/models/b.gguf", "alias/models/link.gguf",
                                     "alias/models/dangling.gguf", "alias/models/relative.gguf", "alias/models/missing",
                                     "alias/./models/../models/a.gguf", "alias/models", "alias", "other/c.gguf"}) {
            const QString path = home.path(QLatin1String(relative));
            QCOMPARE(resolvedPaths.of(path), paths::resolved(path));
        }
        QCOMPARE(resolvedPaths.of(home.path(QStringLiteral("alias/models/link.gguf"))), home.path(QStringLiteral("other/c.gguf")));
        QCOMPARE(resolvedPaths.of(home.path(QStringLiteral("alias/models/b.gguf"))),
                 home.path(QStringLiteral("real/models/b.gguf")));
        QCOMPARE(resolvedPaths.of(QStringLiteral("/")), QStringLiteral("/"));
        QCOMPARE(resolvedPaths.of(QStringLiteral("/proc")), paths::resolved(QStringLiteral("/proc")));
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

    // Names as the file system holds them: every byte comes back from the text made of it, and the
    // text of valid UTF-8 is the ordinary one.
    void nativeBytesRoundTrip_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("plainUtf8");
        QTest::newRow("ascii") << QByteArray("/m/model.gguf") << QStringLiteral("/m/model.gguf") << true;
        QTest::newRow("utf-8") << QByteArray("/m/caf\xc3\xa9.gguf") << QStringLiteral("/m/caf\u00e9.gguf") << true;
        QTest::newRow("outside the basic plane")
            << QByteArray("\xf0\x90\x82\x80") << QString::fromUcs4(U"\U00010080") << true;
        QTest::newRow("latin-1") << QByteArray("/m/caf\xe9.gguf") << QStringLiteral("/m/caf\ufffd.gguf") << false;
        QTest::newRow("no text at all") << QByteArray("\xff\xfe.gguf") << QStringLiteral("\ufffd\ufffd.gguf") << false;
        QTest::newRow("encoded surrogate") << QByteArray("a\xed\xb2\x80") << QStringLiteral("a\ufffd\ufffd\ufffd") << false;
        QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf" "b") << QStringLiteral("a\ufffd\ufffdb") << false;
        QTest::newRow("cut short at the end") << QByteArray("x\xe2\x82") << QStringLiteral("x\ufffd\ufffd") << false;
        // A character whose second half lies in the range that stands for bytes, then a stray byte.
        QTest::newRow("pair then stray byte")
            << QByteArray("\xf0\x90\x82\x80\xe9") << QString::fromUcs4(U"\U00010080\uFFFD") << false;
    }
    void nativeBytesRoundTrip() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QFETCH(bool, plainUtf8);
        const QString text = paths::fromNativeBytes(bytes);
        QCOMPARE(paths::nativeBytes(text), bytes);
        QCOMPARE(paths::displayed(text), shown);
        // Where Qt's own conversion keeps the bytes, this one agrees with it.
        QCOMPARE(QFile::encodeName(QFile::decodeName(bytes)) == bytes, plainUtf8);
        if (plainUtf8)
            QCOMPARE(text, QFile::decodeName(bytes));
    }

    void namesThatDifferOnlyOutsideUtf8StayApart() {
        QVERIFY(paths::fromNativeBytes("caf\xe9") != paths::fromNativeBytes("caf\xe8"));
        QCOMPARE(paths::displayed(paths::fromNativeBytes("caf\xe9")),
                 paths::displayed(paths::fromNativeBytes("caf\xe8")));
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
