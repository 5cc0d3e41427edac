#include "platform/PlatformLayout.h"


namespace tarnwell {

QString PlatformLayout::productName() { return QStringLiteral("Tarnwell"); }

QString PlatformLayout::productSupportDirectory() const {
    return applicationSupportDirectory() + QLatin1Char('/') + productName();
}

FixedPlatformLayout::FixedPlatformLayout(QString home, QString applicationSupport, QString caches, QString config)
    : home_(std::move(home)), applicationSupport_(std::move(applicationSupport)), caches_(std::move(caches)),
      config_(std::move(config)) {}

FixedPlatformLayout FixedPlatformLayout::macStyle(const QString& home) {
    return FixedPlatformLayout(home, home + QStringLiteral("/Library/Application Support"),
                               home + QStringLiteral("/Library/Caches"), home + QStringLiteral("/Library/Preferences"));
}

FixedPlatformLayout FixedPlatformLayout::xdgStyle(const QString& home) {
    return FixedPlatformLayout(home, home + QStringLiteral("/.local/share"), home + QStringLiteral("/.cache"),
                               home + QStringLiteral("/.config"));
}

} // namespace tarnwell
