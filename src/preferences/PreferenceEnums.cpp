/*
 * Builds and lists a set held as one bit per source, placed by the enumerator's value. Listing
 * walks allCases rather than insertion order, so equal sets list alike.
 */
#include "preferences/PreferenceEnums.h"

#include <bit>

namespace tarnwell {

DetectionSourceSet::DetectionSourceSet(std::initializer_list<DetectionSource> sources) {
    for (DetectionSource source : sources)
        insert(source);
}

DetectionSourceSet DetectionSourceSet::all() {
    DetectionSourceSet set;
    for (DetectionSource source : allCases<DetectionSource>())
        set.insert(source);
    return set;
}

int DetectionSourceSet::size() const {
    // ollama (0) and mlx (3) give the bits 1001, hence 2; inserting a source twice sets the same
    // bit and counts once.
    return std::popcount(bits_);
}

QList<DetectionSource> DetectionSourceSet::toList() const {
    QList<DetectionSource> members;
    for (DetectionSource source : allCases<DetectionSource>()) {
        if (contains(source))
            members.append(source);
    }
    return members;
}

QStringList DetectionSourceSet::rawValues() const {
    QStringList names;
    for (DetectionSource source : toList())
        names.append(rawValue(source));
    return names;
}

} // namespace tarnwell
