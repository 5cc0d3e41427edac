#include "telemetry/analytics/AnalyticsEvent.h"

#include <QSet>

namespace tarnwell {

namespace {

using Kind = AnalyticsEvent::Kind;

constexpr auto eventNames = std::to_array<const char*>({
    "app_first_launch",
    "app_quit",
    "update_available_shown",
    "update_started",
    "update_installed",
    "update_failed",
    "app_move_prompt",
    "onboarding_step_shown",
    "onboarding_scan_finished",
    "onboarding_abandoned",
    "screen_viewed",
    "screen_exited",
    "runtime_detected",
    "unattributed_models_found",
    "owner_guessed",
    "model_sorted",
    "model_filtered",
    "model_action",
    "reclaim_selected",
    "reclaim_completed",
    "reclaim_failed",
    "report_viewed",
    "application_detail_opened",
    "settings_pane_opened",
    "setting_changed",
    "menu_bar_action",
    "keyboard_shortcut_used",
    "alert_fired",
    "alert_clicked",
    "alert_dismissed",
    "memory_guard_triggered",
    "app_launch",
    "app_became_active",
    "app_resigned_active",
    "onboarding_started",
    "onboarding_permission_granted",
    "onboarding_permission_denied",
    "onboarding_completed",
    "model_row_expanded",
    "reclaim_opened",
    "reclaim_group_expanded",
    "reclaim_confirmed",
    "reclaim_cancelled",
    "report_exported",
    "menu_bar_opened",
    "feedback_opened",
    "feedback_submitted",
    "memory_guard_warning_shown",
    "budget_exceeded",
    "budget_warning_shown",
    "battery_saver_triggered",
});
static_assert(eventNames.size() == size_t(AnalyticsEvent::kindCount));

QString key(const char* text) {
    return QString::fromLatin1(text);
}

AnalyticsValue text(const QString& value) {
    return AnalyticsValue(value);
}
AnalyticsValue integer(qint64 value) {
    return AnalyticsValue(value);
}
AnalyticsValue flag(bool value) {
    return AnalyticsValue(value);
}
template <typename Token> AnalyticsValue token(Token value) {
    return AnalyticsValue(rawValue(value));
}

// The choices that senders pass as free-form tokens, as the vocabulary lists them.
const char* const listedTokenChoices[] = {
    // model_sorted, model_filtered, report_viewed
    "size", "last_run", "app", "all", "loaded_now", "on_disk", "never_run", "duplicates", "24h",
    // settings_pane_opened
    "general", "monitoring", "detection", "alerts", "menu_bar", "storage", "privacy", "advanced", "about",
    // menu_bar_action
    "update", "pause_monitoring", "resume_monitoring", "open_app", "open_settings", "open_reclaim",
    "quit_app", "unload_model", "quit_owning_app",
    // alert_fired, alert_clicked, alert_dismissed
    "background_model_load", "idle_model", "runaway_memory_guard", "auto_loaded_model", "memory_pressure",
    "battery_drain", "info", "watching", "growing", "warning", "critical",
    // memory_guard_triggered
    "auto_unload", "notification_unload", "notification_open_activity",
    // the outcome tokens of app_move_prompt
    "moved", "declined", "shown",
    // the stored case names of the preference choices sent as "new_value"
    "notificationCenter", "menuBarBadge", "both", "mb100", "mb250", "mb500", "gb1", "system", "light", "dark",
    "automatic", "weekly", "never", "iconOnly", "iconAndMemory", "iconAndTopApp", "iconAndGraph", "trash",
    "permanent",
    // the detection sources sent as "new_value" of "detection_source"
    "ollama", "lmStudio", "llamaCpp", "mlx", "coreML", "whisperCpp", "dockerModelRunner", "bundledInApp",
    "heuristic"};

} // namespace

QString AnalyticsMovePromptOutcome::token() const {
    switch (kind) {
    case Kind::moved:
        return QStringLiteral("moved");
    case Kind::declined:
        return QStringLiteral("declined");
    case Kind::failed:
        return QStringLiteral("failed");
    case Kind::shown:
        break;
    }
    return QStringLiteral("shown");
}

bool operator==(const AnalyticsMovePromptOutcome& a, const AnalyticsMovePromptOutcome& b) {
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case AnalyticsMovePromptOutcome::Kind::moved:
        return a.destination == b.destination && a.existingCopy == b.existingCopy;
    case AnalyticsMovePromptOutcome::Kind::declined:
        return a.dontAskAgain == b.dontAskAgain;
    case AnalyticsMovePromptOutcome::Kind::failed:
        return a.failure == b.failure;
    case AnalyticsMovePromptOutcome::Kind::shown:
        break;
    }
    return true;
}

