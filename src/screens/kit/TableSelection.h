#pragma once

#include <QList>
#include <QString>
#include <Qt>

#include <optional>

namespace tarnwell {

// The row-click rule of the Activity, Applications and Models tables: a click anywhere in a row makes
// that row the selection. It never clears or toggles it and reports nothing, so clicking the selected
// row keeps it selected. Any row type with a text `id` will do.
inline void selectRow(std::optional<QString>& selection, const QString& rowID) {
    selection = rowID;
}

template <typename Row>
void selectRow(std::optional<QString>& selection, const Row& row) {
    selectRow(selection, row.id);
}

// The first row whose id is the selection; none when nothing is selected or no row has that id. The
// selection itself is left alone, so a model that comes back is selected again.
template <typename Row>
std::optional<Row> selectedRow(const QList<Row>& rows, const std::optional<QString>& selection) {
    if (!selection)
        return std::nullopt;
    for (const Row& row : rows) {
        if (row.id == *selection)
            return row;
    }
    return std::nullopt;
}

// The row a navigation key moves a table's selection to: Down and Up the next and previous row, Home and
// End the first and last, Page Down and Page Up `page` rows on. `at` is the selected row's index, -1
// when none is; with none, Up starts from the last row and every other key from the first. The end rows
// hold (no wrapping). None for an empty table or a key that does not move the selection.
std::optional<int> rowIndexForKey(int key, int at, int count, int page);

} // namespace tarnwell
