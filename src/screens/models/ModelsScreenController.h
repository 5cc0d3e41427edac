#pragma once

#include "monitoring/ModelLifecycleTracker.h"
#include "screens/kit/ModelRow.h"
#include "screens/models/ModelFilter.h"
#include "screens/models/ModelsSort.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tarnwell {

class ActivityModel;
class AnalyticsTracking;

// The rules of the Models screen: its filter, sort order and selection (never stored: a new screen
// starts with All, Size and nothing selected), the rows the table shows, what fills the table area,
// the header's subtitle and the usage events of the user's choices. Everything else is derived from
// the live state whenever it changes. The rows are put in order when the filter, the sort or the scan
// changes; a large scan's on a worker, so neither a sample nor a click holds up the window (the table
// shows the rows before until then). Only the latest ordering's rows are taken: a click's rows are never
// replaced by those of a sample ordered before it. Main thread.
class ModelsScreenController : public QObject {
    Q_OBJECT

public:
    static inline const QString scanningText = QStringLiteral("Scanning\u2026");
    static inline const QString scanningSymbol = QStringLiteral("waveform.path.ecg");
    static inline const QString removedTitle = QStringLiteral("Recently removed");
    static inline const QString removedNote = QStringLiteral("No longer detected \u00b7 cleared when you quit");
    static inline const QString sortMenuTitle = QStringLiteral("Sort by");

    // What fills the area beside the inspector, by the first case that applies.
    enum class TableArea {
        scanning, // no sample has completed yet
        noModels, // the latest scan found no model at all, whatever the filter
        table,    // the filter keeps some models
        filterEmpty, // the filter keeps none
    };

    struct EmptyState {
        QString title;
        QString symbol;
        friend bool operator==(const EmptyState&, const EmptyState&) = default;
    };

    // What the screen shows, worked out from the live state and the user's choices in one go.
    struct Presentation {
        TableArea area = TableArea::scanning;
        // The rows of the table: the filter's models in the chosen order.
        QList<ModelRow> rows;
        // For noModels and filterEmpty.
        EmptyState emptyState;
        // The visible row whose id is selected; none when nothing is selected or it is hidden.
        std::optional<ModelRow> selectedRow;
    };

    // Puts rows in order away from the main thread: the live form runs the ordering on the thread pool;
    // a test may hold the orderings back and finish them in any order.
    using RowOrdering = std::function<QList<ModelRow>()>;
    using OrderingRunner = std::function<QFuture<QList<ModelRow>>(RowOrdering)>;

    ModelsScreenController(const ActivityModel& activity, AnalyticsTracking& analytics, QObject* parent = nullptr,
                           OrderingRunner runner = {});

    ModelFilter filter() const { return filter_; }
    // Reports "model_filtered" when the filter really changes. The rows follow at once, or from a worker
    // for a large scan.
    void setFilter(ModelFilter filter);
    ModelsSort sort() const { return sort_; }
    // Reports "model_sorted" when the order really changes.
    void setSort(ModelsSort sort);

    const std::optional<QString>& selection() const { return selection_; }
    // The row-tap rule of every table: the tapped row becomes the selection; it never clears or
    // toggles. Reports "model_row_expanded" when the selection moves to another model.
    void selectRow(const QString& id);
    // Sets the selection as it stands (none included); reports only a move to a model.
    void setSelection(const std::optional<QString>& id);

    // Off screen (the window closed to the tray) the controller holds no rows and puts none in order, as
    // no one reads them; back on screen it puts the present scan's in order at once. On screen from the
    // start.
    void setOnScreen(bool onScreen);
    bool isOnScreen() const { return onScreen_; }

    QString subtitle() const;
    Presentation presentation() const;
    const QMap<QString, QDateTime>& recentlyClosedAt() const;
    const QList<ModelLifecycleTracker::RemovedModel>& recentlyRemoved() const;

    // "Scanning for models…" before the first sample, then "12 models · 2 loaded".
    static QString subtitleText(bool hasLoadedOnce, qsizetype modelCount, qsizetype loadedCount);
    // The empty state of a filter that keeps none of the models.
    static EmptyState emptyState(ModelFilter filter);
    // The empty state of a scan without any model.
    static EmptyState noModelsState();
    // From this many models on, rows are put in order on a worker.
    static constexpr qsizetype backgroundOrderingFrom = 2000;
    // The rows of the table: the models the filter keeps, in the chosen order.
    static QList<ModelRow> visibleRows(const EngineSnapshot& snapshot, ModelFilter filter, ModelsSort sort);
    // "Removed 3m ago", as of the row's latest minute entry since `removedAt`.
    static QString removedAgoText(const QDateTime& removedAt, const QDateTime& entryDate);

Q_SIGNALS:
    // The live state changed: rows, table area and selected row may differ.
    void contentChanged();
    void filterChanged();
    void sortChanged();
    void selectionChanged();
    void subtitleChanged();
    void recentlyClosedChanged();
    void recentlyRemovedChanged();

private:
    void refreshSubtitle();
    // Puts the rows of the present scan in order with the present filter and sort: at once, or on a
    // worker when `mayWait` and the scan is large. Emits contentChanged when they are in.
    void orderRows(bool mayWait);

    const ActivityModel& activity_;
    AnalyticsTracking& analytics_;
    ModelFilter filter_ = ModelFilter::all;
    ModelsSort sort_ = ModelsSort::size;
    std::optional<QString> selection_;
    QString subtitle_;
    OrderingRunner runner_;
    // The rows in order, once a loaded scan's have been worked out, and the filter they were chosen by; a
    // worker's result counts only if no later ordering has started since (`ordering_` counts them).
    QList<ModelRow> rows_;
    ModelFilter rowsFilter_ = ModelFilter::all;
    bool hasRows_ = false;
    quint64 ordering_ = 0;
    bool onScreen_ = true;
};

} // namespace tarnwell
