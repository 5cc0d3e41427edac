#pragma once

#include "platform/Async.h"
#include "platform/FreedMemory.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cmath>
#include <functional>
#include <utility>

namespace tarnwell {

// What a long table measured of each row (how wide its texts are), kept by row id so a new list measures
// only its new and changed rows: a sample that changes a few rows of ten thousand, or a filter that
// shows some of the rows already measured, costs a look-up per row rather than a measurement. A row is
// measured again when it differs from the row measured under its id. What rows no longer listed
// measured is kept for a while, so going back to a filter shown a moment ago measures nothing; it is
// let go once not listed for `forgetAfterLists` lists. `Row` has an `id` and `==`. Not thread-safe.
//
// A table whose measure reads only part of a row keeps that part (`Basis`, made by `basisOf`) and hands
// `update` the comparison of it with a row: the rows of a new sample or a click are mostly made anew,
// equal but with their texts held elsewhere, and comparing whole rows, paths and dates included, text by
// text, would cost ten thousand rows' worth of comparisons; a whole row kept per id would double what a
// long list holds.
template <typename Row, typename Measure, typename Basis = Row>
class RowMeasurements {
public:
    static constexpr quint64 forgetAfterLists = 32;

    // Takes `rows` as the list shown, measuring with `measure(row)` the rows not measured as they are:
    // those for which `measuresAlike(basis, row)` fails against the basis kept under their id, which
    // `basisOf(row)` makes of the row measured. Each is called through std::invoke, so a basis's own
    // functions (`&Basis::of`, `&Basis::alike`) serve as they are.
    template <typename MeasureRow, typename BasisOf = std::identity, typename MeasuresAlike = std::equal_to<>>
    void update(const QList<Row>& rows, MeasureRow&& measure, BasisOf&& basisOf = {}, MeasuresAlike&& measuresAlike = {}) {
        ++list_;
        measuredLast_ = 0;
        measures_.clear();
        measures_.reserve(rows.size());
        for (const Row& row : rows) {
            auto found = byID_.find(row.id);
            if (found == byID_.end()) {
                found = byID_.insert(row.id, Entry{Basis(std::invoke(basisOf, row)), std::invoke(measure, row), list_});
                ++measuredLast_;
            } else if (!std::invoke(measuresAlike, std::as_const(found->basis), row)) {
                found->basis = std::invoke(basisOf, row);
                found->measure = std::invoke(measure, row);
                ++measuredLast_;
            }
            found->list = list_;
            measures_.append(found->measure);
        }
        if (list_ % forgetAfterLists == 0)
            byID_.removeIf([this](const auto& entry) { return list_ - entry.value().list >= forgetAfterLists; });
    }

    // Lets go of everything measured, as when the table's rows are let go of while no one can see them.
    // Thousands of rows are freed on a pool thread, and what they took goes back to the system.
    void forgetAll() {
        measures_ = {};
        releaseOnWorker(std::exchange(byID_, {}), returnFreedMemory);
    }

    // The measures of the rows of the last list, in its order.
    const QList<Measure>& measures() const { return measures_; }
    // The measure of the row with `id` when the last list holds it.
    const Measure* find(const QString& id) const {
        const auto found = byID_.constFind(id);
        return found != byID_.constEnd() && found->list == list_ ? &found->measure : nullptr;
    }
    // How many rows the last update measured, and how many rows are remembered.
    qsizetype measuredLast() const { return measuredLast_; }
    qsizetype remembered() const { return byID_.size(); }

private:
    struct Entry {
        Basis basis;
        Measure measure;
        // The list that last held the row.
        quint64 list = 0;
    };
    QHash<QString, Entry> byID_;
    QList<Measure> measures_;
    quint64 list_ = 0;
    qsizetype measuredLast_ = 0;
};

// How wide texts are, rounded up, by a key of what they are drawn as (a font, a chip): a sample brings
// back mostly the texts of the last one, and measuring ten thousand of them anew would hold up the
// window. Kept for the table's life; cleared past a bound. Not thread-safe.
class TextWidths {
public:
    static constexpr qsizetype maxRemembered = 100'000;

    // The width of `text` drawn as `key`, measured with `measure(text)` the first time.
    template <typename Measure>
    int width(int key, const QString& text, Measure&& measure) {
        const std::pair<int, QString> entry{key, text};
        const auto found = widths_.constFind(entry);
        if (found != widths_.constEnd())
            return *found;
        if (widths_.size() >= maxRemembered)
            widths_.clear();
        const int measured = int(std::ceil(measure(text)));
        widths_.insert(entry, measured);
        return measured;
    }

private:
    QHash<std::pair<int, QString>, int> widths_;
};

} // namespace tarnwell
