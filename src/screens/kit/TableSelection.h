#pragma once

#include <QList>
#include <QString>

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

} // namespace tarnwell
