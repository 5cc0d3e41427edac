/*
 * Sends notifications over D-Bus and turns the server's signals back into responses to the
 * requests behind them. A request passes from add, which first learns the capabilities if they are
 * unknown, to notify, which records it in issued_ under the id the server returns. The signal
 * handlers look that id up: a token is stored for a later action, an action is answered once, and
 * a close removes the entry. Categories are read both when a notification is sent and when its
 * action comes back, so setCategories has to run before the first add for the actions to be
 * offered.
 */
#include "platform/linux/LiveNotificationScheduler.h"

#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPromise>

#include <memory>

namespace tarnwell {

namespace {

constexpr int notificationCallTimeoutMs = 5000;
// The reason the freedesktop service gives when the user closed a notification.
constexpr uint closedByUser = 2;
const QString defaultActionKey = QStringLiteral("default");

} // namespace

QString LiveNotificationScheduler::applicationIcon(const QStringList& iconFolders,
                                                   const QString& programFolder) {
    const QStringList fileNames{desktopEntry + QStringLiteral(".svg"), desktopEntry + QStringLiteral(".png"),
                                desktopEntry + QStringLiteral(".xpm")};
    for (const QString& folder : iconFolders) {
        const QDir theme(folder + QStringLiteral("/hicolor"));
        // Any size folder will do, since only the name is returned and the server picks the size.
        // A folder without a hicolor theme lists nothing and is passed over.
        for (const QString& size : theme.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            for (const QString& name : fileNames) {
                if (QFileInfo(theme.filePath(size + QStringLiteral("/apps/") + name)).isFile())
                    return desktopEntry;
            }
        }
    }
    const QString iconFile = desktopEntry + QStringLiteral(".svg");
    for (const QString& candidate :
         {programFolder + u'/' + iconFile,
          programFolder + QStringLiteral("/../share/icons/hicolor/scalable/apps/") + iconFile}) {
        // Without a program folder the candidates would start at the file system's root, so they
        // are not tried. For a program in /usr/bin the second candidate leads to
        // /usr/share/icons/hicolor/scalable/apps.
        if (!programFolder.isEmpty() && QFileInfo(candidate).isFile())
            return QString::fromLatin1(paths::fileUri(paths::standardized(candidate)));
    }
    return desktopEntry;
}

QString LiveNotificationScheduler::applicationIcon() {
    QStringList iconFolders{QDir::homePath() + QStringLiteral("/.icons")};
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        iconFolders << folder + QStringLiteral("/icons");
    return applicationIcon(iconFolders, QCoreApplication::applicationDirPath());
}

LiveNotificationScheduler::LiveNotificationScheduler(QDBusConnection connection, QObject* parent,
                                                     QString icon)
    : QObject(parent), connection_(std::move(connection)), icon_(std::move(icon)) {
    // The SLOT strings are resolved at run time, and the slot's parameter types must fit the D-Bus
    // signal's. A renamed or retyped slot still compiles but no longer receives anything.
    connection_.connect(service, objectPath, service, QStringLiteral("ActionInvoked"), this,
                        SLOT(onActionInvoked(uint, QString)));
    connection_.connect(service, objectPath, service, QStringLiteral("NotificationClosed"), this,
                        SLOT(onNotificationClosed(uint, uint)));
    connection_.connect(service, objectPath, service, QStringLiteral("ActivationToken"), this,
                        SLOT(onActivationToken(uint, QString)));
}

QFuture<QDBusMessage> LiveNotificationScheduler::call(const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, objectPath, service, method);
    message.setArguments(arguments);
    // Shared because the lambda has to own the promise until the reply comes, and a QPromise
    // cannot be copied.
    auto promise = std::make_shared<QPromise<QDBusMessage>>();
    promise->start();
    QFuture<QDBusMessage> future = promise->future();
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(message, notificationCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [promise, watcher] {
        // An error or a time-out arrives here as a reply too, so the future carries a result
        // either way and callers must check the message type.
        promise->addResult(watcher->reply());
        promise->finish();
        watcher->deleteLater();
    });
    return future;
}

QFuture<bool> LiveNotificationScheduler::refreshCapabilities() {
    return call(QStringLiteral("GetCapabilities"), {}).then(this, [this](const QDBusMessage& reply) {
        // A failed call leaves the capabilities of an earlier answer in place.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        capabilities_ = reply.arguments().constFirst().toStringList();
        return true;
    });
}

QFuture<bool> LiveNotificationScheduler::requestAuthorization() {
    return refreshCapabilities();
}

void LiveNotificationScheduler::setCategories(const QList<NotificationCategory>& categories) {
    // The new list replaces the old one whole, and of two categories with the same identifier the
    // later one wins.
    categories_.clear();
    for (const NotificationCategory& category : categories)
        categories_.insert(category.identifier, category);
}

