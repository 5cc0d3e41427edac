#pragma once

#include "ui/Screen.h"

#include <QObject>

namespace tarnwell {

// Which screen the main window shows, which Settings pane is open and where closing Settings goes
// back to. One instance serves the whole application (the sidebar, the menu commands, the tray
// popover, notification actions, onboarding), so they all act on the same state. Main thread only;
// nothing of it outlives the process.
//
// Every setter stores and signals only a real change. The operations keep returnScreen off
// Screen::settings; a plain setReturnScreen does not.
class AppNavigation : public QObject {
    Q_OBJECT

public:
    explicit AppNavigation(QObject* parent = nullptr);

    Screen selection() const { return selection_; }
    SettingsPane settingsPane() const { return settingsPane_; }
    Screen returnScreen() const { return returnScreen_; }

    // Direct writes, as the sidebar's list and the Settings pane list make them. Writing the selection
    // leaves returnScreen alone.
    void setSelection(Screen screen);
    void setSettingsPane(SettingsPane pane);
    void setReturnScreen(Screen screen);

    // Go to a screen; going to Settings first remembers the screen being left.
    void select(Screen screen);
    // Open Settings on a pane, remembering the screen being left.
    void openSettings(SettingsPane pane);
    // Go back to the remembered screen (Activity if none sensible). Also works outside Settings.
    void closeSettings();

Q_SIGNALS:
    void selectionChanged(tarnwell::Screen selection);
    void settingsPaneChanged(tarnwell::SettingsPane pane);
    void returnScreenChanged(tarnwell::Screen returnScreen);

private:
    void rememberReturnScreen();

    Screen selection_ = Screen::activity;
    SettingsPane settingsPane_ = SettingsPane::general;
    Screen returnScreen_ = Screen::activity;
};

} // namespace tarnwell
