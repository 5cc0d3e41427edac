#include "screens/kit/OwnerAttribution.h"

#include "platform/Paths.h"
#include "telemetry/privacy/FeedbackMailLink.h"
#include "ui/SharedTexts.h"

#include <QStringList>

namespace tarnwell {

QString ownerClueSentence(OwnerGuess::Source source) {
    switch (source) {
    case OwnerGuess::Source::runningProcess:
        return QStringLiteral("Best guess: this app holds the model in memory.");
    case OwnerGuess::Source::appContainer:
        return QStringLiteral("Best guess: the file is inside this app\u2019s own storage.");
    case OwnerGuess::Source::appSupportFolder:
        return QStringLiteral("Best guess: the file is in a folder named after this app.");
    case OwnerGuess::Source::sharedCache:
        break;
    }
    return QStringLiteral(
        "Many apps and tools use this folder, so Tarnwell can\u2019t tell which one downloaded this model.");
}

OwnerAttribution OwnerAttribution::of(const std::optional<QString>& ownerAppName, const DetectedModel& model) {
    OwnerAttribution content;
    if (ownerAppName) {
        content.lines = {
            {LineStyle::owner, QStringLiteral("Likely ") + *ownerAppName},
            {LineStyle::note, QStringLiteral("Ownership is inferred from the runtime, so it may be approximate.")}};
        return content;
    }
    if (const std::optional<OwnerGuess>& guess = model.ownerGuess) {
        content.lines = {{LineStyle::guess, guess->bundleID ? QStringLiteral("Likely ") + guess->name : guess->name},
                         {LineStyle::note, ownerClueSentence(guess->source)}};
        if (guess->bundleID) {
            content.lines.append({LineStyle::note, QStringLiteral("Tarnwell has no built-in support for this app yet.")});
            content.supportButtonTitle = QStringLiteral("Ask us to support ") + guess->name + QStringLiteral("\u2026");
            content.supportGuess = *guess;
        }
        return content;
    }
    content.lines = {{LineStyle::nobody, QStringLiteral("No owning app identified")}};
    return content;
}

OwnerAttribution::LineLook OwnerAttribution::lookOf(LineStyle style) {
    switch (style) {
    case LineStyle::owner:
        return {13, QFont::Medium, &Palette::text};
    case LineStyle::guess:
        return {13, QFont::Medium, &Palette::text2};
    case LineStyle::note:
        return {11, QFont::Normal, &Palette::text3};
    case LineStyle::nobody:
        break;
    }
    return {13, QFont::Normal, &Palette::text2};
}

QString homeRelativePath(const QString& path, const QString& homePath) {
    const QString standardPath = paths::standardized(path);
    // An unknown home shortens nothing (standardising "" would give the working folder).
    if (homePath.isEmpty())
        return standardPath;
    const QString standardHome = paths::standardized(homePath);
    if (standardPath.startsWith(standardHome + QLatin1Char('/')))
        return QStringLiteral("~") + standardPath.mid(standardHome.size());
    return standardPath;
}

QString supportRequestBody(const OwnerGuess& guess, const DetectedModel& model, const QString& homePath) {
    QStringList lines{
        QStringLiteral("Please add support for ") + guess.name + QStringLiteral(" in Tarnwell."),
        QString(),
        QStringLiteral("App ID: ") + guess.bundleID.value_or(QStringLiteral("unknown")),
        QStringLiteral("Clue: ") + storedValue(guess.source),
        QStringLiteral("Model: ") + model.name,
        QStringLiteral("Runtime: ") + displayName(model.runtime),
        QStringLiteral("Format: ") + storedValue(model.format),
    };
    if (model.diskSize)
        lines.append(QStringLiteral("Size: ") + formatMemoryBytes(model.diskSize));
    if (model.diskPath)
        lines.append(QStringLiteral("Folder: ") + homeRelativePath(*model.diskPath, homePath));
    return lines.join(QLatin1Char('\n'));
}

std::optional<QUrl> supportRequestURL(const OwnerGuess& guess, const DetectedModel& model, const QString& homePath) {
    return FeedbackMailLink::mailtoURL(QString(), supportRequestBody(guess, model, homePath));
}

} // namespace tarnwell