QFuture<NotificationAuthorization> LiveNotificationScheduler::authorizationStatus() {
    return refreshCapabilities().then(this, [](bool answered) {
        return answered ? NotificationAuthorization::authorized : NotificationAuthorization::denied;
    });
}

QFuture<bool> LiveNotificationScheduler::add(const NotificationRequest& request) {
    // Whether to escape depends on the server, so its capabilities must be known before the body is built.
    if (capabilities_)
        return notify(request);
    // The continuation returns a future of its own when it goes on to notify, so the nested result
    // is unwrapped into a single future.
    return refreshCapabilities()
        .then(this,
              [this, request](bool answered) {
                  return answered ? notify(request) : QtFuture::makeReadyFuture(false);
              })
        .unwrap();
}

QFuture<bool> LiveNotificationScheduler::notify(const NotificationRequest& request) {
    const bool markup = capabilities_ && capabilities_->contains(QStringLiteral("body-markup"));
    // The service takes actions as a flat list of key and label in turn, so entries must be added
    // in pairs. One action "open" titled "Open" gives default, empty, open, Open.
    QStringList actions{defaultActionKey, QString()};
    if (capabilities_ && capabilities_->contains(QStringLiteral("actions"))) {
        for (const NotificationAction& action : categories_.value(request.categoryIdentifier).actions)
            actions << action.identifier << action.title;
    }
    // The protocol defines urgency as a byte, 1 being normal. The uchar keeps that type, where a
    // plain 1 would be sent as a 32-bit integer.
    QVariantMap hints{{QStringLiteral("desktop-entry"), desktopEntry},
                      {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
    if (request.playsDefaultSound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // Order and integer types have to match the signature of Notify. The 0 means that no earlier
    // notification is replaced, and the -1 leaves the expiry time to the server.
    const QVariantList arguments{applicationName,
                                 uint(0),
                                 icon_,
                                 request.title,
                                 markup ? request.body.toHtmlEscaped() : request.body,
                                 actions,
                                 hints,
                                 int(-1)};
    return call(QStringLiteral("Notify"), arguments).then(this, [this, request](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        bool ok = false;
        const uint id = reply.arguments().constFirst().toUInt(&ok);
        // Zero is not a valid notification id, so such a reply counts as a failure.
        if (!ok || id == 0)
            return false;
        issued_.insert(id, {request, false, {}});
        // The map is sorted by id, so begin() is the lowest one: a 257th entry pushes out the
        // entry with the smallest id.
        while (issued_.size() > rememberedLimit)
            issued_.erase(issued_.begin());
        return true;
    });
}

void LiveNotificationScheduler::onActionInvoked(uint id, const QString& actionKey) {
    auto it = issued_.find(id);
    // The id may belong to another program's notification, and a second action on the same one is
    // not answered again.
    if (it == issued_.end() || it->acted)
        return;
    QString action;
    if (actionKey == defaultActionKey) {
        action = NotificationResponse::defaultActionIdentifier;
    } else {
        // Checked against the categories as they are now, so an action that setCategories has
        // since taken away is ignored.
        for (const NotificationAction& offered : categories_.value(it->request.categoryIdentifier).actions) {
            if (offered.identifier == actionKey)
                action = actionKey;
        }
    }
    if (action.isEmpty())
        return;
    // Set before the signal goes out. The entry stays in the map, so the close that follows finds
    // it and sees that it was answered.
    it->acted = true;
    const NotificationRequest& request = it->request;
    Q_EMIT responded({request.identifier, request.categoryIdentifier, action, request.userInfo, it->activationToken});
}

void LiveNotificationScheduler::onActivationToken(uint id, const QString& token) {
    const auto it = issued_.find(id);
    if (it == issued_.end() || it->acted)
        return;
    // Kept for the action that follows; the window code checks what it takes from it.
    it->activationToken = token.toUtf8().left(1024);
}

void LiveNotificationScheduler::onNotificationClosed(uint id, uint reason) {
    const auto it = issued_.find(id);
    if (it == issued_.end())
        return;
    // Copied because erasing ends the iterator's life. With the entry gone before the signal, a
    // repeated close for this id does nothing.
    const Issued issued = *it;
    issued_.erase(it);
    // Another reason, such as 1 for an expired notification, only forgets the entry.
    if (issued.acted || reason != closedByUser)
        return;
    Q_EMIT responded({issued.request.identifier, issued.request.categoryIdentifier,
                      NotificationResponse::dismissActionIdentifier, issued.request.userInfo, {}});
}

} // namespace tarnwell
