#pragma once

// Pieces of the records that several adapters build alike.

#include "detection/DetectionRecords.h"

#include <optional>

namespace tarnwell {

// Of the processes that `matches` accepts, the one with the largest physical footprint; of several
// with the same footprint, the first in the list. An application's helpers are usually small, so the
// heaviest process is the one that holds the model.
template <typename Predicate>
std::optional<ProcessSample> heaviestProcess(const QList<ProcessSample>& processes, Predicate matches) {
    const ProcessSample* chosen = nullptr;
    for (const ProcessSample& process : processes) {
        if (!matches(process))
            continue;
        if (!chosen || process.physicalFootprint > chosen->physicalFootprint)
            chosen = &process;
    }
    if (!chosen)
        return std::nullopt;
    return *chosen;
}

// The record of a runtime's own application as an adapter reports it: identified by its bundle
// identifier, running as `isRunning` says, with the chosen process and the ids of the models reported.
inline DetectedApp runtimeApp(const QString& bundleID, const QString& name, Runtime runtime, bool isRunning,
                              const std::optional<ProcessSample>& process,
                              const QList<DetectedModel>& models) {
    DetectedApp app;
    app.id = bundleID;
    app.bundleID = bundleID;
    app.name = name;
    app.runtimeKinds = {runtime};
    app.isRunning = isRunning;
    if (process)
        app.pid = process->id;
    app.isProxy = false;
    for (const DetectedModel& model : models)
        app.modelIDs.append(model.id);
    return app;
}

} // namespace tarnwell
