#pragma once

#include "platform/NotificationScheduling.h"
#include "watchers/MemoryGuard.h"

#include <QFuture>
#include <QObject>

#include <array>
#include <memory>
#include <optional>

namespace tarnwell {

// What a watcher hands to its notifier.
struct AlertNotification {
    enum class Kind { autoLoadedModel, memoryPressure, idleModel, batteryDrain, runawayMemoryGuard };

    Kind kind = Kind::autoLoadedModel;
    // The watcher's identifier of the event; the request identifier is built from it.
    QString identifier;
    // The application or model the texts speak of.
    std::optional<QString> subjectName;
    std::optional<QString> modelID;
    std::optional<Runtime> runtime;
    // Chooses the guard's title and body.
    std::optional<MemoryGuardAssessment> guardAssessment;

    friend bool operator==(const AlertNotification&, const AlertNotification&) = default;

    struct Content {
        QString title;
        QString body;
        friend bool operator==(const Content&, const Content&) = default;
    };

    static const std::array<Kind, 5>& allKinds();
    static QString storedValue(Kind kind);
    // The five category identifiers, in the order of the kinds.
    static QStringList categoryIdentifiers();
    static QString categoryIdentifier(Kind kind);
    // The subject name as the texts show it: trimmed, absent when empty; a path ("/..." or "~/...") is
    // shown as its file name without the extension.
    static std::optional<QString> displayName(const std::optional<QString>& subjectName);
    static Content content(const AlertNotification& notification);
    // The categories with their actions: only the guard's carries any.
    static QList<NotificationCategory> categories();
    // The request the notifier hands to the scheduler.
    static NotificationRequest request(const AlertNotification& notification);

    static inline const QString requestPrefix = QStringLiteral("com.tarnwell.alert.");
    static inline const QString categoryPrefix = QStringLiteral("com.tarnwell.alert.category.");
    static inline const QString unloadActionIdentifier = QStringLiteral("com.tarnwell.action.guard.unload");
    static inline const QString openActivityActionIdentifier =
        QStringLiteral("com.tarnwell.action.guard.openActivity");
    static inline const QString modelIDKey = QStringLiteral("modelID");
    static inline const QString runtimeKey = QStringLiteral("runtime");
};

// How watchers reach the user with notifications. Used on the main thread; the futures finish there and
// never fail.
class AlertNotifying {
public:
    virtual ~AlertNotifying() = default;
    // Asks for permission and registers the categories; true when permission was granted.
    virtual QFuture<bool> requestAuthorization() = 0;
    // Shows the notification when permitted.
    virtual QFuture<void> deliver(const AlertNotification& notification) = 0;
};

// Notifications through the desktop's notification service.
class SystemAlertNotifier : public QObject, public AlertNotifying {
    Q_OBJECT

public:
    explicit SystemAlertNotifier(std::shared_ptr<NotificationScheduling> scheduler,
                                 QObject* parent = nullptr);

    QFuture<bool> requestAuthorization() override;
    QFuture<void> deliver(const AlertNotification& notification) override;

private:
    std::shared_ptr<NotificationScheduling> scheduler_;
};

class NoopAlertNotifier : public AlertNotifying {
public:
    QFuture<bool> requestAuthorization() override;
    QFuture<void> deliver(const AlertNotification& notification) override;
};

} // namespace tarnwell
