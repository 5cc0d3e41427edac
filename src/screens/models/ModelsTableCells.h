#pragma once

#include "screens/kit/LoadedStateLook.h"
#include "screens/kit/ModelRow.h"
#include "ui/Palette.h"

#include <QDateTime>
#include <QFont>
#include <QString>

#include <optional>

namespace tarnwell {

// The texts, weights and colours of one row of the Models table, worked out from its row so the view
// only draws them.
struct ModelsTableCells : LoadedStateLook {
    using ColorRole = QColor Palette::*;

    // A text with the colour it is drawn in.
    struct Cell {
        QString text;
        ColorRole color = &Palette::text;
        QFont::Weight weight = QFont::Normal;

        friend bool operator==(const Cell&, const Cell&) = default;
    };

    QString name;
    // Absent for an absent or empty quantisation.
    std::optional<QString> quantization;
    Cell owner;
    Cell runtime;
    Cell params;
    Cell size;
    Cell state;
    Cell lastObserved;

    static ModelsTableCells make(const ModelRow& row, const QDateTime& now);
    // Every cell but "Last observed", which is left empty: what the table measures its columns by, a
    // long list over, without working out a time for each row.
    static ModelsTableCells makeUntimed(const ModelRow& row);
    // The few fields of a row the untimed cells are made of (a path's presence, not the path): what the
    // table keeps of each row it measured.
    struct UntimedBasis {
        bool isLoaded = false;
        Runtime runtime = Runtime::unknown;
        std::optional<quint64> diskSize;
        std::optional<qint64> parameterCount;
        bool hasDiskPath = false;
        QString name;
        std::optional<QString> quantization;
        std::optional<QString> ownerAppName;
        std::optional<OwnerGuess> ownerGuess;

        static UntimedBasis of(const ModelRow& row);
        // Whether `row`'s untimed cells are alike with those this basis makes, field by field: far cheaper
        // than making and comparing them, or comparing the whole rows. May say no for cells that are
        // alike, never yes for cells that differ.
        bool alike(const ModelRow& row) const;
    };
    // Whether two rows' untimed cells are alike (UntimedBasis::alike).
    static bool untimedAlike(const ModelRow& a, const ModelRow& b) { return UntimedBasis::of(a).alike(b); }

    friend bool operator==(const ModelsTableCells&, const ModelsTableCells&) = default;
};

// The tag on a model that was unloaded within the last five minutes.
struct RecentlyClosedTagText {
    static inline const QString symbol = QStringLiteral("pause.circle.fill");
    static inline const QString toolTip = QStringLiteral("This model was loaded recently and has since been unloaded.");

    // "Closed 2m ago", as of the tag's latest minute entry since `closedAt`.
    static QString text(const QDateTime& closedAt, const QDateTime& entryDate);
};

} // namespace tarnwell
