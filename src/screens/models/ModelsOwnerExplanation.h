#pragma once

#include "detection/DetectionRecords.h"
#include "ui/Palette.h"

#include <QFont>
#include <QList>
#include <QString>

#include <optional>

namespace tarnwell {

// What the Models inspector says under "Used by": which application owns the model and how sure the
// system is of it, with an offer to ask for built-in support of a guessed application. The Activity
// inspector says the same; the two share these rules.
struct ModelsOwnerExplanation {
    // One line of the explanation, in the order shown.
    struct Line {
        QString text;
        qreal points = 13;
        QFont::Weight weight = QFont::Normal;
        QColor Palette::*color = &Palette::text;
        // Wraps onto as many lines as it needs.
        bool wraps = false;

        friend bool operator==(const Line&, const Line&) = default;
    };

    QList<Line> lines;
    // The title of the button that asks for support ("Ask us to support Foo…"); absent unless the
    // owner is only guessed and the guess names an application by its identifier.
    std::optional<QString> supportButtonTitle;
    // The guess the button was built from.
    std::optional<OwnerGuess> guess;

    // The explanation for a model whose owner, found among the scanned applications, is
    // `ownerAppName`; without one, the model's guess, else "No owning app identified".
    static ModelsOwnerExplanation make(const std::optional<QString>& ownerAppName, const DetectedModel& model);

    // The sentence that says which clue the guess came from.
    static QString clueSentence(OwnerGuess::Source source);
};

} // namespace tarnwell
