#pragma once

#include <QString>

#include <optional>

namespace tarnwell {

// One alert about one model.
struct Alert {
    enum class Kind { backgroundModelLoad, idleModel };

    Kind kind = Kind::backgroundModelLoad;
    QString modelID;
    std::optional<QString> subjectName;

    // "backgroundModelLoad" or "idleModel"; joined into cool-down keys and notification identifiers.
    static QString storedValue(Kind kind);

    friend bool operator==(const Alert&, const Alert&) = default;
};

} // namespace tarnwell
