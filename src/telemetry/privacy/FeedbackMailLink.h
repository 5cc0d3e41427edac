#pragma once

#include "telemetry/BundleInfo.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace tarnwell {

// Feedback reaches the makers as an ordinary e-mail that users send from their own mail application:
// a fixed recipient and subject, and a body made of the user's message, an optional reply address and
// a footer naming the application's version and build and the system's version. Pure functions.
class FeedbackMailLink {
public:
    static QString feedbackAddress();
    static QString subject() { return QStringLiteral("Tarnwell feedback"); }

    // The body before encoding, or nothing when the message is blank.
    static std::optional<QString> composeBody(const QString& email, const QString& message,
                                              const BundleInfo& bundle = BundleInfo::fromBuild(),
                                              const QString& systemVersion = currentSystemVersion());
    // "Tarnwell <version> (build <build>) · <system>", with "—" for a missing version or build.
    static QString appInfoLine(const BundleInfo& bundle = BundleInfo::fromBuild(),
                               const QString& systemVersion = currentSystemVersion());
    // The finished mail link, or nothing when the message is blank or the link does not parse.
    static std::optional<QUrl> mailtoURL(const QString& email, const QString& message,
                                         const BundleInfo& bundle = BundleInfo::fromBuild(),
                                         const QString& systemVersion = currentSystemVersion());

    // UTF-8 percent-encoding that leaves only A-Z a-z 0-9 and "-._~" as they are, so nothing typed can
    // start a new header or parameter of the link.
    static QByteArray percentEncoded(const QString& text);
    // The system's own version text for display, such as "Debian GNU/Linux 12 (bookworm)".
    static QString currentSystemVersion();
};

} // namespace tarnwell
