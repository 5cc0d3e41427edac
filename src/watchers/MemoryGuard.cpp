/*
 * Maps the guard's enums to stored names and back, scales its limits by sensitivity and words an
 * assessment for the user. The texts combine the subject, meaning the model and where it lives,
 * with a phrase chosen by state and, in most cases, the joined reasons. Without a subject, the
 * body and summary consist of the reasons alone and no advice is given.
 */
#include "watchers/MemoryGuard.h"

namespace tarnwell {

namespace {

// The enum's numeric value is the index into these tables, so both must keep the same order.
// Changing a name makes values stored under the old one unreadable.
constexpr std::array<const char*, 4> stateNames{"watching", "growing", "warning", "critical"};
constexpr std::array<const char*, 3> hintNames{"none", "unloadAvailable", "quitOnly"};
constexpr std::array<const char*, 3> sensitivityNames{"conservative", "balanced", "sensitive"};

// Matches exactly, including case: "warning" is found at index 2 and becomes that enum value,
// while "Warning" or an empty text gives no value.
template <typename Enum, size_t N>
std::optional<Enum> fromName(const std::array<const char*, N>& names, const QString& text) {
    for (size_t i = 0; i < N; ++i) {
        if (text == QLatin1String(names[i]))
            return Enum(i);
    }
    return std::nullopt;
}

// Where the subject lives: its owner's name, or the runtime's label.
QString place(const MemoryGuardSubject& subject, bool ownerMustBeNonEmpty) {
    // The flag decides whether an empty owner name counts as missing; without it, only an unset
    // name falls back to the runtime.
    if (subject.ownerAppName && !(ownerMustBeNonEmpty && subject.ownerAppName->isEmpty()))
        return *subject.ownerAppName;
    return displayName(subject.runtime);
}

bool isSevere(MemoryGuardState state) {
    return state == MemoryGuardState::warning || state == MemoryGuardState::critical;
}

} // namespace

const std::array<MemoryGuardState, 4>& allMemoryGuardStates() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::array<MemoryGuardState, 4> states{MemoryGuardState::watching, MemoryGuardState::growing,
                                                        MemoryGuardState::warning,
                                                        MemoryGuardState::critical};
    return states;
}

const std::array<MemoryGuardSensitivity, 3>& allMemoryGuardSensitivities() {
    static const std::array<MemoryGuardSensitivity, 3> values{MemoryGuardSensitivity::conservative,
                                                              MemoryGuardSensitivity::balanced,
                                                              MemoryGuardSensitivity::sensitive};
    return values;
}

QString storedValue(MemoryGuardState state) {
    return QLatin1String(stateNames[size_t(state)]);
}
QString storedValue(MemoryGuardActionHint hint) {
    return QLatin1String(hintNames[size_t(hint)]);
}
QString storedValue(MemoryGuardSensitivity sensitivity) {
    return QLatin1String(sensitivityNames[size_t(sensitivity)]);
}

std::optional<MemoryGuardState> memoryGuardStateFromStoredValue(const QString& text) {
    return fromName<MemoryGuardState>(stateNames, text);
}
std::optional<MemoryGuardActionHint> memoryGuardActionHintFromStoredValue(const QString& text) {
    return fromName<MemoryGuardActionHint>(hintNames, text);
}
std::optional<MemoryGuardSensitivity> memoryGuardSensitivityFromStoredValue(const QString& text) {
    return fromName<MemoryGuardSensitivity>(sensitivityNames, text);
}

// Factor for the growth limits: a larger one demands more growth before the guard reacts, so
// conservative is above 1 and sensitive below.
double multiplier(MemoryGuardSensitivity sensitivity) {
    switch (sensitivity) {
    case MemoryGuardSensitivity::conservative:
        return 1.35;
    case MemoryGuardSensitivity::balanced:
        return 1.0;
    case MemoryGuardSensitivity::sensitive:
        return 0.75;
    }
    // Reached only by a number outside the enum, which then acts as balanced.
    return 1.0;
}

