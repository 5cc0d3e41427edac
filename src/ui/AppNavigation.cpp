/*
 * Keeps the selected screen, the open pane and the screen to return to, each written through one
 * setter that stores the value before it signals, so a slot reading the state sees the new one.
 */
#include "ui/AppNavigation.h"

namespace tarnwell {

AppNavigation::AppNavigation(QObject* parent) : QObject(parent) {}

void AppNavigation::setSelection(Screen screen) {
    if (screen == selection_) {
        return;
    }
    selection_ = screen;
    Q_EMIT selectionChanged(selection_);
}

void AppNavigation::setSettingsPane(SettingsPane pane) {
    if (pane == settingsPane_) {
        return;
    }
    settingsPane_ = pane;
    Q_EMIT settingsPaneChanged(settingsPane_);
}

void AppNavigation::setReturnScreen(Screen screen) {
    if (screen == returnScreen_) {
        return;
    }
    returnScreen_ = screen;
    Q_EMIT returnScreenChanged(returnScreen_);
}

void AppNavigation::rememberReturnScreen() {
    if (selection_ != Screen::settings) {
        setReturnScreen(selection_);
    }
}

void AppNavigation::select(Screen screen) {
    if (screen == Screen::settings) {
        rememberReturnScreen();
    }
    setSelection(screen);
}

void AppNavigation::openSettings(SettingsPane pane) {
    setSettingsPane(pane);
    // Has to come before the selection changes, as it reads the screen being left; with Settings
    // already open it keeps the earlier one.
    rememberReturnScreen();
    setSelection(Screen::settings);
}

void AppNavigation::closeSettings() {
    setSelection(returnScreen_ == Screen::settings ? Screen::activity : returnScreen_);
}

} // namespace tarnwell
