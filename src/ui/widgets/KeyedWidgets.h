#pragma once

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QBoxLayout;

namespace tarnwell {

// How views change their structure without pulling a widget out from under the user. A view keeps its
// widgets and updates them in place; only when a part really goes (its model left the list) is its
// widget retired, and a list of parts keeps each part's widget by key across updates.

// Closes the menus and dialogs open over `widget` (any window among its descendants), for a part that
// goes out of view while the user may be holding one of them.
void closeWindowsOver(QWidget* widget);

// Takes `widget` out of view for good: first closes the menus and dialogs open over it (so nothing the
// user holds is torn down under them), then hides it and deletes it once control is back in the event
// loop, as it may be the widget whose click brought us here. Views open their menus with popup(), never
// exec(), so no event loop of theirs can be on the call stack when the deletion runs.
void retireWidget(QWidget* widget);

// Puts the controls in `root` that Tab reaches in the order of its layouts, top to bottom and leading to
// trailing as laid out, which is their order on screen. Qt keeps Tab order in the order widgets were
// made, so a part built after the others (a key that came back) would otherwise be reached last
// wherever it shows. Widgets outside any layout, and windows, keep their places.
void followLayoutInTabOrder(QWidget* root);

// One widget per key in a box layout, in the order of the keys: the widget of a key shown before is kept
// (and only moved when the order changes), `make` builds the widget of a new key, and the widgets of keys
// no longer given are retired. The layout holds these widgets from `firstIndex` on; items after them (a
// stretch) stay after them.
class KeyedWidgetList {
public:
    explicit KeyedWidgetList(QBoxLayout* layout, int firstIndex = 0);

    // Returns true when a widget was built or retired or the order changed; the same keys change nothing.
    bool setKeys(const QStringList& keys, const std::function<QWidget*(const QString& key)>& make);
    QWidget* widget(const QString& key) const { return widgets_.value(key); }
    template <typename W> W* widgetAs(const QString& key) const { return qobject_cast<W*>(widget(key)); }
    const QStringList& keys() const { return keys_; }
    // Retires every widget.
    void clear();

private:
    QBoxLayout* layout_;
    int firstIndex_;
    QStringList keys_;
    QHash<QString, QWidget*> widgets_;
};

} // namespace tarnwell
