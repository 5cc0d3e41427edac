#pragma once

#include "onboarding/widgets/OnboardingBlocks.h"

#include <functional>

class QComboBox;

namespace tarnwell {

class AppPreferences;
class LaunchAtLogin;
class OnboardingMenuBarStep;
class SwitchControl;

// The last page after a scan that found something: the tray item, what it shows, launch at login, each
// stored at once, and "Finish". Says so when the desktop has no tray, leaving the window as the way in.
class OnboardingMenuBarView : public OnboardingCard {
    Q_OBJECT
public:
    OnboardingMenuBarView(AppPreferences& preferences, LaunchAtLogin& launchAtLogin, bool trayAvailable,
                          std::function<void()> onFinish, QWidget* parent = nullptr);

    SwitchControl* traySwitch() const { return tray_; }
    QComboBox* displayModePicker() const { return displayMode_; }
    SwitchControl* launchAtLoginSwitch() const { return launchAtLogin_; }
    OnboardingButton* finishButton() const { return finish_; }
    // The captions of the three rows, in order.
    QStringList captions() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    AppPreferences& preferences_;
    OnboardingMenuBarStep* step_;
    SwitchControl* tray_;
    QComboBox* displayMode_;
    SwitchControl* launchAtLogin_;
    QList<OnboardingText*> captions_;
    QString launchCaption_;
    OnboardingButton* finish_;
};

} // namespace tarnwell
