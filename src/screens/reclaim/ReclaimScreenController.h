#pragma once

#include "actions/ModelActions.h"
#include "screens/reclaim/ReclaimPlanner.h"

#include <QObject>
#include <QSet>

#include <memory>
#include <optional>

namespace tarnwell {

class ActivityModel;
class AnalyticsTracking;
class Clock;
class SharedReclaimPlan;
class UserDefaults;

// The rules of the Reclaim Space screen: the plan of the latest scan over the observation window, the
// user's selection (seeded once, pruned when models come and go, toggled as a whole), the subtitle,
// what fills the main area, the confirmation and the move to the Trash with its usage events. Nothing
// is kept beyond the screen's life: a new screen starts with nothing selected. The plan is the one of
// the latest sample, made once however often it is read. Main thread.
class ReclaimScreenController : public QObject {
    Q_OBJECT

public:
    static inline const QString scanningText = QStringLiteral("Scanning\u2026");
    static inline const QString scanningSymbol = QStringLiteral("waveform.path.ecg");

    enum class MainArea { scanning, candidates, empty };

    // The footer's figures, as the screen computes them.
    struct FooterState {
        qint64 selectedCount = 0; // ids in the selection, stale ones included
        quint64 selectedBytes = 0;
        qint64 totalCandidates = 0;
        bool allSelected = false;
        friend bool operator==(const FooterState&, const FooterState&) = default;
    };

    // Reads the plan everything else shows (the sidebar); `plan` must outlive the controller.
    ReclaimScreenController(ActivityModel& activity, ModelActionService& actions, AnalyticsTracking& analytics,
                            const Clock& clock, SharedReclaimPlan& plan, QObject* parent = nullptr);
    // Makes a plan of its own over `defaults` and `ownership`.
    ReclaimScreenController(ActivityModel& activity, ModelActionService& actions, AnalyticsTracking& analytics,
                            const Clock& clock, const UserDefaults& defaults,
                            StoreOwnershipCheck ownership = liveStoreOwnershipCheck(), QObject* parent = nullptr);
    ~ReclaimScreenController() override;

    // Whole days since monitoring began (SharedReclaimPlan::observationDays) at the latest sample.
    std::optional<int> observationDays() const;
    // The plan of the latest scan.
    QList<ReclaimGroup> groups() const;
    QString subtitle() const;
    static QString subtitleText(bool hasLoadedOnce, const QList<ReclaimGroup>& groups);
    static QString subtitleText(bool hasLoadedOnce, int candidateCount, quint64 reclaimableBytes);
    MainArea mainArea(const QList<ReclaimGroup>& groups) const;
    bool showsFooter(const QList<ReclaimGroup>& groups) const;
    FooterState footer(const QList<ReclaimGroup>& groups) const;
    // What the models of the plan groups() answers take on disk.
    quint64 onDiskBytes() const;
    // The models of other users' stores that plan leaves out.
    ReclaimPlanner::OtherUsersModels otherUsersModels() const;

    const QSet<QString>& selection() const { return selection_; }
    bool isSelected(const QString& id) const { return selection_.contains(id); }
    bool showsConfirmation() const { return showConfirm_; }
    bool isWorking() const { return isWorking_; }
    const std::optional<TrashOutcome>& lastOutcome() const { return lastOutcome_; }

    // The screen came into view: seed the selection if it has not been, then "reclaim_opened".
    void appeared();
    // A row's click: the id goes in or out of the selection.
    void toggle(const QString& id);
    // Clears the selection when it holds every candidate, else selects exactly the candidates.
    void toggleAll();
    // The footer's Move to Trash: reports the selection, then opens the confirmation.
    void requestMoveToTrash();
    // The sheet's Cancel: "reclaim_cancelled", then the sheet closes.
    void cancelConfirmation();
    // The sheet closed another way (Escape): no event.
    void dismissConfirmation();
    // The sheet's Move to Trash: "reclaim_confirmed", then the move.
    void confirmMove();

Q_SIGNALS:
    // The scan changed: plan, subtitle and main area may differ.
    void contentChanged();
    void selectionChanged();
    void confirmationChanged();
    void workingChanged();
    void outcomeChanged();

private:
    ReclaimScreenController(ActivityModel& activity, ModelActionService& actions, AnalyticsTracking& analytics,
                            const Clock& clock, std::unique_ptr<SharedReclaimPlan> ownPlan, QObject* parent);
    void seedSelectionIfNeeded();
    void pruneSelection();
    void setSelection(QSet<QString> selection);
    void setShowConfirm(bool shown);
    void setWorking(bool working);
    void performTrash();
    void trackSelection(const QList<ReclaimGroup>& groups);
    void trackOutcome(const TrashOutcome& outcome);
    void removeTrashedIDs(const QStringList& ids);

    ActivityModel& activity_;
    ModelActionService& actions_;
    AnalyticsTracking& analytics_;
    const Clock& clock_;
    std::unique_ptr<SharedReclaimPlan> ownPlan_;
    SharedReclaimPlan& plan_;
    QSet<QString> selection_;
    bool didSeedSelection_ = false;
    bool showConfirm_ = false;
    bool isWorking_ = false;
    std::optional<TrashOutcome> lastOutcome_;
    qsizetype modelCount_ = 0;
    bool pruneWhenPlanned_ = false;
    // The figures of the plan last asked about, worked out once per plan rather than on every refresh.
    struct PlanFigures {
        QList<ReclaimGroup> plan;
        quint64 reclaimableBytes = 0;
    };
    const PlanFigures& figures(const QList<ReclaimGroup>& groups) const;
    mutable PlanFigures figures_;
    // Counts changes of the selection, so the footer is worked out again only when it or the plan changed.
    quint64 selectionGeneration_ = 0;
    struct FooterFigures {
        QList<ReclaimGroup> plan;
        quint64 selectionGeneration = 0;
        FooterState state;
    };
    mutable std::optional<FooterFigures> footer_;
};

} // namespace tarnwell
