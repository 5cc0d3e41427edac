#pragma once

#include <QObject>

namespace tarnwell {

// Watches the show and hide events of a view (a widget or any object that receives them) and calls
// appeared() and disappeared(). Spontaneous show and hide events come from the window system (a
// window minimised and restored); the view stays where it was, so they do not count. Lives as long
// as the view, as its child. Main thread.
class ShowHideWatcher : public QObject {
    Q_OBJECT

public:
    virtual void appeared() = 0;
    virtual void disappeared() = 0;

protected:
    explicit ShowHideWatcher(QObject* view);
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tarnwell
