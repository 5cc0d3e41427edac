#pragma once

#include <QString>

namespace tarnwell {

class AnalyticsTracking;
class UrlOpener;
struct BundleInfo;

// The rules of the About pane and its feedback form that are not layout.
namespace aboutpane {

// "Version 1.4.2 (build 37) · Linux with Qt 6.4 or later": the build's own version and build number
// ("—" for one the build does not carry) and what the program needs to run.
QString versionLine(const BundleInfo& bundle);
// "On · remote ready · production": the stored consent, whether the build has a crash-report endpoint,
// and the environment reports go to.
QString crashReportStatus(bool crashReportingEnabled, bool hasEndpoint);
// Shown instead of the update banner while the build has no update feed.
QString updatesNotConfiguredFootnote();

} // namespace aboutpane

namespace feedbackform {

// Whether "Send feedback" can be pressed: the message holds more than white space.
bool canSend(const QString& message);
// Opens a new message in the user's mail application with the form's texts and reports it. False,
// with nothing opened or sent, when no mail link can be made (a blank message). The opener's answer is
// not looked at.
bool send(const QString& email, const QString& message, UrlOpener& opener, AnalyticsTracking& analytics,
          const BundleInfo& bundle);

} // namespace feedbackform
} // namespace tarnwell
