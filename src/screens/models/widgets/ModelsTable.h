#pragma once

#include "screens/kit/ModelRow.h"

#include <QAbstractScrollArea>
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
class ModelsTable : public QWidget {
    Q_OBJECT

public:
    ModelsTable(const Clock& clock, ModelsTableWidths widths = {}, QWidget* parent = nullptr);

    void setRows(const QList<ModelRow>& rows);
    const QList<ModelRow>& rows() const;
    void setSelection(const std::optional<QString>& id);
    // When each model was seen unloaded; a row whose id is here shows the tag.
    void setRecentlyClosedAt(const QMap<QString, QDateTime>& closedAt);

    // The list's scrolling part and the row under the pointer, for tests and the screen.
    QAbstractScrollArea* list() const;
    // The rectangle of the row at `index`, in the list viewport's coordinates.
    QRect rowRect(int index) const;
    std::optional<QString> hoveredRowID() const;
    // The tags' minute timeline runs only while a tag shows.
    bool isTagTimelineRunning() const;
    // The columns' widths now, model column first: the fixed widths while they fit, else narrowed no
    // further than their texts, the list scrolling sideways where even that does not fit.
    const QList<int>& columnWidths() const;
    // The texts of the row at `index` and of the header as drawn now, each beside its whole text: the
    // model's name first, then the six fixed columns.
    QList<std::pair<QString, QString>> shownCells(int index) const;
    QList<std::pair<QString, QString>> shownHeaderTitles() const;
    // The row the arrow keys start from and the focus ring marks, and whether the ring shows.
    std::optional<QString> focusRowID() const;
    bool showsFocusMark() const;

Q_SIGNALS:
    void rowClicked(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ModelsTableList* list_;
};

} // namespace tarnwell
