#pragma once

#include "app/widgets/WindowServices.h"
#include "ui/Screen.h"
#include "ui/widgets/ScreenContent.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace tarnwell {

class ScreenContent;

// Shows the selected screen, building it anew on every change of selection so each screen starts from
// its initial state. Screens in the common frame are wrapped in a ScreenScaffold; a screen that draws
// its own header (Settings) stands on its own.
class ScreenSwitch : public QWidget {
    Q_OBJECT

public:
    explicit ScreenSwitch(const WindowServices& services, QWidget* parent = nullptr);

    Screen screen() const { return screen_; }
    // The widget that stands for the current screen: its frame, or the body itself.
    QWidget* current() const { return current_; }
    ScreenContent* content() const { return content_; }

private:
    void showScreen(Screen screen);

    WindowServices services_;
    QVBoxLayout* layout_;
    Screen screen_ = Screen::activity;
    QPointer<QWidget> current_;
    QPointer<ScreenContent> content_;
};

} // namespace tarnwell
