#pragma once

#include "actions/ModelActions.h"
#include "screens/kit/ModelRow.h"
#include "screens/kit/OwnerAttribution.h"
#include "ui/Palette.h"

#include <QDateTime>
#include <QFuture>
#include <QPromise>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tarnwell {

class AnalyticsTracking;

// What the Models inspector shows for one model, worked out from its row.
struct ModelsInspectorContent {
    static inline const QString emptyTitle = QStringLiteral("Select a model");
    static inline const QString emptyDetail = QStringLiteral("Its details and files appear here.");
    static inline const QString revealTitle = QStringLiteral("Reveal in file manager");
    static inline const QString ownerSectionTitle = QStringLiteral("Used by");
    static inline const QString diskSectionTitle = QStringLiteral("On disk");

    QString name;
    QString subtitleText;
    bool isLoaded = false;
    // When the model was last seen in use, as one sentence.
    QString lastUse;
    // Under "Used by": the same explanation as the Activity inspector's.
    OwnerAttribution owner;
    // The "On disk" section shows only for a model with a path or a measured size.
    bool showsDiskSection = false;
    std::optional<QString> sizeText;
    QString formatText;
    std::optional<QString> path;

    static ModelsInspectorContent make(const ModelRow& row, const QDateTime& now);

    // The summary under the name: the runtime, then the quantisation, the parameter count ("8.0B
    // params") and the context in units of 1,024 tokens ("128K ctx"), each only when known, joined
    // with " · ".
    static QString subtitle(const DetectedModel& model);
};

// How the line under the reveal button shows an outcome.
struct ModelsOutcomePresentation {
    QString symbol;
    QColor Palette::*messageColor = &Palette::text2;
    QString message;

    static ModelsOutcomePresentation make(const ActionOutcome& outcome);

    friend bool operator==(const ModelsOutcomePresentation&, const ModelsOutcomePresentation&) = default;
};

// The inspector's state: the row it shows, the outcome of the last reveal and whether one runs.
//
// A change of the shown model, while a model is shown, forgets the outcome and the working flag; the
// first model after none does not count as a change, so an outcome survives a trip through "nothing
// selected". A reveal is never cancelled: one that finishes after the model changed still stores its
// outcome, which then shows under the model shown at that moment. Main thread.
class ModelsInspectorState : public QObject {
    Q_OBJECT

public:
    ModelsInspectorState(ModelActionService& actions, AnalyticsTracking& analytics, QObject* parent = nullptr);

    const std::optional<ModelRow>& row() const { return row_; }
    void setRow(const std::optional<ModelRow>& row);

    const std::optional<ActionOutcome>& lastOutcome() const { return lastOutcome_; }
    bool isWorking() const { return isWorking_; }

    // Reveals the model shown now and reports the outcome ("model_action", action "reveal") before
    // storing it. Ignored while a reveal runs or when no model is shown.
    void reveal();

    // Runs `operation` under the working flag: ignored while working; otherwise the flag is set, the
    // operation started, and when its future finishes, the outcome stored and the flag cleared.
    void runAction(const std::function<QFuture<ActionOutcome>()>& operation);

Q_SIGNALS:
    void rowChanged();
    void lastOutcomeChanged();
    void isWorkingChanged();

private:
    void setLastOutcome(const std::optional<ActionOutcome>& outcome);
    void setWorking(bool working);

    ModelActionService& actions_;
    AnalyticsTracking& analytics_;
    std::optional<ModelRow> row_;
    std::optional<ActionOutcome> lastOutcome_;
    bool isWorking_ = false;
};

} // namespace tarnwell
