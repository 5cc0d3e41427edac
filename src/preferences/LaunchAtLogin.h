#pragma once

#include "preferences/SystemLog.h"

#include <QByteArray>
#include <QString>

namespace tarnwell {

class PlatformLayout;

// Starts the application when the user logs in, through an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/<application id>.desktop). Registering writes the entry atomically;
// unregistering removes that one file and nothing else. The preference that records the user's choice is
// not touched: callers set it themselves.
class LaunchAtLogin {
public:
    // The desktop-file id of the application, shared with its autostart entry.
    static constexpr QLatin1StringView applicationId{"com.tarnwell.app"};

    // `program` is the absolute path of the executable to start at login.
    LaunchAtLogin(QString autostartDirectory, QString program, SystemLog& log);
    // The autostart folder of the given layout's configuration folder.
    LaunchAtLogin(const PlatformLayout& layout, QString program, SystemLog& log);

    // Registers (true) or unregisters (false) the login item. A failure writes one error entry to the
    // system log ("Failed to register launch-at-login item: <reason>") and gives false, so a switch can
    // show what really happened. Unregistering when no entry exists succeeds: there is nothing to undo.
    bool setLaunchAtLogin(bool enabled);

    QString entryPath() const;

    // The entry written for `program`.
    static QByteArray desktopEntry(const QString& program);
    // `program` as the value of an Exec key: one quoted argument, with the characters that quoting and
    // the key-file format give a meaning escaped, so no path can turn into another command or argument.
    static QString execValue(const QString& program);

private:
    bool registerEntry(QString* error) const;
    bool unregisterEntry(QString* error) const;

    QString autostartDirectory_;
    QString program_;
    SystemLog& log_;
};

} // namespace tarnwell
