#include "preferences/linux/LiveSystemLog.h"

#include <syslog.h>

namespace tarnwell {

QByteArray LiveSystemLog::entryText(const QString& subsystem, const QString& category,
                                    const QString& message) {
    QString text = subsystem + QStringLiteral(" [") + category + QStringLiteral("] ") + message;
    for (QChar& character : text) {
        if (character.category() == QChar::Other_Control)
            character = QLatin1Char(' ');
    }
    return text.toUtf8();
}

void LiveSystemLog::error(const QString& subsystem, const QString& category, const QString& message) {
    // The text goes in as an argument, never as the format, so a '%' in an error description is printed.
    syslog(LOG_USER | LOG_ERR, "%s", entryText(subsystem, category, message).constData());
}

} // namespace tarnwell