QString AnalyticsEvent::name(Kind kind) {
    return QString::fromLatin1(eventNames[size_t(kind)]);
}

QString AnalyticsEvent::name() const {
    return name(kind_);
}

AnalyticsEvent AnalyticsEvent::appFirstLaunch(const QString& osVersion, bool appleSilicon, qint64 ramGB) {
    return AnalyticsEvent(Kind::appFirstLaunch, {{key("os_version"), text(osVersion)},
                                                 {key("apple_silicon"), flag(appleSilicon)},
                                                 {key("ram_gb"), integer(ramGB)}});
}

AnalyticsEvent AnalyticsEvent::appQuit(qint64 sessionSeconds) {
    return AnalyticsEvent(Kind::appQuit, {{key("session_seconds"), integer(sessionSeconds)}});
}

AnalyticsEvent AnalyticsEvent::updateAvailableShown(const QString& version) {
    return AnalyticsEvent(Kind::updateAvailableShown, {{key("version"), text(version)}});
}

AnalyticsEvent AnalyticsEvent::updateStarted(const QString& version) {
    return AnalyticsEvent(Kind::updateStarted, {{key("version"), text(version)}});
}

AnalyticsEvent AnalyticsEvent::updateInstalled(const QString& version) {
    return AnalyticsEvent(Kind::updateInstalled, {{key("version"), text(version)}});
}

AnalyticsEvent AnalyticsEvent::updateFailed(AnalyticsReason reason) {
    return AnalyticsEvent(Kind::updateFailed, {{key("reason"), token(reason)}});
}

AnalyticsEvent AnalyticsEvent::appMovePrompt(AnalyticsAppLocation location,
                                             const AnalyticsMovePromptOutcome& outcome) {
    AnalyticsProperties properties{{key("location"), token(location)},
                                   {key("outcome"), text(outcome.token())}};
    switch (outcome.kind) {
    case AnalyticsMovePromptOutcome::Kind::moved:
        properties.insert(key("destination"), token(outcome.destination));
        properties.insert(key("existing_copy"), token(outcome.existingCopy));
        break;
    case AnalyticsMovePromptOutcome::Kind::declined:
        properties.insert(key("dont_ask_again"), flag(outcome.dontAskAgain));
        break;
    case AnalyticsMovePromptOutcome::Kind::failed:
        properties.insert(key("reason"), token(outcome.failure));
        break;
    case AnalyticsMovePromptOutcome::Kind::shown:
        break;
    }
    return AnalyticsEvent(Kind::appMovePrompt, properties);
}

AnalyticsEvent AnalyticsEvent::onboardingStepShown(AnalyticsOnboardingStep step) {
    return AnalyticsEvent(Kind::onboardingStepShown, {{key("step"), token(step)}});
}

AnalyticsEvent AnalyticsEvent::onboardingScanFinished(qint64 runtimesFound, qint64 modelsFound,
                                                      qint64 seconds) {
    return AnalyticsEvent(Kind::onboardingScanFinished, {{key("runtimes_found"), integer(runtimesFound)},
                                                         {key("models_found"), integer(modelsFound)},
                                                         {key("seconds"), integer(seconds)}});
}

AnalyticsEvent AnalyticsEvent::onboardingAbandoned(AnalyticsOnboardingStep lastStep) {
    return AnalyticsEvent(Kind::onboardingAbandoned, {{key("last_step"), token(lastStep)}});
}

AnalyticsEvent AnalyticsEvent::screenViewed(AnalyticsScreen screen) {
    return AnalyticsEvent(Kind::screenViewed, {{key("screen"), token(screen)}});
}

AnalyticsEvent AnalyticsEvent::screenExited(AnalyticsScreen screen, qint64 secondsOnScreen) {
    return AnalyticsEvent(Kind::screenExited, {{key("screen"), token(screen)},
                                               {key("seconds_on_screen"), integer(secondsOnScreen)}});
}

AnalyticsEvent AnalyticsEvent::runtimeDetected(AnalyticsRuntime runtime) {
    return AnalyticsEvent(Kind::runtimeDetected, {{key("runtime"), token(runtime)}});
}

AnalyticsEvent AnalyticsEvent::unattributedModelsFound(qint64 guessedApp, qint64 sharedCache,
                                                       qint64 noGuess) {
    return AnalyticsEvent(Kind::unattributedModelsFound, {{key("guessed_app"), integer(guessedApp)},
                                                          {key("shared_cache"), integer(sharedCache)},
                                                          {key("no_guess"), integer(noGuess)}});
}

AnalyticsEvent AnalyticsEvent::ownerGuessed(const AnalyticsAppIdentifier& app, AnalyticsOwnerClue clue,
                                            AnalyticsModelFormat format) {
    return AnalyticsEvent(
        Kind::ownerGuessed,
        {{key("app_id"), text(app.rawValue)}, {key("clue"), token(clue)}, {key("format"), token(format)}});
}

