#include "ui/linux/LivePortalDesktopAppearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tarnwell {

namespace {

const QString settingsPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString interfaceNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// A portal that hangs must not leave the application waiting for its first colours for long.
constexpr int readTimeoutMilliseconds = 3000;

// Older portals wrap the value of Read in a second variant; peel off every layer.
QVariant unwrapped(QVariant value) {
    while (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    return value;
}

QString keyOf(const QString& settingNamespace, const QString& key) {
    return settingNamespace + QLatin1Char('/') + key;
}

} // namespace

LivePortalDesktopAppearance::LivePortalDesktopAppearance(QDBusConnection bus, const QString& service,
                                                         QObject* parent)
    : DesktopAppearance(parent), bus_(std::move(bus)), service_(service) {
    if (!bus_.isConnected()) {
        return;
    }
    // The slot takes the whole message: a typed slot with a variant argument cannot be matched before
    // the variant type has been registered with D-Bus, and the connection would silently fail.
    bus_.connect(service_, settingsPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(onSettingChanged(QDBusMessage)));
    read(appearanceNamespace, colorSchemeKey);
    read(interfaceNamespace, animationsKey);
}

void LivePortalDesktopAppearance::read(const QString& settingNamespace, const QString& key) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(service_, settingsPath, settingsInterface, QStringLiteral("Read"));
    message << settingNamespace << key;
    // Never blocking: a fake or a real portal in this thread could otherwise never answer.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, readTimeoutMilliseconds), this);
    ++pendingReads_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, settingNamespace, key](QDBusPendingCallWatcher* call) {
                const QDBusPendingReply<QDBusVariant> reply = *call;
                call->deleteLater();
                // A missing portal or key leaves the default: no preference, animations on.
                if (!reply.isError() && !changedKeys_.contains(keyOf(settingNamespace, key))) {
                    apply(settingNamespace, key, reply.argumentAt<0>().variant());
                }
                readFinished();
            });
}

void LivePortalDesktopAppearance::readFinished() {
    if (--pendingReads_ == 0) {
        Q_EMIT answered();
    }
}

void LivePortalDesktopAppearance::onSettingChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() != 3) {
        return;
    }
    const QString settingNamespace = arguments.at(0).toString();
    const QString key = arguments.at(1).toString();
    if (!changedKeys_.contains(keyOf(settingNamespace, key))) {
        changedKeys_.append(keyOf(settingNamespace, key));
    }
    apply(settingNamespace, key, arguments.at(2));
}

void LivePortalDesktopAppearance::apply(const QString& settingNamespace, const QString& key,
                                        const QVariant& raw) {
    const QVariant value = unwrapped(raw);
    if (settingNamespace == appearanceNamespace && key == colorSchemeKey) {
        std::optional<ColorScheme> scheme;
        bool isNumber = false;
        const uint code = value.toUInt(&isNumber);
        if (isNumber && code == 1) {
            scheme = ColorScheme::dark;
        } else if (isNumber && code == 2) {
            scheme = ColorScheme::light;
        }
        if (scheme != scheme_) {
            scheme_ = scheme;
            Q_EMIT preferredColorSchemeChanged();
        }
    } else if (settingNamespace == interfaceNamespace && key == animationsKey) {
        if (value.metaType() != QMetaType::fromType<bool>()) {
            return;
        }
        const bool reduces = !value.toBool();
        if (reduces != reducesMotion_) {
            reducesMotion_ = reduces;
            Q_EMIT reducesMotionChanged();
        }
    }
}

} // namespace tarnwell
