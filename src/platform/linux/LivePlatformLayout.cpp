#include "platform/linux/LivePlatformLayout.h"

#include <QDir>

namespace tarnwell {

namespace {

// An XDG base-directory variable is used only when it holds an absolute path.
QString xdgFolder(const char* variable, const QString& fallbackBelowHome, const QString& home) {
    const QString fromEnvironment = qEnvironmentVariable(variable);
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment))
        return QDir::cleanPath(fromEnvironment);
    return QDir::cleanPath(home + QLatin1Char('/') + fallbackBelowHome);
}

} // namespace

QString LivePlatformLayout::homeDirectory() const { return QDir::homePath(); }

QString LivePlatformLayout::applicationSupportDirectory() const {
    return xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share"), homeDirectory());
}

QString LivePlatformLayout::cachesDirectory() const {
    return xdgFolder("XDG_CACHE_HOME", QStringLiteral(".cache"), homeDirectory());
}

QString LivePlatformLayout::configDirectory() const {
    return xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"), homeDirectory());
}

const LivePlatformLayout& LivePlatformLayout::shared() {
    static const LivePlatformLayout layout;
    return layout;
}

} // namespace tarnwell
