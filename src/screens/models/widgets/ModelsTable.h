#pragma once

#include "screens/kit/ModelRow.h"
#include "screens/kit/widgets/PaintedTable.h"

#include <QDateTime>
#include <QMap>
#include <QWidget>

#include <optional>
#include <utility>

namespace tarnwell {

class Clock;
class MinuteTimeline;
class ModelsTableList;

// The widths of the Models table's fixed columns, in points; the model column takes the rest.
struct ModelsTableWidths {
    qreal owner = 128;
    qreal runtime = 88;
    qreal params = 56;
    qreal size = 84;
    qreal state = 72;
    qreal lastRun = 108;
};

// The table of the Models screen: seven column titles, a hairline and a scrolling list of rows. It
// shows the rows it is given, in that order, marks the selected one and tags models unloaded in the
// last five minutes; a click on a row, or an arrow key that moves to it, reports the row's id and changes
// nothing itself, so the screen keeps the selection. Rows are drawn only as they scroll into view, so a
// long list costs little.
class ModelsTable : public PaintedTable {
    Q_OBJECT

public:
    ModelsTable(const Clock& clock, ModelsTableWidths widths = {}, QWidget* parent = nullptr);

    void setRows(const QList<ModelRow>& rows);
    // Holds no rows until the next setRows, which shows them scrolled as these were.
    void letGoOfRows();
    const QList<ModelRow>& rows() const;
    // When each model was seen unloaded; a row whose id is here shows the tag.
    void setRecentlyClosedAt(const QMap<QString, QDateTime>& closedAt);

    // The tags' minute timeline runs only while a tag shows.
    bool isTagTimelineRunning() const;
    // The texts of the row at `index` as drawn now, each beside its whole text: the model's name first,
    // then the six fixed columns.
    QList<std::pair<QString, QString>> shownCells(int index) const;

private:
    ModelsTableList* list_;
};

} // namespace tarnwell
