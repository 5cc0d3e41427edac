#pragma once

#include <QDateTime>
#include <QMutex>
#include <QString>

#include <optional>

namespace tarnwell {

class SecretStore;
class UserDefaults;

// The anonymous install identifier (a UUID as text) and the analytics first-launch date. The
// identifier is kept in the secret store (service "com.glimbrook.tarnwell.analytics", account
// "install-id") and in the defaults under "analyticsInstallIDFallback" for when no secret store works.
// Resolved once and cached; thread-safe.
class AnalyticsInstallID {
public:
    static inline const QString secretService = QStringLiteral("com.glimbrook.tarnwell.analytics");
    static inline const QString secretAccount = QStringLiteral("install-id");
    static inline const QString fallbackKey = QStringLiteral("analyticsInstallIDFallback");
    static inline const QString firstLaunchDateKey = QStringLiteral("analyticsFirstLaunchDate");

    AnalyticsInstallID(UserDefaults& defaults, SecretStore& secrets);

    QString current();

    // The stored first-launch date, stored as `now` the first time it is asked for.
    static QDateTime firstLaunchDate(const QDateTime& now, UserDefaults& defaults);
    // Whole days (24-hour days of the local calendar) since the first launch; 0 below one or when the
    // first launch lies in the future.
    static qint64 daysSinceFirstLaunch(const QDateTime& now, UserDefaults& defaults);

private:
    QString resolve();

    UserDefaults& defaults_;
    SecretStore& secrets_;
    QMutex mutex_;
    std::optional<QString> cached_;
};

} // namespace tarnwell
