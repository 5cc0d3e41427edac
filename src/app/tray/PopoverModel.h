#pragma once

#include "actions/ModelActions.h"
#include "monitoring/ActivityModel.h"
#include "ui/Screen.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <optional>

namespace tarnwell {

class AlertBadgeStore;
class AnalyticsTracking;
class AppNavigation;
class AppPreferences;
class UpdaterController;
enum class UpdatePhase;

// The update banner at the top of the popover while an update is pending.
struct PopoverUpdateBanner {
    QString symbol;
    QString title;
    QString subtitle;
    QString toolTip;
    QString accessibleName;

    friend bool operator==(const PopoverUpdateBanner&, const PopoverUpdateBanner&) = default;
};

// Which palette role a piece of the popover is drawn in; the view maps it to a colour.
enum class PopoverTone { text2, text3, accent, danger };

// One loaded model in the popover's list, with the row's own working state and last outcome.
struct PopoverRow {
    ActivityRow row;
    PrimaryModelAction action = PrimaryModelAction::none;
    QString title;
    QString subtitle;
    QString namesToolTip;
    // "Unload" or "Quit"; absent when the model offers no action.
    std::optional<QString> actionText;
    // The memory figure shows a small busy indicator instead of a number.
    bool isMeasuring = false;
    bool isWorking = false;
    std::optional<ActionOutcome> lastOutcome;

    friend bool operator==(const PopoverRow&, const PopoverRow&) = default;
};

enum class PopoverCommand { openApp, openSettings, openReclaim, quitApp };

struct PopoverCommandItem {
    PopoverCommand command;
    QString text;

    friend bool operator==(const PopoverCommandItem&, const PopoverCommandItem&) = default;
};

// Everything the popover shows, top to bottom. A piece that is not shown is empty or false.
struct PopoverState {
    bool showsMemorySummary = false;
    int loadedCount = 0;
    std::optional<quint64> memoryHeld;
    // "2 models loaded", or "No models loaded right now" with nothing loaded.
    QString loadedText;

    std::optional<PopoverUpdateBanner> updateBanner;

    bool showsLoadedModels = false;
    QList<PopoverRow> rows;
    // "+3 more in the app" when loaded models do not fit the row limit.
    std::optional<QString> moreText;

    bool showsPauseToggle = false;
    bool isPaused = false;
    QString pauseText;
    QString pauseSymbol;
    PopoverTone pauseTone = PopoverTone::text2;

    QList<PopoverCommandItem> commands;

    friend bool operator==(const PopoverState&, const PopoverState&) = default;
};

// The tray popover's rules: which pieces show, their texts, and what each control does, in order (the
// usage event always before the effect). Everything is read from the live objects whenever state() is
// asked for; `changed` says when that may differ. The only state kept here is each loaded row's working
// flag, last outcome and which name stands as its title, dropped when the row leaves the list.
//
// Lives on the main thread. Every object handed in must outlive the model.
class PopoverModel : public QObject {
    Q_OBJECT

public:
    struct Services {
        ActivityModel& activity;
        AppPreferences& preferences;
        AppNavigation& navigation;
        AlertBadgeStore& badges;
        UpdaterController& updater;
        ModelActionService& actions;
        AnalyticsTracking& analytics;
    };
    // What the popover asks of the application.
    struct Effects {
        // Show the main window (create or raise it) and bring it to the front.
        std::function<void()> showMainWindow;
        // End the application.
        std::function<void()> quitApplication;
    };

    PopoverModel(Services services, Effects effects, QObject* parent = nullptr);

    PopoverState state() const;

    // The popover came on screen: the attention state is seen.
    void handleAppear();
    void handleUpdate();
    void togglePause();
    void openApp();
    void openScreen(const QString& token, Screen screen);
    void quitApp();
    void run(PopoverCommand command);

    // The click on a row's names: swap which name stands as the title.
    void toggleTitle(const QString& modelID);
    // The click on a row's button. Ignored while that row's action runs or when the row is not listed.
    void perform(const QString& modelID, PrimaryModelAction action);

    // Pure rules, public for the tests and the status item.
    static int rowLimit(qint64 preferredRows);
    static QString loadedCountText(int loadedCount);
    static QString moreInAppText(qsizetype hiddenCount);
    static std::optional<PopoverUpdateBanner> updateBanner(UpdatePhase phase,
                                                           const std::optional<QString>& version);
    // The owner application's name, else the runtime's label.
    static QString appName(const ActivityRow& row);
    static QString outcomeSymbol(const ActionOutcome& outcome);
    static PopoverTone outcomeTone(const ActionOutcome& outcome);

Q_SIGNALS:
    void changed();
    // A command that brings the window up ran: the popover closes, as a tray menu does once an item is
    // chosen, rather than staying over the window it opened.
    void choiceMade();

private:
    struct RowState {
        bool isWorking = false;
        std::optional<ActionOutcome> lastOutcome;
        bool showAppAsTitle = true;
    };

    QList<ActivityRow> visibleRows() const;
    void listChanged();
    void forgetRowsNoLongerListed();
    void track(const QString& token);

    Services services_;
    Effects effects_;
    QHash<QString, RowState> rowStates_;
};

} // namespace tarnwell
