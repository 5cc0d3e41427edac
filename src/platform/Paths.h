#pragma once

#include <QString>

namespace tarnwell::paths {

// The path in standard form: absolute, no "." or ".." components, no doubled or trailing slashes.
// A relative path is taken relative to the current folder.
QString standardized(const QString& path);

// The standard form with every symbolic link resolved. For a path that does not exist, the longest
// existing prefix is resolved and the rest is appended, so two spellings of one place compare equal
// whether or not the place exists yet.
QString resolved(const QString& path);

// True when `path` equals `folder` or lies below it (both compared in standard form).
bool isSameOrInside(const QString& path, const QString& folder);
// True when `path` lies strictly below `folder`.
bool isStrictlyInside(const QString& path, const QString& folder);

// Replaces a leading "~" or "~/" with the given home folder.
QString expandTilde(const QString& path, const QString& home);

} // namespace tarnwell::paths