const MemoryGuardConfig& MemoryGuardConfig::defaultConfig() {
    static const MemoryGuardConfig config;
    return config;
}

quint64 MemoryGuardConfig::scaledMinAbsoluteGrowthBytes() const {
    // The conversion drops any fraction of a byte. A floor of 200,000,000 bytes becomes
    // 150,000,000 when sensitive.
    return quint64(multiplier(sensitivity) * double(minAbsoluteGrowthBytes));
}

// Blank reasons are dropped before joining, so they leave no double spaces, and the fallback
// sentence keeps the result from ever being empty.
QString MemoryGuardAssessment::reasonText() const {
    QStringList kept;
    for (const QString& reason : reasons) {
        const QString trimmed = reason.trimmed();
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    if (kept.isEmpty())
        return QStringLiteral("Tarnwell saw resident memory rise across recent samples.");
    return kept.join(QLatin1Char(' '));
}

QString MemoryGuardAssessment::notificationBody() const {
    if (!subject)
        return reasonText();
    const QString start = subject->modelName + QStringLiteral(" in ") + place(*subject, false);
    switch (state) {
    // The critical text is complete in itself and leaves the reasons out; the other states append
    // them.
    case MemoryGuardState::critical:
        return start +
               QStringLiteral(" is very large and still climbing. Consider unloading or quitting before "
                              "the computer slows down.");
    case MemoryGuardState::warning:
        return start + QStringLiteral(" keeps growing in memory. ") + reasonText();
    // These two share the neutral wording after the switch.
    case MemoryGuardState::watching:
    case MemoryGuardState::growing:
        break;
    }
    return start + QStringLiteral(" \u2014 ") + reasonText();
}

QString MemoryGuardAssessment::summary() const {
    // Checked before the state, so an assessment without a subject yields reason text even when
    // watching; with one, watching yields an empty string.
    if (!subject)
        return reasonText();
    // Each phrase brings its own leading and trailing space, because the parts are joined without
    // separators.
    QString phrase;
    switch (state) {
    case MemoryGuardState::watching:
        return QString();
    case MemoryGuardState::growing:
        phrase = QStringLiteral(" is using more memory than a few samples ago. ");
        break;
    case MemoryGuardState::warning:
        phrase = QStringLiteral(" keeps growing in memory. ");
        break;
    case MemoryGuardState::critical:
        phrase = QStringLiteral(" is using a lot of memory and still climbing. ");
        break;
    }
    return subject->modelName + QStringLiteral(" in ") + place(*subject, true) + phrase + reasonText();
}

// An assessment covers one subject, so a caller may ask for each model in a list and gets advice
// for the matching one alone, and none while watching.
std::optional<QString> MemoryGuardAssessment::actionAdvice(const QString& modelID) const {
    if (!subject || subject->modelID != modelID || state == MemoryGuardState::watching)
        return std::nullopt;
    // Ollama can drop a model and keep running, so its advice is to unload; for other runtimes the
    // advice is to quit the owning app.
    if (subject->runtime == Runtime::ollama) {
        if (isSevere(state))
            return QStringLiteral(
                "Memory keeps growing \u2014 unload this model from Ollama to free memory safely.");
        return QStringLiteral(
            "Memory is climbing \u2014 you can unload this model from Ollama without quitting the app.");
    }
    // An unset owner name still gives a readable sentence, such as "quit the app to free memory".
    const QString app = subject->ownerAppName.value_or(QStringLiteral("the app"));
    if (isSevere(state))
        return QStringLiteral("Memory keeps growing \u2014 quit ") + app +
               QStringLiteral(" to free memory. Tarnwell will ask you to confirm first.");
    return QStringLiteral("Memory is climbing \u2014 ") + app +
           QStringLiteral(" keeps its model inside its own process, so quitting is the way to free it.");
}

} // namespace tarnwell
