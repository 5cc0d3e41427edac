/*
 * Holds the state behind the reclaim screen and moves it through one cycle: seed a selection, let
 * the user change it, confirm, trash, rescan. Three signals drive it: a new snapshot, a finished
 * plan and the first load, each ending in contentChanged. Selection changes go through
 * setSelection(), which bumps a generation number that the cached footer figures are checked
 * against. The byte totals are cached too, keyed by the plan's shared buffer, so repeated reads of
 * one plan stay cheap. A move runs asynchronously with the working flag raised until the scan
 * after it has finished.
 */
#include "screens/reclaim/ReclaimScreenController.h"

#include "monitoring/ActivityModel.h"
#include "platform/Async.h"
#include "platform/Clock.h"
#include "screens/reclaim/SharedReclaimPlan.h"
#include "telemetry/analytics/Analytics.h"
#include "ui/SharedTexts.h"

#include <algorithm>
#include <limits>

namespace tarnwell {

namespace {

// Caps the value before the cast to signed: 2^63 bytes would turn negative as a qint64, so it is
// reported as 2^63 - 1 instead. Smaller values pass unchanged.
qint64 clampedBucketMB(quint64 bytes) {
    constexpr quint64 largest = quint64(std::numeric_limits<qint64>::max());
    return AnalyticsEvent::bucketMB(qint64(std::min(bytes, largest)));
}

} // namespace

ReclaimScreenController::ReclaimScreenController(ActivityModel& activity, ModelActionService& actions,
                                                 AnalyticsTracking& analytics, const Clock& clock,
                                                 SharedReclaimPlan& plan, QObject* parent)
    : QObject(parent), activity_(activity), actions_(actions), analytics_(analytics), clock_(clock), plan_(plan),
      modelCount_(activity.snapshot().models.size()) {
    connect(&activity_, &ActivityModel::snapshotChanged, this, [this] {
        // Only a change in the number of models prunes, so a candidate that stops being one while the
        // count stays keeps its place in the selection.
        const qsizetype count = activity_.snapshot().models.size();
        // The count is compared with the one stored at the last change, and the constructor sets
        // the first, so the first signal prunes only if models came or went since construction.
        if (count != modelCount_) {
            modelCount_ = count;
            pruneSelection();
            // A large scan's plan may still be on its way: the pruning waits for it.
            pruneWhenPlanned_ = !plan_.isCurrent();
        }
        Q_EMIT contentChanged();
    });
    connect(&plan_, &SharedReclaimPlan::planned, this, [this] {
        // A planned signal that arrives while the plan is still out of date leaves the flag
        // raised, so the pruning happens once against a plan that matches the latest snapshot.
        if (pruneWhenPlanned_ && plan_.isCurrent()) {
            pruneWhenPlanned_ = false;
            pruneSelection();
        }
        Q_EMIT contentChanged();
    });
    connect(&activity_, &ActivityModel::hasLoadedOnceChanged, this, [this] {
        seedSelectionIfNeeded();
        Q_EMIT contentChanged();
    });
}

ReclaimScreenController::ReclaimScreenController(ActivityModel& activity, ModelActionService& actions,
                                                 AnalyticsTracking& analytics, const Clock& clock,
                                                 const UserDefaults& defaults, StoreOwnershipCheck ownership,
                                                 QObject* parent)
    : ReclaimScreenController(activity, actions, analytics, clock,
                              std::make_unique<SharedReclaimPlan>(activity, clock, defaults, std::move(ownership)),
                              parent) {}

// Delegates with a reference to the pointed-to plan and takes ownership afterwards. Moving the
// unique_ptr does not move the plan itself, so plan_ stays valid for as long as ownPlan_ holds it.
ReclaimScreenController::ReclaimScreenController(ActivityModel& activity, ModelActionService& actions,
                                                 AnalyticsTracking& analytics, const Clock& clock,
                                                 std::unique_ptr<SharedReclaimPlan> ownPlan, QObject* parent)
    : ReclaimScreenController(activity, actions, analytics, clock, *ownPlan, parent) {
    ownPlan_ = std::move(ownPlan);
}

// Defined here because the header only forward-declares SharedReclaimPlan, and destroying the
// unique_ptr needs the complete type.
ReclaimScreenController::~ReclaimScreenController() = default;

std::optional<int> ReclaimScreenController::observationDays() const {
    return SharedReclaimPlan::observationDays(activity_.snapshot(), clock_.now());
}

QList<ReclaimGroup> ReclaimScreenController::groups() const {
    return plan_.groups();
}

// Sums the bytes only when the text will show them; the other two texts get 0.
QString ReclaimScreenController::subtitleText(bool hasLoadedOnce, const QList<ReclaimGroup>& groups) {
    const int count = ReclaimPlanner::candidateCount(groups);
    return subtitleText(hasLoadedOnce, count, hasLoadedOnce && count >= 1 ? ReclaimPlanner::reclaimableBytes(groups) : 0);
}

QString ReclaimScreenController::subtitleText(bool hasLoadedOnce, int count, quint64 reclaimableBytes) {
    if (!hasLoadedOnce)
        return QStringLiteral("Scanning for models\u2026");
    if (count < 1)
        return QStringLiteral("Nothing to reclaim right now");
    // The header always says "models", also for one.
    return QString::number(count) + QStringLiteral(" models \u00b7 ") +
           formatMemoryBytes(reclaimableBytes) + QStringLiteral(" reclaimable");
}

const ReclaimScreenController::PlanFigures& ReclaimScreenController::figures(const QList<ReclaimGroup>& groups) const {
    // The same plan (its data shared, which the copy kept here holds alive) has the same figures.
    if (figures_.plan.constData() != groups.constData() || figures_.plan.size() != groups.size()) {
        // The new plan goes into the cache in the same step that takes the old one out, and the
        // old copy is handed to releaseOnWorker. A default-constructed list matches the fresh
        // cache and gets its initial 0 without reaching this line.
        releaseOnWorker(std::exchange(figures_.plan, groups));
        figures_.reclaimableBytes = ReclaimPlanner::reclaimableBytes(groups);
    }
    return figures_;
}

// Takes the plan once, so that the count and the bytes describe the same list, and reads the bytes
// through the cache that mainArea() also uses.
QString ReclaimScreenController::subtitle() const {
    const QList<ReclaimGroup> plan = groups();
    const int count = ReclaimPlanner::candidateCount(plan);
    return subtitleText(activity_.hasLoadedOnce(), count, count < 1 ? 0 : figures(plan).reclaimableBytes);
}

// The order matters: before the first load the answer is scanning whatever the plan holds.
// Afterwards, groups whose reclaimable bytes come to 0 are treated like no groups at all.
ReclaimScreenController::MainArea ReclaimScreenController::mainArea(const QList<ReclaimGroup>& groups) const {
    if (!activity_.hasLoadedOnce())
        return MainArea::scanning;
    if (!groups.isEmpty() && figures(groups).reclaimableBytes != 0)
        return MainArea::candidates;
    return MainArea::empty;
}

bool ReclaimScreenController::showsFooter(const QList<ReclaimGroup>& groups) const {
    return ReclaimPlanner::candidateCount(groups) >= 1;
}

ReclaimScreenController::FooterState ReclaimScreenController::footer(const QList<ReclaimGroup>& groups) const {
    // Every sample refreshes the footer; with thousands of candidates selected, summing them again for
    // the same plan and selection would hold up the window.
    if (footer_ && footer_->selectionGeneration == selectionGeneration_ &&
        footer_->plan.constData() == groups.constData() && footer_->plan.size() == groups.size())
        return footer_->state;
    FooterState state;
    // This counts selected ids, not candidates. With a, b and z selected and only a and b in the
    // plan, selectedCount is 3, totalCandidates is 2 and allSelected is true.
    state.selectedCount = selection_.size();
    state.selectedBytes = ReclaimPlanner::selectedBytes(selection_, groups);
    state.totalCandidates = ReclaimPlanner::candidateCount(groups);
    // The check for more than 0 is needed because all_of is true for an empty range, which would
    // report an empty plan as fully selected.
    state.allSelected = state.totalCandidates > 0 && std::all_of(groups.cbegin(), groups.cend(), [this](const ReclaimGroup& group) {
        return std::all_of(group.candidates.cbegin(), group.candidates.cend(),
                           [this](const ReclaimCandidate& candidate) { return selection_.contains(candidate.id); });
    });
    // The old plan is moved out before the assignment below replaces it, so its data is not
    // released by that assignment.
    if (footer_)
        releaseOnWorker(std::move(footer_->plan));
    footer_ = FooterFigures{groups, selectionGeneration_, state};
    return state;
}

quint64 ReclaimScreenController::onDiskBytes() const {
    return plan_.onDiskBytes();
}

ReclaimPlanner::OtherUsersModels ReclaimScreenController::otherUsersModels() const {
    return plan_.otherUsersModels();
}

void ReclaimScreenController::appeared() {
    seedSelectionIfNeeded();
    analytics_.track(AnalyticsEvent::plain(AnalyticsEvent::Kind::reclaimOpened));
}

// Runs from both appeared() and the first load, whichever finds a loaded, non-empty plan first.
// The flag makes it happen once, so a user who clears the selection does not get the default back
// when the screen reappears.
void ReclaimScreenController::seedSelectionIfNeeded() {
    if (didSeedSelection_ || !activity_.hasLoadedOnce())
        return;
    const QList<ReclaimGroup> plan = groups();
    // An empty plan waits for a later appearance of the screen.
    if (plan.isEmpty())
        return;
    didSeedSelection_ = true;
    setSelection(ReclaimPlanner::defaultSelection(plan));
}

// Only removes: a selection of a, b, c against candidates b, c, d becomes b, c, and the new d
// stays unselected.
void ReclaimScreenController::pruneSelection() {
    setSelection(selection_ & ReclaimPlanner::allCandidateIDs(groups()));
}

// The single place that writes selection_. The generation rises before the signal, so a slot that
// calls footer() gets figures for the new selection and not the cached ones. An equal set changes
// nothing and emits nothing.
void ReclaimScreenController::setSelection(QSet<QString> selection) {
    if (selection == selection_)
        return;
    selection_ = std::move(selection);
    ++selectionGeneration_;
    Q_EMIT selectionChanged();
}

// QSet::remove answers false when the id was absent, which is the case for inserting it. The id is
// not checked against the plan.
void ReclaimScreenController::toggle(const QString& id) {
    QSet<QString> next = selection_;
    if (!next.remove(id))
        next.insert(id);
    setSelection(std::move(next));
}

void ReclaimScreenController::toggleAll() {
    const QSet<QString> ids = ReclaimPlanner::allCandidateIDs(groups());
    // Ids outside the plan do not block clearing: with candidates a and b, a selection of a, b, z
    // is cleared, while a, z becomes a, b. With no candidates the else branch sets the empty set,
    // which clears as well.
    if (!ids.isEmpty() && selection_.contains(ids))
        setSelection({});
    else
        setSelection(ids);
}

// Works from the selected candidates found in the plan, so the reported count can be lower than
// the footer's, which includes stale ids. Nothing is reported when none is found.
void ReclaimScreenController::trackSelection(const QList<ReclaimGroup>& plan) {
    const QList<ReclaimCandidate> selected = ReclaimPlanner::selectedCandidates(selection_, plan);
    if (selected.isEmpty())
        return;
    analytics_.track(AnalyticsEvent::reclaimSelected(
        selected.size(), clampedBucketMB(ReclaimPlanner::selectedBytes(selection_, plan)),
        ReclaimPlanner::weakest(selected).value_or(AnalyticsConfidence::low)));
}

void ReclaimScreenController::requestMoveToTrash() {
    trackSelection(groups());
    setShowConfirm(true);
}

void ReclaimScreenController::cancelConfirmation() {
    analytics_.track(AnalyticsEvent::plain(AnalyticsEvent::Kind::reclaimCancelled));
    setShowConfirm(false);
}

void ReclaimScreenController::dismissConfirmation() {
    setShowConfirm(false);
}

void ReclaimScreenController::confirmMove() {
    analytics_.track(AnalyticsEvent::plain(AnalyticsEvent::Kind::reclaimConfirmed));
    performTrash();
}

void ReclaimScreenController::performTrash() {
    // The working flag is the only guard against a second move; the one under way goes on.
    if (isWorking_) {
        setShowConfirm(false);
        return;
    }
    // Raised before the move starts, so a second confirmation is turned away by the check above
    // until the rescan has finished.
    setWorking(true);
    // Fixed here: samples that arrive during the move change the plan on screen, not this list.
    QList<DetectedModel> models;
    for (const ReclaimCandidate& candidate : ReclaimPlanner::selectedCandidates(selection_, groups()))
        models.append(candidate.model);
    whenFinished(this, actions_.trash(models), [this](QFuture<TrashOutcome> done) {
        // A future can finish without a result, for instance when cancelled, and result() must not
        // be called then. A default outcome stands in, so the steps below still run and the
        // working flag comes down.
        const TrashOutcome outcome = done.resultCount() > 0 ? done.result() : TrashOutcome{};
        lastOutcome_ = outcome;
        Q_EMIT outcomeChanged();
        trackOutcome(outcome);
        // Drops the trashed ids at once instead of waiting for a prune. Models that were not
        // trashed stay selected and can be tried again.
        removeTrashedIDs(outcome.trashedIDs);
        // The plan is rebuilt from a scan taken after the move before the sheet closes.
        whenFinished(this, activity_.sampleOnce(), [this](const QFuture<void>&) {
            setWorking(false);
            setShowConfirm(false);
        });
    });
}

// Both halves can apply to one move: with two models trashed and one failed, four events go out.
// Several failures still send a single pair.
void ReclaimScreenController::trackOutcome(const TrashOutcome& outcome) {
    if (!outcome.trashedIDs.isEmpty()) {
        analytics_.track(AnalyticsEvent::reclaimCompleted(clampedBucketMB(outcome.freedBytes)));
        analytics_.track(AnalyticsEvent::modelAction(AnalyticsModelAction::remove, AnalyticsResult::ok));
    }
    if (!outcome.failures.isEmpty()) {
        analytics_.track(AnalyticsEvent::reclaimFailed(AnalyticsReason::unknown));
        analytics_.track(AnalyticsEvent::modelAction(AnalyticsModelAction::remove, AnalyticsResult::failed,
                                                     AnalyticsReason::unknown));
    }
}

void ReclaimScreenController::removeTrashedIDs(const QStringList& ids) {
    if (selection_.isEmpty())
        return;
    // Starts from the selection as it is now, not as it was when the move began, so rows toggled
    // in the meantime keep their state.
    QSet<QString> next = selection_;
    for (const QString& id : ids)
        next.remove(id);
    setSelection(std::move(next));
}

// Emits only on a real change, so closing the sheet at the end of a move is silent if the user has
// already dismissed it.
void ReclaimScreenController::setShowConfirm(bool shown) {
    if (shown == showConfirm_)
        return;
    showConfirm_ = shown;
    Q_EMIT confirmationChanged();
}

void ReclaimScreenController::setWorking(bool working) {
    if (working == isWorking_)
        return;
    isWorking_ = working;
    Q_EMIT workingChanged();
}

} // namespace tarnwell
