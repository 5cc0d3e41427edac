#include "distribution/AppImageUpdateFramework.h"

#include "FakeClock.h"
#include "TemporaryHome.h"
#include "TlsTestServer.h"
#include "distribution/Appcast.h"
#include "distribution/UpdateSignature.h"
#include "distribution/VersionComparison.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

class RecordingDelegate : public UpdateFrameworkDelegate {
public:
    void didFindValidUpdate(const UpdateItem& item) override {
        calls << QStringLiteral("found ") + item.displayVersion;
    }
    void willDownloadUpdate(const UpdateItem& item) override {
        calls << QStringLiteral("download ") + item.version;
    }
    void didDownloadUpdate(const UpdateItem&) override { calls << QStringLiteral("downloaded"); }
    void didExtractUpdate(const UpdateItem&) override {
        calls << QStringLiteral("extracted");
        done = true;
    }
    void didNotFindUpdate() override { calls << QStringLiteral("none"); }
    void didAbortWithError(const UpdateError& error) override {
        calls << QStringLiteral("abort %1").arg(error.code);
        errors << error;
        done = true;
    }
    QStringList calls;
    QList<UpdateError> errors;
    bool done = false;
};

struct Release {
    QString version;
    QString display;
    QString path;
    qint64 length;
    QString signature;
};

QByteArray appcast(const TlsTestServer& server, const QList<Release>& releases, const QString& scheme = {}) {
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
        "<channel><title>Tarnwell</title>";
    for (const Release& release : releases) {
        QUrl url = server.url(release.path);
        if (!scheme.isEmpty())
            url.setScheme(scheme);
        xml += "<item><title>" + release.display.toUtf8() + "</title><sparkle:version>" +
               release.version.toUtf8() + "</sparkle:version><sparkle:shortVersionString>" +
               release.display.toUtf8() + "</sparkle:shortVersionString><enclosure url=\"" + url.toEncoded() +
               "\" length=\"" + QByteArray::number(release.length) +
               "\" type=\"application/octet-stream\" sparkle:edSignature=\"" + release.signature.toUtf8() +
               "\"/></item>";
    }
    return xml + "</channel></rss>";
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Fixture {
    TemporaryHome home;
    TlsTestServer server;
    Ed25519TestKey key;
    InMemoryUserDefaults defaults;
    FakeClock clock;
    RecordingDelegate delegate;
    QStringList relaunched;
    QString installPath;
    const QByteArray newBuild = QByteArray("\x7f"
                                           "ELF new Tarnwell build ") +
                                QByteArray(4096, 'n');

    Fixture() { installPath = home.writeFile(QStringLiteral("Applications/Tarnwell.AppImage"), "old build"); }

    std::unique_ptr<AppImageUpdateFramework> make(bool trustServer = true, bool inAppImage = true) {
        AppImageUpdateFramework::Settings settings;
        settings.feedUrl = server.url(QStringLiteral("/appcast.xml"));
        settings.publicKey = key.publicKeyBase64();
        settings.currentVersion = QStringLiteral("10");
        settings.installPath = inAppImage ? installPath : QString();
        if (trustServer)
            settings.extraCaCertificates = {server.certificate()};
        settings.transferTimeout = std::chrono::milliseconds(5000);
        auto framework = std::make_unique<AppImageUpdateFramework>(
            settings, delegate, defaults, clock, [this](const QString& path) { relaunched << path; });
        framework->setAutomaticallyChecksForUpdates(false);
        return framework;
    }
    void serveRelease(const QByteArray& served, const QString& signature,
                      const QString& version = QStringLiteral("11")) {
        server.setRoute(QStringLiteral("/Tarnwell-11.AppImage"), served);
        server.setRoute(
            QStringLiteral("/appcast.xml"),
            appcast(server, {{QStringLiteral("9"), QStringLiteral("0.9"), QStringLiteral("/old.AppImage"), 3,
                              signature},
                             {version, QStringLiteral("1.1"), QStringLiteral("/Tarnwell-11.AppImage"),
                              served.size(), signature}}));
    }
    QStringList strayFiles() const {
        QStringList names = QDir(QFileInfo(installPath).absolutePath()).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QStringLiteral("Tarnwell.AppImage"));
        return names;
    }
};

} // namespace

