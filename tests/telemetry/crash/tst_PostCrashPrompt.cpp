#include "telemetry/crash/widgets/PostCrashPromptSheet.h"

#include "FakeClock.h"
#include "RecordingCrashReportClient.h"
#include "TemporaryHome.h"
#include "platform/UserDefaults.h"
#include "telemetry/crash/CrashReporting.h"
#include "telemetry/crash/PostCrashPrompt.h"
#include "telemetry/diagnostics/LocalDiagnosticsStore.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

struct CrashFixture {
    TemporaryHome home;
    FakeClock clock;
    InMemoryUserDefaults defaults;
    LocalDiagnosticsStore store;
    std::shared_ptr<RecordingCrashReportClient::Records> records;
    std::unique_ptr<CrashReporting> crash;

    explicit CrashFixture(bool endpoint = true) : store(home.layout(), clock, bundle()) {
        BundleInfo info = bundle();
        if (endpoint)
            info.crashReportingDSN = QStringLiteral("https://key@crash.tarnwell.app/1");
        auto client = std::make_unique<RecordingCrashReportClient>();
        records = client->records();
        crash = std::make_unique<CrashReporting>(defaults, store, clock, info, std::move(client));
    }
    static BundleInfo bundle() {
        BundleInfo info;
        info.shortVersion = QStringLiteral("1.0");
        info.buildNumber = QStringLiteral("7");
        return info;
    }
};

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_PostCrashPrompt : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void promptAnswers_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("expected"); // the one action run, or empty for none
        QTest::newRow("Never button") << QStringLiteral("never") << QStringLiteral("never");
        QTest::newRow("Not now button") << QStringLiteral("notNow") << QStringLiteral("notNow");
        QTest::newRow("Turn on reports button") << QStringLiteral("enable") << QStringLiteral("enable");
        QTest::newRow("Send once button") << QStringLiteral("sendOnce") << QStringLiteral("sendOnce");
        QTest::newRow("Escape") << QStringLiteral("escape") << QStringLiteral("never");
        QTest::newRow("Return") << QStringLiteral("return") << QStringLiteral("sendOnce");
        QTest::newRow("window closed") << QStringLiteral("close") << QString();
    }
    void promptAnswers() {
        QFETCH(QString, how);
        QFETCH(QString, expected);
        QStringList ran;
        PostCrashPromptSheet sheet(
            {[&] { ran << QStringLiteral("sendOnce"); }, [&] { ran << QStringLiteral("enable"); },
             [&] { ran << QStringLiteral("notNow"); }, [&] { ran << QStringLiteral("never"); }});
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        sheet.activateWindow();
        if (how == QLatin1String("never"))
            sheet.neverButton()->click();
        else if (how == QLatin1String("notNow"))
            sheet.notNowButton()->click();
        else if (how == QLatin1String("enable"))
            sheet.enableButton()->click();
        else if (how == QLatin1String("sendOnce"))
            sheet.sendOnceButton()->click();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(&sheet, Qt::Key_Escape);
        else if (how == QLatin1String("return"))
            QTest::keyClick(&sheet, Qt::Key_Return);
        else
            sheet.close();
        QCOMPARE(ran, expected.isEmpty() ? QStringList() : QStringList{expected});
        QVERIFY(!sheet.isVisible());
    }

    void promptTexts() {
        PostCrashPromptSheet sheet({});
        const QList<QLabel*> labels = sheet.findChildren<QLabel*>();
        QStringList texts;
        for (QLabel* label : labels)
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("Tarnwell quit unexpectedly")));
        QVERIFY(texts.contains(
            QStringLiteral("Send an anonymous crash report? It says how the app ended and which app and system "
                           "versions ran \u2014 no stack trace, not your models or files. You can also turn crash "
                           "reports on for next time.")));
    }

    void consentFlow() {
        // Endpoint, reporting off, a fresh marker: the prompt shows; Return sends once.
        CrashFixture f;
        PostCrashPrompt prompt(f.defaults, *f.crash, f.store);
        QVERIFY(!prompt.shouldShow()); // no marker yet
        f.store.writeCrashMarker(QStringLiteral("test-crash-requested"), f.clock.now(), false);
        QVERIFY(prompt.shouldShow());
        prompt.sendOnce();
        QCOMPARE(f.defaults.value(CrashReporting::sendOncePendingKey), QVariant(false));
        QCOMPARE(f.records->starts, 1);
        // No report was left by the crash itself, so one is built from the marker for the client to send.
        const QJsonObject report =
            QJsonDocument::fromJson(readAll(f.crash->pendingCrashReportPath())).object();
        QCOMPARE(report.value(QStringLiteral("signalName")).toString(),
                 QStringLiteral("test-crash-requested"));
        QCOMPARE(report.value(QStringLiteral("release")).toString(), QStringLiteral("tarnwell@1.0+7"));
        QCOMPARE(report.value(QStringLiteral("environment")).toString(), QStringLiteral("production"));
        QVERIFY(LocalDiagnosticsStore::parseDate(report.value(QStringLiteral("date")).toString()));
        QVERIFY(!f.store.pendingCrashMarker());
        QVERIFY(!prompt.shouldShow());
        QVERIFY(!f.crash->isEnabled());

        // A report the crash left itself is what goes out; it is not replaced.
        CrashFixture left;
        PostCrashPrompt leftPrompt(left.defaults, *left.crash, left.store);
        left.store.writeCrashMarker(QStringLiteral("fatal-signal SIGSEGV"), left.clock.now(), false);
        QDir().mkpath(QFileInfo(left.crash->pendingCrashReportPath()).absolutePath());
        QFile own(left.crash->pendingCrashReportPath());
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.write("{\"signalName\": \"SIGSEGV\"}");
        own.close();
        leftPrompt.sendOnce();
        QCOMPARE(readAll(left.crash->pendingCrashReportPath()), QByteArray("{\"signalName\": \"SIGSEGV\"}"));

        // "Never" stops every later prompt.
        CrashFixture g;
        PostCrashPrompt never(g.defaults, *g.crash, g.store);
        g.store.writeCrashMarker(QStringLiteral("x"), g.clock.now(), false);
        never.never();
        g.store.writeCrashMarker(QStringLiteral("y"), g.clock.now(), false);
        QVERIFY(!never.shouldShow());
        QCOMPARE(g.records->starts, 0);

        // Reports already on: the marker is only marked handled.
        CrashFixture h;
        PostCrashPrompt on(h.defaults, *h.crash, h.store);
        h.crash->setEnabled(true);
        h.store.writeCrashMarker(QStringLiteral("x"), h.clock.now(), false);
        QVERIFY(!on.shouldShow());
        QVERIFY(!h.store.pendingCrashMarker());

        // "Turn on reports" and "Not now".
        CrashFixture i;
        PostCrashPrompt enable(i.defaults, *i.crash, i.store);
        i.store.writeCrashMarker(QStringLiteral("x"), i.clock.now(), false);
        enable.enable();
        QVERIFY(i.crash->isEnabled());
        QCOMPARE(i.records->starts, 1);
        QVERIFY(!i.store.pendingCrashMarker());
        i.store.writeCrashMarker(QStringLiteral("y"), i.clock.now(), false);
        i.crash->setEnabled(false);
        enable.notNow();
        QVERIFY(!enable.shouldShow());

        // No endpoint: never a prompt.
        CrashFixture j(false);
        PostCrashPrompt none(j.defaults, *j.crash, j.store);
        j.store.writeCrashMarker(QStringLiteral("x"), j.clock.now(), false);
        QVERIFY(!none.shouldShow());

        // A marker older than seven days is not offered.
        CrashFixture k;
        PostCrashPrompt old(k.defaults, *k.crash, k.store);
        k.store.writeCrashMarker(QStringLiteral("x"), k.clock.now().addDays(-8), false);
        QVERIFY(!old.shouldShow());
    }
};

QTEST_MAIN(tst_PostCrashPrompt)
#include "tst_PostCrashPrompt.moc"
