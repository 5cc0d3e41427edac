#pragma once

#include "app/tray/TrayHostPresence.h"

#include <QDBusConnection>
#include <QTimer>

class QDBusServiceWatcher;

namespace tarnwell {

// The desktop's tray hosts, looked at without asking Qt: Qt decides once, at its first look, whether a
// StatusNotifier host exists and never looks again, so a look made before the panel is up would keep
// the icon out of that panel for the whole run. Two kinds count:
// - a StatusNotifierItem host: org.kde.StatusNotifierWatcher on the session bus saying a host is
//   registered; its name coming and going and its "host registered" signals are watched, and the
//   watcher is asked without waiting, so the answer (and mayHaveChanged) comes a moment later;
// - an XEmbed tray on X11: an owner of the _NET_SYSTEM_TRAY_S<screen> selection. Such a tray says
//   nothing on the bus, so its presence is looked at again every few seconds (one round trip to the
//   X server) and a change reported.
class LiveTrayHostPresence : public TrayHostPresence {
    Q_OBJECT

public:
    static inline const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
    static constexpr int xembedCheckIntervalMs = 3000;

    explicit LiveTrayHostPresence(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    bool isAvailable() const override;

    // Each kind on its own, as last looked at.
    bool hasStatusNotifierHost() const { return statusNotifierHost_; }
    bool hasXEmbedTray() const { return xembedTray_; }

private Q_SLOTS:
    // Asks the watcher whether a host is registered; the answer arrives later.
    void lookAtStatusNotifierWatcher();

private:
    void setStatusNotifierHost(bool present);
    void lookAtXEmbedTray();

    QDBusConnection bus_;
    QDBusServiceWatcher* serviceWatcher_ = nullptr;
    QTimer xembedTimer_;
    quint64 looks_ = 0;
    bool statusNotifierHost_ = false;
    bool xembedTray_ = false;
};

} // namespace tarnwell
