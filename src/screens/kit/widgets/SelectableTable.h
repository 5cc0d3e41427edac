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

// The look the Activity, Applications and Models tables share: a header line of column labels, a
// hairline, and a scrolling list of rows that highlight when selected or under the pointer. Column
// widths are fixed numbers handed in by the screen; the first column takes the remaining width.

struct TableColumn {
    QString title;
    // 0 for the first, flexible column.
    int width = 0;
    Qt::Alignment alignment = Qt::AlignLeft;
    // The narrowest the first column gets; the fixed columns ignore it.
    int minimumWidth = 0;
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
    // The content (not the background) drawn faded, for rows of models that are not loaded.
    void setContentOpacity(qreal opacity);
    qreal contentOpacity() const { return contentOpacity_; }
    // The fill of the current state; transparent when neither selected nor hovered.
    QColor fillColor() const;

Q_SIGNALS:
    void clicked(const QString& id);

protected:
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
    qreal contentOpacity_ = 1.0;
    QGraphicsOpacityEffect* opacityEffect_ = nullptr;
};

// The header, hairline and scrolling rows. Rows are kept by id: setRows reuses the row of every id
// it already shows (its hover state included), makes rows only for new ids and drops the rest, so a
// sample that changes nothing touches nothing.
class SelectableTable : public QWidget {
    Q_OBJECT

public:
    explicit SelectableTable(const QList<TableColumn>& columns, QWidget* parent = nullptr);

    const QList<TableColumn>& columns() const { return columns_; }
    QStringList headerTitles() const;

    // Shows the rows of `ids` in that order; `make` builds the row of an id not shown yet.
    void setRows(const QStringList& ids, const std::function<SelectableTableRow*(const QString& id)>& make);
    SelectableTableRow* row(const QString& id) const { return rows_.value(id); }
    const QStringList& rowIDs() const { return order_; }
    // How many rows were ever built; stays put while samples only update the rows shown.
    int rowsBuilt() const { return rowsBuilt_; }

    // Highlights the row with this id, if any; a selection that matches no row highlights nothing.
    void setSelection(const std::optional<QString>& id);
    const std::optional<QString>& selection() const { return selection_; }

    // The widths the columns have now: the fixed widths, narrowed in proportion while the table is too
    // narrow to give the flexible column its minimum.
    const QList<int>& columnWidths() const { return fitted_; }

Q_SIGNALS:
    // A click on a row; the owner of the selection decides what it means.
    void rowClicked(const QString& id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void alignHeaderWithRows();
    void fitColumns();

    QList<TableColumn> columns_;
    QList<int> fitted_;
    QHBoxLayout* header_;
    QList<LineText*> headerLabels_;
    QScrollArea* scroll_;
    QVBoxLayout* list_;
    QHash<QString, SelectableTableRow*> rows_;
    QStringList order_;
    std::optional<QString> selection_;
    int rowsBuilt_ = 0;
};

} // namespace tarnwell
