#include "watchers/AlertNotifications.h"

#include <QDir>
#include <QFileInfo>

namespace tarnwell {

namespace {

QString guardTitle(MemoryGuardState state) {
    switch (state) {
    case MemoryGuardState::warning:
        return QStringLiteral("A model is using more memory");
    case MemoryGuardState::critical:
        return QStringLiteral("A model may freeze your computer");
    case MemoryGuardState::watching:
    case MemoryGuardState::growing:
        break;
    }
    return QStringLiteral("Memory update");
}

} // namespace

const std::array<AlertNotification::Kind, 5>& AlertNotification::allKinds() {
    static const std::array<Kind, 5> kinds{Kind::autoLoadedModel, Kind::memoryPressure, Kind::idleModel,
                                           Kind::batteryDrain, Kind::runawayMemoryGuard};
    return kinds;
}

QString AlertNotification::storedValue(Kind kind) {
    switch (kind) {
    case Kind::autoLoadedModel:
        return QStringLiteral("autoLoadedModel");
    case Kind::memoryPressure:
        return QStringLiteral("memoryPressure");
    case Kind::idleModel:
        return QStringLiteral("idleModel");
    case Kind::batteryDrain:
        return QStringLiteral("batteryDrain");
    case Kind::runawayMemoryGuard:
        return QStringLiteral("runawayMemoryGuard");
    }
    return {};
}

QString AlertNotification::categoryIdentifier(Kind kind) {
    return categoryPrefix + storedValue(kind);
}

QStringList AlertNotification::categoryIdentifiers() {
    QStringList identifiers;
    for (Kind kind : allKinds())
        identifiers.append(categoryIdentifier(kind));
    return identifiers;
}

std::optional<QString> AlertNotification::displayName(const std::optional<QString>& subjectName) {
    if (!subjectName)
        return std::nullopt;
    const QString trimmed = subjectName->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Only a real path is shortened: names such as "library/qwen2.5:7b" carry a slash too.
    if (!trimmed.startsWith(QLatin1Char('/')) && !trimmed.startsWith(QLatin1String("~/")))
        return trimmed;
    const QString last = QFileInfo(QDir::cleanPath(trimmed)).fileName();
    if (last.isEmpty())
        return trimmed;
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? last.left(dot) : last;
}

AlertNotification::Content AlertNotification::content(const AlertNotification& notification) {
    if (notification.kind == Kind::runawayMemoryGuard && notification.guardAssessment)
        return {guardTitle(notification.guardAssessment->state),
                notification.guardAssessment->notificationBody()};
    const QString name =
        displayName(notification.subjectName)
            .value_or(notification.kind == Kind::autoLoadedModel ? QStringLiteral("An app")
                                                                 : QStringLiteral("A model"));
    switch (notification.kind) {
    case Kind::autoLoadedModel:
        return {QStringLiteral("A model just loaded"), name + QStringLiteral(" loaded a model on its own.")};
    case Kind::memoryPressure:
        return {QStringLiteral("Your computer is running low on memory"),
                name + QStringLiteral(" is large enough that the system has started swapping.")};
    case Kind::idleModel:
        return {QStringLiteral("A model is sitting idle"),
                name + QStringLiteral(" has been loaded but unused for a while.")};
    case Kind::batteryDrain:
        return {QStringLiteral("A model is using a lot of power"),
                name + QStringLiteral(" is keeping the GPU busy and draining the battery.")};
    case Kind::runawayMemoryGuard:
        break;
    }
    return {QStringLiteral("A model is using more memory"),
            name + QStringLiteral(" keeps growing in memory. Open Activity to unload or quit safely.")};
}

QList<NotificationCategory> AlertNotification::categories() {
    QList<NotificationCategory> categories;
    for (Kind kind : allKinds()) {
        NotificationCategory category{categoryIdentifier(kind), {}};
        if (kind == Kind::runawayMemoryGuard)
            category.actions = {{unloadActionIdentifier, QStringLiteral("Unload model"), false},
                                {openActivityActionIdentifier, QStringLiteral("Open Activity"), true}};
        categories.append(category);
    }
    return categories;
}

NotificationRequest AlertNotification::request(const AlertNotification& notification) {
    const Content texts = content(notification);
    NotificationRequest request;
    request.identifier = requestPrefix + notification.identifier;
    request.title = texts.title;
    request.body = texts.body;
    request.categoryIdentifier = categoryIdentifier(notification.kind);
    if (notification.modelID)
        request.userInfo.insert(modelIDKey, *notification.modelID);
    if (notification.runtime)
        request.userInfo.insert(runtimeKey, tarnwell::storedValue(*notification.runtime));
    request.playsDefaultSound = true;
    return request;
}

SystemAlertNotifier::SystemAlertNotifier(std::shared_ptr<NotificationScheduling> scheduler, QObject* parent)
    : QObject(parent), scheduler_(std::move(scheduler)) {}

QFuture<bool> SystemAlertNotifier::requestAuthorization() {
    return scheduler_->requestAuthorization().then(this, [scheduler = scheduler_](bool granted) {
        // Registered whatever the answer, so a later grant finds the actions in place.
        scheduler->setCategories(AlertNotification::categories());
        return granted;
    });
}

QFuture<void> SystemAlertNotifier::deliver(const AlertNotification& notification) {
    const NotificationRequest request = AlertNotification::request(notification);
    return scheduler_->authorizationStatus()
        .then(this,
              [scheduler = scheduler_, request](NotificationAuthorization status) {
                  if (status != NotificationAuthorization::authorized)
                      return QtFuture::makeReadyFuture();
                  // A request the desktop refuses is dropped without a report.
                  return scheduler->add(request).then([](bool) {});
              })
        .unwrap();
}

QFuture<bool> NoopAlertNotifier::requestAuthorization() {
    return QtFuture::makeReadyFuture(false);
}

QFuture<void> NoopAlertNotifier::deliver(const AlertNotification&) {
    return QtFuture::makeReadyFuture();
}

} // namespace tarnwell
