#pragma once

#include <QFuture>

namespace tarnwell {

// Seconds since the user last touched any input device of the login session. Zero when the desktop
// offers no way to tell, so that an unknown idle time never counts as idle.
class UserIdleReading {
public:
    virtual ~UserIdleReading() = default;
    // Answers at once; a live reader gives its latest reading and refreshes it in the background.
    virtual double secondsSinceLastInput() const = 0;
    // A fresh reading that never blocks the caller's thread. By default the answer above, at once.
    virtual QFuture<double> readSecondsSinceLastInput() const {
        return QtFuture::makeReadyFuture(secondsSinceLastInput());
    }
};

} // namespace tarnwell
