#pragma once

#include "platform/linux/LiveNotificationScheduler.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace tarnwell::testing {

// The desktop's notification service as a test plays it: it records what it is asked to show and
// answers with ids of its own. Register it on a bus connection of its own (registerOn), so the code
// under test reaches it through the real session bus without blocking on its own thread.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        QString icon;
    };
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
    QList<Call> calls;
    uint lastID = 41;

    bool registerOn(QDBusConnection& bus) {
        return bus.registerObject(LiveNotificationScheduler::objectPath, this, QDBusConnection::ExportAllSlots) &&
               bus.registerService(LiveNotificationScheduler::service);
    }

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& appName, uint replacesID, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
        Q_UNUSED(appName);
        Q_UNUSED(replacesID);
        Q_UNUSED(timeout);
        calls.append({summary, body, actions, hints, icon});
        return ++lastID;
    }
};

} // namespace tarnwell::testing
