#include "platform/Paths.h"

#include <QDir>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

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

std::optional<QString> realPathOf(const QByteArray& native) {
    char resolvedBytes[PATH_MAX];
    if (!::realpath(native.constData(), resolvedBytes))
        return std::nullopt;
    return fromNativeBytes(resolvedBytes);
}

// Where the link at `native` (the bytes of `link`) points, made absolute; nothing for no link.
std::optional<QString> linkTarget(const QString& link, const QByteArray& native) {
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(native.constData(), target.data(), size_t(target.size()));
    if (length <= 0 || length >= target.size())
        return std::nullopt;
    target.truncate(length);
    const QString text = fromNativeBytes(target);
    if (text.startsWith(QLatin1Char('/')))
        return text;
    return link.left(link.lastIndexOf(QLatin1Char('/')) + 1) + text;
}

// By the bytes of every name, so a path whose names are not all UTF-8 resolves where it leads on disk.
QString resolvedFollowing(const QString& path, int hops) {
    const QString standard = standardized(path);
    // Walk up to the deepest part that exists, resolve that, then append the remainder.
    QString existing = standard;
    QStringList remainder;
    while (true) {
        const QByteArray native = nativeBytes(existing);
        struct stat status {};
        if (::stat(native.constData(), &status) == 0) {
            const QString canonical = realPathOf(native).value_or(existing);
            if (remainder.isEmpty())
                return canonical;
            std::reverse(remainder.begin(), remainder.end());
            return QDir::cleanPath(canonical + QLatin1Char('/') + remainder.join(QLatin1Char('/')));
        }
        // A dangling link still names a target: follow it by hand so its two spellings agree.
        if (::lstat(native.constData(), &status) == 0 && S_ISLNK(status.st_mode) && hops < maximumLinkHops) {
            if (const std::optional<QString> target = linkTarget(existing, native)) {
                std::reverse(remainder.begin(), remainder.end());
                const QString rest = remainder.isEmpty() ? QString() : QLatin1Char('/') + remainder.join(QLatin1Char('/'));
                return resolvedFollowing(*target + rest, hops + 1);
            }
        }
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) {
            return standard;
        }
        remainder.append(existing.mid(slash + 1));
        existing = existing.left(slash);
    }
}

} // namespace

QString resolved(const QString& path) { return resolvedFollowing(path, 0); }

QString ResolvedPaths::of(const QString& path) {
    const QString standard = standardized(path);
    struct stat status {};
    return ofLookedAt(standard, ::lstat(nativeBytes(standard).constData(), &status) == 0 && !S_ISLNK(status.st_mode));
}

QString ResolvedPaths::ofLookedAt(const QString& standard, bool plainEntry) {
    const qsizetype slash = standard.lastIndexOf(QLatin1Char('/'));
    // A link (or nothing) at the end leads elsewhere: resolved as a whole, dangling links followed too.
    // Anything else is its folder's place with its own name, as realpath would give it.
    if (slash <= 0 || !plainEntry)
        return resolved(standard);
    const QString folder = standard.left(slash);
    auto place = folders_.constFind(folder);
    if (place == folders_.constEnd())
        place = folders_.insert(folder, resolved(folder));
    return (*place == QLatin1String("/") ? QString() : *place) + standard.mid(slash);
}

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

namespace {

// The low surrogates that stand for single bytes 0x80..0xFF (bytes below 0x80 are always valid).
constexpr char16_t escapedByteBase = 0xDC00;

bool isEscapedByte(char16_t unit) {
    return unit >= escapedByteBase + 0x80 && unit <= escapedByteBase + 0xFF;
}

// The length of the valid UTF-8 sequence starting at `at` (1 to 4), or 0 when none starts there:
// overlong forms, surrogates and code points above U+10FFFF are not valid.
qsizetype validSequenceLength(const unsigned char* at, qsizetype left) {
    const unsigned char lead = at[0];
    if (lead < 0x80)
        return 1;
    const auto continuation = [&](qsizetype index) { return index < left && (at[index] & 0xC0) == 0x80; };
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2))
            return 0;
        if ((lead == 0xE0 && at[1] < 0xA0) || (lead == 0xED && at[1] >= 0xA0))
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        if ((lead == 0xF0 && at[1] < 0x90) || (lead == 0xF4 && at[1] >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

} // namespace

QString fromNativeBytes(QByteArrayView bytes) {
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    QString text;
    text.reserve(bytes.size());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    qsizetype index = 0;
    while (index < bytes.size()) {
        const qsizetype length = validSequenceLength(data + index, bytes.size() - index);
        if (length == 0) {
            text.append(QChar(char16_t(escapedByteBase + data[index])));
            ++index;
            continue;
        }
        text.append(QString::fromUtf8(bytes.sliced(index, length)));
        index += length;
    }
    return text;
}

QByteArray nativeBytes(const QString& path) {
    // A lone low surrogate in the escaped range can only come from fromNativeBytes (valid UTF-8 cannot
    // spell a surrogate), so text without one is plain UTF-8.
    const auto escaped = std::find_if(path.begin(), path.end(), [](QChar c) { return isEscapedByte(c.unicode()); });
    if (escaped == path.end())
        return path.toUtf8();
    QByteArray bytes;
    bytes.reserve(path.size() * 3);
    qsizetype run = 0; // where the current stretch of ordinary text began
    for (qsizetype index = 0; index < path.size(); ++index) {
        const char16_t unit = path.at(index).unicode();
        // The second half of a proper surrogate pair is a character, not an escaped byte.
        const bool pairedLow = index > 0 && QChar::isHighSurrogate(path.at(index - 1).unicode()) &&
                               QChar::isLowSurrogate(unit);
        if (!isEscapedByte(unit) || pairedLow)
            continue;
        bytes.append(QStringView(path).sliced(run, index - run).toUtf8());
        bytes.append(char(unit - escapedByteBase));
        run = index + 1;
    }
    bytes.append(QStringView(path).sliced(run).toUtf8());
    return bytes;
}

QString displayed(const QString& text) {
    QString shown = text;
    for (qsizetype index = 0; index < shown.size(); ++index) {
        const char16_t unit = shown.at(index).unicode();
        const bool pairedLow = index > 0 && QChar::isHighSurrogate(shown.at(index - 1).unicode()) &&
                               QChar::isLowSurrogate(unit);
        if (isEscapedByte(unit) && !pairedLow)
            shown[index] = QChar::ReplacementCharacter;
    }
    return shown;
}

QByteArray fileUri(const QString& path) {
    return "file://" + nativeBytes(path).toPercentEncoding("/");
}

std::optional<QString> realPath(const QString& path) {
    return realPathOf(nativeBytes(path));
}

} // namespace tarnwell::paths
