#pragma once

#include <QString>

namespace tarnwell {

// The texts of the privacy controls, chosen from the build's facts (an analytics project key, a
// crash-report endpoint) and the switches' current values.
namespace privacytexts {

// The service that receives crash reports; the endpoint itself is a secret of the build, never shown.
QString crashReportService();

QString headline();
QString usageParagraph(bool hasAnalyticsKey);
QString crashParagraph(bool hasEndpoint);
QString usageTitle();
QString usageCaption(bool on, bool hasAnalyticsKey);
QString usageFootnote();
QString crashTitle();
QString crashCaption(bool on, bool hasEndpoint);
QString crashFootnote();
QString diagnosticsTitle();
QString diagnosticsText();
QString revealButton();
QString exportButton();
QString testCrashButton();
QString statusLine(bool crashOn, bool hasEndpoint, bool usageOn, bool hasAnalyticsKey);
QString exportError(const QString& description);
QString testCrashTitle();
QString testCrashMessage(bool hasEndpoint);

} // namespace privacytexts
} // namespace tarnwell