AnalyticsEvent AnalyticsEvent::modelSorted(const AnalyticsToken& column) {
    return AnalyticsEvent(Kind::modelSorted, {{key("column"), text(column.rawValue)}});
}

AnalyticsEvent AnalyticsEvent::modelFiltered(const AnalyticsToken& filter) {
    return AnalyticsEvent(Kind::modelFiltered, {{key("filter"), text(filter.rawValue)}});
}

AnalyticsEvent AnalyticsEvent::modelAction(AnalyticsModelAction action, AnalyticsResult result,
                                           std::optional<AnalyticsReason> reason) {
    AnalyticsProperties properties{{key("action"), token(action)}, {key("result"), token(result)}};
    if (reason)
        properties.insert(key("reason"), token(*reason));
    return AnalyticsEvent(Kind::modelAction, properties);
}

AnalyticsEvent AnalyticsEvent::modelAction(AnalyticsModelAction action, ModelActionOutcomeKind outcome) {
    switch (outcome) {
    case ModelActionOutcomeKind::succeeded:
        return modelAction(action, AnalyticsResult::ok);
    case ModelActionOutcomeKind::failed:
        return modelAction(action, AnalyticsResult::failed, AnalyticsReason::unknown);
    case ModelActionOutcomeKind::unsupported:
        break;
    }
    return modelAction(action, AnalyticsResult::failed, AnalyticsReason::unsupported);
}

AnalyticsEvent AnalyticsEvent::reclaimSelected(qint64 items, qint64 bytesBucketMB,
                                               AnalyticsConfidence confidence) {
    return AnalyticsEvent(Kind::reclaimSelected, {{key("items"), integer(items)},
                                                  {key("bytes_bucket_mb"), integer(bytesBucketMB)},
                                                  {key("confidence"), token(confidence)}});
}

AnalyticsEvent AnalyticsEvent::reclaimCompleted(qint64 bytesFreedBucketMB) {
    return AnalyticsEvent(Kind::reclaimCompleted,
                          {{key("bytes_freed_bucket_mb"), integer(bytesFreedBucketMB)}});
}

AnalyticsEvent AnalyticsEvent::reclaimFailed(AnalyticsReason reason) {
    return AnalyticsEvent(Kind::reclaimFailed, {{key("reason"), token(reason)}});
}

AnalyticsEvent AnalyticsEvent::reportViewed(const AnalyticsToken& range) {
    return AnalyticsEvent(Kind::reportViewed, {{key("range"), text(range.rawValue)}});
}

AnalyticsEvent AnalyticsEvent::applicationDetailOpened(AnalyticsRuntime runtime) {
    return AnalyticsEvent(Kind::applicationDetailOpened, {{key("runtime"), token(runtime)}});
}

AnalyticsEvent AnalyticsEvent::settingsPaneOpened(const AnalyticsToken& pane) {
    return AnalyticsEvent(Kind::settingsPaneOpened, {{key("pane"), text(pane.rawValue)}});
}

AnalyticsEvent AnalyticsEvent::settingChanged(const AnalyticsToken& settingKey,
                                              const AnalyticsSettingValue& newValue) {
    AnalyticsValue value;
    switch (newValue.kind) {
    case AnalyticsSettingValue::Kind::boolValue:
        value = flag(newValue.flag);
        break;
    case AnalyticsSettingValue::Kind::choice:
        value = text(newValue.text);
        break;
    case AnalyticsSettingValue::Kind::intValue:
        value = integer(newValue.number);
        break;
    }
    return AnalyticsEvent(Kind::settingChanged,
                          {{key("key"), text(settingKey.rawValue)}, {key("new_value"), value}});
}

AnalyticsEvent AnalyticsEvent::menuBarAction(const AnalyticsToken& action) {
    return AnalyticsEvent(Kind::menuBarAction, {{key("action"), text(action.rawValue)}});
}

AnalyticsEvent AnalyticsEvent::keyboardShortcutUsed(const AnalyticsToken& shortcut) {
    return AnalyticsEvent(Kind::keyboardShortcutUsed, {{key("shortcut"), text(shortcut.rawValue)}});
}

AnalyticsEvent AnalyticsEvent::alertFired(const AnalyticsToken& kind, const AnalyticsToken& severity) {
    return AnalyticsEvent(Kind::alertFired,
                          {{key("kind"), text(kind.rawValue)}, {key("severity"), text(severity.rawValue)}});
}

AnalyticsEvent AnalyticsEvent::alertClicked(const AnalyticsToken& kind) {
    return AnalyticsEvent(Kind::alertClicked, {{key("kind"), text(kind.rawValue)}});
}

