#pragma once

namespace tarnwell {

// Seconds since the user last touched any input device of the login session. Zero when the desktop
// offers no way to tell, so that an unknown idle time never counts as idle.
class UserIdleReading {
public:
    virtual ~UserIdleReading() = default;
    virtual double secondsSinceLastInput() const = 0;
};

} // namespace tarnwell
