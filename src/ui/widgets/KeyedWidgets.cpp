#include "ui/widgets/KeyedWidgets.h"

#include <QBoxLayout>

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
