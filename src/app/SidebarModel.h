#pragma once

#include "distribution/UpdaterController.h"
#include "ui/Screen.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tarnwell {

class ActivityModel;
class AppNavigation;
class ReclaimableTotalSource;
class SystemMemoryReading;

// What the sidebar shows, worked out from plain values so every rule can be tested as a table.
namespace sidebar {

struct Inputs {
    Screen selection = Screen::activity;
    bool hasLoadedOnce = false;
    qsizetype applicationCount = 0;
    qsizetype modelCount = 0;
    // The memory held by loaded models; absent while a loaded model has no figure.
    std::optional<quint64> memoryHeld;
    quint64 physicalMemoryBytes = 0;
    // The reclaim planner's total; absent without a planner.
    std::optional<quint64> reclaimableBytes;
    UpdatePhase updatePhase = UpdatePhase::none;
};

struct Item {
    Screen screen;
    QString symbol;
    QString title;
    bool selected = false;
    // At most one of the two trailing values is present.
    std::optional<qsizetype> count;
    std::optional<QString> capsuleText;

    friend bool operator==(const Item&, const Item&) = default;
};

struct Section {
    QString title;
    QList<Item> items;

    friend bool operator==(const Section&, const Section&) = default;
};

struct MemoryGauge {
    // True when the held figure is shown; otherwise a progress indicator with `progressText`.
    bool hasFigure = false;
    // The held gigabytes with one decimal ("5.3").
    QString figure;
    // "GB of 16".
    QString ofPhysical;
    // "Measuring…" before the first sample, "Analyzing…" while a loaded model has no figure.
    QString progressText;
    // The filled part of the bar, 0 to 1.
    double fraction = 0;

    friend bool operator==(const MemoryGauge&, const MemoryGauge&) = default;
};

struct State {
    QList<Section> sections;
    MemoryGauge gauge;
    // "Update" beside Settings while an update is found or ready.
    bool showsUpdateBadge = false;
    // The Settings button's accessibility hint.
    QString settingsHint;

    friend bool operator==(const State&, const State&) = default;
};

inline const QString memoryCaption = QStringLiteral("Memory held by models");
inline const QString memoryExplanation = QStringLiteral(
    "Measured RAM currently held by LLM models Tarnwell is tracking — not how much of this computer's "
    "total memory is in use. Other apps are not included. Which process belongs to which model can be "
    "approximate.");
inline const QString memoryExplanationLabel = QStringLiteral("About memory held by models");

State compute(const Inputs& inputs);

// The machine's memory in whole gigabytes (units of 1,073,741,824), halves away from zero.
qint64 physicalMemoryGB(quint64 bytes);
// The held share of physical memory, capped at 1; 0 before the first sample, without a figure or
// without a physical size.
double memoryFraction(bool hasLoadedOnce, std::optional<quint64> memoryHeld, quint64 physicalMemoryBytes);
// The capsule beside Reclaim Space: none before the first sample, without a total or for 0 bytes.
std::optional<QString> reclaimableText(bool hasLoadedOnce, std::optional<quint64> reclaimableBytes);
// The pane the gear button opens: General while an update waits (it shows the update), else the last
// pane shown.
SettingsPane settingsPaneToOpen(UpdatePhase phase, SettingsPane lastShown);

} // namespace sidebar

// The sidebar's live state: gathers the inputs from the running objects, tells the view when they
// change, and carries out the gear button. Main thread.
class SidebarModel : public QObject {
    Q_OBJECT

public:
    struct Services {
        ActivityModel& activity;
        UpdaterController& updater;
        AppNavigation& navigation;
        const SystemMemoryReading& systemMemory;
        const ReclaimableTotalSource& reclaimable;
    };

    explicit SidebarModel(Services services, QObject* parent = nullptr);

    sidebar::Inputs inputs() const;
    sidebar::State state() const { return sidebar::compute(inputs()); }

    // A navigation item was pressed.
    void select(Screen screen);
    // The gear button.
    void openSettings();

Q_SIGNALS:
    void changed();

private:
    Services services_;
    quint64 physicalMemoryBytes_;
};

} // namespace tarnwell
