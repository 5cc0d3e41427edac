/*
 * Turns live monitoring state into the texts, flags and palette roles that the Activity screen
 * shows. Three paths run side by side: the activity model becomes tile values, a row becomes table
 * cells, and a memory snapshot becomes the footer. The functions keep no state between calls, and
 * their results are plain values that can be compared to see whether anything shown has changed. A
 * figure still awaited is kept apart from one that is simply unavailable.
 */
#include "screens/activity/ActivityPresentation.h"

#include "monitoring/ActivityModel.h"
#include "ui/SharedTexts.h"

namespace tarnwell {

QString activitySubtitle(bool isPaused, int loadedCount) {
    // Pausing wins over the count, so models that are still loaded go unmentioned.
    if (isPaused)
        return QStringLiteral("Paused");
    if (loadedCount == 0)
        return QStringLiteral("No models loaded right now");
    if (loadedCount == 1)
        return QStringLiteral("One model is loaded right now");
    return QString::number(loadedCount) + QStringLiteral(" models are loaded right now");
}

ActivityStripValues ActivityStripValues::make(int loadedCount, bool hasLoadedOnce,
                                              std::optional<quint64> memoryHeld,
                                              std::optional<quint64> diskUsed,
                                              std::optional<double> systemGPUPercent,
                                              ThermalState thermalState) {
    ActivityStripValues values;
    values.loadedCount = loadedCount;
    // Before the first sample the live state's zero means "not known yet", not "nothing held".
    values.memoryHeld = hasLoadedOnce ? memoryHeld : std::nullopt;
    // Memory stays in the analyzing state even after the first sample for as long as the total is
    // absent. The GPU flag below clears with the first sample, since a missing GPU figure may
    // never arrive.
    values.isAnalyzingMemory = !hasLoadedOnce || !memoryHeld;
    values.diskUsed = diskUsed;
    values.systemGPUPercent = systemGPUPercent;
    values.isAnalyzingGPU = !hasLoadedOnce;
    values.thermalState = thermalState;
    return values;
}

// Only unpacks the model; the rules live in make, which needs no ActivityModel and can be called
// with plain values.
ActivityStripValues ActivityStripValues::of(const ActivityModel& activity) {
    return make(activity.loadedCount(), activity.hasLoadedOnce(), activity.memoryHeld(), activity.diskUsed(),
                activity.snapshot().systemGPUPercent, activity.thermalState());
}

namespace activitytexts {

QString memoryHeldTip() {
    return QStringLiteral(
        "Measured RAM currently held by LLM models Tarnwell is tracking \u2014 not how much of this "
        "computer's total memory is in use. Other apps are not included. Which process belongs to which "
        "model can be approximate.");
}

QString onDiskTip() {
    return QStringLiteral(
        "Measured total size of model folders on this computer \u2014 the same figure as Settings \u2192 "
        "Storage. Includes every file under those folders, not only models Tarnwell has named "
        "individually.");
}

QString gpuTip() {
    return QStringLiteral(
        "Measured whole-machine GPU use from everything on this computer \u2014 browsers, video, creative "
        "apps, and the system itself. Not attributed to LLM models (per-app GPU % is unknown on stock "
        "Linux). When no models are loaded, this figure is entirely from other apps.");
}

// The four names here repeat those thermalPresentation returns, so a change to one needs the same
// change in the other.
QString thermalTip() {
    return QStringLiteral(
        "This computer's thermal pressure \u2014 Normal, Fair, Serious, or Critical. It reflects "
        "whole-system heat (CPU, GPU, and ambient), not any single model or app.");
}

// Quotes the tile title held in memoryHeldTitle; renaming that tile means editing this text too.
QString swapTip() {
    return QStringLiteral(
        "System-wide swap on this computer \u2014 disk used as overflow when RAM was under pressure. "
        "Includes browsers, IDEs, and other apps, not only loaded LLM models. Distinct from \"Memory "
        "held,\" which counts model RAM only. Linux often keeps swap around after pressure eases.");
}

} // namespace activitytexts

QString gpuTileTitle(int loadedCount) {
    return loadedCount == 0 ? QStringLiteral("GPU \u00b7 other apps") : QStringLiteral("GPU \u00b7 all apps");
}

GpuTileValue gpuTileValue(std::optional<double> systemGPUPercent, bool isAnalyzingGPU) {
    // A reading wins over the analyzing flag, so a percentage that is already present shows even
    // before the first sample. Without one, the flag decides between the busy indicator and the
    // dash.
    if (systemGPUPercent)
        return {false, formatPercent(systemGPUPercent)};
    if (isAnalyzingGPU)
        return {true, QString()};
    return {false, QStringLiteral("\u2014")};
}

ThermalPresentation thermalPresentation(ThermalState state) {
    // There is no default label, so compilers that check switches over enumerations can point out
    // a state added without a case here.
    switch (state) {
    case ThermalState::nominal:
        return {QStringLiteral("Normal"), &Palette::okDot};
    case ThermalState::fair:
        return {QStringLiteral("Fair"), &Palette::warnDot};
    case ThermalState::serious:
        return {QStringLiteral("Serious"), &Palette::warn};
    case ThermalState::critical:
        return {QStringLiteral("Critical"), &Palette::dangerDot};
    }
    // A state a newer reader may add.
    return {QStringLiteral("Unknown"), &Palette::text3};
}

UsedByCell usedByCell(const ActivityRow& row) {
    // A known owner hides any guess. Otherwise a guess named "Foo" reads "Likely Foo" if it has a
    // bundleID and plain "Foo" if not, and neither counts as a known owner.
    if (row.ownerAppName)
        return {*row.ownerAppName, true};
    if (const std::optional<OwnerGuess>& guess = row.model.ownerGuess)
        return {guess->bundleID ? QStringLiteral("Likely ") + guess->name : guess->name, false};
    return {QStringLiteral("\u2014"), false};
}

ActivityTableCells ActivityTableCells::make(const ActivityRow& row, const QLocale& locale) {
    const DetectedModel& model = row.model;
    ActivityTableCells cells;
    // Assigns only the base part of the cells, which carries the look derived from the loaded
    // state; the fields declared in ActivityTableCells itself are filled below.
    static_cast<LoadedStateLook&>(cells) = LoadedStateLook::of(model.isLoaded);
    cells.name = model.name;
    cells.quantization = model.quantization;
    cells.runtime = displayName(model.runtime);
    cells.usedBy = usedByCell(row);
    // Only a loaded model can be waiting for a figure. An unloaded one without bytes takes the
    // branch below and gets the "no figure" text in the tertiary colour, not an endless busy
    // indicator.
    cells.isMeasuringMemory = model.isLoaded && !row.residentBytes;
    if (!cells.isMeasuringMemory) {
        cells.memory = formatMemoryBytes(row.residentBytes, locale);
        cells.memoryColor = row.residentBytes ? &Palette::text : &Palette::text3;
    }
    return cells;
}

// The values are matched to the fields by position, so this list must follow the order in which
// Basis declares them.
ActivityTableCells::Basis ActivityTableCells::Basis::of(const ActivityRow& row) {
    return {row.residentBytes,   row.model.isLoaded,     row.model.runtime,   row.ownerAppName,
            row.model.name,      row.model.quantization, row.model.ownerGuess};
}

// Each row field that make reads has to be compared here, or a changed row would pass as alike and
// keep its old cells. The answer may be no for equal cells: with a known owner, a different guess
// changes nothing drawn but still fails. The locale is not part of the basis, so a change of
// locale goes unnoticed here.
bool ActivityTableCells::Basis::alike(const ActivityRow& row) const {
    // The plain values first, then the texts.
    return residentBytes == row.residentBytes && isLoaded == row.model.isLoaded && runtime == row.model.runtime &&
           ownerAppName == row.ownerAppName && name == row.model.name && quantization == row.model.quantization &&
           ownerGuess == row.model.ownerGuess;
}

QString memoryPressureSentence(MemoryPressureLevel level) {
    switch (level) {
    case MemoryPressureLevel::elevated:
        return QStringLiteral("Some swap is in use across the system.");
    case MemoryPressureLevel::high:
        return QStringLiteral("The system is using significant swap.");
    // Leaves the switch to share the final return, which therefore also answers for a value
    // outside the enumeration. memoryPressureDot follows the same pattern, keeping sentence and
    // dot in agreement.
    case MemoryPressureLevel::normal:
        break;
    }
    return QStringLiteral("Memory pressure is normal.");
}

PaletteRole memoryPressureDot(MemoryPressureLevel level) {
    switch (level) {
    case MemoryPressureLevel::elevated:
        return &Palette::warnDot;
    case MemoryPressureLevel::high:
        return &Palette::warn;
    case MemoryPressureLevel::normal:
        break;
    }
    return &Palette::okDot;
}

// The current time comes in as an argument, so the age is worked out against the caller's clock
// reading.
StatusFooterContent StatusFooterContent::make(const std::optional<QDateTime>& lastSampledAt,
                                              std::chrono::seconds interval, const SystemMemorySnapshot& memory,
                                              bool isPaused, const QDateTime& now) {
    StatusFooterContent content;
    content.isPaused = isPaused;
    // While paused both texts stay empty, but the pressure and swap parts below are still filled
    // from the given snapshot.
    if (!isPaused) {
        content.ageText = sampleAgeText(lastSampledAt, now);
        content.cadenceText = samplingCadenceText(interval);
    }
    content.pressureDot = memoryPressureDot(memory.level);
    content.pressureSentence = memoryPressureSentence(memory.level);
    // Zero swap leaves swapText absent rather than empty, so the footer can tell that there is no
    // such part to show.
    if (memory.swapUsedBytes != 0)
        content.swapText = QStringLiteral("\u00b7 swap ") + formatMemoryBytes(memory.swapUsedBytes);
    return content;
}

} // namespace tarnwell
