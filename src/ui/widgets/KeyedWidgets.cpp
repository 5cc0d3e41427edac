#include "ui/widgets/KeyedWidgets.h"

#include <QBoxLayout>
#include <QLayout>

namespace tarnwell {

void closeWindowsOver(QWidget* widget) {
    if (!widget)
        return;
    const QList<QWidget*> descendants = widget->findChildren<QWidget*>();
    for (QWidget* child : descendants) {
        if (child->isWindow() && child->isVisible())
            child->close();
    }
}

void retireWidget(QWidget* widget) {
    if (!widget)
        return;
    // Close what is open over the widget before it goes, so a menu is never left without its owner.
    closeWindowsOver(widget);
    widget->hide();
    widget->deleteLater();
}

namespace {

void collectTabStops(const QLayout* layout, QList<QWidget*>& stops);

void collectTabStops(QWidget* widget, QList<QWidget*>& stops) {
    if (widget->isWindow())
        return;
    if (widget->focusPolicy() & Qt::TabFocus)
        stops.append(widget);
    if (const QLayout* layout = widget->layout())
        collectTabStops(layout, stops);
}

void collectTabStops(const QLayout* layout, QList<QWidget*>& stops) {
    for (int index = 0; index < layout->count(); ++index) {
        QLayoutItem* item = layout->itemAt(index);
        if (QWidget* widget = item->widget())
            collectTabStops(widget, stops);
        else if (const QLayout* inner = item->layout())
            collectTabStops(inner, stops);
    }
}

} // namespace

void followLayoutInTabOrder(QWidget* root) {
    QList<QWidget*> stops;
    if (const QLayout* layout = root->layout())
        collectTabStops(layout, stops);
    for (qsizetype index = 1; index < stops.size(); ++index)
        QWidget::setTabOrder(stops.at(index - 1), stops.at(index));
}

KeyedWidgetList::KeyedWidgetList(QBoxLayout* layout, int firstIndex) : layout_(layout), firstIndex_(firstIndex) {}

bool KeyedWidgetList::setKeys(const QStringList& keys, const std::function<QWidget*(const QString& key)>& make) {
    if (keys == keys_)
        return false;
    QHash<QString, QWidget*> kept;
    QList<QWidget*> made;
    for (const QString& key : keys) {
        QWidget* widget = widgets_.take(key);
        if (!widget) {
            widget = make(key);
            made.append(widget);
        }
        kept.insert(key, widget);
    }
    for (QWidget* gone : std::as_const(widgets_)) {
        layout_->removeWidget(gone);
        retireWidget(gone);
    }
    // The kept widgets only change places: their items are taken out (the widgets stay where they are
    // until laid out again) and every widget is put back in the new order.
    const qsizetype stillLaidOut = keys_.size() - widgets_.size();
    for (qsizetype i = 0; i < stillLaidOut; ++i)
        delete layout_->takeAt(firstIndex_);
    widgets_ = kept;
    for (qsizetype i = 0; i < keys.size(); ++i)
        layout_->insertWidget(firstIndex_ + int(i), widgets_.value(keys[i]));
    keys_ = keys;
    // Shown now rather than when the layout gets round to it, so a size taken at once counts them.
    for (QWidget* widget : std::as_const(made))
        widget->show();
    return true;
}

void KeyedWidgetList::clear() {
    setKeys({}, [](const QString&) -> QWidget* { return nullptr; });
}

} // namespace tarnwell
