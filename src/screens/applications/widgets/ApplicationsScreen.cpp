#include "screens/applications/widgets/ApplicationsScreen.h"

#include "monitoring/ActivityModel.h"
#include "platform/Clock.h"
#include "screens/applications/widgets/ApplicationDetail.h"
#include "screens/applications/widgets/ApplicationsTable.h"
#include "screens/kit/TableSelection.h"
#include "screens/kit/widgets/ViewPieces.h"
#include "telemetry/analytics/Analytics.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/ScanningIndicator.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>

namespace tarnwell {

ApplicationsScreen::ApplicationsScreen(ActivityModel& activity, AnalyticsTracking& analytics, const Clock& clock,
                                       QWidget* parent)
    : ScreenContent(parent), activity_(activity), analytics_(analytics), clock_(clock),
      listArea_(new QStackedWidget),
      scanning_(new ScanningIndicator(QStringLiteral("Scanning\u2026"), QStringLiteral("square.grid.2x2"))),
      empty_(makeListEmptyState(QStringLiteral("square.grid.2x2"), QStringLiteral("No local-AI apps detected"))),
      table_(new ApplicationsTable(ApplicationsTableWidths{})), detail_(new ApplicationDetail) {
    listArea_->addWidget(scanning_);
    listArea_->addWidget(empty_);
    listArea_->addWidget(table_);
    connect(table_, &SelectableTable::rowClicked, this, &ApplicationsScreen::clickRow);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(listArea_, 1);
    row->addWidget(detail_);

    connect(&activity_, &ActivityModel::snapshotChanged, this, [this] { refresh_.schedule(); });
    connect(&activity_, &ActivityModel::hasLoadedOnceChanged, this, [this] { refresh_.schedule(); });
    refresh();
}

std::optional<QString> ApplicationsScreen::subtitleOverride() const {
    return subtitle_;
}

void ApplicationsScreen::clickRow(const QString& id) {
    const std::optional<QString> before = selection_;
    selectRow(selection_, id);
    // Measured against the latest sample, which may have arrived since the list was drawn (its refresh
    // is then on the way). The list itself is left alone: the row being clicked is still handling it.
    const EngineSnapshot& snapshot = activity_.snapshot();
    const QList<ApplicationRow> current = ApplicationRow::rows(snapshot.apps, snapshot.models);
    if (const std::optional<AnalyticsEvent> opened = applicationOpenedEvent(before, selection_, current))
        analytics_.track(*opened);
    table_->setSelection(selection_);
    detail_->setRow(selectedRow(current, selection_));
}

void ApplicationsScreen::refresh() {
    refresh_.done();
    const EngineSnapshot& snapshot = activity_.snapshot();
    rows_ = ApplicationRow::rows(snapshot.apps, snapshot.models);

    const bool hasLoadedOnce = activity_.hasLoadedOnce();
    const QString subtitle = applicationsSubtitle(hasLoadedOnce, rows_.size());
    if (subtitle != subtitle_) {
        subtitle_ = subtitle;
        Q_EMIT subtitleOverrideChanged();
    }

    face_ = applicationsListFace(hasLoadedOnce, rows_.size());
    switch (face_) {
    case ApplicationsListFace::scanning:
        listArea_->setCurrentWidget(scanning_);
        break;
    case ApplicationsListFace::empty:
        listArea_->setCurrentWidget(empty_);
        break;
    case ApplicationsListFace::table:
        table_->setRows(rows_, clock_.now());
        table_->setSelection(selection_);
        listArea_->setCurrentWidget(table_);
        break;
    }
    detail_->setRow(selectedRow(rows_, selection_));
}

void ApplicationsScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), paletteOf(this).window);
}

} // namespace tarnwell
