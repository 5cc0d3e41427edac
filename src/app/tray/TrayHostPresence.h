#pragma once

#include <QObject>

namespace tarnwell {

// Whether the desktop has a tray our icon can go into, and word when that may have changed: a panel
// started after Tarnwell (launch at login racing the panel) brings its tray host later, and a panel that
// restarts takes it away for a moment. Main thread.
class TrayHostPresence : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isAvailable() const = 0;

Q_SIGNALS:
    // A tray host may have come or gone: ask isAvailable() again.
    void mayHaveChanged();
};

} // namespace tarnwell
