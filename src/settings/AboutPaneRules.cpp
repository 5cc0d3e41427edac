#include "settings/AboutPaneRules.h"

#include "telemetry/BundleInfo.h"
#include "telemetry/analytics/Analytics.h"
#include "telemetry/analytics/AnalyticsEvent.h"
#include "telemetry/privacy/FeedbackMailLink.h"
#include "telemetry/privacy/UrlOpener.h"

namespace tarnwell {

namespace aboutpane {

QString versionLine(const BundleInfo& bundle) {
    const QString missing = QStringLiteral("—");
    // The Qt this program was built against is the oldest it runs with.
    return QStringLiteral("Version %1 (build %2) · Linux with Qt %3.%4 or later")
        .arg(bundle.shortVersion.value_or(missing), bundle.buildNumber.value_or(missing))
        .arg(QT_VERSION_MAJOR)
        .arg(QT_VERSION_MINOR);
}

QString crashReportStatus(bool crashReportingEnabled, bool hasEndpoint) {
    return QStringList{crashReportingEnabled ? QStringLiteral("On") : QStringLiteral("Off"),
                       hasEndpoint ? QStringLiteral("remote ready") : QStringLiteral("local only"),
                       QStringLiteral("production")}
        .join(QStringLiteral(" · "));
}

QString updatesNotConfiguredFootnote() {
    return QStringLiteral("Updates aren’t configured in this build yet — “Check for updates…” stays disabled "
                          "until a signed appcast feed and public key are wired.");
}

} // namespace aboutpane

namespace feedbackform {

bool canSend(const QString& message) {
    return !message.trimmed().isEmpty();
}

bool send(const QString& email, const QString& message, UrlOpener& opener, AnalyticsTracking& analytics,
          const BundleInfo& bundle) {
    const std::optional<QUrl> link = FeedbackMailLink::mailtoURL(email, message, bundle);
    if (!link)
        return false;
    opener.open(*link);
    analytics.track(AnalyticsEvent::plain(AnalyticsEvent::Kind::feedbackSubmitted));
    return true;
}

} // namespace feedbackform
} // namespace tarnwell
