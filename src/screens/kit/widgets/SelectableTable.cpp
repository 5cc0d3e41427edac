#include "screens/kit/widgets/SelectableTable.h"

#include "screens/kit/TableColumnFit.h"
#include "screens/kit/widgets/ViewPieces.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tarnwell {

namespace {

constexpr int cellSpacing = 12;
constexpr int headerInset = 20;
constexpr int listInsetX = 8;
constexpr int listInsetY = 6;
constexpr int rowInsetX = headerInset - listInsetX;
constexpr int rowInsetY = 8;
constexpr qreal rowRadius = 10;

// The hairline under the header.
class Hairline : public QWidget {
public:
    explicit Hairline(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), paletteOf(this).separator);
    }
};

Qt::Alignment cellAlignment(const TableColumn& column) {
    return (column.alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
}

} // namespace

SelectableTableRow::SelectableTableRow(const QString& id, const QList<TableColumn>& columns, QWidget* parent)
    : QWidget(parent), id_(id), columns_(columns), content_(new QWidget(this)), cells_(new QHBoxLayout(content_)) {
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The whole rectangle takes clicks: the cells let them through to the row.
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* frame = new QHBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(content_);
    cells_->setContentsMargins(rowInsetX, rowInsetY, rowInsetX, rowInsetY);
    cells_->setSpacing(cellSpacing);
    for (const TableColumn& column : columns_) {
        auto* slot = new QWidget(content_);
        auto* slotLayout = new QHBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        slotLayout->setSpacing(0);
        if (column.width > 0) {
            slot->setFixedWidth(column.width);
            cells_->addWidget(slot);
        } else {
            slot->setMinimumWidth(column.minimumWidth);
            slot->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            cells_->addWidget(slot, 1);
        }
        slots_.append(slot);
    }
}

void SelectableTableRow::setColumnWidths(const QList<int>& widths) {
    for (qsizetype i = 0; i < slots_.size() && i < widths.size(); ++i) {
        if (columns_.at(i).width > 0)
            slots_.at(i)->setFixedWidth(widths.at(i));
    }
}

void SelectableTableRow::setCell(int column, QWidget* cell) {
    QWidget* slot = slots_.at(column);
    auto* layout = static_cast<QHBoxLayout*>(slot->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    cell->setParent(slot);
    layout->addWidget(cell, columns_.at(column).width > 0 ? 0 : 1, cellAlignment(columns_.at(column)));
}

QWidget* SelectableTableRow::cell(int column) const {
    QLayout* layout = slots_.at(column)->layout();
    return layout->count() > 0 ? layout->itemAt(0)->widget() : nullptr;
}

void SelectableTableRow::setSelected(bool selected) {
    if (selected == isSelected_)
        return;
    isSelected_ = selected;
    update();
}

void SelectableTableRow::setContentOpacity(qreal opacity) {
    if (opacity == contentOpacity_)
        return;
    contentOpacity_ = opacity;
    // An effect renders through an offscreen image, so full-strength rows go without one.
    if (opacity >= 1.0) {
        content_->setGraphicsEffect(nullptr);
        opacityEffect_ = nullptr;
        return;
    }
    if (!opacityEffect_) {
        opacityEffect_ = new QGraphicsOpacityEffect(content_);
        content_->setGraphicsEffect(opacityEffect_);
    }
    opacityEffect_->setOpacity(opacity);
}

QColor SelectableTableRow::fillColor() const {
    const Palette& palette = paletteOf(this);
    if (isSelected_)
        return palette.selection;
    if (isHovering_)
        return palette.tint;
    return Qt::transparent;
}

void SelectableTableRow::paintEvent(QPaintEvent*) {
    const QColor fill = fillColor();
    if (fill.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), rowRadius, rowRadius);
    painter.fillPath(path, fill);
}

void SelectableTableRow::mousePressEvent(QMouseEvent* event) {
    event->setAccepted(event->button() == Qt::LeftButton);
}

void SelectableTableRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked(id_);
}

void SelectableTableRow::enterEvent(QEnterEvent* event) {
    isHovering_ = true;
    update();
    QWidget::enterEvent(event);
}

void SelectableTableRow::leaveEvent(QEvent* event) {
    isHovering_ = false;
    update();
    QWidget::leaveEvent(event);
}

