#pragma once

#include "telemetry/analytics/AnalyticsTokens.h"
#include "telemetry/analytics/AnalyticsValue.h"

#include <optional>

namespace tarnwell {

// How a model action ended, as the model-action service reports it.
enum class ModelActionOutcomeKind { succeeded, failed, unsupported };

// One event of the closed usage vocabulary: a fixed snake_case name and a fixed set of typed properties.
// Senders build events only through the named constructors below; nothing else builds names or
// property dictionaries.
class AnalyticsEvent {
public:
    enum class Kind {
        appFirstLaunch,
        appQuit,
        updateAvailableShown,
        updateStarted,
        updateInstalled,
        updateFailed,
        appMovePrompt,
        onboardingStepShown,
        onboardingScanFinished,
        onboardingAbandoned,
        screenViewed,
        screenExited,
        runtimeDetected,
        unattributedModelsFound,
        ownerGuessed,
        modelSorted,
        modelFiltered,
        modelAction,
        reclaimSelected,
        reclaimCompleted,
        reclaimFailed,
        reportViewed,
        applicationDetailOpened,
        settingsPaneOpened,
        settingChanged,
        menuBarAction,
        keyboardShortcutUsed,
        alertFired,
        alertClicked,
        alertDismissed,
        memoryGuardTriggered,
        appLaunch,
        appBecameActive,
        appResignedActive,
        onboardingStarted,
        onboardingPermissionGranted,
        onboardingPermissionDenied,
        onboardingCompleted,
        modelRowExpanded,
        reclaimOpened,
        reclaimGroupExpanded,
        reclaimConfirmed,
        reclaimCancelled,
        reportExported,
        menuBarOpened,
        feedbackOpened,
        feedbackSubmitted,
        memoryGuardWarningShown,
        budgetExceeded,
        budgetWarningShown,
        batterySaverTriggered,
    };
    static constexpr int kindCount = int(Kind::batterySaverTriggered) + 1;

    static AnalyticsEvent appFirstLaunch(const QString& osVersion, bool appleSilicon, qint64 ramGB);
    static AnalyticsEvent appQuit(qint64 sessionSeconds);
    static AnalyticsEvent updateAvailableShown(const QString& version);
    static AnalyticsEvent updateStarted(const QString& version);
    static AnalyticsEvent updateInstalled(const QString& version);
    static AnalyticsEvent updateFailed(AnalyticsReason reason);
    static AnalyticsEvent appMovePrompt(AnalyticsAppLocation location,
                                        const AnalyticsMovePromptOutcome& outcome);
    static AnalyticsEvent onboardingStepShown(AnalyticsOnboardingStep step);
    static AnalyticsEvent onboardingScanFinished(qint64 runtimesFound, qint64 modelsFound, qint64 seconds);
    static AnalyticsEvent onboardingAbandoned(AnalyticsOnboardingStep lastStep);
    static AnalyticsEvent screenViewed(AnalyticsScreen screen);
    static AnalyticsEvent screenExited(AnalyticsScreen screen, qint64 secondsOnScreen);
    static AnalyticsEvent runtimeDetected(AnalyticsRuntime runtime);
    static AnalyticsEvent unattributedModelsFound(qint64 guessedApp, qint64 sharedCache, qint64 noGuess);
    static AnalyticsEvent ownerGuessed(const AnalyticsAppIdentifier& app, AnalyticsOwnerClue clue,
                                       AnalyticsModelFormat format);
    static AnalyticsEvent modelSorted(const AnalyticsToken& column);
    static AnalyticsEvent modelFiltered(const AnalyticsToken& filter);
    static AnalyticsEvent modelAction(AnalyticsModelAction action, AnalyticsResult result,
                                      std::optional<AnalyticsReason> reason = std::nullopt);
    // The one rule for reporting an action's outcome: succeeded is "ok" without a reason, failed is
    // "failed" with "unknown", unsupported is "failed" with "unsupported".
    static AnalyticsEvent modelAction(AnalyticsModelAction action, ModelActionOutcomeKind outcome);
    static AnalyticsEvent reclaimSelected(qint64 items, qint64 bytesBucketMB, AnalyticsConfidence confidence);
    static AnalyticsEvent reclaimCompleted(qint64 bytesFreedBucketMB);
    static AnalyticsEvent reclaimFailed(AnalyticsReason reason);
    static AnalyticsEvent reportViewed(const AnalyticsToken& range);
    static AnalyticsEvent applicationDetailOpened(AnalyticsRuntime runtime);
    static AnalyticsEvent settingsPaneOpened(const AnalyticsToken& pane);
    static AnalyticsEvent settingChanged(const AnalyticsToken& key, const AnalyticsSettingValue& newValue);
    static AnalyticsEvent menuBarAction(const AnalyticsToken& action);
    static AnalyticsEvent keyboardShortcutUsed(const AnalyticsToken& shortcut);
    static AnalyticsEvent alertFired(const AnalyticsToken& kind, const AnalyticsToken& severity);
    static AnalyticsEvent alertClicked(const AnalyticsToken& kind);
    static AnalyticsEvent alertDismissed(const AnalyticsToken& kind);
    static AnalyticsEvent memoryGuardTriggered(const AnalyticsToken& actionTaken);
    // An event without a payload (appLaunch and the kinds after it); an event kind with a payload is
    // refused (Q_ASSERT) and gives appLaunch.
    static AnalyticsEvent plain(Kind kind);

    Kind kind() const { return kind_; }
    // The event's fixed name, such as "model_action".
    QString name() const;
    // A new dictionary on every call; empty for an event without payload.
    AnalyticsProperties properties() const { return properties_; }

    // The byte-count bucket: 0 below 1 MiB, then 1, 10, 100, 1000, 10000 at each power of ten of MiB,
    // and 100000 from 100,000 MiB.
    static qint64 bucketMB(qint64 bytes);
    static QString name(Kind kind);

    friend bool operator==(const AnalyticsEvent&, const AnalyticsEvent&) = default;

private:
    explicit AnalyticsEvent(Kind kind, AnalyticsProperties properties = {})
        : kind_(kind), properties_(std::move(properties)) {}

    Kind kind_;
    AnalyticsProperties properties_;
};

// The four context properties added to every event that is sent.
struct AnalyticsContext {
    QString installID;
    QString appVersion;
    QString appBuild;
    qint64 daysSinceFirstLaunch = 0;

    AnalyticsProperties properties() const;
};

// How the value of a "setting_changed" key is sent.
enum class AnalyticsSettingValueKind { boolean, integer, hour, decimalText, choice, detectionSource };

struct AnalyticsSettingKey {
    const char* key;
    AnalyticsSettingValueKind valueKind;
};

// Every key the settings panes send with "setting_changed", and the kind of its "new_value".
const QList<AnalyticsSettingKey>& analyticsSettingKeys();

// Whether a text is one of the values the vocabulary itself defines (token raw values, the listed
// token choices, settings keys, the preference case names sent as new values, event names). Such
// values are safe to send as they are.
bool isAnalyticsVocabularyValue(const QString& text);

} // namespace tarnwell
