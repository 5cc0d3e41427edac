#pragma once

#include "ui/Screen.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace tarnwell {

class AnalyticsTracking;
class Clock;
class ScreenContent;

// The common frame of a main-window screen: a header with the screen's title, its subtitle (or the
// body's override) and the body's accessory at the trailing end, the body below, the window colour
// behind both, and the screen tracking that reports when the screen comes and goes.
class ScreenScaffold : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of `content`.
    ScreenScaffold(Screen screen, ScreenContent* content, AnalyticsTracking& analytics, const Clock& clock,
                   QWidget* parent = nullptr);

    Screen screen() const { return screen_; }
    ScreenContent* content() const { return content_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QWidget* accessory() const { return accessory_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshSubtitle();
    void applyColors();

    Screen screen_;
    ScreenContent* content_;
    QLabel* title_;
    QLabel* subtitle_;
    QPointer<QWidget> accessory_;
};

} // namespace tarnwell
