/*
 * Replaces paths and model names in text by two fixed marks, using one shared pattern for each
 * kind, so the contains checks agree with what the scrub methods would replace.
 */
#include "telemetry/CrashPayloadScrubber.h"

#include <QRegularExpression>

namespace tarnwell {

namespace {

const QRegularExpression& pathPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:/(?:Users|home|var|tmp|private|Volumes)[^\s"']+)|(?:~/[^\s"']+))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Closing punctuation stays outside the match, since it must end at a word boundary: "llama3."
// becomes "[model].".
const QRegularExpression& modelPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"((?i)\b[\w.-]+\.(?:gguf|safetensors|mlx|mlmodelc|mlpackage|ggml|bin)\b)"
                       R"(|(?i)\b(?:qwen|llama|gemma|mistral|phi|whisper|parakeet)[\w.:-]*\b)"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

} // namespace

QString CrashPayloadScrubber::scrubPaths(const QString& text) {
    QString result = text;
    return result.replace(pathPattern(), QStringLiteral("[path]"));
}

QString CrashPayloadScrubber::scrubModels(const QString& text) {
    QString result = text;
    return result.replace(modelPattern(), QStringLiteral("[model]"));
}

// For example, "open /home/me/qwen.gguf with llama3" first becomes "open [path] with llama3", then
// "open [path] with [model]".
QString CrashPayloadScrubber::scrub(const QString& text) {
    return scrubModels(scrubPaths(text));
}

bool CrashPayloadScrubber::containsPath(const QString& text) {
    return pathPattern().match(text).hasMatch();
}

bool CrashPayloadScrubber::containsModel(const QString& text) {
    return modelPattern().match(text).hasMatch();
}

} // namespace tarnwell
