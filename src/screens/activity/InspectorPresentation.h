#pragma once

#include "actions/ModelActions.h"
#include "detection/DetectionRecords.h"
#include "screens/activity/ActivityPresentation.h"
#include "watchers/MemoryGuard.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarnwell {

class AnalyticsTracking;

// The texts and choices of the Activity inspector, kept apart from its widgets so they can be checked
// as tables. The Models inspector shares the pieces that are not tied to the live row.

// "8B params", "1.5B params", "2M params", "999999 params"; the decimal point never follows the locale.
QString parameterCountText(qint64 count);

// Runtime, quantization, parameter count and context window, those known, joined with " · ".
QString inspectorSubtitle(const DetectedModel& model);

// "Quit Ollama", or "Quit App" without a name.
QString quitTitle(const std::optional<QString>& appName);
// Why only quitting frees the model's memory.
QString singleModelUnloadNote(const std::optional<QString>& appName);

inline const QString revealTitle = QStringLiteral("Reveal model in file manager");
inline const QString unloadTitle = QStringLiteral("Unload model from memory");

// Which operation a button of the inspector runs.
enum class InspectorAction { unload, quit, reveal };

// One full-width button of the inspector.
struct InspectorButtonSpec {
    InspectorAction action = InspectorAction::reveal;
    QString symbol;
    QString title;
    bool isPrimary = false;
    friend bool operator==(const InspectorButtonSpec&, const InspectorButtonSpec&) = default;
};

// The buttons for a model's primary action, top to bottom, and the note under them (quit only).
struct InspectorActions {
    QList<InspectorButtonSpec> buttons;
    std::optional<QString> note;
    friend bool operator==(const InspectorActions&, const InspectorActions&) = default;
};
InspectorActions inspectorActions(PrimaryModelAction primary, const std::optional<QString>& ownerAppName);

// The memory guard's card: shown only while the guard is past watching and speaks of this very model.
struct GuardCard {
    QString text;
    PaletteRole dot = &Palette::accent;
    friend bool operator==(const GuardCard&, const GuardCard&) = default;
};
std::optional<GuardCard> guardCard(const std::optional<MemoryGuardAssessment>& assessment, const QString& rowID);

// One sentence with a symbol, in a card: the guard's advice first, else the model's state.
struct AdviceCard {
    QString symbol;
    QString text;
    friend bool operator==(const AdviceCard&, const AdviceCard&) = default;
};
std::optional<AdviceCard> adviceCard(const std::optional<MemoryGuardAssessment>& assessment,
                                     const DetectedModel& model, const QDateTime& now);

// The line that reports how the last action ended.
struct OutcomeLine {
    QString symbol;
    PaletteRole symbolColor = &Palette::text3;
    PaletteRole textColor = &Palette::text2;
    QString text;
    friend bool operator==(const OutcomeLine&, const OutcomeLine&) = default;
};
OutcomeLine outcomeLine(const ActionOutcome& outcome);

// Sends the usage event of one finished action.
void reportInspectorAction(AnalyticsTracking& analytics, InspectorAction action, const ActionOutcome& outcome);

// The pane's action state: whether an action runs (every button disabled) and the outcome shown. An
// outcome belongs to the model it was started for: when the user has moved to another model by the
// time it arrives, it is dropped, so it never shows under a model it says nothing about.
class InspectorActionState {
public:
    struct Ticket {
        quint64 serial = 0;
        QString modelID;
    };

    bool isWorking() const { return working_.has_value(); }
    const std::optional<ActionOutcome>& lastOutcome() const { return lastOutcome_; }
    const QString& shownModelID() const { return shownModelID_; }

    // The pane now shows this model (or none, for an empty id). A different model clears the outcome and
    // the working flag; the action still running goes on, and its outcome is dropped when it comes.
    void show(const QString& modelID);
    // Starts an action for the shown model; none while one is already running.
    std::optional<Ticket> begin();
    // The outcome of the action behind `ticket`; true when it is now shown.
    bool finish(const Ticket& ticket, const ActionOutcome& outcome);

private:
    QString shownModelID_;
    std::optional<quint64> working_;
    std::optional<ActionOutcome> lastOutcome_;
    quint64 nextSerial_ = 1;
};

// The memory guard's word for a state ("Growing").
QString guardStateWord(MemoryGuardState state);

} // namespace tarnwell
