#pragma once

#include "monitoring/ActivityModel.h"
#include "screens/activity/ActivityPresentation.h"
#include "screens/kit/widgets/PaintedTable.h"

#include <QStringList>

#include <utility>

namespace tarnwell {

class ActivityTableList;

// The Activity screen's table of every detected model, in the order the live state gives them: state
// dot, name and quantization badge, runtime, the application that uses it, and its memory; unloaded
// models are dimmed. A press on a row, or an arrow key that moves to it, reports the row's id and
// changes nothing itself, so the screen keeps the selection. Rows are drawn only as they scroll into
// view, and a new list measures only the rows whose cells changed, so a home of many thousand models
// costs their rows, not a set of widgets for each.
class ActivityModelTable : public PaintedTable {
    Q_OBJECT

public:
    ActivityModelTable(int runtimeWidth, int ownerWidth, int memoryWidth, QWidget* parent = nullptr);

    void setRows(const QList<ActivityRow>& rows);
    const QList<ActivityRow>& rows() const;
    // Holds no rows until the next setRows, which shows them scrolled as these were.
    void letGoOfRows();
    QStringList rowIDs() const;
    // The index of the row with this id; -1 for none.
    int indexOf(const QString& id) const;
    // The cells of the row at `index` as drawn now.
    ActivityTableCells cells(int index) const;
    // The texts of the row at `index` as drawn now, each beside its whole text: the model's name, the
    // runtime, "Used by" and the memory figure.
    QList<std::pair<QString, QString>> shownCells(int index) const;
    // How many rows were measured, every list together: a row is measured when it is new or its cells
    // changed.
    qsizetype rowsMeasured() const;

private:
    ActivityTableList* list_;
};

} // namespace tarnwell
