#include "telemetry/analytics/AnalyticsPropertyScrubber.h"

#include "telemetry/analytics/AnalyticsEvent.h"
#include "telemetry/CrashPayloadScrubber.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace tarnwell {

namespace {

const QRegularExpression& emailPattern() {
    static const QRegularExpression pattern(QStringLiteral(R"([A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,})"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression& fileNamePattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(\b[A-Za-z0-9_][A-Za-z0-9 ._-]*\.[A-Za-z]{2,10}\b)"));
    return pattern;
}

} // namespace

int AnalyticsPropertyScrubber::characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool AnalyticsPropertyScrubber::isUnsafe(const QString& text) {
    if (characterCount(text) > maxValueLength)
        return true;
    if (CrashPayloadScrubber::containsPath(text) || CrashPayloadScrubber::containsModel(text) ||
        emailPattern().match(text).hasMatch() || fileNamePattern().match(text).hasMatch())
        return true;
    return text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\')) ||
           text.contains(QLatin1Char('@'));
}

std::optional<QString> AnalyticsPropertyScrubber::scrub(const QString& text) {
    // The vocabulary's own values are known and safe; some of them ("llama_cpp") would otherwise read
    // as model names.
    if (isAnalyticsVocabularyValue(text))
        return text;
    if (characterCount(text) > maxValueLength)
        return std::nullopt;
    QString result = CrashPayloadScrubber::scrub(text);
    result.replace(emailPattern(), QStringLiteral("[email]"));
    result.replace(fileNamePattern(), QStringLiteral("[file]"));
    if (isUnsafe(result))
        return std::nullopt;
    return result;
}

AnalyticsProperties AnalyticsPropertyScrubber::scrubProperties(const AnalyticsProperties& properties) {
    AnalyticsProperties scrubbed;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        const QString& key = it.key();
        if (key.isEmpty() || characterCount(key) > maxKeyLength || isUnsafe(key))
            continue;
        if (const auto* text = std::get_if<QString>(&it.value())) {
            if (const auto safe = scrub(*text))
                scrubbed.insert(key, *safe);
            continue;
        }
        scrubbed.insert(key, it.value());
    }
    return scrubbed;
}

} // namespace tarnwell
