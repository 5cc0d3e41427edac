#pragma once

#include <QString>

namespace tarnwell {

// The operating system's log. Only launch at login writes to it: a failed login-item change is worth a
// line where the user's other session problems are recorded, not a message on screen.
class SystemLog {
public:
    virtual ~SystemLog() = default;
    // Writes one entry at error level under `subsystem` (the product's reverse-DNS name) and `category`.
    virtual void error(const QString& subsystem, const QString& category, const QString& message) = 0;
};

} // namespace tarnwell
