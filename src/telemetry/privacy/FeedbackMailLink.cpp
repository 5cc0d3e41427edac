#include "telemetry/privacy/FeedbackMailLink.h"

#include <QSysInfo>

namespace tarnwell {

namespace {
const QString emDash = QStringLiteral("\u2014");
}

QString FeedbackMailLink::feedbackAddress() {
    return QStringLiteral(TARNWELL_FEEDBACK_ADDRESS);
}

QString FeedbackMailLink::currentSystemVersion() {
    return QSysInfo::prettyProductName();
}

std::optional<QString> FeedbackMailLink::composeBody(const QString& email, const QString& message,
                                                     const BundleInfo& bundle, const QString& systemVersion) {
    const QString trimmedMessage = message.trimmed();
    if (trimmedMessage.isEmpty())
        return std::nullopt;
    QString body = trimmedMessage + QStringLiteral("\n\n");
    const QString trimmedEmail = email.trimmed();
    if (!trimmedEmail.isEmpty())
        body += QStringLiteral("Reply to: ") + trimmedEmail + u'\n';
    body += emDash + u'\n' + appInfoLine(bundle, systemVersion);
    return body;
}

QString FeedbackMailLink::appInfoLine(const BundleInfo& bundle, const QString& systemVersion) {
    return QStringLiteral("Tarnwell ") + bundle.shortVersionOr(emDash) + QStringLiteral(" (build ") +
           bundle.buildNumberOr(emDash) + QStringLiteral(") \u00b7 ") + systemVersion;
}

QByteArray FeedbackMailLink::percentEncoded(const QString& text) {
    // With nothing excluded or included, Qt leaves exactly the unreserved set (ALPHA DIGIT - . _ ~).
    return QUrl::toPercentEncoding(text);
}

std::optional<QUrl> FeedbackMailLink::mailtoURL(const QString& email, const QString& message,
                                                const BundleInfo& bundle, const QString& systemVersion) {
    const std::optional<QString> body = composeBody(email, message, bundle, systemVersion);
    if (!body)
        return std::nullopt;
    const QByteArray text = "mailto:" + feedbackAddress().toUtf8() + "?subject=" + percentEncoded(subject()) +
                            "&body=" + percentEncoded(*body);
    const QUrl url = QUrl::fromEncoded(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace tarnwell
