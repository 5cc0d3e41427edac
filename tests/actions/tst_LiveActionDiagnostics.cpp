/*
 * Checks that breadcrumbs and non-fatal reports given to LiveActionDiagnostics travel through
 * CrashReporting into the LocalDiagnosticsStore, by reading the store's log file back from a
 * temporary home.
 */
#include "FakeClock.h"
#include "TemporaryHome.h"
#include "actions/LiveActionDiagnostics.h"
#include "platform/UserDefaults.h"
#include "telemetry/crash/CrashReporting.h"
#include "telemetry/diagnostics/LocalDiagnosticsStore.h"

#include <QFile>
#include <QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;

class TestLiveActionDiagnostics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The service's steps reach the diagnostics log under the "action" category, paths scrubbed.
    void stepsReachTheDiagnosticsLog() {
        TemporaryHome home;
        FakeClock clock;
        InMemoryUserDefaults defaults;
        LocalDiagnosticsStore store(home.layout(), clock, BundleInfo{});
        CrashReporting reporting(defaults, store, clock, BundleInfo{}, nullptr);
        LiveActionDiagnostics diagnostics(reporting);
        diagnostics.breadcrumb(QStringLiteral("trash ok"));
        diagnostics.nonFatal(QStringLiteral("trash failed for /home/someone/models/a.gguf"));
        // The log is read straight from disk below, so the store is drained first; without this
        // the text could lack what was just reported.
        store.drain();
        QFile log(store.logPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY2(text.contains(QStringLiteral("breadcrumb [action] trash ok")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("trash failed for [path]")));
        // The name sits in the middle of the path, so its absence shows that more than the file
        // name was replaced.
        QVERIFY(!text.contains(QStringLiteral("someone")));
    }
};

QTEST_GUILESS_MAIN(TestLiveActionDiagnostics)
#include "tst_LiveActionDiagnostics.moc"