SelectableTable::SelectableTable(const QList<TableColumn>& columns, QWidget* parent)
    : QWidget(parent), columns_(columns), header_(new QHBoxLayout), scroll_(new QScrollArea(this)),
      list_(new QVBoxLayout) {
    header_->setContentsMargins(headerInset, 8, headerInset, 8);
    header_->setSpacing(cellSpacing);
    for (const TableColumn& column : columns_) {
        // A label narrowed with its column ends in an ellipsis rather than being cut.
        auto* label = new LineText(column.title, designFont(11, QFont::DemiBold), &Palette::text3);
        label->setAlignment(cellAlignment(column));
        if (column.width > 0) {
            label->setFixedWidth(column.width);
            header_->addWidget(label);
        } else {
            label->setMinimumWidth(column.minimumWidth);
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            header_->addWidget(label, 1);
        }
        headerLabels_.append(label);
    }

    auto* listHost = new QWidget;
    listHost->setLayout(list_);
    list_->setContentsMargins(listInsetX, listInsetY, listInsetX, listInsetY);
    list_->setSpacing(0);
    list_->addStretch(1);
    scroll_->setWidget(listHost);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->verticalScrollBar()->installEventFilter(this);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addLayout(header_);
    stack->addWidget(new Hairline);
    stack->addWidget(scroll_, 1);
}

QStringList SelectableTable::headerTitles() const {
    QStringList titles;
    for (const LineText* label : headerLabels_)
        titles.append(label->text());
    return titles;
}

void SelectableTable::setRows(const QStringList& ids,
                              const std::function<SelectableTableRow*(const QString& id)>& make) {
    QHash<QString, SelectableTableRow*> kept;
    for (const QString& id : ids) {
        SelectableTableRow* row = rows_.take(id);
        if (!row) {
            row = make(id);
            ++rowsBuilt_;
            connect(row, &SelectableTableRow::clicked, this, &SelectableTable::rowClicked);
            if (!fitted_.isEmpty())
                row->setColumnWidths(fitted_);
        }
        row->setSelected(selection_ == id);
        kept.insert(id, row);
    }
    for (SelectableTableRow* gone : std::as_const(rows_))
        delete gone;
    rows_ = kept;
    if (ids != order_) {
        // Only the order changes here: the rows themselves stay as they are.
        while (list_->count() > 1)
            delete list_->takeAt(0);
        for (qsizetype i = 0; i < ids.size(); ++i)
            list_->insertWidget(int(i), rows_.value(ids[i]));
        order_ = ids;
    }
}

void SelectableTable::setSelection(const std::optional<QString>& id) {
    selection_ = id;
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it)
        it.value()->setSelected(id == it.key());
}

bool SelectableTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->verticalScrollBar() && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        alignHeaderWithRows();
    return QWidget::eventFilter(watched, event);
}

void SelectableTable::alignHeaderWithRows() {
    // A scroll bar beside the rows narrows them; the header narrows with them so labels stay over cells.
    const QScrollBar* bar = scroll_->verticalScrollBar();
    const int barWidth = bar->isVisible() ? bar->width() : 0;
    header_->setContentsMargins(headerInset, 8, headerInset + barWidth, 8);
    fitColumns();
}

void SelectableTable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitColumns();
}

void SelectableTable::fitColumns() {
    // Header and rows get the same widths, so the labels stay over their cells however narrow it gets.
    const QScrollBar* bar = scroll_->verticalScrollBar();
    const int available = width() - 2 * headerInset - (bar->isVisible() ? bar->width() : 0);
    QList<int> fixed;
    int flexibleMinimum = 0;
    for (const TableColumn& column : columns_) {
        fixed.append(column.width);
        if (column.width <= 0)
            flexibleMinimum = column.minimumWidth;
    }
    QList<int> fitted = fittedColumnWidths(fixed, flexibleMinimum, available, cellSpacing);
    if (fitted == fitted_)
        return;
    fitted_ = std::move(fitted);
    for (qsizetype i = 0; i < headerLabels_.size(); ++i) {
        if (columns_.at(i).width > 0)
            headerLabels_.at(i)->setFixedWidth(fitted_.at(i));
    }
    for (SelectableTableRow* row : std::as_const(rows_))
        row->setColumnWidths(fitted_);
}

} // namespace tarnwell
