#include "TemporaryHome.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest/QtTest>

using tarnwell::testing::TemporaryHome;

namespace {
QJsonObject readJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}
} // namespace

class FatalSignalHandlerTest : public QObject {
    Q_OBJECT

    struct Crash {
        QProcess::ExitStatus status;
        QString stderrText;
        QJsonObject marker;
        QJsonObject report;
        bool reportExists;
    };

    Crash runChild(const TemporaryHome& home, const QString& mode) {
        QProcess child;
        child.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/telemetry_crash_child"));
        child.setArguments({home.path(), mode});
        child.start();
        [&] { QVERIFY(child.waitForFinished(30000)); }();
        const QString support = home.layout().applicationSupportDirectory() + QStringLiteral("/Tarnwell");
        const QString reportPath = support + QStringLiteral("/CrashReports/pending-crash.json");
        return {child.exitStatus(), QString::fromUtf8(child.readAllStandardError()),
                readJson(support + QStringLiteral("/Diagnostics/last-crash.json")), readJson(reportPath),
                QFile::exists(reportPath)};
    }

private Q_SLOTS:
    void realCrashLeavesMarkerAndPendingReport_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("signalName");
        QTest::newRow("segmentation fault") << QStringLiteral("signal") << QStringLiteral("SIGSEGV");
        QTest::newRow("abort") << QStringLiteral("abort") << QStringLiteral("SIGABRT");
    }
    void realCrashLeavesMarkerAndPendingReport() {
        QFETCH(QString, mode);
        QFETCH(QString, signalName);
        TemporaryHome home;
        const Crash crash = runChild(home, mode);
        QCOMPARE(crash.status, QProcess::CrashExit);
        QCOMPARE(crash.marker.value(QStringLiteral("reason")).toString(),
                 QStringLiteral("fatal-signal ") + signalName);
        QCOMPARE(crash.marker.value(QStringLiteral("appVersion")).toString(), QStringLiteral("2.0.1"));
        QCOMPARE(crash.marker.value(QStringLiteral("build")).toString(), QStringLiteral("7"));
        QCOMPARE(crash.marker.value(QStringLiteral("environment")).toString(), QStringLiteral("production"));
        QCOMPARE(crash.marker.value(QStringLiteral("sentRemotely")), QJsonValue(false));
        const QDateTime date =
            QDateTime::fromString(crash.marker.value(QStringLiteral("date")).toString(), Qt::ISODateWithMs);
        QVERIFY(date.isValid());
        QVERIFY(qAbs(date.secsTo(QDateTime::currentDateTimeUtc())) < 60);
        QVERIFY(crash.marker.value(QStringLiteral("date")).toString().endsWith(QLatin1Char('Z')));
        QVERIFY(crash.reportExists);
        QCOMPARE(crash.report.value(QStringLiteral("signalName")).toString(), signalName);
        QCOMPARE(crash.report.value(QStringLiteral("release")).toString(),
                 QStringLiteral("tarnwell@2.0.1+7"));
        QCOMPARE(crash.report.value(QStringLiteral("date")), crash.marker.value(QStringLiteral("date")));
    }

    void localTestCrashLeavesOnlyTheMarker() {
        TemporaryHome home;
        const Crash crash = runChild(home, QStringLiteral("test-crash-local"));
        QCOMPARE(crash.status, QProcess::CrashExit);
        QVERIFY(crash.stderrText.contains(
            QStringLiteral("Tarnwell test crash (reporting off — local marker only)")));
        QCOMPARE(crash.marker.value(QStringLiteral("reason")).toString(),
                 QStringLiteral("test-crash-requested"));
        QCOMPARE(crash.marker.value(QStringLiteral("sentRemotely")), QJsonValue(false));
        QVERIFY(!crash.reportExists);
    }

    void remoteTestCrashGoesThroughTheClient() {
        TemporaryHome home;
        const Crash crash = runChild(home, QStringLiteral("test-crash-remote"));
        QCOMPARE(crash.status, QProcess::CrashExit);
        QCOMPARE(crash.marker.value(QStringLiteral("reason")).toString(),
                 QStringLiteral("test-crash-requested"));
        QCOMPARE(crash.marker.value(QStringLiteral("sentRemotely")), QJsonValue(true));
        QVERIFY(crash.reportExists);
        QCOMPARE(crash.report.value(QStringLiteral("signalName")).toString(), QStringLiteral("SIGABRT"));
    }
};

QTEST_GUILESS_MAIN(FatalSignalHandlerTest)
#include "tst_FatalSignalHandler.moc"
