#include "telemetry/privacy/PrivacyTexts.h"

namespace tarnwell::privacytexts {

namespace {
const QString q = QStringLiteral("\u2019"); // typographic apostrophe
const QString dash = QStringLiteral("\u2014");
} // namespace

QString crashReportService() {
    return QStringLiteral("Tarnwell") + q + QStringLiteral("s crash-report service");
}

QString headline() {
    return QStringLiteral("Your models, your files and your prompts never leave this computer.");
}

QString usageParagraph(bool hasAnalyticsKey) {
    if (hasAnalyticsKey)
        return QStringLiteral(
                   "Tarnwell sends anonymous product-usage counters by default: which screens and features "
                   "are opened, and whether an action worked. Each one carries a random install ID that is "
                   "not linked to you") +
               QStringLiteral(", the app version and build, ") +
               QStringLiteral(
                   "and how many days since you first opened the app. First launch also records your Linux "
                   "version, whether this computer is Apple silicon, and its memory rounded to the nearest whole "
                   "GB. If Tarnwell is opened from its disk image or from a temporary download location, "
                   "where it can") +
               q +
               QStringLiteral(
                   "t install updates, it also records that, and whether you moved it to Applications ") +
               dash + QStringLiteral(" never the folder path. If Tarnwell finds AI models it can") + q +
               QStringLiteral("t match to an app it supports, it sends how many, and ") + dash +
               QStringLiteral(" once per app ") + dash +
               QStringLiteral(
                   " the app ID of the app it guesses they belong to (for example com.example.app), so "
                   "support for that app can be added. Never sent: file paths, model names, prompts, model "
                   "output, your email address") +
               QStringLiteral(" ") + dash +
               QStringLiteral(
                   " the event format has no free-text field; the only name it accepts is that app ID, and "
                   "it must be a valid app identifier. Turn \u201cAnonymous usage statistics\u201d off below "
                   "and sending stops immediately.");
    return QStringLiteral(
               "This build has no analytics key, so no usage statistics are sent at all. When analytics "
               "ship, they are anonymous product-usage counters ") +
           dash +
           QStringLiteral(
               " a random install ID, the app version and build, your Linux version, whether this computer is "
               "Apple silicon, its memory to the nearest whole GB") +
           QStringLiteral(", days since first launch, whether the app was opened from a place where it can") +
           q +
           QStringLiteral("t install updates, and the app ID of any app it guesses owns AI models it can") +
           q + QStringLiteral("t match yet ") + dash +
           QStringLiteral(" never file paths, model names, prompts, model output, your email address") +
           QStringLiteral(", and the toggle below turns them off.");
}

QString crashParagraph(bool hasEndpoint) {
    // Crash reports carry no stack trace: the fatal-signal handler records only which signal ended the
    // process, and errors only a scrubbed message; the paragraph says exactly that.
    if (hasEndpoint)
        return QStringLiteral("Crash reports are a separate switch. When enabled they tell ") +
               crashReportService() +
               QStringLiteral(" how the app ended (the signal, or a short error message with paths and model names "
                              "removed), the app and Linux versions and the last screens opened ") +
               dash + QStringLiteral(" no stack trace, never model files, paths, or process lists.");
    return QStringLiteral("Crash reports are a separate switch. This build has no crash-report endpoint, so "
                          "crashes stay on this computer only and nothing is sent.");
}

QString usageTitle() {
    return QStringLiteral("Anonymous usage statistics");
}

QString usageCaption(bool on, bool hasAnalyticsKey) {
    if (!on)
        return QStringLiteral("Off. No usage statistics are sent.");
    if (hasAnalyticsKey)
        return QStringLiteral("On. Anonymous counters, plus the ID of any app Tarnwell can") + q +
               QStringLiteral("t match yet ") + dash +
               QStringLiteral(" no file paths, model names, prompts, email.");
    return QStringLiteral("Preference saved, but usage statistics aren") + q +
           QStringLiteral("t built into this app yet.");
}

QString usageFootnote() {
    return QStringLiteral("Usage statistics aren") + q +
           QStringLiteral("t wired into this build. Nothing is sent, even if the toggle is on.");
}

QString crashTitle() {
    return QStringLiteral("Crash reports");
}

QString crashCaption(bool on, bool hasEndpoint) {
    if (!on)
        return QStringLiteral("Off. Crashes stay on this computer only.");
    if (hasEndpoint)
        return QStringLiteral("Anonymous crashes may be sent to ") + crashReportService() +
               QStringLiteral(" (production).");
    return QStringLiteral("Preference saved, but remote reporting isn") + q +
           QStringLiteral("t built into this app yet.");
}

QString crashFootnote() {
    return QStringLiteral("Remote crash reporting isn") + q +
           QStringLiteral("t available in this build. Crashes stay on "
                          "this computer only ") +
           dash + QStringLiteral(" nothing is sent, even if the toggle is on.");
}

QString diagnosticsTitle() {
    return QStringLiteral("Local diagnostics");
}

QString diagnosticsText() {
    return QStringLiteral(
        "Logs and the last-crash marker stay on disk. Export them for email support without enabling "
        "remote reporting.");
}

QString revealButton() {
    return QStringLiteral("Reveal log folder");
}

QString exportButton() {
    return QStringLiteral("Export diagnostics\u2026");
}

QString testCrashButton() {
    return QStringLiteral("Trigger test crash\u2026");
}

QString statusLine(bool crashOn, bool hasEndpoint, bool usageOn, bool hasAnalyticsKey) {
    const QString dot = QStringLiteral(" \u00b7 ");
    return QStringLiteral("Crash reports: ") + (crashOn ? QStringLiteral("On") : QStringLiteral("Off")) +
           dot + (hasEndpoint ? QStringLiteral("remote ready") : QStringLiteral("local only")) +
           QStringLiteral(" \u00b7 env production\nUsage statistics: ") +
           (usageOn ? QStringLiteral("On") : QStringLiteral("Off")) + dot +
           (hasAnalyticsKey ? QStringLiteral("wired") : QStringLiteral("not wired"));
}

QString exportError(const QString& description) {
    return QStringLiteral("Couldn't export diagnostics: ") + description;
}

QString testCrashTitle() {
    return QStringLiteral("Trigger a test crash?");
}

QString testCrashMessage(bool hasEndpoint) {
    if (hasEndpoint)
        return QStringLiteral("The app will quit immediately so you can verify ") + crashReportService() +
               QStringLiteral(" and the local crash marker. Save your work first.");
    return QStringLiteral(
               "The app will quit immediately so you can verify the local crash marker. Remote reporting "
               "isn") +
           q + QStringLiteral("t in this build, so nothing is sent. Save your work first.");
}

} // namespace tarnwell::privacytexts
