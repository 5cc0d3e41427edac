#pragma once

#include <QStringView>

namespace tarnwell {

// Compares two version texts the way people read them: runs of digits compare as numbers (so "10" is
// above "9" and "1.10" above "1.9"), everything else character by character. Returns a negative
// number, zero or a positive number as `a` is lower than, equal to or higher than `b`.
int compareVersions(QStringView a, QStringView b);

} // namespace tarnwell
