#pragma once

#include <QFuture>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace tarnwell {

// One button of a notification.
struct NotificationAction {
    QString identifier;
    QString title;
    // Choosing it brings the application to the front.
    bool foreground = false;
    friend bool operator==(const NotificationAction&, const NotificationAction&) = default;
};

// A kind of notification and the buttons its notifications carry.
struct NotificationCategory {
    QString identifier;
    QList<NotificationAction> actions;
    friend bool operator==(const NotificationCategory&, const NotificationCategory&) = default;
};

enum class NotificationAuthorization { authorized, denied, notDetermined };

// One notification to show at once.
struct NotificationRequest {
    QString identifier;
    QString title;
    // Plain text; the scheduler escapes it where the desktop reads markup.
    QString body;
    QString categoryIdentifier;
    // Text values only.
    QVariantMap userInfo;
    bool playsDefaultSound = true;
    friend bool operator==(const NotificationRequest&, const NotificationRequest&) = default;
};

// What the user did with one of our notifications.
struct NotificationResponse {
    // The notification itself was clicked.
    static inline const QString defaultActionIdentifier = QStringLiteral("com.tarnwell.response.default");
    // The user closed it.
    static inline const QString dismissActionIdentifier = QStringLiteral("com.tarnwell.response.dismiss");

    QString requestIdentifier;
    QString categoryIdentifier;
    // One of the two above, or the identifier of one of the category's actions.
    QString actionIdentifier;
    QVariantMap userInfo;
    // The desktop's token for bringing our window forward in answer (xdg-activation or a startup id), when
    // the notification server gave one with the action; empty otherwise.
    QByteArray activationToken;
    friend bool operator==(const NotificationResponse&, const NotificationResponse&) = default;
};

// The desktop's notification service, as the alert notifier needs it. Called on the main thread; the
// futures finish there, and never fail: a refusal is an answer of false or denied.
class NotificationScheduling {
public:
    virtual ~NotificationScheduling() = default;
    // Asks permission to show alerts with sound; true when granted.
    virtual QFuture<bool> requestAuthorization() = 0;
    // Replaces the registered categories.
    virtual void setCategories(const QList<NotificationCategory>& categories) = 0;
    virtual QFuture<NotificationAuthorization> authorizationStatus() = 0;
    // Shows the notification now; true when the desktop took it.
    virtual QFuture<bool> add(const NotificationRequest& request) = 0;
};

} // namespace tarnwell
Q_DECLARE_METATYPE(tarnwell::NotificationResponse)
