#pragma once

#include "detection/DetectionRecords.h"
#include "monitoring/SystemMemorySnapshot.h"
#include "platform/ThermalStateReading.h"
#include "screens/kit/LoadedStateLook.h"
#include "ui/Palette.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <chrono>
#include <optional>

namespace tarnwell {

class ActivityModel;
struct ActivityRow;

// The header sentence of the Activity screen: "Paused" while paused, else a count of loaded models.
QString activitySubtitle(bool isPaused, int loadedCount);

// What the five summary tiles show, worked out from the live state on every refresh.
struct ActivityStripValues {
    int loadedCount = 0;
    // Absent before the first sample and while a loaded model has no byte figure yet.
    std::optional<quint64> memoryHeld;
    bool isAnalyzingMemory = true;
    std::optional<quint64> diskUsed;
    std::optional<double> systemGPUPercent;
    bool isAnalyzingGPU = true;
    ThermalState thermalState = ThermalState::nominal;

    static ActivityStripValues make(int loadedCount, bool hasLoadedOnce, std::optional<quint64> memoryHeld,
                                    std::optional<quint64> diskUsed, std::optional<double> systemGPUPercent,
                                    ThermalState thermalState);
    static ActivityStripValues of(const ActivityModel& activity);

    friend bool operator==(const ActivityStripValues&, const ActivityStripValues&) = default;
};

// The tiles' titles and explanations.
namespace activitytexts {
inline const QString modelsLoadedTitle = QStringLiteral("Models loaded");
inline const QString memoryHeldTitle = QStringLiteral("Memory held");
inline const QString onDiskTitle = QStringLiteral("On disk");
inline const QString thermalTitle = QStringLiteral("Thermal");
QString memoryHeldTip();
QString onDiskTip();
QString gpuTip();
QString thermalTip();
QString swapTip();
inline const QString memoryHeldTipLabel = QStringLiteral("About memory held");
inline const QString onDiskTipLabel = QStringLiteral("About on disk");
inline const QString gpuTipLabel = QStringLiteral("About GPU");
inline const QString thermalTipLabel = QStringLiteral("About thermal");
inline const QString swapTipLabel = QStringLiteral("About system swap");
} // namespace activitytexts

// "GPU · other apps" while nothing is loaded (the whole figure is someone else's), else "GPU · all apps".
QString gpuTileTitle(int loadedCount);

// The GPU tile's value: a percentage, a busy indicator before the first sample, or "—".
struct GpuTileValue {
    bool showsProgress = false;
    QString text;
    friend bool operator==(const GpuTileValue&, const GpuTileValue&) = default;
};
GpuTileValue gpuTileValue(std::optional<double> systemGPUPercent, bool isAnalyzingGPU);

// The thermal tile's name and dot colour.
struct ThermalPresentation {
    QString name;
    PaletteRole dot = &Palette::text3;
    friend bool operator==(const ThermalPresentation&, const ThermalPresentation&) = default;
};
ThermalPresentation thermalPresentation(ThermalState state);

// The Activity table's "Used by" cell: the owner application's name (medium, primary text), else the
// guessed owner ("Likely " for a guess that names an application), else "—", both in tertiary text.
struct UsedByCell {
    QString text;
    bool isKnownOwner = false;
    friend bool operator==(const UsedByCell&, const UsedByCell&) = default;
};
UsedByCell usedByCell(const ActivityRow& row);

// One row of the Activity table as it is drawn: the state dot and dimming, the name with its
// quantisation badge, the runtime, the "Used by" cell and the memory figure. A loaded model without a
// figure yet shows a busy indicator in place of one.
struct ActivityTableCells : LoadedStateLook {
    QString name;
    std::optional<QString> quantization;
    QString runtime;
    UsedByCell usedBy;
    // The figure as formatMemoryBytes writes it ("\u2014" in tertiary text when there is none); empty
    // while it is being measured.
    QString memory;
    PaletteRole memoryColor = &Palette::text;
    bool isMeasuringMemory = false;

    // The few fields of a row the cells are made of: what the table keeps of each row it measured.
    struct Basis {
        std::optional<quint64> residentBytes;
        bool isLoaded = false;
        Runtime runtime = Runtime::unknown;
        std::optional<QString> ownerAppName;
        QString name;
        std::optional<QString> quantization;
        std::optional<OwnerGuess> ownerGuess;

        static Basis of(const ActivityRow& row);
        // Whether `row` makes the cells this basis makes, field by field: far cheaper than making and
        // comparing the cells, or comparing the whole rows. Never yes where the cells differ.
        bool alike(const ActivityRow& row) const;
    };

    static ActivityTableCells make(const ActivityRow& row, const QLocale& locale = QLocale());
    // Whether two rows make alike cells (Basis::alike).
    static bool alike(const ActivityRow& a, const ActivityRow& b) { return Basis::of(a).alike(b); }

    friend bool operator==(const ActivityTableCells&, const ActivityTableCells&) = default;
};

// The column widths the Activity screen gives its table; the model column takes the rest.
inline constexpr int activityRuntimeWidth = 92;
inline constexpr int activityOwnerWidth = 132;
inline constexpr int activityMemoryWidth = 96;

// The status footer: how fresh the data is and how often it renews, or that sampling is paused, and the
// system's memory pressure with the swap in use.
struct StatusFooterContent {
    bool isPaused = false;
    // Empty while paused.
    QString ageText;
    QString cadenceText;
    PaletteRole pressureDot = &Palette::okDot;
    QString pressureSentence;
    // "· swap 1.5 GB"; absent when no swap is in use.
    std::optional<QString> swapText;

    static StatusFooterContent make(const std::optional<QDateTime>& lastSampledAt,
                                    std::chrono::seconds interval, const SystemMemorySnapshot& memory,
                                    bool isPaused, const QDateTime& now);
    friend bool operator==(const StatusFooterContent&, const StatusFooterContent&) = default;
};

inline const QString pausedFooterText = QStringLiteral("Paused \u2014 not sampling");

QString memoryPressureSentence(MemoryPressureLevel level);
PaletteRole memoryPressureDot(MemoryPressureLevel level);

} // namespace tarnwell
