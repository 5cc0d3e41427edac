#pragma once

#include "platform/UserDefaults.h"
#include "preferences/PreferenceEnums.h"

#include <QStringList>

namespace tarnwell {

// The decoding of stored preference values, shared by the preference store and by everything that reads
// a preference key straight from the user defaults (on any thread). A key that is absent or holds a value
// of the wrong kind gives the caller's default; nothing here writes or reports.

// A Boolean, or a number that is exactly 0 or 1; anything else (a string included, whatever it says)
// gives `fallback`.
bool readBoolean(const UserDefaults& defaults, const QString& key, bool fallback);
// A whole number: an integer, or a floating-point number without a fraction that fits 64 bits. A string,
// a number with a fraction or a Boolean gives `fallback`.
qint64 readInteger(const UserDefaults& defaults, const QString& key, qint64 fallback);
// An array whose every element is a string; anything else (absent, not an array, any non-string
// element) gives the empty list.
QStringList readStringList(const UserDefaults& defaults, const QString& key);
// The key read as text (absent or unreadable as text gives the empty text), parsed as a stored case
// name; a text that names no case gives the enumeration's default.
template <typename E> E readPreferenceEnum(const UserDefaults& defaults, const QString& key) {
    return fromRawValueOrDefault<E>(defaults.stringValue(key).value_or(QString()));
}

// The sources setting: an absent key, a value that is not an array, or an array with any non-string
// element gives all sources; otherwise the recognised names, unknown names dropped. An empty array, or one
// with only unknown names, is the empty set: no source enabled.
DetectionSourceSet readEnabledSources(const UserDefaults& defaults);
// The minimum model size: the stored name, or mb100 when it names no case.
MinModelSize readMinModelSize(const UserDefaults& defaults);

} // namespace tarnwell
