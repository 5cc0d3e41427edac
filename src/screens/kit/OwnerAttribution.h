#pragma once

#include "detection/DetectionRecords.h"
#include "ui/Palette.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace tarnwell {

// Which application owns a model, or is guessed to own it and from which clue, as the Activity and
// Models inspectors explain it under "Used by". It names no application but the owner or the guessed
// one. For a guess that names an application by its identifier it also offers a support request: a
// prepared feedback mail with what built-in support for that application would need.
struct OwnerAttribution {
    enum class LineStyle {
        owner,   // the known owner: 13 pt medium, primary text
        guess,   // the guessed owner: 13 pt medium, secondary text
        note,    // an explanation: 11 pt, tertiary text, wrapping
        nobody,  // no owner known: 13 pt regular, secondary text
    };
    struct Line {
        LineStyle style = LineStyle::note;
        QString text;
        friend bool operator==(const Line&, const Line&) = default;
    };
    // How a line of a style is drawn; every line wraps onto as many lines as it needs.
    struct LineLook {
        qreal points = 13;
        QFont::Weight weight = QFont::Normal;
        QColor Palette::*color = &Palette::text;
        friend bool operator==(const LineLook&, const LineLook&) = default;
    };
    static LineLook lookOf(LineStyle style);

    QList<Line> lines;
    // The title of the support-request button ("Ask us to support Foo…"), when one is offered.
    std::optional<QString> supportButtonTitle;
    // The guess the button asks about.
    std::optional<OwnerGuess> supportGuess;

    // `ownerAppName` is the name of the detected application whose identifier is the model's owner.
    static OwnerAttribution of(const std::optional<QString>& ownerAppName, const DetectedModel& model);

    friend bool operator==(const OwnerAttribution&, const OwnerAttribution&) = default;
};

// The sentence that says which clue a guess came from.
QString ownerClueSentence(OwnerGuess::Source source);

// The model's path written against the home folder ("~/models/x.gguf"); the full path when it lies
// outside it. Both are standardized first.
QString homeRelativePath(const QString& path, const QString& homePath);

// The support request's lines joined by line feeds: the application, its identifier, the clue, and
// the model's name, runtime, format, size and folder (those known).
QString supportRequestBody(const OwnerGuess& guess, const DetectedModel& model, const QString& homePath);

// The feedback mail link carrying that request; none when the link cannot be made.
std::optional<QUrl> supportRequestURL(const OwnerGuess& guess, const DetectedModel& model, const QString& homePath);

} // namespace tarnwell
