#include "telemetry/analytics/AnalyticsInstallID.h"

#include "platform/UserDefaults.h"
#include "telemetry/analytics/SecretStore.h"

#include <QUuid>

namespace tarnwell {

namespace {
bool isUuid(const QString& text) {
    return !QUuid::fromString(text).isNull();
}
} // namespace

AnalyticsInstallID::AnalyticsInstallID(UserDefaults& defaults, SecretStore& secrets)
    : defaults_(defaults), secrets_(secrets) {}

QString AnalyticsInstallID::current() {
    const QMutexLocker locker(&mutex_);
    if (!cached_)
        cached_ = resolve();
    return *cached_;
}

QString AnalyticsInstallID::resolve() {
    if (const auto stored = secrets_.read(secretService, secretAccount)) {
        const QString text = QString::fromUtf8(*stored);
        if (isUuid(text))
            return text;
    }
    const QVariant fallback = defaults_.value(fallbackKey);
    if (fallback.typeId() == QMetaType::QString && isUuid(fallback.toString())) {
        secrets_.write(secretService, secretAccount, fallback.toString().toUtf8());
        return fallback.toString();
    }
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    secrets_.write(secretService, secretAccount, made.toUtf8());
    defaults_.setValue(fallbackKey, made);
    return made;
}

QDateTime AnalyticsInstallID::firstLaunchDate(const QDateTime& now, UserDefaults& defaults) {
    if (const auto stored = defaults.dateValue(firstLaunchDateKey))
        return *stored;
    defaults.setValue(firstLaunchDateKey, now.toUTC());
    return now.toUTC();
}

qint64 AnalyticsInstallID::daysSinceFirstLaunch(const QDateTime& now, UserDefaults& defaults) {
    const QDateTime first = firstLaunchDate(now, defaults).toLocalTime();
    const QDateTime until = now.toLocalTime();
    qint64 days = first.daysTo(until);
    // daysTo counts calendar dates; a day counts only once it has fully passed.
    while (days > 0 && first.addDays(days) > until)
        --days;
    return days < 1 ? 0 : days;
}

} // namespace tarnwell
