// A process that crashes on purpose, so the tests can look at what a crash leaves behind.
// Usage: telemetry_crash_child <home> signal|abort|test-crash-local|test-crash-remote

#include "RecordingCrashReportClient.h"
#include "platform/PlatformLayout.h"
#include "platform/UserDefaults.h"
#include "platform/linux/LiveClock.h"
#include "telemetry/crash/CrashReporting.h"
#include "telemetry/crash/FatalSignalHandler.h"
#include "telemetry/diagnostics/LocalDiagnosticsStore.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

using namespace tarnwell;

namespace {
// Its crash goes through the handler, as the live client's does.
class CrashingClient : public testing::RecordingCrashReportClient {
public:
    [[noreturn]] void crash() override { FatalSignalHandler::crashForTesting(); }
};
} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 3)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[2]);
    const FixedPlatformLayout layout = FixedPlatformLayout::xdgStyle(QString::fromLocal8Bit(argv[1]));
    BundleInfo bundle;
    bundle.shortVersion = QStringLiteral("2.0.1");
    bundle.buildNumber = QStringLiteral("7");
    bundle.crashReportingDSN = QStringLiteral("https://key@reports.example.org/1");
    InMemoryUserDefaults defaults;
    if (mode == QLatin1String("test-crash-remote"))
        defaults.setValue(CrashReporting::enabledKey, true);
    LocalDiagnosticsStore store(layout, LiveClock::shared(), bundle);
    CrashReporting reporting(defaults, store, LiveClock::shared(), bundle,
                             std::make_unique<CrashingClient>());
    reporting.start();
    reporting.installFatalSignalHandler();
    std::fflush(stdout);
    if (mode == QLatin1String("signal"))
        std::raise(SIGSEGV);
    else if (mode == QLatin1String("abort"))
        std::abort();
    else if (mode.startsWith(QLatin1String("test-crash")))
        reporting.triggerTestCrash();
    return 3;
}
