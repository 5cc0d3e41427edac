#include "app/tray/PopoverModel.h"

#include "distribution/UpdaterController.h"
#include "platform/Async.h"
#include "preferences/AppPreferences.h"
#include "telemetry/analytics/Analytics.h"
#include "telemetry/analytics/AnalyticsEvent.h"
#include "ui/AppNavigation.h"
#include "watchers/AlertBadgeStore.h"

#include <QSet>

namespace tarnwell {

PopoverModel::PopoverModel(Services services, Effects effects, QObject* parent)
    : QObject(parent), services_(services), effects_(std::move(effects)) {
    auto& activity = services_.activity;
    auto& prefs = services_.preferences;
    connect(&activity, &ActivityModel::snapshotChanged, this, &PopoverModel::listChanged);
    connect(&activity, &ActivityModel::isPausedChanged, this, &PopoverModel::changed);
    connect(&prefs, &AppPreferences::menuBarShowMemorySummaryChanged, this, &PopoverModel::changed);
    connect(&prefs, &AppPreferences::menuBarShowQuickTogglesChanged, this, &PopoverModel::changed);
    connect(&prefs, &AppPreferences::menuBarShowReclaimShortcutChanged, this, &PopoverModel::changed);
    connect(&prefs, &AppPreferences::menuBarMaxRowsChanged, this, &PopoverModel::listChanged);
    connect(&prefs, &AppPreferences::menuBarShowLoadedModelsChanged, this, &PopoverModel::listChanged);
    connect(&services_.updater, &UpdaterController::updatePhaseChanged, this, &PopoverModel::changed);
    connect(&services_.updater, &UpdaterController::availableVersionChanged, this, &PopoverModel::changed);
}

int PopoverModel::rowLimit(qint64 preferredRows) {
    return preferredRows >= 2 ? int(std::min<qint64>(preferredRows, std::numeric_limits<int>::max())) : 1;
}

QString PopoverModel::loadedCountText(int loadedCount) {
    if (loadedCount == 0)
        return QStringLiteral("No models loaded right now");
    if (loadedCount == 1)
        return QStringLiteral("1 model loaded");
    return QString::number(loadedCount) + QStringLiteral(" models loaded");
}

QString PopoverModel::moreInAppText(qsizetype hiddenCount) {
    return QStringLiteral("+") + QString::number(qint64(hiddenCount)) + QStringLiteral(" more in the app");
}

std::optional<PopoverUpdateBanner> PopoverModel::updateBanner(UpdatePhase phase,
                                                              const std::optional<QString>& version) {
    if (phase == UpdatePhase::none)
        return std::nullopt;
    const bool ready = phase == UpdatePhase::readyToInstall;
    PopoverUpdateBanner banner;
    banner.symbol = ready ? QStringLiteral("arrow.triangle.2.circlepath.circle.fill")
                          : QStringLiteral("arrow.down.circle.fill");
    banner.title = ready ? QStringLiteral("Restart to update") : QStringLiteral("Download update");
    banner.subtitle = version && !version->isEmpty()
                          ? QStringLiteral("Version ") + *version + QStringLiteral(" available")
                          : QStringLiteral("Update available");
    banner.toolTip = QStringLiteral("A newer version of Tarnwell is available");
    banner.accessibleName = ready ? QStringLiteral("Restart to install Tarnwell update")
                                  : QStringLiteral("Download Tarnwell update");
    return banner;
}

QString PopoverModel::appName(const ActivityRow& row) {
    return row.ownerAppName ? *row.ownerAppName : displayName(row.model.runtime);
}

QString PopoverModel::outcomeSymbol(const ActionOutcome& outcome) {
    if (outcome.isSucceeded())
        return QStringLiteral("checkmark.circle");
    if (outcome.isFailed())
        return QStringLiteral("exclamationmark.triangle");
    return QStringLiteral("info.circle");
}

PopoverTone PopoverModel::outcomeTone(const ActionOutcome& outcome) {
    return outcome.isFailed() ? PopoverTone::danger : PopoverTone::text2;
}

QList<ActivityRow> PopoverModel::visibleRows() const {
    QList<ActivityRow> loaded;
    const int limit = rowLimit(services_.preferences.menuBarMaxRows());
    for (const ActivityRow& row : services_.activity.loadedRows()) {
        if (loaded.size() == limit)
            break;
        loaded.append(row);
    }
    return loaded;
}

void PopoverModel::listChanged() {
    forgetRowsNoLongerListed();
    Q_EMIT changed();
}

// Rows that leave the list lose their working flag, outcome and title choice.
void PopoverModel::forgetRowsNoLongerListed() {
    if (rowStates_.isEmpty())
        return;
    QSet<QString> listed;
    if (services_.preferences.menuBarShowLoadedModels())
        for (const ActivityRow& row : visibleRows())
            listed.insert(row.id);
    for (auto it = rowStates_.begin(); it != rowStates_.end();)
        it = listed.contains(it.key()) ? std::next(it) : rowStates_.erase(it);
}

PopoverState PopoverModel::state() const {
    const auto& activity = services_.activity;
    const auto& prefs = services_.preferences;
    PopoverState state;
    state.loadedCount = activity.loadedCount();
    state.showsMemorySummary = prefs.menuBarShowMemorySummary();
    state.memoryHeld = activity.memoryHeld();
    state.loadedText = loadedCountText(state.loadedCount);
    state.updateBanner = updateBanner(services_.updater.updatePhase(), services_.updater.availableVersion());

    state.showsLoadedModels = prefs.menuBarShowLoadedModels() && state.loadedCount > 0;
    if (state.showsLoadedModels) {
        for (const ActivityRow& row : visibleRows()) {
            const RowState rowState = rowStates_.value(row.id);
            PopoverRow item;
            item.row = row;
            item.action = services_.actions.primaryAction(row.model);
            const QString app = appName(row);
            item.title = rowState.showAppAsTitle ? app : row.model.name;
            item.subtitle = rowState.showAppAsTitle ? row.model.name : app;
            item.namesToolTip = rowState.showAppAsTitle
                                    ? QStringLiteral("Showing app name — click to show model name")
                                    : QStringLiteral("Showing model name — click to show app name");
            if (item.action == PrimaryModelAction::unload)
                item.actionText = QStringLiteral("Unload");
            else if (item.action == PrimaryModelAction::quit)
                item.actionText = QStringLiteral("Quit");
            item.isMeasuring = !row.residentBytes && row.model.isLoaded;
            item.isWorking = rowState.isWorking;
            item.lastOutcome = rowState.lastOutcome;
            state.rows.append(item);
        }
        const qsizetype hidden = state.loadedCount - state.rows.size();
        if (hidden >= 1)
            state.moreText = moreInAppText(hidden);
    }

    state.showsPauseToggle = prefs.menuBarShowQuickToggles();
    state.isPaused = activity.isPaused();
    state.pauseText = state.isPaused ? QStringLiteral("Resume monitoring") : QStringLiteral("Pause monitoring");
    state.pauseSymbol = state.isPaused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill");
    state.pauseTone = state.isPaused ? PopoverTone::accent : PopoverTone::text2;

    state.commands = {{PopoverCommand::openApp, QStringLiteral("Open Tarnwell")},
                      {PopoverCommand::openSettings, QStringLiteral("Settings…")}};
    if (prefs.menuBarShowReclaimShortcut())
        state.commands.append({PopoverCommand::openReclaim, QStringLiteral("Reclaim Space…")});
    state.commands.append({PopoverCommand::quitApp, QStringLiteral("Quit Tarnwell")});
    return state;
}

void PopoverModel::track(const QString& token) {
    services_.analytics.track(AnalyticsEvent::menuBarAction(AnalyticsToken(token)));
}

void PopoverModel::handleAppear() {
    services_.badges.clear();
    services_.analytics.track(AnalyticsEvent::plain(AnalyticsEvent::Kind::menuBarOpened));
}

void PopoverModel::handleUpdate() {
    track(QStringLiteral("update"));
    // The click landed in our own popover, so the application is already in front; the framework's
    // check shows whatever follows.
    services_.updater.checkForUpdates();
}

void PopoverModel::togglePause() {
    auto& activity = services_.activity;
    if (activity.isPaused()) {
        track(QStringLiteral("resume_monitoring"));
        activity.setPaused(false);
    } else {
        track(QStringLiteral("pause_monitoring"));
        activity.setPaused(true);
    }
}

void PopoverModel::openApp() {
    track(QStringLiteral("open_app"));
    Q_EMIT choiceMade();
    if (effects_.showMainWindow)
        effects_.showMainWindow();
}

void PopoverModel::openScreen(const QString& token, Screen screen) {
    track(token);
    services_.navigation.select(screen);
    Q_EMIT choiceMade();
    if (effects_.showMainWindow)
        effects_.showMainWindow();
}

void PopoverModel::quitApp() {
    track(QStringLiteral("quit_app"));
    if (effects_.quitApplication)
        effects_.quitApplication();
}

void PopoverModel::run(PopoverCommand command) {
    switch (command) {
    case PopoverCommand::openApp:
        openApp();
        return;
    case PopoverCommand::openSettings:
        openScreen(QStringLiteral("open_settings"), Screen::settings);
        return;
    case PopoverCommand::openReclaim:
        openScreen(QStringLiteral("open_reclaim"), Screen::reclaimSpace);
        return;
    case PopoverCommand::quitApp:
        quitApp();
        return;
    }
}

void PopoverModel::toggleTitle(const QString& modelID) {
    RowState& rowState = rowStates_[modelID];
    rowState.showAppAsTitle = !rowState.showAppAsTitle;
    Q_EMIT changed();
}

void PopoverModel::perform(const QString& modelID, PrimaryModelAction action) {
    if (action == PrimaryModelAction::none)
        return;
    std::optional<DetectedModel> model;
    for (const ActivityRow& row : visibleRows())
        if (row.id == modelID)
            model = row.model;
    if (!model)
        return;
    RowState& rowState = rowStates_[modelID];
    if (rowState.isWorking)
        return;
    rowState.isWorking = true;
    Q_EMIT changed();

    const bool unload = action == PrimaryModelAction::unload;
    track(unload ? QStringLiteral("unload_model") : QStringLiteral("quit_owning_app"));
    const auto kind = unload ? AnalyticsModelAction::unload : AnalyticsModelAction::quit;
    QFuture<ActionOutcome> running = unload ? services_.actions.unload(*model) : services_.actions.quit(*model);
    // Watched by the model, not the view: closing the popover or the row leaving the list does not
    // stop the report of how the action ended.
    whenFinished(this, running, [this, modelID, kind](QFuture<ActionOutcome> finished) {
        // The service always finishes with an outcome; a future without one only ends the work.
        std::optional<ActionOutcome> outcome;
        if (finished.resultCount() > 0) {
            outcome = finished.result();
            services_.analytics.track(AnalyticsEvent::modelAction(kind, outcome->kind));
        }
        const auto it = rowStates_.find(modelID);
        if (it == rowStates_.end())
            return;
        if (outcome)
            it->lastOutcome = outcome;
        it->isWorking = false;
        Q_EMIT changed();
    });
}

} // namespace tarnwell