class tst_AppImageUpdateFramework : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void versionsCompareAsNumbers_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("10 above 9") << QStringLiteral("10") << QStringLiteral("9") << 1;
        QTest::newRow("1.10 above 1.9") << QStringLiteral("1.10") << QStringLiteral("1.9") << 1;
        QTest::newRow("equal") << QStringLiteral("2.0.1") << QStringLiteral("2.0.1") << 0;
        QTest::newRow("leading zeros") << QStringLiteral("1.02") << QStringLiteral("1.2") << 0;
        QTest::newRow("longer is higher") << QStringLiteral("1.2") << QStringLiteral("1.2.1") << -1;
        QTest::newRow("text") << QStringLiteral("1.0b") << QStringLiteral("1.0a") << 1;
    }
    void versionsCompareAsNumbers() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(compareVersions(a, b), order);
        QCOMPARE(compareVersions(b, a), -order);
    }

    void appcastKeepsOnlySecureItemsForThisSystem() {
        const QByteArray xml =
            "<rss xmlns:s=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
            "<item><s:version>12</s:version><enclosure url=\"https://h/a\" length=\"5\" "
            "s:edSignature=\"sig\"/></item>"
            "<item><enclosure url=\"https://h/b\" length=\"5\" s:version=\"13\" "
            "s:shortVersionString=\"1.3\"/></item>"
            "<item><s:version>14</s:version><enclosure url=\"http://h/c\" length=\"5\"/></item>"
            "<item><s:version>15</s:version><enclosure url=\"https://h/d\" s:os=\"macos\"/></item>"
            "<item><s:version>16</s:version></item>"
            "</channel></rss>";
        const auto items = Appcast::parse(xml);
        QVERIFY(items);
        QCOMPARE(items->size(), 2);
        QCOMPARE(items->at(0).version, QStringLiteral("12"));
        QCOMPARE(items->at(0).displayVersion, QStringLiteral("12"));
        QCOMPARE(items->at(0).edSignature, QStringLiteral("sig"));
        QCOMPARE(items->at(1).displayVersion, QStringLiteral("1.3"));
        QCOMPARE(Appcast::bestUpdate(*items, QStringLiteral("12"))->version, QStringLiteral("13"));
        QVERIFY(!Appcast::bestUpdate(*items, QStringLiteral("13")));
        QVERIFY(!Appcast::parse("<html><body>not a feed</body></html>"));
        QVERIFY(!Appcast::parse("<rss><channel><item>"));
    }

    void signatures() {
        Ed25519TestKey key;
        Ed25519TestKey other;
        const QByteArray data("archive bytes");
        using R = UpdateSignature::Result;
        QCOMPARE(UpdateSignature::verify(data, key.sign(data), key.publicKeyBase64()), R::valid);
        QCOMPARE(UpdateSignature::verify(data + "!", key.sign(data), key.publicKeyBase64()), R::invalid);
        QCOMPARE(UpdateSignature::verify(data, other.sign(data), key.publicKeyBase64()), R::invalid);
        QCOMPARE(UpdateSignature::verify(data, QString(), key.publicKeyBase64()), R::missing);
        QCOMPARE(UpdateSignature::verify(data, QStringLiteral("not base64!"), key.publicKeyBase64()),
                 R::invalid);
        QCOMPARE(UpdateSignature::verify(data, key.sign(data), QStringLiteral("c2hvcnQ=")), R::invalid);
    }

    void verifiedUpdateIsStagedAndInstalled() {
        Fixture f;
        f.serveRelease(f.newBuild, f.key.sign(f.newBuild));
        auto framework = f.make();
        framework->checkInBackground();
        QTRY_VERIFY(!framework->isBusy());
        // A background check downloads only with automatic downloads on.
        QCOMPARE(f.delegate.calls, QStringList{QStringLiteral("found 1.1")});
        QVERIFY(!f.server.requestedPaths().contains(QStringLiteral("/Tarnwell-11.AppImage")));
        f.delegate = RecordingDelegate();
        framework->setAutomaticallyDownloadsUpdates(true);
        framework->checkInBackground();
        QTRY_VERIFY(f.delegate.done);
        QCOMPARE(f.delegate.calls, (QStringList{QStringLiteral("found 1.1"), QStringLiteral("download 11"),
                                                QStringLiteral("downloaded"), QStringLiteral("extracted")}));
        QVERIFY(framework->hasPreparedUpdate());
        QCOMPARE(readAll(f.installPath), QByteArray("old build"));
        QCOMPARE(f.strayFiles().size(), 1); // the staged copy beside the program

        // The user asks: install and relaunch from the same path.
        framework->checkForUpdates();
        QCOMPARE(readAll(f.installPath), f.newBuild);
        QVERIFY(QFileInfo(f.installPath).isExecutable());
        QCOMPARE(f.relaunched, QStringList{f.installPath});
        QVERIFY(f.strayFiles().isEmpty());
        QVERIFY(f.defaults.dateValue(AppImageUpdateFramework::lastCheckKey()));
    }

    void preparedUpdateInstallsWhenTheProgramQuits() {
        Fixture f;
        f.serveRelease(f.newBuild, f.key.sign(f.newBuild));
        auto framework = f.make();
        framework->setAutomaticallyDownloadsUpdates(true);
        framework->checkInBackground();
        QTRY_VERIFY(f.delegate.done);
        QVERIFY(framework->hasPreparedUpdate());
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        QCOMPARE(readAll(f.installPath), f.newBuild);
        QVERIFY(f.relaunched.isEmpty()); // the user did not ask for a restart
        QVERIFY(f.strayFiles().isEmpty());
    }

    void refusedUpdates_data() {
        QTest::addColumn<QString>("tamper");
        QTest::addColumn<int>("code");
        QTest::newRow("tampered archive") << QStringLiteral("tampered") << 3002;
        QTest::newRow("signed by another key") << QStringLiteral("otherKey") << 3002;
        QTest::newRow("unsigned") << QStringLiteral("unsigned") << 3001;
        QTest::newRow("short download") << QStringLiteral("short") << 3000;
        QTest::newRow("older or equal only") << QStringLiteral("downgrade") << 1001;
        QTest::newRow("untrusted certificate") << QStringLiteral("untrusted") << 1002;
        QTest::newRow("broken feed") << QStringLiteral("feed") << 1000;
        QTest::newRow("not an AppImage") << QStringLiteral("notAppImage") << 4;
    }
    void refusedUpdates() {
        QFETCH(QString, tamper);
        QFETCH(int, code);
        Fixture f;
        Ed25519TestKey other;
        QByteArray served = f.newBuild;
        QString signature = f.key.sign(f.newBuild);
        QString version = QStringLiteral("11");
        if (tamper == QLatin1String("tampered"))
            served[100] = 'X';
        else if (tamper == QLatin1String("otherKey"))
            signature = other.sign(f.newBuild);
        else if (tamper == QLatin1String("unsigned"))
            signature.clear();
        else if (tamper == QLatin1String("downgrade"))
            version = QStringLiteral("10");
        f.serveRelease(served, signature, version);
        if (tamper == QLatin1String("short"))
            f.server.setRoute(QStringLiteral("/Tarnwell-11.AppImage"), served.left(10));
        if (tamper == QLatin1String("feed"))
            f.server.setRoute(QStringLiteral("/appcast.xml"), "<rss><channel><item>");

        auto framework = f.make(tamper != QLatin1String("untrusted"), tamper != QLatin1String("notAppImage"));
        framework->setAutomaticallyDownloadsUpdates(true);
        framework->checkInBackground();
        QTRY_VERIFY(f.delegate.done);
        QCOMPARE(f.delegate.errors.size(), 1);
        QCOMPARE(f.delegate.errors[0].code, code);
        QCOMPARE(f.delegate.errors[0].domain, UpdateError::frameworkDomain());
        QVERIFY(!framework->hasPreparedUpdate());
        QVERIFY(!framework->installPreparedUpdate());
        QCOMPARE(readAll(f.installPath), QByteArray("old build"));
        QVERIFY(f.strayFiles().isEmpty());
        if (code == 1001)
            QVERIFY(f.delegate.calls.contains(QStringLiteral("none")));
        if (code == 4)
            QVERIFY(!f.server.requestedPaths().contains(QStringLiteral("/Tarnwell-11.AppImage")));
    }

    void plainHttpArchiveIsNeverFetched() {
        Fixture f;
        f.server.setRoute(QStringLiteral("/appcast.xml"),
                          appcast(f.server,
                                  {{QStringLiteral("11"), QStringLiteral("1.1"), QStringLiteral("/x"), 4,
                                    f.key.sign("abcd")}},
                                  QStringLiteral("http")));
        auto framework = f.make();
        framework->setAutomaticallyDownloadsUpdates(true);
        framework->checkInBackground();
        QTRY_VERIFY(f.delegate.done);
        QCOMPARE(f.delegate.calls, (QStringList{QStringLiteral("none"), QStringLiteral("abort 1001")}));
    }
};

QTEST_GUILESS_MAIN(tst_AppImageUpdateFramework)
#include "tst_AppImageUpdateFramework.moc"
