#pragma once

#include "platform/NotificationScheduling.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>

namespace tarnwell {

// Notifications through the freedesktop notification service (org.freedesktop.Notifications).
//
// - Permission is the service answering: there is nothing else to grant on this desktop.
// - A category's actions become the notification's actions, together with "default" for a click on the
//   notification itself.
// - The icon is the installed one by name where an icon theme holds it; else the icon file drawn beside
//   the program (a run from the build folder), so the notification never goes out without one.
// - The body is escaped when the server reads markup, so a model or application name is always shown as
//   text.
// - The server's notification ids are mapped to our requests; only ids we issued, and only the actions
//   we offered, are answered. The activation token a server sends just before an action
//   (ActivationToken, sent since version 1.2 of the desktop notifications protocol) goes with that
//   action's response. A close that follows an action is not a dismissal; a close by the user
//   without an action is.
//
// Lives on the main thread; every call is asynchronous.
class LiveNotificationScheduler : public QObject, public NotificationScheduling {
    Q_OBJECT

public:
    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString applicationName = QStringLiteral("Tarnwell");
    // The installed desktop entry, which also names the icon in the hicolor theme.
    static inline const QString desktopEntry = QStringLiteral("com.tarnwell.app");
    // The most notifications remembered at once; the oldest are forgotten first.
    static constexpr int rememberedLimit = 256;

    // `icon` is what each notification names as its icon (applicationIcon()).
    explicit LiveNotificationScheduler(QDBusConnection connection = QDBusConnection::sessionBus(),
                                       QObject* parent = nullptr, QString icon = applicationIcon());

    // The icon to name: `desktopEntry` where the hicolor theme holds it under one of `iconFolders` (every
    // theme falls back to hicolor, and the package installs it there); else the file URI of the icon
    // beside the program in `programFolder`, or in the share folder of the prefix the program is
    // installed under; else the name all the same.
    static QString applicationIcon(const QStringList& iconFolders, const QString& programFolder);
    // The same for this process: ~/.icons and the icons folder of each of $XDG_DATA_HOME and
    // $XDG_DATA_DIRS, and the program's own folder.
    static QString applicationIcon();

    QFuture<bool> requestAuthorization() override;
    void setCategories(const QList<NotificationCategory>& categories) override;
    QFuture<NotificationAuthorization> authorizationStatus() override;
    QFuture<bool> add(const NotificationRequest& request) override;

    // The server's capabilities from its last answer; absent before the first.
    const std::optional<QStringList>& capabilities() const { return capabilities_; }

Q_SIGNALS:
    void responded(const tarnwell::NotificationResponse& response);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey);
    void onActivationToken(uint id, const QString& token);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Issued {
        NotificationRequest request;
        bool acted = false;
        QByteArray activationToken;
    };

    QFuture<QDBusMessage> call(const QString& method, const QVariantList& arguments);
    // Asks for the capabilities and keeps them; the future says whether the server answered.
    QFuture<bool> refreshCapabilities();
    QFuture<bool> notify(const NotificationRequest& request);

    QDBusConnection connection_;
    QString icon_;
    QHash<QString, NotificationCategory> categories_;
    std::optional<QStringList> capabilities_;
    QMap<uint, Issued> issued_;
};

} // namespace tarnwell
