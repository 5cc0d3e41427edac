#pragma once

#include "detection/DetectionRecords.h"

#include <QFuture>
#include <QObject>
#include <QSet>

namespace tarnwell {

class AnalyticsTracking;
class AppPreferences;
class BatteryPowerReading;
class ModelActionService;

// With the battery saver on, unloads the loaded Ollama models while the machine runs on its battery:
// each model at most once per battery episode, one after another. An episode runs from the first
// evaluation that finds the saver on and the machine on battery to the first that finds either off, so a
// model the user loads again during it is left alone. Lives on the main thread.
class BatterySaverController : public QObject {
    Q_OBJECT

public:
    // Everything must outlive the controller; the action service until it is replaced.
    BatterySaverController(const AppPreferences& prefs, const BatteryPowerReading& power,
                           ModelActionService& actionService, AnalyticsTracking& analytics,
                           QObject* parent = nullptr);

    // The loaded Ollama models, in the given order, when on battery with the saver on; else none.
    static QList<DetectedModel> candidates(bool onBattery, bool enabled, const QList<DetectedModel>& models);

    // One evaluation of a new sample. Finishes after the last unload it asked for.
    QFuture<void> evaluate(const EngineSnapshot& snapshot);

    ModelActionService& actionService() const { return *actionService_; }
    // The application's wiring hands over its live service; read afresh for every unload.
    void setActionService(ModelActionService& service);
    // The models already asked to unload in this episode, whether or not that worked.
    const QSet<QString>& pausedThisEpisode() const { return pausedThisEpisode_; }

Q_SIGNALS:
    void actionServiceChanged();
    // At every addition, and whenever an episode ends, even when the set was already empty.
    void pausedThisEpisodeChanged();

private:
    QFuture<void> unload(const DetectedModel& model);

    const AppPreferences& prefs_;
    const BatteryPowerReading& power_;
    ModelActionService* actionService_;
    AnalyticsTracking& analytics_;
    QSet<QString> pausedThisEpisode_;
};

} // namespace tarnwell
