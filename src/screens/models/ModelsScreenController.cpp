#include "screens/models/ModelsScreenController.h"

#include "monitoring/ActivityModel.h"
#include "platform/Async.h"
#include "platform/FreedMemory.h"
#include "screens/models/ModelTexts.h"
#include "telemetry/analytics/Analytics.h"
#include "telemetry/analytics/AnalyticsEvent.h"

namespace tarnwell {

ModelsScreenController::ModelsScreenController(const ActivityModel& activity, AnalyticsTracking& analytics,
                                               QObject* parent, OrderingRunner runner)
    : QObject(parent), activity_(activity), analytics_(analytics), runner_(std::move(runner)) {
    if (!runner_)
        runner_ = [](RowOrdering ordering) { return QtConcurrent::run(std::move(ordering)); };
    subtitle_ = subtitle();
    // A screen just opened shows its rows at once.
    orderRows(false);
    connect(&activity_, &ActivityModel::snapshotChanged, this, [this] {
        refreshSubtitle();
        orderRows(true);
    });
    connect(&activity_, &ActivityModel::hasLoadedOnceChanged, this, [this] {
        refreshSubtitle();
        orderRows(true);
    });
    connect(&activity_, &ActivityModel::recentlyClosedAtChanged, this, &ModelsScreenController::recentlyClosedChanged);
    connect(&activity_, &ActivityModel::recentlyRemovedModelsChanged, this,
            &ModelsScreenController::recentlyRemovedChanged);
}

void ModelsScreenController::setFilter(ModelFilter filter) {
    if (filter == filter_)
        return;
    filter_ = filter;
    analytics_.track(AnalyticsEvent::modelFiltered(analyticsValue(filter)));
    orderRows(true);
    Q_EMIT filterChanged();
}

void ModelsScreenController::setSort(ModelsSort sort) {
    if (sort == sort_)
        return;
    sort_ = sort;
    analytics_.track(AnalyticsEvent::modelSorted(analyticsValue(sort)));
    orderRows(true);
    Q_EMIT sortChanged();
}

void ModelsScreenController::selectRow(const QString& id) {
    setSelection(id);
}

void ModelsScreenController::setSelection(const std::optional<QString>& id) {
    if (id == selection_)
        return;
    selection_ = id;
    if (id)
        analytics_.track(AnalyticsEvent::plain(AnalyticsEvent::Kind::modelRowExpanded));
    Q_EMIT selectionChanged();
}

void ModelsScreenController::setOnScreen(bool onScreen) {
    if (onScreen == onScreen_)
        return;
    onScreen_ = onScreen;
    if (onScreen_) {
        orderRows(false);
        return;
    }
    // An ordering still on a worker comes back to nothing.
    ++ordering_;
    hasRows_ = false;
    releaseOnWorker(std::exchange(rows_, {}), returnFreedMemory);
}

QString ModelsScreenController::subtitle() const {
    return subtitleText(activity_.hasLoadedOnce(), activity_.snapshot().models.size(), activity_.loadedCount());
}

ModelsScreenController::Presentation ModelsScreenController::presentation() const {
    Presentation shown;
    if (!activity_.hasLoadedOnce() || !hasRows_) {
        // Before the first scan, or while the first scan's rows are put in order.
        shown.area = TableArea::scanning;
    } else if (activity_.snapshot().models.isEmpty()) {
        shown.area = TableArea::noModels;
        shown.emptyState = noModelsState();
    } else {
        shown.rows = rows_;
        shown.area = shown.rows.isEmpty() ? TableArea::filterEmpty : TableArea::table;
        // Of the filter the rows were chosen by: a click's rows may still be on their way.
        if (shown.rows.isEmpty())
            shown.emptyState = emptyState(rowsFilter_);
    }
    // The selection stays while its model is hidden; the inspector gets the model back once visible.
    if (selection_) {
        for (const ModelRow& row : std::as_const(shown.rows)) {
            if (row.id == *selection_) {
                shown.selectedRow = row;
                break;
            }
        }
    }
    return shown;
}

const QMap<QString, QDateTime>& ModelsScreenController::recentlyClosedAt() const {
    return activity_.recentlyClosedAt();
}

const QList<ModelLifecycleTracker::RemovedModel>& ModelsScreenController::recentlyRemoved() const {
    return activity_.recentlyRemovedModels();
}

QString ModelsScreenController::subtitleText(bool hasLoadedOnce, qsizetype modelCount, qsizetype loadedCount) {
    if (!hasLoadedOnce)
        return QStringLiteral("Scanning for models\u2026");
    return QString::number(modelCount) + (modelCount == 1 ? QStringLiteral(" model") : QStringLiteral(" models")) +
           QStringLiteral(" \u00b7 ") + QString::number(loadedCount) + QStringLiteral(" loaded");
}

ModelsScreenController::EmptyState ModelsScreenController::emptyState(ModelFilter filter) {
    const QString funnel = QStringLiteral("line.3.horizontal.decrease.circle");
    switch (filter) {
    case ModelFilter::all:
        return {QStringLiteral("No models detected"), funnel};
    case ModelFilter::loadedNow:
        return {QStringLiteral("No models loaded right now"), funnel};
    case ModelFilter::onDisk:
        return {QStringLiteral("No models found on disk"), funnel};
    case ModelFilter::neverRun:
        return {QStringLiteral("Every model has been observed in use"), funnel};
    case ModelFilter::duplicates:
        return {QStringLiteral("No duplicate models found"), QStringLiteral("square.on.square.dashed")};
    }
    return {};
}

ModelsScreenController::EmptyState ModelsScreenController::noModelsState() {
    return {QStringLiteral("No models detected"), QStringLiteral("shippingbox")};
}

QList<ModelRow> ModelsScreenController::visibleRows(const EngineSnapshot& snapshot, ModelFilter filter,
                                                    ModelsSort sort) {
    const OwnerNames names = ModelRow::ownerNamesByBundleID(snapshot.apps);
    return ModelRow::rows(sortModels(sort, applyFilter(filter, snapshot.models), names), names);
}

QString ModelsScreenController::removedAgoText(const QDateTime& removedAt, const QDateTime& entryDate) {
    return QStringLiteral("Removed ") + shortAgoText(removedAt, entryDate);
}

void ModelsScreenController::orderRows(bool mayWait) {
    const quint64 ordering = ++ordering_;
    if (!onScreen_)
        return;
    if (!activity_.hasLoadedOnce()) {
        rows_.clear();
        hasRows_ = false;
        Q_EMIT contentChanged();
        return;
    }
    const EngineSnapshot& snapshot = activity_.snapshot();
    if (!mayWait || snapshot.models.size() < backgroundOrderingFrom) {
        releaseOnWorker(std::exchange(rows_, visibleRows(snapshot, filter_, sort_)));
        rowsFilter_ = filter_;
        hasRows_ = true;
        Q_EMIT contentChanged();
        return;
    }
    // The snapshot's lists share their data with the live state's: the worker copies nothing up front.
    QFuture<QList<ModelRow>> ordered = runner_([snapshot, filter = filter_, sort = sort_, last = rows_] {
        QList<ModelRow> rows = visibleRows(snapshot, filter, sort);
        // Rows equal to the last ones are handed on as the last ones' own list: the table then tells at
        // once that it has nothing to measure again.
        return rows == last ? last : rows;
    });
    whenFinished(this, std::move(ordered), [this, ordering, filter = filter_](const QFuture<QList<ModelRow>>& done) {
        if (ordering != ordering_ || done.resultCount() == 0)
            return;
        releaseOnWorker(std::exchange(rows_, done.result()));
        rowsFilter_ = filter;
        hasRows_ = true;
        Q_EMIT contentChanged();
    });
}

void ModelsScreenController::refreshSubtitle() {
    const QString text = subtitle();
    if (text == subtitle_)
        return;
    subtitle_ = text;
    Q_EMIT subtitleChanged();
}

} // namespace tarnwell
