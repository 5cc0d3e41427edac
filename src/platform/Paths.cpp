#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace tarnwell::paths {

QString standardized(const QString& path) {
    if (path.isEmpty())
        return QDir::currentPath();
    QString clean = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    // cleanPath keeps ".." that climbs above the root; the root's parent is the root.
    while (clean.startsWith(QLatin1String("/..")) && (clean.size() == 3 || clean.at(3) == QLatin1Char('/')))
        clean = clean.size() == 3 ? QStringLiteral("/") : clean.mid(3);
    return clean;
}

namespace {

// Links are followed at most this many times, as the kernel does, so a loop of dangling links ends.
constexpr int maximumLinkHops = 40;

QString resolvedFollowing(const QString& path, int hops) {
    const QString standard = standardized(path);
    // Walk up to the deepest part that exists, resolve that, then append the remainder.
    QString existing = standard;
    QStringList remainder;
    while (true) {
        const QFileInfo info(existing);
        if (info.exists()) {
            QString canonical = info.canonicalFilePath();
            if (canonical.isEmpty())
                canonical = existing;
            if (remainder.isEmpty())
                return canonical;
            std::reverse(remainder.begin(), remainder.end());
            return QDir::cleanPath(canonical + QLatin1Char('/') + remainder.join(QLatin1Char('/')));
        }
        // A dangling link still names a target: follow it by hand so its two spellings agree.
        if (info.isSymLink()) {
            const QString target = info.symLinkTarget();
            if (!target.isEmpty() && hops < maximumLinkHops) {
                std::reverse(remainder.begin(), remainder.end());
                const QString rest = remainder.isEmpty() ? QString() : QLatin1Char('/') + remainder.join(QLatin1Char('/'));
                return resolvedFollowing(target + rest, hops + 1);
            }
        }
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) {
            return standard;
        }
        remainder.append(existing.mid(slash + 1));
        existing = existing.left(slash);
    }
}

} // namespace

QString resolved(const QString& path) { return resolvedFollowing(path, 0); }

bool isSameOrInside(const QString& path, const QString& folder) {
    const QString child = standardized(path);
    const QString parent = standardized(folder);
    if (child == parent)
        return true;
    const QString prefix = parent.endsWith(QLatin1Char('/')) ? parent : parent + QLatin1Char('/');
    return child.startsWith(prefix);
}

bool isStrictlyInside(const QString& path, const QString& folder) {
    return standardized(path) != standardized(folder) && isSameOrInside(path, folder);
}

QString expandTilde(const QString& path, const QString& home) {
    if (path == QLatin1String("~"))
        return home;
    if (path.startsWith(QLatin1String("~/")))
        return home + path.mid(1);
    return path;
}

} // namespace tarnwell::paths
