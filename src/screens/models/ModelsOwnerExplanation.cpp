#include "screens/models/ModelsOwnerExplanation.h"

namespace tarnwell {

ModelsOwnerExplanation ModelsOwnerExplanation::make(const std::optional<QString>& ownerAppName,
                                                    const DetectedModel& model) {
    ModelsOwnerExplanation explanation;
    if (ownerAppName) {
        explanation.lines = {
            {QStringLiteral("Likely ") + *ownerAppName, 13, QFont::Medium, &Palette::text, false},
            {QStringLiteral("Ownership is inferred from the runtime, so it may be approximate."), 11, QFont::Normal,
             &Palette::text3, true},
        };
        return explanation;
    }
    if (model.ownerGuess) {
        const OwnerGuess& guess = *model.ownerGuess;
        const QString name = guess.bundleID ? QStringLiteral("Likely ") + guess.name : guess.name;
        explanation.lines = {
            {name, 13, QFont::Medium, &Palette::text2, false},
            {clueSentence(guess.source), 11, QFont::Normal, &Palette::text3, true},
        };
        if (guess.bundleID) {
            explanation.lines.append({QStringLiteral("Tarnwell has no built-in support for this app yet."), 11,
                                      QFont::Normal, &Palette::text3, true});
            explanation.supportButtonTitle = QStringLiteral("Ask us to support ") + guess.name + QStringLiteral("\u2026");
            explanation.guess = guess;
        }
        return explanation;
    }
    explanation.lines = {{QStringLiteral("No owning app identified"), 13, QFont::Normal, &Palette::text2, false}};
    return explanation;
}

QString ModelsOwnerExplanation::clueSentence(OwnerGuess::Source source) {
    switch (source) {
    case OwnerGuess::Source::runningProcess:
        return QStringLiteral("Best guess: this app holds the model in memory.");
    case OwnerGuess::Source::appContainer:
        return QStringLiteral("Best guess: the file is inside this app\u2019s own storage.");
    case OwnerGuess::Source::appSupportFolder:
        return QStringLiteral("Best guess: the file is in a folder named after this app.");
    case OwnerGuess::Source::sharedCache:
        return QStringLiteral(
            "Many apps and tools use this folder, so Tarnwell can\u2019t tell which one downloaded this model.");
    }
    return {};
}

} // namespace tarnwell
