/*
 * Turns stored settings into typed values, with a fallback where the stored kind does not fit. The
 * scalar readers switch on the QVariant's type, while the enumeration readers match stored names
 * through fromRawValue. Nothing is cached, so each call reads the defaults again.
 */
#include "preferences/PreferenceDecoding.h"

#include "preferences/PreferenceKeys.h"

#include <cmath>

namespace tarnwell {

bool readBoolean(const UserDefaults& defaults, const QString& key, bool fallback) {
    const QVariant stored = defaults.value(key);
    // Switching on the type keeps QVariant's own conversions out: toBool on the string "yes" would
    // give true, whereas here it reaches the default case.
    switch (stored.typeId()) {
    case QMetaType::Bool:
        return stored.toBool();
    case QMetaType::LongLong: {
        const qlonglong number = stored.toLongLong();
        return number == 0 || number == 1 ? number == 1 : fallback;
    }
    case QMetaType::Double: {
        const double number = stored.toDouble();
        return number == 0.0 || number == 1.0 ? number == 1.0 : fallback;
    }
    default:
        return fallback;
    }
}

qint64 readInteger(const UserDefaults& defaults, const QString& key, qint64 fallback) {
    const QVariant stored = defaults.value(key);
    switch (stored.typeId()) {
    case QMetaType::LongLong:
        return stored.toLongLong();
    case QMetaType::Double: {
        const double number = stored.toDouble();
        // 2^63 itself is out of range; every double below it with no fraction converts exactly.
        constexpr double limit = 9223372036854775808.0;
        // The range must be tested before the cast, because converting an out-of-range double is
        // undefined. -2^63 passes and 2^63 does not; 2.5 fails the trunc test.
        if (!std::isfinite(number) || std::trunc(number) != number || number >= limit || number < -limit)
            return fallback;
        return static_cast<qint64>(number);
    }
    default:
        return fallback;
    }
}

QStringList readStringList(const UserDefaults& defaults, const QString& key) {
    return defaults.stringArrayValue(key).value_or(QStringList());
}

DetectionSourceSet readEnabledSources(const UserDefaults& defaults) {
    // Kept optional, unlike in readStringList, because an absent list and an empty one mean
    // opposite things here.
    const auto names = defaults.stringArrayValue(prefkeys::enabledDetectionSources);
    if (!names)
        return DetectionSourceSet::all();
    DetectionSourceSet sources;
    for (const QString& name : *names) {
        if (const auto source = fromRawValue<DetectionSource>(name))
            sources.insert(*source);
    }
    return sources;
}

MinModelSize readMinModelSize(const UserDefaults& defaults) {
    return readPreferenceEnum<MinModelSize>(defaults, prefkeys::minModelSize);
}

} // namespace tarnwell
