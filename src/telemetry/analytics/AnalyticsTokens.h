#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace tarnwell {

// The closed token enumerations of usage analytics. Each case is sent as its raw value; building one
// from a text that is not one of its raw values gives nothing.

enum class AnalyticsScreen { activity, models, applications, reclaim, reports, settings };
enum class AnalyticsRuntime { ollama, lmStudio, llamaCpp, buzz, superwhisper, other };
enum class AnalyticsOnboardingStep { welcome, permission, scanning, results, empty, menuBar };
enum class AnalyticsModelAction { unload, remove, reveal, quit };
enum class AnalyticsResult { ok, failed };
enum class AnalyticsConfidence { high, medium, low };
enum class AnalyticsAppLocation { diskImage, translocated };
enum class AnalyticsMoveDestination { applications, userApplications };
enum class AnalyticsExistingCopy { none, replaced, reused };
enum class AnalyticsMoveFailure {
    permissionDenied,
    diskFull,
    destinationInUse,
    destinationConflict,
    copyFailed,
    relaunchFailed
};
enum class AnalyticsOwnerClue { runningProcess, appContainer, appSupportFolder };
enum class AnalyticsModelFormat { gguf, mlx, safetensors, other, coreML };
enum class AnalyticsReason {
    network,
    timeout,
    notConfigured,
    cancelled,
    permissionDenied,
    notFound,
    diskFull,
    decodeFailed,
    signatureInvalid,
    unsupported,
    runningFromDiskImage,
    translocated,
    downgrade,
    unknown
};

// The raw values of each enumeration, in declaration order.
template <typename Token> struct AnalyticsTokenTable;

#define TARNWELL_ANALYTICS_TOKENS(Type, ...)                                                                 \
    template <> struct AnalyticsTokenTable<Type> {                                                           \
        static constexpr auto rawValues = std::to_array<const char*>({__VA_ARGS__});                         \
    };

TARNWELL_ANALYTICS_TOKENS(AnalyticsScreen, "activity", "models", "applications", "reclaim", "reports",
                          "settings")
TARNWELL_ANALYTICS_TOKENS(AnalyticsRuntime, "ollama", "lm_studio", "llama_cpp", "buzz", "superwhisper",
                          "other")
TARNWELL_ANALYTICS_TOKENS(AnalyticsOnboardingStep, "welcome", "permission", "scanning", "results", "empty",
                          "menu_bar")
TARNWELL_ANALYTICS_TOKENS(AnalyticsModelAction, "unload", "remove", "reveal", "quit")
TARNWELL_ANALYTICS_TOKENS(AnalyticsResult, "ok", "failed")
TARNWELL_ANALYTICS_TOKENS(AnalyticsConfidence, "high", "medium", "low")
TARNWELL_ANALYTICS_TOKENS(AnalyticsAppLocation, "disk_image", "translocated")
TARNWELL_ANALYTICS_TOKENS(AnalyticsMoveDestination, "applications", "user_applications")
TARNWELL_ANALYTICS_TOKENS(AnalyticsExistingCopy, "none", "replaced", "reused")
TARNWELL_ANALYTICS_TOKENS(AnalyticsMoveFailure, "permission_denied", "disk_full", "destination_in_use",
                          "destination_conflict", "copy_failed", "relaunch_failed")
TARNWELL_ANALYTICS_TOKENS(AnalyticsOwnerClue, "running_process", "app_container", "app_support_folder")
TARNWELL_ANALYTICS_TOKENS(AnalyticsModelFormat, "gguf", "mlx", "safetensors", "other", "core_ml")
TARNWELL_ANALYTICS_TOKENS(AnalyticsReason, "network", "timeout", "not_configured", "cancelled",
                          "permission_denied", "not_found", "disk_full", "decode_failed", "signature_invalid",
                          "unsupported", "running_from_disk_image", "translocated", "downgrade", "unknown")

#undef TARNWELL_ANALYTICS_TOKENS

// An enumeration whose values analytics sends as snake_case tokens.
template <typename Token>
concept AnalyticsTokenEnumeration = requires { AnalyticsTokenTable<Token>::rawValues; };

template <AnalyticsTokenEnumeration Token> QString rawValue(Token token) {
    return QString::fromLatin1(AnalyticsTokenTable<Token>::rawValues[size_t(token)]);
}

template <typename Token> std::optional<Token> tokenFromRawValue(QStringView text) {
    const auto& values = AnalyticsTokenTable<Token>::rawValues;
    for (size_t i = 0; i < values.size(); ++i)
        if (text == QLatin1String(values[i]))
            return Token(i);
    return std::nullopt;
}

template <typename Token> QStringList allRawValues() {
    QStringList values;
    for (const char* value : AnalyticsTokenTable<Token>::rawValues)
        values << QString::fromLatin1(value);
    return values;
}

// A free-form snake_case token chosen by the sender (alert kind, menu-bar action, settings key...).
struct AnalyticsToken {
    QString rawValue;
    AnalyticsToken(QString value) : rawValue(std::move(value)) {}
    AnalyticsToken(const char* value) : rawValue(QString::fromUtf8(value)) {}
    friend bool operator==(const AnalyticsToken&, const AnalyticsToken&) = default;
};

// The identifier of an application, sent with "owner_guessed".
struct AnalyticsAppIdentifier {
    QString rawValue;
    friend bool operator==(const AnalyticsAppIdentifier&, const AnalyticsAppIdentifier&) = default;
};

// The new value of a changed setting: a Boolean, a choice (text) or an integer.
struct AnalyticsSettingValue {
    enum class Kind { boolValue, choice, intValue };
    Kind kind = Kind::boolValue;
    bool flag = false;
    QString text;
    qint64 number = 0;

    static AnalyticsSettingValue boolean(bool value) { return {Kind::boolValue, value, {}, 0}; }
    static AnalyticsSettingValue choice(QString value) { return {Kind::choice, false, std::move(value), 0}; }
    static AnalyticsSettingValue integer(qint64 value) { return {Kind::intValue, false, {}, value}; }
    friend bool operator==(const AnalyticsSettingValue&, const AnalyticsSettingValue&) = default;
};

// The result of the offer to move the application: moved (where, and what became of an existing copy),
// declined (with the do-not-ask-again choice), failed (why) or shown.
struct AnalyticsMovePromptOutcome {
    enum class Kind { moved, declined, failed, shown };
    Kind kind = Kind::shown;
    AnalyticsMoveDestination destination = AnalyticsMoveDestination::applications;
    AnalyticsExistingCopy existingCopy = AnalyticsExistingCopy::none;
    bool dontAskAgain = false;
    AnalyticsMoveFailure failure = AnalyticsMoveFailure::copyFailed;

    static AnalyticsMovePromptOutcome moved(AnalyticsMoveDestination destination,
                                            AnalyticsExistingCopy copy) {
        return {Kind::moved, destination, copy, false, AnalyticsMoveFailure::copyFailed};
    }
    static AnalyticsMovePromptOutcome declined(bool dontAskAgain) {
        return {Kind::declined, {}, {}, dontAskAgain, AnalyticsMoveFailure::copyFailed};
    }
    static AnalyticsMovePromptOutcome failed(AnalyticsMoveFailure reason) {
        return {Kind::failed, {}, {}, false, reason};
    }
    static AnalyticsMovePromptOutcome shown() { return {}; }
    // "moved", "declined", "failed" or "shown".
    QString token() const;
    friend bool operator==(const AnalyticsMovePromptOutcome& a, const AnalyticsMovePromptOutcome& b);
};

} // namespace tarnwell
