#pragma once

#include <QString>

#include <optional>

namespace tarnwell {

// Puts a copy of the file `source` at `destination`, replacing only a regular file that may be there:
// a folder, a link or anything else at that place is left alone and reported. The copy is written to
// a new file beside the destination and renamed over it, so no link is followed, nothing half-written
// is ever seen at the destination, and a folder that appears there meanwhile makes the rename fail
// instead of being removed. The copy is readable by its owner only. Returns the description of what
// failed, or none.
std::optional<QString> replaceFileWithCopy(const QString& source, const QString& destination);

} // namespace tarnwell
