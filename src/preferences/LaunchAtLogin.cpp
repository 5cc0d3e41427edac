/*
 * Turns start at login on or off by writing or removing one desktop entry in the autostart folder.
 * setLaunchAtLogin picks the register or unregister helper, which reports failure as false plus a
 * reason, and logs that reason in one place. Registering builds the file text with desktopEntry,
 * which in turn has execValue escape the program path.
 */
#include "preferences/LaunchAtLogin.h"

#include "platform/PlatformLayout.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace tarnwell {

namespace {

const QString logSubsystem = QStringLiteral("com.tarnwell.app");
const QString logCategory = QStringLiteral("LaunchAtLogin");

} // namespace

LaunchAtLogin::LaunchAtLogin(QString autostartDirectory, QString program, SystemLog& log)
    : autostartDirectory_(std::move(autostartDirectory)), program_(std::move(program)), log_(log) {}

LaunchAtLogin::LaunchAtLogin(const PlatformLayout& layout, QString program, SystemLog& log)
    : LaunchAtLogin(layout.configDirectory() + QStringLiteral("/autostart"), std::move(program), log) {}

// Depends only on the folder and the application id, not on the program path. Registering again
// therefore replaces the same file, and unregistering finds it even if the program has moved.
QString LaunchAtLogin::entryPath() const {
    return autostartDirectory_ + QLatin1Char('/') + applicationId + QStringLiteral(".desktop");
}

QString LaunchAtLogin::execValue(const QString& program) {
    // Inside a quoted argument, '"', '`', '$' and '\' are escaped with a backslash.
    QString quoted = QStringLiteral("\"");
    // The two passes must run in this order, because a reader undoes the key-file escapes first
    // and the quoting second. A '$' becomes \$ here and \\$ in the second pass; a single backslash
    // ends up as four.
    for (const QChar character : program) {
        if (character == u'"' || character == u'`' || character == u'$' || character == u'\\')
            quoted += u'\\';
        quoted += character;
    }
    quoted += u'"';

    // Then the value is escaped as a key-file string, and '%' is doubled so it is not a field code.
    QString value;
    for (const QChar character : quoted) {
        switch (character.unicode()) {
        case '\\':
            value += QStringLiteral("\\\\");
            break;
        case '\n':
            value += QStringLiteral("\\n");
            break;
        case '\t':
            value += QStringLiteral("\\t");
            break;
        case '\r':
            value += QStringLiteral("\\r");
            break;
        case '%':
            value += QStringLiteral("%%");
            break;
        default:
            value += character;
        }
    }
    return value;
}

QByteArray LaunchAtLogin::desktopEntry(const QString& program) {
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=") +
                          PlatformLayout::productName() + QStringLiteral("\nExec=") + execValue(program) +
                          QStringLiteral("\nIcon=com.tarnwell.app\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n");
    return entry.toUtf8();
}

// `error` must not be null; it is set only when the result is false.
bool LaunchAtLogin::registerEntry(QString* error) const {
    if (!QFileInfo(program_).isAbsolute()) {
        *error = QStringLiteral("the program path \"%1\" is not absolute").arg(program_);
        return false;
    }
    if (!QDir().mkpath(autostartDirectory_)) {
        *error = QStringLiteral("cannot create the folder \"%1\"").arg(autostartDirectory_);
        return false;
    }
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // The result of write is not checked here because QSaveFile remembers a write error and commit
    // then returns false, leaving an earlier entry untouched.
    file.write(desktopEntry(program_));
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool LaunchAtLogin::unregisterEntry(QString* error) const {
    QFile file(entryPath());
    const QFileInfo info(file.fileName());
    // exists() follows links and is false for a dangling one, so isSymLink() is needed for such an
    // entry to be removed too.
    if (!info.exists() && !info.isSymLink())
        return true;
    if (!file.remove()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool LaunchAtLogin::setLaunchAtLogin(bool enabled) {
    QString error;
    const bool succeeded = enabled ? registerEntry(&error) : unregisterEntry(&error);
    if (!succeeded) {
        log_.error(logSubsystem, logCategory,
                   QStringLiteral("Failed to %1 launch-at-login item: %2")
                       .arg(enabled ? QStringLiteral("register") : QStringLiteral("unregister"), error));
    }
    return succeeded;
}

} // namespace tarnwell
