#pragma once

#include "preferences/SystemLog.h"

namespace tarnwell {

// Writes through syslog(3), which journald collects on systemd systems. The process's syslog identity is
// left alone (no openlog), so the subsystem and the category lead the message instead.
class LiveSystemLog : public SystemLog {
public:
    void error(const QString& subsystem, const QString& category, const QString& message) override;

    // The text of one entry: "<subsystem> [<category>] <message>", with control characters (a newline in
    // an error description, say) turned into spaces so one call stays one entry.
    static QByteArray entryText(const QString& subsystem, const QString& category, const QString& message);
};

} // namespace tarnwell
