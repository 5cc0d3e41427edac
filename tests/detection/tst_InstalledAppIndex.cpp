#include "detection/InstalledAppIndex.h"
#include "detection/linux/LiveApplicationWorkspace.h"

#include "AppBundles.h"
#include "StrangeEntries.h"
#include "TemporaryHome.h"

#include <QtTest/QtTest>

using namespace tarnwell;

namespace {

std::optional<InstalledApp> installed(const QString& bundleID, const QString& name,
                                      QStringList aliases = {}) {
    return InstalledApp{bundleID, name, std::move(aliases)};
}

QByteArray desktopEntry(const QString& name, const QString& extra = {}) {
    return QStringLiteral("# comment\n[Desktop Entry]\nType=Application\nName[de]=Deutsch\nName=%1\n"
                          "Exec=/opt/app/run %%U\n%2\n[Desktop Action new]\nName=Other\n")
        .arg(name, extra)
        .toUtf8();
}

} // namespace

Q_DECLARE_METATYPE(std::optional<InstalledApp>)

class InstalledAppIndexTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nameKey_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        // Whether an application of that name can be found by it: keys of three characters or more.
        QTest::addColumn<bool>("usable");
        QTest::newRow("spaces") << QStringLiteral("LM Studio") << QStringLiteral("lmstudio") << true;
        QTest::newRow("punctuation") << QStringLiteral("lm-studio") << QStringLiteral("lmstudio") << true;
        QTest::newRow("letters beyond ASCII") << QStringLiteral("Café 2!") << QStringLiteral("café2") << true;
        QTest::newRow("symbols only") << QStringLiteral("+ / &") << QString() << false;
        QTest::newRow("two letters") << QStringLiteral("A.I.") << QStringLiteral("ai") << false;
        const QString beyondBasicPlane = QString::fromUcs4(U"𠀀𠀁𠀂");
        QTest::newRow("letters beyond the basic plane")
            << beyondBasicPlane + QStringLiteral("!") << beyondBasicPlane << true;
        QTest::newRow("two letters beyond the basic plane")
            << QString::fromUcs4(U"𠀀 𠀁") << QString::fromUcs4(U"𠀀𠀁") << false;
        QTest::newRow("a combining mark is no character of its own")
            << QStringLiteral("Ae\u0301") << QStringLiteral("ae\u0301") << false;
    }
    void nameKey() {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(bool, usable);
        QCOMPARE(InstalledAppIndex::nameKey(text), key);
        InstalledAppIndex index;
        index.insert({QStringLiteral("com.example.named"), text, {}});
        QCOMPARE(index.appForName(text).has_value(), usable);
    }

    void readsBundles_data() {
        QTest::addColumn<QByteArray>("plist");
        QTest::addColumn<std::optional<InstalledApp>>("expected");
        using testing::infoPlist;
        QTest::newRow("display name")
            << infoPlist(QStringLiteral("com.example.tool"), QStringLiteral("Tool"),
                         QStringLiteral("Tool Pro"))
            << installed(QStringLiteral("com.example.tool"), QStringLiteral("Tool Pro"),
                         {QStringLiteral("My Tool"), QStringLiteral("Tool")});
        QTest::newRow("bundle name") << infoPlist(QStringLiteral("com.example.tool"),
                                                  QStringLiteral("My Tool"))
                                     << installed(QStringLiteral("com.example.tool"),
                                                  QStringLiteral("My Tool"));
        QTest::newRow("file name") << infoPlist(QStringLiteral("com.example.tool"))
                                   << installed(QStringLiteral("com.example.tool"),
                                                QStringLiteral("My Tool"));
        QTest::newRow("no identifier")
            << infoPlist(QString(), QStringLiteral("Tool")) << std::optional<InstalledApp>();
        QTest::newRow("binary list") << QByteArray("bplist00\xd1\x01\x02") << std::optional<InstalledApp>();
        QTest::newRow("truncated XML")
            << infoPlist(QStringLiteral("com.example.tool")).left(300) << std::optional<InstalledApp>();
    }
    void readsBundles() {
        QFETCH(QByteArray, plist);
        QFETCH(std::optional<InstalledApp>, expected);
        testing::TemporaryHome home;
        home.writeFile(QStringLiteral("My Tool.app/Contents/Info.plist"), plist);
        QCOMPARE(InstalledAppIndex::readBundle(home.path(QStringLiteral("My Tool.app"))), expected);
    }

    void neverLoadsExternalEntities() {
        testing::TemporaryHome home;
        const QString secret = home.writeFile(QStringLiteral("secret.txt"), "TOPSECRET");
        home.writeFile(
            QStringLiteral("X.app/Contents/Info.plist"),
            QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY leak SYSTEM \"file://%1\">]>\n"
                           "<plist><dict><key>CFBundleIdentifier</key><string>com.x</string>"
                           "<key>CFBundleName</key><string>&leak;</string></dict></plist>")
                .arg(secret)
                .toUtf8());
        const auto app = InstalledAppIndex::readBundle(home.path(QStringLiteral("X.app")));
        QVERIFY(!app || !app->name.contains(QStringLiteral("TOPSECRET")));
    }

    void buildsFromBundleFoldersTwoLevelsDeep() {
        testing::TemporaryHome home;
        const QString system = home.makeFolder(QStringLiteral("system/Applications"));
        testing::writeBundle(home, QStringLiteral("system/Applications/Editor.app"),
                             QStringLiteral("com.example.editor"));
        testing::writeBundle(home, QStringLiteral("system/Applications/Utilities/Monitor.app"),
                             QStringLiteral("com.example.monitor"));
        testing::writeBundle(home, QStringLiteral("system/Applications/Utilities/Deep/Hidden.app"),
                             QStringLiteral("com.example.deep"));
        testing::writeBundle(home,
                             QStringLiteral("system/Applications/Editor.app/Contents/Helpers/Inner.app"),
                             QStringLiteral("com.example.inner"));
        testing::writeBundle(home, QStringLiteral("system/Applications/.Secret.app"),
                             QStringLiteral("com.example.secret"));
        // A second copy of one identifier: the copy in the first folder is the one indexed.
        testing::writeBundle(home, QStringLiteral("Applications/Editor Copy.app"),
                             QStringLiteral("COM.EXAMPLE.EDITOR"));
        testing::writeBundle(home, QStringLiteral("Applications/AI.app"), QStringLiteral("com.example.ai"));

        const InstalledAppIndex index =
            InstalledAppIndex::build({system, home.path(QStringLiteral("Applications"))}, {});
        QCOMPARE(index.appForBundleID(QStringLiteral("Com.Example.Editor")),
                 installed(QStringLiteral("com.example.editor"), QStringLiteral("Editor")));
        QVERIFY(index.appForBundleID(QStringLiteral("com.example.monitor")).has_value());
        QCOMPARE(index.appForBundleID(QStringLiteral("com.example.deep")), std::nullopt);
        QCOMPARE(index.appForBundleID(QStringLiteral("com.example.inner")), std::nullopt);
        QCOMPARE(index.appForBundleID(QStringLiteral("com.example.secret")), std::nullopt);
        QCOMPARE(index.appForName(QStringLiteral("editor copy"))->bundleID,
                 QStringLiteral("COM.EXAMPLE.EDITOR"));
        QCOMPARE(index.appForName(QStringLiteral("e-d-i-t-o-r"))->bundleID,
                 QStringLiteral("com.example.editor"));
        // Keys shorter than three characters are never entered or looked up.
        QVERIFY(index.appForBundleID(QStringLiteral("com.example.ai")).has_value());
        QCOMPARE(index.appForName(QStringLiteral("AI")), std::nullopt);
    }

    void readsDesktopEntries() {
        testing::TemporaryHome home;
        const QString user = home.makeFolder(QStringLiteral(".local/share/applications"));
        const QString system = home.makeFolder(QStringLiteral("usr/share/applications"));
        home.writeFile(QStringLiteral(".local/share/applications/org.example.Chat.desktop"),
                       desktopEntry(QStringLiteral("Chat\\sStudio")));
        // Hidden in the user's folder: removed, also where a later folder lists it.
        home.writeFile(QStringLiteral(".local/share/applications/org.example.Gone.desktop"),
                       desktopEntry(QStringLiteral("Gone"), QStringLiteral("Hidden=true")));
        home.writeFile(QStringLiteral("usr/share/applications/org.example.Gone.desktop"),
                       desktopEntry(QStringLiteral("Gone")));
        home.writeFile(QStringLiteral("usr/share/applications/org.example.Chat.desktop"),
                       desktopEntry(QStringLiteral("System Chat")));
        home.writeFile(QStringLiteral("usr/share/applications/vendor/tool.desktop"),
                       desktopEntry(QStringLiteral("Tool")));
        home.writeFile(QStringLiteral("usr/share/applications/link.desktop"),
                       "[Desktop Entry]\nType=Link\nName=A link\nURL=https://example.com\n");
        home.writeFile(QStringLiteral("usr/share/applications/nameless.desktop"),
                       "[Desktop Entry]\nType=Application\n");

        const InstalledAppIndex index = InstalledAppIndex::build({}, {user, system});
        QCOMPARE(index.appForBundleID(QStringLiteral("org.example.chat")),
                 installed(QStringLiteral("org.example.Chat"), QStringLiteral("Chat Studio"),
                           {QStringLiteral("org.example.Chat")}));
        QCOMPARE(index.appForName(QStringLiteral("chat-studio"))->bundleID,
                 QStringLiteral("org.example.Chat"));
        QCOMPARE(index.appForBundleID(QStringLiteral("vendor-tool"))->name, QStringLiteral("Tool"));
        QCOMPARE(index.appForBundleID(QStringLiteral("org.example.Gone")), std::nullopt);
        QCOMPARE(index.appForBundleID(QStringLiteral("link")), std::nullopt);
        QCOMPARE(index.appForBundleID(QStringLiteral("nameless")), std::nullopt);

        // The desktop workspace finds entries by id, nested ones included, and never a hidden one.
        const LiveApplicationWorkspace workspace({user, system});
        QCOMPARE(workspace.applicationLocation(QStringLiteral("org.example.Chat")),
                 std::optional<QString>(user + QStringLiteral("/org.example.Chat.desktop")));
        QCOMPARE(workspace.applicationLocation(QStringLiteral("vendor-tool")),
                 std::optional<QString>(system + QStringLiteral("/vendor/tool.desktop")));
        QCOMPARE(workspace.applicationLocation(QStringLiteral("org.example.Gone")), std::nullopt);
        QCOMPARE(workspace.applicationLocation(QStringLiteral("../applications/link")), std::nullopt);

        ProcessSample chat;
        chat.id = 40;
        chat.name = QStringLiteral("chat-bin");
        chat.bundleID = QStringLiteral("org.example.Chat");
        ProcessSample unlisted = chat;
        unlisted.id = 41;
        unlisted.name = QStringLiteral("mystery");
        unlisted.bundleID = QStringLiteral("org.example.Mystery");
        ProcessSample plain = chat;
        plain.id = 42;
        plain.bundleID.reset();
        const auto running = workspace.runningApplications({chat, unlisted, plain});
        QCOMPARE(running.size(), 2);
        QCOMPARE(running[0],
                 (RunningApplication{QStringLiteral("org.example.Chat"), QStringLiteral("Chat Studio"), 40,
                                     user + QStringLiteral("/org.example.Chat.desktop")}));
        QCOMPARE(running[1], (RunningApplication{QStringLiteral("org.example.Mystery"),
                                                 QStringLiteral("mystery"), 41, std::nullopt}));
    }

    // A FIFO where an information list or a desktop entry belongs (also behind the link a desktop entry
    // often is) is passed over without waiting for a writer; the ordinary entries beside it are indexed.
    void fifosAmongTheApplicationsAreNotWaitedOn() {
        testing::TemporaryHome home;
        const QString bundles = home.makeFolder(QStringLiteral("Applications"));
        testing::writeBundle(home, QStringLiteral("Applications/Editor.app"), QStringLiteral("com.example.editor"));
        const QString plist = testing::makeFifo(home.path(QStringLiteral("Applications/Stuck.app/Contents/Info.plist")));
        const QString entries = home.makeFolder(QStringLiteral(".local/share/applications"));
        home.writeFile(QStringLiteral(".local/share/applications/org.example.Chat.desktop"),
                       desktopEntry(QStringLiteral("Chat")));
        const QString entry = testing::makeFifo(entries + QStringLiteral("/org.example.Stuck.desktop"));
        const QString target = testing::makeFifo(home.path(QStringLiteral("elsewhere/org.example.Linked.desktop")));
        home.makeLink(QStringLiteral(".local/share/applications/org.example.Linked.desktop"), target);

        InstalledAppIndex index;
        std::optional<QString> location;
        QVERIFY(testing::returnsWithoutWaitingOnFifos({plist, entry, target}, [&] {
            index = InstalledAppIndex::build({bundles}, {entries});
            location = LiveApplicationWorkspace({entries}).applicationLocation(QStringLiteral("org.example.Linked"));
        }));
        QVERIFY(index.appForBundleID(QStringLiteral("com.example.editor")).has_value());
        QVERIFY(index.appForBundleID(QStringLiteral("org.example.Chat")).has_value());
        QCOMPARE(index.appForBundleID(QStringLiteral("org.example.Stuck")), std::nullopt);
        QCOMPARE(index.appForBundleID(QStringLiteral("org.example.Linked")), std::nullopt);
        QCOMPARE(location, std::nullopt);
    }

    void desktopEntryFoldersFollowTheDataDirectories() {
        const QByteArray saved = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_DIRS", "/opt/share:relative/share:/usr/share/:/usr/share");
        const FixedPlatformLayout layout = FixedPlatformLayout::xdgStyle(QStringLiteral("/home/u"));
        const QStringList folders = InstalledAppIndex::desktopEntryFolders(layout);
        qputenv("XDG_DATA_DIRS", saved);
        QCOMPARE(
            folders,
            (QStringList{QStringLiteral("/home/u/.local/share/applications"),
                         QStringLiteral("/home/u/.local/share/flatpak/exports/share/applications"),
                         QStringLiteral("/opt/share/applications"), QStringLiteral("/usr/share/applications"),
                         QStringLiteral("/var/lib/flatpak/exports/share/applications")}));
    }
};

QTEST_GUILESS_MAIN(InstalledAppIndexTest)
#include "tst_InstalledAppIndex.moc"
