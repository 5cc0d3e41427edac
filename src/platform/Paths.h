#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <optional>

namespace tarnwell::paths {

// The path in standard form: absolute, no "." or ".." components, no doubled or trailing slashes.
// A relative path is taken relative to the current folder.
QString standardized(const QString& path);

// The standard form with every symbolic link resolved. For a path that does not exist, the longest
// existing prefix is resolved and the rest is appended, so two spellings of one place compare equal
// whether or not the place exists yet.
QString resolved(const QString& path);

// resolved() for many paths at a time, most of them in a few folders: each folder is resolved once, and a
// path whose last name is no link takes one status of it. Holds what it resolved for as long as it lives,
// so it is for one pass over a list (a change on disk meanwhile is seen by the next one).
class ResolvedPaths {
public:
    QString of(const QString& path);
    // The same for a path in standard form whose last name was looked at already (lstat): `plainEntry`
    // when something is there and it is no link.
    QString ofLookedAt(const QString& standard, bool plainEntry);

private:
    QHash<QString, QString> folders_;
};

// True when `path` equals `folder` or lies below it (both compared in standard form).
bool isSameOrInside(const QString& path, const QString& folder);
// True when `path` lies strictly below `folder`.
bool isStrictlyInside(const QString& path, const QString& folder);

// Replaces a leading "~" or "~/" with the given home folder.
QString expandTilde(const QString& path, const QString& home);

// File names are bytes; most are UTF-8, some are not (a name written under a Latin-1 locale, or
// garbled). Text made by fromNativeBytes() keeps every byte: valid UTF-8 reads as itself, and each byte
// outside valid UTF-8 becomes a lone surrogate U+DC80..U+DCFF, which nativeBytes() turns back into that
// byte. So a name read from a listing opens the same file again, where QFile::encodeName would open
// another name. For valid UTF-8 both agree with QFile::decodeName and QFile::encodeName.
QString fromNativeBytes(QByteArrayView bytes);
QByteArray nativeBytes(const QString& path);
// The text for showing: each byte kept as a lone surrogate shows as the replacement character U+FFFD.
QString displayed(const QString& text);

// The file URI of an absolute path, by its bytes: every byte but the unreserved characters and '/' is
// percent-encoded, so a name in any encoding leads back to the same file.
QByteArray fileUri(const QString& path);

// The place `path` leads to, every link resolved, by the bytes of the path (so a name in any encoding
// leads where it does on disk); nothing when something on the way is missing or cannot be looked at.
std::optional<QString> realPath(const QString& path);

} // namespace tarnwell::paths
