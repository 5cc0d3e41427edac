#pragma once

#include "TemporaryHome.h"

#include <QString>

namespace tarnwell::testing {

// An XML information list with the given identifier and, where not empty, names.
inline QByteArray infoPlist(const QString& bundleID, const QString& bundleName = {},
                            const QString& displayName = {}) {
    QString body = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><dict>\n"
        "<key>CFBundleVersion</key><string>1.0</string>\n"
        "<key>LSEnvironment</key><dict><key>CFBundleName</key><string>Nested</string></dict>\n");
    if (!bundleID.isEmpty())
        body += QStringLiteral("<key>CFBundleIdentifier</key><string>%1</string>\n").arg(bundleID);
    if (!bundleName.isEmpty())
        body += QStringLiteral("<key>CFBundleName</key><string>%1</string>\n").arg(bundleName);
    if (!displayName.isEmpty())
        body += QStringLiteral("<key>CFBundleDisplayName</key><string>%1</string>\n").arg(displayName);
    body += QStringLiteral("</dict></plist>\n");
    return body.toUtf8();
}

// Writes "<relative>/Contents/Info.plist" and returns the bundle's absolute path.
inline QString writeBundle(TemporaryHome& home, const QString& relative, const QString& bundleID,
                           const QString& bundleName = {}, const QString& displayName = {}) {
    home.writeFile(relative + QStringLiteral("/Contents/Info.plist"),
                   infoPlist(bundleID, bundleName, displayName));
    return home.path(relative);
}

} // namespace tarnwell::testing
