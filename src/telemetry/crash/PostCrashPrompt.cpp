#include "telemetry/crash/PostCrashPrompt.h"

#include "platform/UserDefaults.h"
#include "platform/linux/StoreFiles.h"
#include "telemetry/crash/CrashReporting.h"
#include "telemetry/diagnostics/LocalDiagnosticsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarnwell {

PostCrashPrompt::PostCrashPrompt(UserDefaults& defaults, CrashReporting& crashReporting,
                                 LocalDiagnosticsStore& store)
    : defaults_(defaults), crashReporting_(crashReporting), store_(store) {}

QString PostCrashPrompt::title() {
    return QStringLiteral("Tarnwell quit unexpectedly");
}

QString PostCrashPrompt::text() {
    return QStringLiteral("Send an anonymous crash report? It says how the app ended and which app and system "
                          "versions ran \u2014 no stack trace, not your models or files. You can also turn crash "
                          "reports on for next time.");
}

bool PostCrashPrompt::shouldShow() {
    if (defaults_.value(neverPromptKey).toBool())
        return false;
    if (crashReporting_.dsn().isEmpty())
        return false;
    const bool pending =
        store_.pendingCrashMarker(LocalDiagnosticsStore::crashMarkerMaxAgeSeconds).has_value();
    if (crashReporting_.isEnabled()) {
        if (pending)
            store_.markCrashPromptHandled();
        return false;
    }
    return pending;
}

void PostCrashPrompt::sendOnce() {
    const std::optional<QJsonObject> marker =
        store_.pendingCrashMarker(LocalDiagnosticsStore::crashMarkerMaxAgeSeconds);
    // The client sends the report a crash left behind as it starts. When the crash left none (the
    // fatal-signal path did not run), one is built from the marker in the same form, so the answer
    // is never taken while nothing goes out.
    const QString reportPath = crashReporting_.pendingCrashReportPath();
    if (marker && !crashReporting_.dsn().isEmpty() && !QFile::exists(reportPath)) {
        QJsonObject report;
        report.insert(QStringLiteral("date"), marker->value(QStringLiteral("date")));
        report.insert(QStringLiteral("signal"), 0);
        report.insert(QStringLiteral("signalName"), marker->value(QStringLiteral("reason")).toString());
        report.insert(QStringLiteral("environment"), marker->value(QStringLiteral("environment")));
        report.insert(QStringLiteral("release"),
                      QStringLiteral("tarnwell@") + marker->value(QStringLiteral("appVersion")).toString() +
                          u'+' + marker->value(QStringLiteral("build")).toString());
        QDir().mkpath(QFileInfo(reportPath).absolutePath());
        storefiles::replaceStoreFile(reportPath, QJsonDocument(report).toJson(), 0600);
    }
    defaults_.setValue(CrashReporting::sendOncePendingKey, true);
    store_.markCrashPromptHandled();
    crashReporting_.start();
}

void PostCrashPrompt::enable() {
    crashReporting_.setEnabled(true);
    store_.markCrashPromptHandled();
}

void PostCrashPrompt::notNow() {
    store_.markCrashPromptHandled();
}

void PostCrashPrompt::never() {
    defaults_.setValue(neverPromptKey, true);
    store_.markCrashPromptHandled();
}

} // namespace tarnwell
