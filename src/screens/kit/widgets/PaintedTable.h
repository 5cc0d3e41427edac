#pragma once

#include "platform/Async.h"
#include "platform/FreedMemory.h"
#include "screens/kit/widgets/SelectableTable.h"

#include <QAbstractScrollArea>
#include <QWidget>

#include <optional>
#include <utility>

namespace tarnwell {

struct Palette;

// The scrolling list of a long table, its rows drawn rather than built from child widgets: ten thousand
// rows cost their data and what was measured of them, not ten thousand sets of widgets, and a sample
// redraws only the rows in view. It looks and works as the rows of a SelectableTable: rows highlight
// when selected or under the pointer, a press on a row reports its id, the arrow keys (and Home, End,
// Page Up, Page Down) move as a click would, and the row the keys start from carries the focus ring
// while the keyboard is in use. The columns keep their fixed widths while they fit, give up width down
// to their texts' while they do not, and scroll sideways (the table's header with them) when even that
// is too wide.
//
// The table over it holds the rows: it says how many there are and their ids, how wide each column's
// texts are, and draws one row's cells.
class PaintedRowList : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr qreal columnSpacing = 12;
    static constexpr qreal listInset = 8;
    static constexpr qreal rowInset = 12;
    static constexpr qreal rowVerticalPadding = 8;
    static constexpr qreal listVerticalPadding = 6;
    static constexpr qreal cornerRadius = 10;

    // `contentHeight` is the height of a row's cells, padding left out.
    PaintedRowList(const QList<TableColumn>& columns, qreal contentHeight, QWidget* parent);

    const QList<TableColumn>& columns() const { return columns_; }
    qreal rowHeight() const { return rowHeight_; }

    void setSelection(const std::optional<QString>& id);
    const std::optional<QString>& selection() const { return selection_; }

    // The whole row, also where it runs past the viewport while the list is scrolled sideways.
    QRectF fullRowRect(int index) const;
    // The part of the row in view, in the viewport's coordinates.
    QRect rowRect(int index) const;
    // The row under a point of the viewport; -1 for none.
    int rowAt(const QPoint& point) const;
    // The cells' rectangle of a row's rectangle.
    static QRectF contentRect(const QRectF& row);
    // The columns' rectangles across `content`, first column first.
    QList<QRectF> columnBoxes(const QRectF& content) const;

    // The columns' widths, first column first, and how far the list is scrolled sideways.
    const QList<int>& columnWidths() const { return fitted_; }
    int horizontalOffset() const;
    // What the columns take together, the gaps between them included.
    qreal contentWidth() const;

    std::optional<QString> hoveredID() const { return hovered_; }
    // The row the arrow keys start from and the focus ring marks: the selected one, else the first.
    std::optional<QString> focusRowID() const;
    bool showsFocusMark() const;

Q_SIGNALS:
    // A press on a row, or a key that moves to it; the owner of the selection decides what it means.
    void rowClicked(const QString& id);

protected:
    virtual int rowCount() const = 0;
    virtual QString rowID(int index) const = 0;
    // Draws the cells of row `index` in `content`, over the row's fill.
    virtual void paintCells(QPainter& painter, const Palette& palette, int index, const QRectF& content) = 0;
    // The tooltip at `point` (viewport coordinates) over row `index`.
    virtual std::optional<QString> toolTipAt(int index, const QPoint& point) const;

    // Takes the widths the columns' texts need: `widest` holds each fixed column's widest cell text (the
    // first column's entry is not read), `flexibleMinimum` the narrowest the first column reads at. The
    // header's titles count, a column that cuts its text asks for no more than its width (and for its
    // whole text where the first column can spare it), and one that keeps its width keeps it.
    void setCellWidths(const QList<int>& widest, int flexibleMinimum);
    // After the rows changed: the scroll range, the row under the pointer and the drawing follow.
    void rowsChanged();
    int indexOf(const QString& id) const;
    // Sideways and down, as the scroll bars stand.
    QPoint scrollPosition() const;
    void restoreScroll(const QPoint& position);

    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void refreshHover();
    void setHovered(const std::optional<QString>& id);
    void scrollToRow(int index);
    void updateScrollRange();

    QList<TableColumn> columns_;
    QList<int> spec_;
    QList<int> needs_;
    QList<int> wants_;
    int flexibleMinimum_ = 0;
    QList<int> fitted_;
    qreal rowHeight_;
    std::optional<QString> selection_;
    std::optional<QString> hovered_;
    std::optional<QPoint> hoverPoint_;
};

// A PaintedRowList over a list of rows with an `id`, handed in whole on each change.
template <typename Row>
class PaintedRows : public PaintedRowList {
public:
    using PaintedRowList::PaintedRowList;

    // Shows `rows`. A sample that changed no row hands on the last rows' own list: nothing to measure
    // or redraw. The last list is let go on a pool thread, as freeing many thousand rows would hold up
    // the window.
    void setRows(const QList<Row>& rows) {
        if (rows.constData() == rows_.constData() && rows.size() == rows_.size())
            return;
        releaseOnWorker(std::exchange(rows_, rows));
        rowsReplaced();
        rowsChanged();
        if (!rows_.isEmpty() && keptScroll_)
            restoreScroll(*std::exchange(keptScroll_, std::nullopt));
    }
    const QList<Row>& rows() const { return rows_; }

    // Lets go of the rows and of what was measured of them while no one can see them (the window closed
    // to the tray), where a home of many thousand models would keep them for nothing. The next rows
    // handed in come back scrolled as these were.
    void letGoOfRows() {
        if (rows_.isEmpty())
            return;
        keptScroll_ = scrollPosition();
        releaseOnWorker(std::exchange(rows_, {}), returnFreedMemory);
        forgetMeasurements();
        rowsChanged();
    }

protected:
    // Measures what the new rows need, before they are laid out and drawn.
    virtual void rowsReplaced() = 0;
    // Lets go of everything measured of the rows.
    virtual void forgetMeasurements() = 0;
    int rowCount() const override { return int(rows_.size()); }
    QString rowID(int index) const override { return rows_.at(index).id; }

private:
    QList<Row> rows_;
    std::optional<QPoint> keptScroll_;
};

// A table of painted rows: the column titles and a hairline drawn above its PaintedRowList, moved
// sideways with it.
class PaintedTable : public QWidget {
    Q_OBJECT

public:
    QAbstractScrollArea* list() const;
    void setSelection(const std::optional<QString>& id);
    const std::optional<QString>& selection() const;
    // The rectangle of the row at `index`, in the list viewport's coordinates.
    QRect rowRect(int index) const;
    std::optional<QString> hoveredRowID() const;
    // The columns' widths now, first column first: the fixed widths while they fit, else narrowed no
    // further than their texts, the list scrolling sideways where even that does not fit.
    const QList<int>& columnWidths() const;
    // The header's titles as drawn now, each beside its whole text.
    QList<std::pair<QString, QString>> shownHeaderTitles() const;
    // The row the arrow keys start from and the focus ring marks, and whether the ring shows.
    std::optional<QString> focusRowID() const;
    bool showsFocusMark() const;

Q_SIGNALS:
    void rowClicked(const QString& id);

protected:
    explicit PaintedTable(QWidget* parent = nullptr);
    // Places `list` (taken over) under the header; called once, by the table's constructor.
    void setList(PaintedRowList* list);
    void paintEvent(QPaintEvent* event) override;

private:
    PaintedRowList* list_ = nullptr;
};

} // namespace tarnwell
