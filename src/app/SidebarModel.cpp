#include "app/SidebarModel.h"

#include "app/ReclaimableTotal.h"
#include "monitoring/ActivityModel.h"
#include "platform/Clock.h"
#include "platform/SystemMemoryReading.h"
#include "ui/AppNavigation.h"
#include "ui/SharedTexts.h"

#include <algorithm>
#include <cmath>

namespace tarnwell::sidebar {

namespace {

constexpr double bytesPerGB = 1073741824.0;

Item item(const Inputs& inputs, Screen screen) {
    Item result{screen, symbol(screen), title(screen), inputs.selection == screen, std::nullopt, std::nullopt};
    if (inputs.hasLoadedOnce && screen == Screen::applications)
        result.count = inputs.applicationCount;
    if (inputs.hasLoadedOnce && screen == Screen::models)
        result.count = inputs.modelCount;
    if (screen == Screen::reclaimSpace)
        result.capsuleText = reclaimableText(inputs.hasLoadedOnce, inputs.reclaimableBytes);
    return result;
}

} // namespace

qint64 physicalMemoryGB(quint64 bytes) { return std::llround(double(bytes) / bytesPerGB); }

double memoryFraction(bool hasLoadedOnce, std::optional<quint64> memoryHeld, quint64 physicalMemoryBytes) {
    if (!hasLoadedOnce || !memoryHeld || physicalMemoryBytes == 0)
        return 0;
    return std::min(1.0, double(*memoryHeld) / double(physicalMemoryBytes));
}

std::optional<QString> reclaimableText(bool hasLoadedOnce, std::optional<quint64> reclaimableBytes) {
    if (!hasLoadedOnce || !reclaimableBytes || *reclaimableBytes == 0)
        return std::nullopt;
    return formatMemoryBytes(*reclaimableBytes);
}

SettingsPane settingsPaneToOpen(UpdatePhase phase, SettingsPane lastShown) {
    return phase == UpdatePhase::none ? lastShown : SettingsPane::general;
}

State compute(const Inputs& inputs) {
    State state;
    state.sections = {
        {QStringLiteral("Monitor"),
         {item(inputs, Screen::activity), item(inputs, Screen::applications), item(inputs, Screen::models)}},
        {QStringLiteral("Manage"), {item(inputs, Screen::reclaimSpace), item(inputs, Screen::reports)}},
    };
    MemoryGauge& gauge = state.gauge;
    gauge.hasFigure = inputs.hasLoadedOnce && inputs.memoryHeld.has_value();
    if (gauge.hasFigure) {
        gauge.figure = QString::asprintf("%.1f", double(*inputs.memoryHeld) / bytesPerGB);
        gauge.ofPhysical =
            QStringLiteral("GB of ") + QString::number(physicalMemoryGB(inputs.physicalMemoryBytes));
    } else {
        gauge.progressText = inputs.hasLoadedOnce ? QStringLiteral("Analyzing…") : QStringLiteral("Measuring…");
    }
    gauge.fraction = memoryFraction(inputs.hasLoadedOnce, inputs.memoryHeld, inputs.physicalMemoryBytes);
    state.showsUpdateBadge =
        inputs.updatePhase == UpdatePhase::available || inputs.updatePhase == UpdatePhase::readyToInstall;
    state.settingsHint = inputs.updatePhase == UpdatePhase::none ? QString() : QStringLiteral("Update available");
    return state;
}

} // namespace tarnwell::sidebar

namespace tarnwell {

SidebarModel::SidebarModel(Services services, QObject* parent)
    : QObject(parent), services_(services), physicalMemoryBytes_(services.systemMemory.physicalMemoryBytes()) {
    // Every sample replaces the snapshot (the counts, the gauge and the reclaimable total follow it).
    connect(&services_.activity, &ActivityModel::snapshotChanged, this, &SidebarModel::changed);
    connect(&services_.activity, &ActivityModel::hasLoadedOnceChanged, this, &SidebarModel::changed);
    connect(&services_.updater, &UpdaterController::updatePhaseChanged, this, &SidebarModel::changed);
    connect(&services_.navigation, &AppNavigation::selectionChanged, this, &SidebarModel::changed);
    // The reclaimable total may come in after the sample it belongs to.
    connect(&services_.reclaimable, &ReclaimableTotalSource::changed, this, &SidebarModel::changed);
}

sidebar::Inputs SidebarModel::inputs() const {
    const ActivityModel& activity = services_.activity;
    sidebar::Inputs inputs;
    inputs.selection = services_.navigation.selection();
    inputs.hasLoadedOnce = activity.hasLoadedOnce();
    inputs.applicationCount = activity.snapshot().apps.size();
    inputs.modelCount = activity.snapshot().models.size();
    inputs.memoryHeld = activity.memoryHeld();
    inputs.physicalMemoryBytes = physicalMemoryBytes_;
    if (inputs.hasLoadedOnce)
        inputs.reclaimableBytes = services_.reclaimable.reclaimableBytes();
    inputs.updatePhase = services_.updater.updatePhase();
    return inputs;
}

void SidebarModel::select(Screen screen) { services_.navigation.setSelection(screen); }

void SidebarModel::openSettings() {
    services_.navigation.openSettings(
        sidebar::settingsPaneToOpen(services_.updater.updatePhase(), services_.navigation.settingsPane()));
}

} // namespace tarnwell
