#pragma once

#include "ui/Screen.h"

#include <QObject>

namespace tarnwell {

class AnalyticsTracking;
class AppNavigation;

// Which pane the Settings screen shows, kept in step with the navigation state's remembered pane, and
// the "settings_pane_opened" events that say which pane the user sees.
//
// The selection starts at General every time a screen is built. Coming on screen adopts the
// remembered pane (a change like any other, so reopening on Storage reports "storage" twice: once for
// the change, once for the opening); every later change, whoever makes it, reports the new pane once;
// picking the pane already shown reports nothing. Main thread.
class SettingsSelection : public QObject {
    Q_OBJECT

public:
    SettingsSelection(AppNavigation& navigation, AnalyticsTracking& analytics, QObject* parent = nullptr);

    SettingsPane selection() const { return selection_; }
    bool isOnScreen() const { return onScreen_; }

    // The screen came on screen / left it.
    void appeared();
    void disappeared();
    // The user pressed a pane's row: show it, and remember it for the next visit.
    void pick(SettingsPane pane);

Q_SIGNALS:
    void selectionChanged(tarnwell::SettingsPane pane);

private:
    void setSelection(SettingsPane pane);
    void reportOpened();

    AppNavigation& navigation_;
    AnalyticsTracking& analytics_;
    SettingsPane selection_ = SettingsPane::general;
    bool onScreen_ = false;
};

} // namespace tarnwell
