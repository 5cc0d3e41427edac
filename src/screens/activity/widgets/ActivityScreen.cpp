#include "screens/activity/widgets/ActivityScreen.h"

#include "monitoring/ActivityModel.h"
#include "platform/BatteryPowerReading.h"
#include "platform/Clock.h"
#include "preferences/AppPreferences.h"
#include "screens/activity/ActivityPresentation.h"
#include "screens/activity/widgets/ActivityInspector.h"
#include "screens/activity/widgets/ActivityStatusViews.h"
#include "screens/activity/widgets/ActivityTable.h"
#include "screens/kit/TableSelection.h"
#include "screens/kit/widgets/ViewPieces.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/ScanningIndicator.h"
#include "watchers/MemoryGuardController.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

namespace tarnwell {

ActivityScreen::ActivityScreen(ActivityModel& activity, const AppPreferences& preferences,
                               const BatteryPowerReading& power, const MemoryGuardController& memoryGuard,
                               ModelActionService& actions, AnalyticsTracking& analytics, const Clock& clock,
                               UrlOpener& urlOpener, QWidget* parent)
    : ScreenContent(parent), activity_(activity), preferences_(preferences), power_(power),
      memoryGuard_(memoryGuard), clock_(clock), pauseButton_(new PauseSamplingButton(this)),
      strip_(new ActivitySummaryStrip), tableArea_(new QStackedWidget),
      scanning_(new ScanningIndicator(QStringLiteral("Scanning\u2026"), QStringLiteral("waveform.path.ecg"))),
      empty_(makeListEmptyState(QStringLiteral("shippingbox"), QStringLiteral("No models detected"))),
      table_(new ActivityModelTable(activityRuntimeWidth, activityOwnerWidth, activityMemoryWidth)),
      inspector_(new ActivityInspector(actions, analytics, clock, urlOpener, QDir::homePath())),
      footer_(new ActivityStatusFooter) {
    // The frame takes the accessory into its header; until it does, it stays out of sight.
    pauseButton_->hide();
    connect(pauseButton_, &QAbstractButton::clicked, this, [this] { activity_.setPaused(!activity_.isPaused()); });

    tableArea_->addWidget(scanning_);
    tableArea_->addWidget(empty_);
    tableArea_->addWidget(table_);
    connect(table_, &ActivityModelTable::rowClicked, this, &ActivityScreen::clickRow);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    middle->addWidget(tableArea_, 1);
    middle->addWidget(inspector_);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(strip_);
    stack->addLayout(middle, 1);
    stack->addWidget(footer_);

    for (auto signal : {&ActivityModel::snapshotChanged, &ActivityModel::isPausedChanged,
                        &ActivityModel::hasLoadedOnceChanged, &ActivityModel::thermalStateChanged,
                        &ActivityModel::memoryChanged, &ActivityModel::diskUsedChanged,
                        &ActivityModel::memoryHistoryChanged})
        connect(&activity_, signal, this, [this] { refresh_.schedule(); });
    // The interval the footer names changes with a sample (the power source may have changed) or the
    // preferences; reading the power source can wait on the system bus, so it is not read on clicks.
    connect(&activity_, &ActivityModel::lastSampledAtChanged, this, [this] {
        renewInterval();
        refresh_.schedule();
    });
    connect(&preferences_, &AppPreferences::samplingIntervalSecondsChanged, this, [this] {
        renewInterval();
        refresh_.schedule();
    });
    connect(&preferences_, &AppPreferences::monitorOnBatteryChanged, this, [this] {
        renewInterval();
        refresh_.schedule();
    });
    connect(&memoryGuard_, &MemoryGuardController::activeAssessmentChanged, this, [this] { refresh_.schedule(); });

    renewInterval();
    refresh();
}

ActivityScreen::~ActivityScreen() {
    // The frame may have taken the accessory into its header; it is still ours to delete.
    delete pauseButton_.data();
}

QWidget* ActivityScreen::headerAccessory() {
    return pauseButton_;
}

std::optional<QString> ActivityScreen::subtitleOverride() const {
    return subtitle_;
}

void ActivityScreen::clickRow(const QString& id) {
    selectRow(selection_, id);
    // The rows are left as they are: a sample that arrived since they were drawn has its redraw on the
    // way. The inspector reads the latest sample.
    table_->setSelection(selection_);
    refreshInspector(activity_.rows());
}

void ActivityScreen::renewInterval() {
    interval_ = ActivityModel::effectiveSamplingInterval(preferences_.samplingIntervalSeconds(),
                                                         power_.isOnBatteryPower(), preferences_.monitorOnBattery());
}

void ActivityScreen::refresh() {
    refresh_.done();
    const bool isPaused = activity_.isPaused();
    const QString subtitle = activitySubtitle(isPaused, activity_.loadedCount());
    if (subtitle != subtitle_) {
        subtitle_ = subtitle;
        Q_EMIT subtitleOverrideChanged();
    }
    if (pauseButton_)
        pauseButton_->setPaused(isPaused);

    strip_->setValues(ActivityStripValues::of(activity_));

    const QList<ActivityRow> rows = activity_.rows();
    if (!activity_.hasLoadedOnce()) {
        tableArea_->setCurrentWidget(scanning_);
    } else if (rows.isEmpty()) {
        tableArea_->setCurrentWidget(empty_);
    } else {
        table_->setRows(rows);
        table_->setSelection(selection_);
        tableArea_->setCurrentWidget(table_);
    }

    refreshInspector(rows);

    footer_->setContent(StatusFooterContent::make(activity_.lastSampledAt(), interval_, activity_.memory(), isPaused,
                                                  clock_.now()));
}

void ActivityScreen::refreshInspector(const QList<ActivityRow>& rows) {
    ActivityInspector::Inputs inputs;
    inputs.row = selectedRow(rows, selection_);
    inputs.guardAssessment = memoryGuard_.activeAssessment();
    if (inputs.row)
        inputs.samples = activity_.historySamples(inputs.row->id);
    inspector_->setInputs(inputs);
}

QString ActivityScreen::tableAreaFace() const {
    if (tableArea_->currentWidget() == scanning_)
        return QStringLiteral("scanning");
    if (tableArea_->currentWidget() == empty_)
        return QStringLiteral("empty");
    return QStringLiteral("table");
}

void ActivityScreen::showEvent(QShowEvent* event) {
    // Measuring is throttled by the live state, so coming back soon after measures nothing.
    activity_.measureDisk(false);
    ScreenContent::showEvent(event);
    // Before the window is drawn, so it never shows an empty table.
    if (std::exchange(rowsLetGo_, false))
        refresh();
}

void ActivityScreen::hideEvent(QHideEvent* event) {
    ScreenContent::hideEvent(event);
    // Closed to the tray: the table's rows, a copy of every model, would stay behind the closed window for
    // nothing.
    if (isWindowClosing(this) && !table_->rows().isEmpty()) {
        table_->letGoOfRows();
        rowsLetGo_ = true;
    }
}

void ActivityScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), paletteOf(this).window);
}

} // namespace tarnwell
