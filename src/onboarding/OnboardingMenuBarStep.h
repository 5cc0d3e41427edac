#pragma once

#include <QObject>

#include <optional>

namespace tarnwell {

class AppPreferences;
class LaunchAtLogin;

// The menu-bar page's one rule beyond its bindings: while the page is shown, each change of the
// launch-at-login choice registers or removes the login item. Showing the page calls nothing. When
// the desktop refuses, the choice goes back to off and the page shows why, as the General pane does.
class OnboardingMenuBarStep : public QObject {
    Q_OBJECT

public:
    OnboardingMenuBarStep(AppPreferences& preferences, LaunchAtLogin& launchAtLogin, QObject* parent = nullptr);

    void setShown(bool shown);
    // Why the last change could not be applied; none after a change that worked.
    const std::optional<QString>& launchAtLoginProblem() const { return problem_; }

Q_SIGNALS:
    void launchAtLoginProblemChanged();

private:
    AppPreferences& preferences_;
    LaunchAtLogin& launchAtLogin_;
    QMetaObject::Connection watch_;
    std::optional<QString> problem_;
};

} // namespace tarnwell
