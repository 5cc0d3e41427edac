#pragma once

#include "app/tray/linux/LiveTrayHostPresence.h"

#include <QDBusConnection>
#include <QObject>

namespace tarnwell::testing {

// A panel's StatusNotifierWatcher as a test plays it: it says whether a host is registered and takes
// items' registrations. Registered on a bus connection of its own (appear), so the code under test
// reaches it through the real session bus; the panel can come and go.
class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit FakeStatusNotifierWatcher(const QString& connectionName = QStringLiteral("fake-panel"))
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)),
          connectionName_(connectionName) {}
    ~FakeStatusNotifierWatcher() override {
        leave();
        QDBusConnection::disconnectFromBus(connectionName_);
    }

    bool isHostRegistered() const {
        ++reads;
        return hostRegistered;
    }
    int protocolVersion() const { return 0; }

    // The panel's watcher takes its name on the bus.
    bool appear() {
        return bus_.registerObject(LiveTrayHostPresence::watcherPath, this,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                       QDBusConnection::ExportAllProperties) &&
               bus_.registerService(LiveTrayHostPresence::watcherService);
    }
    void leave() {
        bus_.unregisterService(LiveTrayHostPresence::watcherService);
        bus_.unregisterObject(LiveTrayHostPresence::watcherPath);
    }
    // The panel's host registers with the watcher, which says so.
    void registerHost() {
        hostRegistered = true;
        Q_EMIT StatusNotifierHostRegistered();
    }

    bool hostRegistered = false;
    mutable int reads = 0;

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service) { items.append(service); }
    void RegisterStatusNotifierHost(const QString&) { registerHost(); }

Q_SIGNALS:
    void StatusNotifierHostRegistered();

public:
    QStringList items;

private:
    QDBusConnection bus_;
    QString connectionName_;
};

} // namespace tarnwell::testing
