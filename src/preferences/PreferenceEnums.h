#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>

namespace tarnwell {

// The closed choice-valued settings. Every case is stored under its own case name (exact, letter case
// included), so each enumeration below lists its cases in declaration order together with those names;
// the order is also the order every picker and every list of sources shows them in.

// Which sources of models the detection engine may look at.
enum class DetectionSource {
    ollama,
    lmStudio,
    llamaCpp,
    mlx,
    coreML,
    whisperCpp,
    dockerModelRunner,
    bundledInApp,
    heuristic,
};

// How small a model may be and still be listed (100 MB, 250 MB, 500 MB, 1 GB); the detection engine
// keeps the byte thresholds.
enum class MinModelSize { mb100, mb250, mb500, gb1 };

// What the menu-bar item shows beside its icon.
enum class MenuBarDisplayMode { iconOnly, iconAndMemory, iconAndTopApp, iconAndGraph };

// What a click on the menu-bar item opens.
enum class MenuBarClickBehaviour { openDropdown, openMainWindow };

// The application's appearance.
enum class AppearancePreference { system, light, dark };

// How often updates are looked for.
enum class UpdateCadence { automatic, weekly, never };

// How an alert reaches the user.
enum class AlertDelivery { notificationCenter, menuBarBadge, both };

// What deleting a model does.
enum class DeletionBehaviour { trash, permanent };

// How long history is to stay.
enum class RetentionPeriod { week, month, quarter, forever };

// The stored names of each enumeration, in case order, and the value used when a stored name matches
// no case. DetectionSource has no single default: its setting is a set (see DetectionSourceSet).
template <typename E> struct PreferenceEnum;

#define TARNWELL_PREFERENCE_ENUM(Type, Default, ...)                                                         \
    template <> struct PreferenceEnum<Type> {                                                                \
        static constexpr auto names = std::to_array<const char*>({__VA_ARGS__});                             \
        static constexpr Type defaultValue = Default;                                                        \
    };

template <> struct PreferenceEnum<DetectionSource> {
    static constexpr auto names =
        std::to_array<const char*>({"ollama", "lmStudio", "llamaCpp", "mlx", "coreML", "whisperCpp",
                                    "dockerModelRunner", "bundledInApp", "heuristic"});
};
TARNWELL_PREFERENCE_ENUM(MinModelSize, MinModelSize::mb100, "mb100", "mb250", "mb500", "gb1")
TARNWELL_PREFERENCE_ENUM(MenuBarDisplayMode, MenuBarDisplayMode::iconAndMemory, "iconOnly", "iconAndMemory",
                         "iconAndTopApp", "iconAndGraph")
TARNWELL_PREFERENCE_ENUM(MenuBarClickBehaviour, MenuBarClickBehaviour::openDropdown, "openDropdown",
                         "openMainWindow")
TARNWELL_PREFERENCE_ENUM(AppearancePreference, AppearancePreference::system, "system", "light", "dark")
TARNWELL_PREFERENCE_ENUM(UpdateCadence, UpdateCadence::automatic, "automatic", "weekly", "never")
TARNWELL_PREFERENCE_ENUM(AlertDelivery, AlertDelivery::notificationCenter, "notificationCenter",
                         "menuBarBadge", "both")
TARNWELL_PREFERENCE_ENUM(DeletionBehaviour, DeletionBehaviour::trash, "trash", "permanent")
TARNWELL_PREFERENCE_ENUM(RetentionPeriod, RetentionPeriod::month, "week", "month", "quarter", "forever")

#undef TARNWELL_PREFERENCE_ENUM

// Every case of E, in declaration order.
template <typename E> constexpr auto allCases() {
    std::array<E, PreferenceEnum<E>::names.size()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i] = static_cast<E>(i);
    return cases;
}

// An enumeration stored as one of its case names.
template <typename E>
concept PreferenceEnumeration = requires { PreferenceEnum<E>::names; };

// The stored name of a case (also its id).
template <PreferenceEnumeration E> QString rawValue(E value) {
    return QString::fromLatin1(PreferenceEnum<E>::names[static_cast<std::size_t>(value)]);
}

// The case whose stored name is exactly `text` (the whole text, letter case included), or none.
template <typename E> std::optional<E> fromRawValue(QStringView text) {
    const auto& names = PreferenceEnum<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (text == QLatin1String(names[i]))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// The case named by `text`, or the setting's default when the text names none.
template <typename E> E fromRawValueOrDefault(QStringView text) {
    return fromRawValue<E>(text).value_or(PreferenceEnum<E>::defaultValue);
}

// A set of detection sources. It yields its members in case order, compares as a set, and is cheap to
// copy between threads.
class DetectionSourceSet {
public:
    constexpr DetectionSourceSet() = default;
    DetectionSourceSet(std::initializer_list<DetectionSource> sources);
    // All nine sources: the setting's default.
    static DetectionSourceSet all();

    bool contains(DetectionSource source) const { return (bits_ & bit(source)) != 0; }
    void insert(DetectionSource source) { bits_ |= bit(source); }
    void remove(DetectionSource source) { bits_ &= ~bit(source); }
    bool isEmpty() const { return bits_ == 0; }
    int size() const;
    // The members in case order.
    QList<DetectionSource> toList() const;
    // The members' stored names in case order: the stored form of the set.
    QStringList rawValues() const;

    friend bool operator==(DetectionSourceSet, DetectionSourceSet) = default;

private:
    static constexpr unsigned bit(DetectionSource source) { return 1u << static_cast<unsigned>(source); }
    unsigned bits_ = 0;
};

} // namespace tarnwell
