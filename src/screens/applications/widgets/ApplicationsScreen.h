#pragma once

#include "screens/applications/ApplicationRows.h"
#include "screens/kit/widgets/ViewPieces.h"
#include "ui/widgets/ScreenContent.h"

#include <QList>

#include <optional>

class QStackedWidget;

namespace tarnwell {

class ActivityModel;
class AnalyticsTracking;
class ApplicationDetail;
class ApplicationsTable;
class Clock;
class ScanningIndicator;

// The Applications screen's body: every application the latest scan reports, with its status, models,
// disk use, loaded count and last use, in a table with the detail pane of the selected one beside it.
// The header's subtitle counts the applications. Everything is read from the live state on each
// refresh; the screen changes nothing but its own selection.
//
// The selection starts empty, changes only when a row is clicked, survives samples that rebuild the
// list, and shows an application again when one with the same id comes back. Opening an application
// is reported once per change of selection.
class ApplicationsScreen : public ScreenContent {
    Q_OBJECT

public:
    // Everything must outlive the screen. `clock` is what the last-observed texts are measured against.
    ApplicationsScreen(ActivityModel& activity, AnalyticsTracking& analytics, const Clock& clock,
                       QWidget* parent = nullptr);

    std::optional<QString> subtitleOverride() const override;

    // Reads the live state again now. Changes of the live state schedule this on their own; it runs
    // once per turn of the event loop however many of them arrive together.
    void refresh();

    const std::optional<QString>& selection() const { return selection_; }
    // Applies the row-click rule to the row with this id, as a click on it does.
    void clickRow(const QString& id);

    const QList<ApplicationRow>& rows() const { return rows_; }
    ApplicationsTable* table() const { return table_; }
    ApplicationDetail* detail() const { return detail_; }
    // Which face the list pane shows.
    ApplicationsListFace listFace() const { return face_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:

    ActivityModel& activity_;
    AnalyticsTracking& analytics_;
    const Clock& clock_;

    std::optional<QString> selection_;
    QList<ApplicationRow> rows_;
    QString subtitle_;
    ApplicationsListFace face_ = ApplicationsListFace::scanning;
    CoalescedRefresh refresh_{this, [this] { refresh(); }};

    QStackedWidget* listArea_;
    ScanningIndicator* scanning_;
    QWidget* empty_;
    ApplicationsTable* table_;
    ApplicationDetail* detail_;
};

} // namespace tarnwell
