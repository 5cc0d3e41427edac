#include "telemetry/analytics/ShowHideWatcher.h"

#include <QEvent>

namespace tarnwell {

ShowHideWatcher::ShowHideWatcher(QObject* view) : QObject(view) {
    view->installEventFilter(this);
}

bool ShowHideWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && !event->spontaneous()) {
        if (event->type() == QEvent::Show)
            appeared();
        else if (event->type() == QEvent::Hide)
            disappeared();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tarnwell
