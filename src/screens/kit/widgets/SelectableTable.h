#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace tarnwell {

class LineText;

// The look of the tables: a header line of column labels, a hairline, and a scrolling list of rows that
// highlight when selected or under the pointer. Column widths are fixed numbers handed in by the screen;
// the first column takes the remaining width. SelectableTable builds a widget per row, for short lists
// (the Applications screen); the long lists of models draw their rows (PaintedTable.h).

// The narrowest a model's or an application's name is cut to in a table: about sixteen characters, so
// the two ends that tell names apart stay readable on either side of the ellipsis.
inline constexpr int readableNameWidth = 120;

struct TableColumn {
    QString title;
    // 0 for the first, flexible column.
    int width = 0;
    Qt::Alignment alignment = Qt::AlignLeft;
    // The narrowest the first column gets; the fixed columns ignore it.
    int minimumWidth = 0;
    // Whether the column's cells may be cut where the table is narrow (an owner's name, at its end; a
    // wide table shows it whole); figures, states, times and every header label never are.
    bool cutsText = false;
    // Whether the column keeps its whole width however narrow the table (a time, whose text grows as it
    // ages between samples without the table measuring it again).
    bool keepsWidth = false;
};

// One row's frame: its cells laid out at the columns' widths, filled with the selection colour when
// selected, else with the tint while the pointer is over it. A click anywhere in it (its margins
// included) reports the row's id.
class SelectableTableRow : public QWidget {
    Q_OBJECT

public:
    SelectableTableRow(const QString& id, const QList<TableColumn>& columns, QWidget* parent = nullptr);

    const QString& id() const { return id_; }
    // The columns' widths as the table fits them to its width (fittedColumnWidths); the flexible
    // column's entry is ignored, as it takes what the others leave.
    void setColumnWidths(const QList<int>& widths);
    // Places `cell` (taken over) in a column, aligned as the column says and centred vertically.
    void setCell(int column, QWidget* cell);
    QWidget* cell(int column) const;

    bool isSelected() const { return isSelected_; }
    void setSelected(bool selected);
    bool isHovering() const { return isHovering_; }
    // The focus ring of a table worked from the keyboard, around the row the arrow keys start from.
    bool showsFocusMark() const { return showsFocusMark_; }
    void setShowsFocusMark(bool shows);
    // The content (not the background) drawn faded, for rows of models that are not loaded.
    void setContentOpacity(qreal opacity);
    qreal contentOpacity() const { return contentOpacity_; }
    // The fill of the current state; transparent when neither selected nor hovered.
    QColor fillColor() const;

Q_SIGNALS:
    void clicked(const QString& id);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString id_;
    QList<TableColumn> columns_;
    QWidget* content_;
    QHBoxLayout* cells_;
    QList<QWidget*> slots_;
    bool isSelected_ = false;
    bool isHovering_ = false;
    bool showsFocusMark_ = false;
    qreal contentOpacity_ = 1.0;
    QGraphicsOpacityEffect* opacityEffect_ = nullptr;
};

// The header, hairline and scrolling rows. Rows are kept by id: setRows reuses the row of every id
// it already shows (its hover state included), makes rows only for new ids and drops the rest, so a
// sample that changes nothing touches nothing.
//
// The columns keep their fixed widths while they fit; in a narrower table they give up width down to
// what their texts take, and the first column keeps its minimum; narrower still, the table scrolls
// sideways, its header with it, so no figure or label is ever cut. The table takes keyboard focus: the
// arrow keys (and Home, End, Page Up, Page Down) pick the row above or below as a click on it would.
class SelectableTable : public QWidget {
    Q_OBJECT

public:
    explicit SelectableTable(const QList<TableColumn>& columns, QWidget* parent = nullptr);

    const QList<TableColumn>& columns() const { return columns_; }
    QStringList headerTitles() const;
    // The header's labels, in column order.
    const QList<LineText*>& headerLabels() const { return headerLabels_; }

    // Shows the rows of `ids` in that order; `make` builds the row of an id not shown yet. The tables
    // over it fill the rows' cells after this call, then call refitColumns().
    void setRows(const QStringList& ids, const std::function<SelectableTableRow*(const QString& id)>& make);
    SelectableTableRow* row(const QString& id) const { return rows_.value(id); }
    const QStringList& rowIDs() const { return order_; }
    // How many rows were ever built; stays put while samples only update the rows shown.
    int rowsBuilt() const { return rowsBuilt_; }

    // Highlights the row with this id, if any; a selection that matches no row highlights nothing.
    void setSelection(const std::optional<QString>& id);
    const std::optional<QString>& selection() const { return selection_; }

    // The widths the columns have now: the fixed widths, narrowed (never below their texts) while the
    // table is too narrow to give the flexible column its minimum.
    const QList<int>& columnWidths() const { return fitted_; }
    // The scrolling list, for tests and for the screens that place the table.
    QScrollArea* scrollArea() const { return scroll_; }
    // The row the arrow keys move from and the focus ring marks: the selected one, else the first.
    std::optional<QString> focusRowID() const;

Q_SIGNALS:
    // A click on a row, or an arrow key that moves to it; the owner of the selection decides what it
    // means.
    void rowClicked(const QString& id);

protected:
    // Measures the header and the cells again and lays the columns out for the current width.
    void refitColumns();

    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void measureColumns();
    void fitColumns();
    void placeHeader();
    void refreshFocusMark();
    void scrollToRow(const QString& id);
    int rowsPerPage() const;

    QList<TableColumn> columns_;
    QList<int> fitted_;
    QList<int> needs_;
    QList<int> wants_;
    int flexibleMinimum_ = 0;
    QWidget* headerClip_;
    QWidget* header_;
    QList<LineText*> headerLabels_;
    QScrollArea* scroll_;
    QWidget* listHost_;
    QVBoxLayout* list_;
    QHash<QString, SelectableTableRow*> rows_;
    QStringList order_;
    std::optional<QString> selection_;
    int rowsBuilt_ = 0;
};

} // namespace tarnwell