AnalyticsEvent AnalyticsEvent::alertDismissed(const AnalyticsToken& kind) {
    return AnalyticsEvent(Kind::alertDismissed, {{key("kind"), text(kind.rawValue)}});
}

AnalyticsEvent AnalyticsEvent::memoryGuardTriggered(const AnalyticsToken& actionTaken) {
    return AnalyticsEvent(Kind::memoryGuardTriggered, {{key("action_taken"), text(actionTaken.rawValue)}});
}

AnalyticsEvent AnalyticsEvent::plain(Kind kind) {
    Q_ASSERT(kind >= Kind::appLaunch);
    return AnalyticsEvent(kind >= Kind::appLaunch ? kind : Kind::appLaunch);
}

qint64 AnalyticsEvent::bucketMB(qint64 bytes) {
    constexpr qint64 mebibyte = 1048576;
    qint64 bucket = 0;
    for (qint64 bound = 1; bound <= 100000; bound *= 10) {
        if (bytes < bound * mebibyte)
            break;
        bucket = bound;
    }
    return bucket;
}

AnalyticsProperties AnalyticsContext::properties() const {
    return {{key("install_id"), text(installID)},
            {key("app_version"), text(appVersion)},
            {key("app_build"), text(appBuild)},
            {key("days_since_first_launch"), integer(daysSinceFirstLaunch)}};
}

const QList<AnalyticsSettingKey>& analyticsSettingKeys() {
    using K = AnalyticsSettingValueKind;
    static const QList<AnalyticsSettingKey> keys = {
        {"alerts_master_enabled", K::boolean},
        {"alert_background_load_enabled", K::boolean},
        {"alert_idle_model_enabled", K::boolean},
        {"memory_guard_enabled", K::boolean},
        {"memory_guard_alerts_enabled", K::boolean},
        {"memory_guard_auto_unload_enabled", K::boolean},
        {"quiet_hours_enabled", K::boolean},
        {"ram_budget_warning_enabled", K::boolean},
        {"battery_saver_enabled", K::boolean},
        {"background_scanning", K::boolean},
        {"monitor_on_battery", K::boolean},
        {"pause_when_idle", K::boolean},
        {"measure_tokens_per_second", K::boolean},
        {"sample_gpu_and_ane", K::boolean},
        {"menu_bar_show_loaded_models", K::boolean},
        {"menu_bar_show_memory_summary", K::boolean},
        {"menu_bar_show_quick_toggles", K::boolean},
        {"menu_bar_show_reclaim_shortcut", K::boolean},
        {"show_in_dock", K::boolean},
        {"show_in_menu_bar", K::boolean},
        {"launch_at_login", K::boolean},
        {"ram_budget_ceiling_gb", K::integer},
        {"menu_bar_max_rows", K::integer},
        {"sampling_interval_seconds", K::integer},
        {"idle_threshold_minutes", K::integer},
        {"quiet_hours_start_hour", K::hour},
        {"quiet_hours_end_hour", K::hour},
        {"alert_idle_model_minutes", K::decimalText},
        {"never_run_after_days", K::decimalText},
        {"unused_threshold_days", K::decimalText},
        {"alert_delivery", K::choice},
        {"min_model_size", K::choice},
        {"appearance", K::choice},
        {"update_cadence", K::choice},
        {"menu_bar_display_mode", K::choice},
        {"deletion_behaviour", K::choice},
        {"detection_source", K::detectionSource},
    };
    return keys;
}

bool isAnalyticsVocabularyValue(const QString& value) {
    static const QSet<QString> vocabulary = [] {
        QSet<QString> values;
        const QStringList tokens =
            allRawValues<AnalyticsScreen>() + allRawValues<AnalyticsRuntime>() +
            allRawValues<AnalyticsOnboardingStep>() + allRawValues<AnalyticsModelAction>() +
            allRawValues<AnalyticsResult>() + allRawValues<AnalyticsConfidence>() +
            allRawValues<AnalyticsAppLocation>() + allRawValues<AnalyticsMoveDestination>() +
            allRawValues<AnalyticsExistingCopy>() + allRawValues<AnalyticsMoveFailure>() +
            allRawValues<AnalyticsOwnerClue>() + allRawValues<AnalyticsModelFormat>() +
            allRawValues<AnalyticsReason>();
        for (const QString& token : tokens)
            values.insert(token);
        for (const char* choice : listedTokenChoices)
            values.insert(QString::fromLatin1(choice));
        for (const AnalyticsSettingKey& setting : analyticsSettingKeys())
            values.insert(QString::fromLatin1(setting.key));
        for (const char* eventName : eventNames)
            values.insert(QString::fromLatin1(eventName));
        return values;
    }();
    return vocabulary.contains(value);
}

} // namespace tarnwell
