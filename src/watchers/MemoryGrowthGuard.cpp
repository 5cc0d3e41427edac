/*
 * Detects models whose memory keeps climbing and decides when to alert about them. Each pass reads
 * system memory, adds footprint samples to the per-process history, scores every loaded model
 * against an older sample and keeps the worst result, which may be held at the former state for a
 * while. The alert state then turns such an assessment into notify and unload decisions, with its
 * own memory of the last state and notification. Passes must come in time order, because rates,
 * hold time and cool-down are all differences between the times handed in.
 */
#include "watchers/MemoryGrowthGuard.h"

#include "detection/ModelDependencyEdge.h"
#include "platform/UserDefaults.h"
#include "preferences/PreferenceKeys.h"

namespace tarnwell {

namespace {

// This is 256 MiB; swap must rise by more than this from one pass to the next to count.
constexpr quint64 swapRiseBytes = 268'435'456;

// Keeps the milliseconds as a fraction, so 1,500 ms gives 1.5; the result is negative when `to` is
// the earlier time.
double secondsBetween(const QDateTime& from, const QDateTime& to) {
    return double(from.msecsTo(to)) / 1000.0;
}

} // namespace

void MemoryFootprintHistory::append(const MemoryFootprintSample& sample, qint32 pid) {
    QList<MemoryFootprintSample>& samples = samplesByPID[pid];
    samples.append(sample);
    // Trims from the front, where the oldest samples are: 49 samples with a capacity of 48 lose
    // one. A negative capacity acts as zero and empties the list.
    if (samples.size() > capacity)
        samples.remove(0, samples.size() - std::max(capacity, 0));
}

void MemoryFootprintHistory::ingest(const EngineSnapshot& snapshot, const QDateTime& now) {
    // A snapshot that names one process twice keeps the first reading.
    QHash<qint32, const ProcessSample*> index;
    // The index points into the snapshot's own process list, so it is good only while the snapshot
    // is unchanged, which holds for this call.
    for (const ProcessSample& process : snapshot.processes) {
        if (!index.contains(process.id))
            index.insert(process.id, &process);
    }
    QSet<qint32> seen;
    for (const DetectedModel& model : snapshot.models) {
        // With no processes nothing can be matched; `seen` stays empty and the loop at the end
        // clears the whole history.
        if (index.isEmpty())
            break;
        if (!model.isLoaded || !model.loadedByPID)
            continue;
        const ProcessSample* process = index.value(*model.loadedByPID);
        if (!process)
            continue;
        seen.insert(process->id);
        append({process->physicalFootprint, process->residentMemory, process->cpuPercent, now,
                model.loadedSizeBytes},
               process->id);
    }
    // Erasing returns the next iterator, so the loop advances by hand only past entries it keeps.
    for (auto it = samplesByPID.begin(); it != samplesByPID.end();) {
        if (seen.contains(it.key()))
            ++it;
        else
            it = samplesByPID.erase(it);
    }
}

LiveMemoryGrowthGuard::LiveMemoryGrowthGuard(const SystemMemoryReading& swapReader,
                                             const UserDefaults& defaults, MemoryGuardConfig thresholds)
    : swapReader_(swapReader), defaults_(defaults), thresholds_(thresholds) {}

MemoryGuardAssessment LiveMemoryGrowthGuard::assess(const std::optional<EngineSnapshot>&,
                                                    const EngineSnapshot& snapshot, const QDateTime& now) {
    const SystemMemorySnapshot system = SystemMemorySnapshot::current(swapReader_);
    // Must come before the scoring, which takes the last sample of each process as the current
    // reading. It also runs with the guard off, so switching on starts with a filled history.
    history_.ingest(snapshot, now);

    // Works on a copy, so the stored switch affects this pass alone. A missing value or one that
    // is not a boolean leaves the switch as the thresholds have it.
    MemoryGuardConfig config = thresholds_;
    const QVariant stored = defaults_.value(QString(prefkeys::memoryGuardEnabled));
    if (stored.typeId() == QMetaType::Bool)
        config.isEnabled = stored.toBool();

    MemoryGuardAssessment result = MemoryGuardAssessment::watching();
    if (config.isEnabled) {
        MemoryGuardAssessment best = MemoryGuardAssessment::watching();
        for (const DetectedModel& model : snapshot.models) {
            if (!model.isLoaded || !model.loadedByPID)
                continue;
            const MemoryGuardAssessment candidate = evaluate(
                model, history_.samplesByPID.value(*model.loadedByPID), snapshot, system, config, now);
            const quint64 candidateBytes = candidate.subject ? candidate.subject->footprintBytes : 0;
            const quint64 bestBytes = best.subject ? best.subject->footprintBytes : 0;
            // The state outranks size: a warning at 6 GB beats a growing model at 20 GB. Within
            // one state the larger footprint wins, and on a tie the model listed first stays.
            if (candidate.state > best.state || (candidate.state == best.state && candidateBytes > bestBytes))
                best = candidate;
        }
        result = best;
        // Only a drop is held; a rise is reported at once. Time counts from when the reported
        // state was entered, so with a hold of 60 s a warning entered at 0 s is kept at 40 s and
        // may fall at 60 s.
        const bool holding =
            best.state < previousState_ &&
            (!stateEnteredAt_ || secondsBetween(*stateEnteredAt_, now) < config.hysteresisHoldSeconds);
        if (holding) {
            // Only the state is put back; the subject and any reasons remain those found in this
            // pass.
            result.state = previousState_;
            if (result.reasons.isEmpty())
                result.reasons = {stillWatchingReason};
        }
    }

    // Compares the reported state, so a held pass does not restart the hold. A switched-off guard
    // skips the hold and resets to watching here.
    if (result.state != previousState_) {
        stateEnteredAt_ = now;
        previousState_ = result.state;
    }
    // Stored after the scoring, which needs the reading of the pass before to see whether swap
    // rose.
    previousSystem_ = system;
    return result;
}

MemoryGuardAssessment
LiveMemoryGrowthGuard::evaluate(const DetectedModel& model, const QList<MemoryFootprintSample>& samples,
                                const EngineSnapshot& snapshot, const SystemMemorySnapshot& system,
                                const MemoryGuardConfig& config, const QDateTime& now) const {
    const qsizetype n = samples.size();
    if (n < config.minSamples)
        return MemoryGuardAssessment::watching();

    const MemoryFootprintSample& newest = samples.last();
    qsizetype baselineIndex = 0;
    // Finds the latest sample that is old enough, keeping at least minSamples from it to the
    // newest. With 10 samples 5 s apart, minSamples 4 and a 30 s window, the search starts at
    // index 6 (15 s) and stops at index 3 (30 s). If none is old enough, the oldest serves.
    for (qsizetype i = n - config.minSamples; i >= 1; --i) {
        if (secondsBetween(samples[i].sampledAt, newest.sampledAt) >= config.minWindowSeconds) {
            baselineIndex = i;
            break;
        }
    }
    const MemoryFootprintSample& baseline = samples[baselineIndex];
    const double span = secondsBetween(baseline.sampledAt, newest.sampledAt);
    // Two models in one process add samples with the same time, so the span can be zero; this
    // guards the division below.
    if (span <= 0)
        return MemoryGuardAssessment::watching();
    // A window shorter than wanted is accepted only with at least two samples beyond the minimum.
    if (span < config.minWindowSeconds && n < config.minSamples + 2)
        return MemoryGuardAssessment::watching();

    const quint64 footprint = newest.physicalFootprint;
    // The values are unsigned, so a shrinking footprint counts as zero growth instead of wrapping
    // to a huge one.
    const quint64 growth =
        footprint >= baseline.physicalFootprint ? footprint - baseline.physicalFootprint : 0;
    const double rate = double(growth) / span;
    // Sensitivity scales the growth floor and the rate limits, but not the footprint limits
    // further down.
    const double m = multiplier(config.sensitivity);
    const quint64 leastGrowth = config.scaledMinAbsoluteGrowthBytes();

    const bool growing = growth >= leastGrowth && rate >= m * config.growingBytesPerSecond;
    const bool fast = growth >= leastGrowth && rate >= m * config.warningBytesPerSecond;
    const bool veryFast = growth >= leastGrowth && rate >= m * config.criticalBytesPerSecond;
    // A model without a last-used time never counts as idle.
    const bool idleWhileAllocating =
        growing && model.lastUsed &&
        secondsBetween(*model.lastUsed, now) >= config.idleWhileAllocatingSeconds;
    // The margin is added to the old value rather than subtracting the two, which would wrap when
    // swap fell. The first pass has nothing to compare with and reports no rise.
    const bool swapRose =
        previousSystem_ && system.swapUsedBytes > previousSystem_->swapUsedBytes + swapRiseBytes;
    // A swap rise lowers the bar: elevated pressure is then enough, otherwise it must be high.
    const bool pressure =
        swapRose ? system.level >= MemoryPressureLevel::elevated : system.level == MemoryPressureLevel::high;

    // The first match wins. The test for not growing comes before the warning footprint tests, so
    // a large but steady model stays at watching. An idle model that still grows needs just half
    // the warning footprint.
    MemoryGuardState state;
    if (veryFast)
        state = MemoryGuardState::critical;
    else if (growing && footprint >= config.criticalFootprintBytes)
        state = MemoryGuardState::critical;
    else if (fast)
        state = MemoryGuardState::warning;
    else if (!growing)
        state = MemoryGuardState::watching;
    else if (footprint >= config.warningFootprintBytes || pressure)
        state = MemoryGuardState::warning;
    else if (idleWhileAllocating && footprint >= config.warningFootprintBytes / 2)
        state = MemoryGuardState::warning;
    else
        state = MemoryGuardState::growing;

    if (state == MemoryGuardState::watching)
        return MemoryGuardAssessment::watching();

    MemoryGuardAssessment result;
    result.state = state;
    // Specific reasons go first; the general warning and growing sentences are added only if there
    // are none, the critical one regardless.
    if (idleWhileAllocating)
        result.reasons.append(model.name +
                              QStringLiteral(" looks idle but its memory footprint is still climbing."));
    if (swapRose && growing)
        result.reasons.append(QStringLiteral("System swap rose while this model\u2019s footprint grew \u2014 "
                                             "Tarnwell cannot prove the model caused the swap."));
    if (state == MemoryGuardState::critical)
        result.reasons.append(model.name +
                              QStringLiteral(" is growing quickly or holding a very large footprint."));
    else if (state == MemoryGuardState::warning && result.reasons.isEmpty())
        result.reasons.append(model.name +
                              QStringLiteral(" is still growing and memory pressure looks elevated."));
    else if (state == MemoryGuardState::growing && result.reasons.isEmpty())
        result.reasons.append(
            model.name +
            QStringLiteral("\u2019s memory footprint is rising unusually compared with recent samples."));
    const ModelDependencyEdge edge = ModelDependencyEdge::make(model, snapshot.apps);
    // Added after the emptiness tests above, so this note cannot displace a general reason.
    if (const auto note = edge.linkedAppsNote())
        result.reasons.append(*note);

    MemoryGuardSubject subject;
    subject.modelID = model.id;
    subject.modelName = model.name;
    // The edge's owner name has priority; otherwise the first app with the model's bundle ID
    // supplies it. Without a match it stays unset and the texts have to fall back.
    if (edge.ownerAppName) {
        subject.ownerAppName = edge.ownerAppName;
    } else {
        for (const DetectedApp& app : snapshot.apps) {
            if (app.bundleID == model.ownerBundleID) {
                subject.ownerAppName = app.name;
                break;
            }
        }
    }
    subject.runtime = model.runtime;
    subject.pid = model.loadedByPID;
    subject.footprintBytes = footprint;
    result.subject = subject;
    result.recommendedActionHint = model.runtime == Runtime::ollama ? MemoryGuardActionHint::unloadAvailable
                                                                    : MemoryGuardActionHint::quitOnly;
    return result;
}

// Decides from the change since the last call, so it must see every assessment once and in order.
// With a 600 s cool-down, a warning at 0 s notifies, the same at 300 s does not, critical at 310 s
// does, and unchanged critical does again at 910 s.
MemoryGuardAlertOutcome MemoryGuardAlertState::evaluate(const MemoryGuardAssessment& assessment,
                                                        bool guardEnabled, bool alertsEnabled,
                                                        bool autoUnloadEnabled, const QDateTime& now,
                                                        double cooldownSeconds) {
    if (!guardEnabled) {
        lastState = MemoryGuardState::watching;
        lastFired.reset();
        return Outcome::disabled();
    }
    if (assessment.state == MemoryGuardState::watching) {
        // The last notification time is kept, but a return to warning still notifies at once
        // because the state differs.
        lastState = MemoryGuardState::watching;
        return Outcome::calm();
    }
    const bool severe = assessment.state >= MemoryGuardState::warning;
    const bool shouldNotify =
        alertsEnabled && severe &&
        (assessment.state != lastState || (lastFired && secondsBetween(*lastFired, now) >= cooldownSeconds));
    // Independent of alerts and cool-down, so it is set again on each severe pass while the
    // subject runs in Ollama.
    const bool shouldAutoUnload =
        autoUnloadEnabled && severe && assessment.subject && assessment.subject->runtime == Runtime::ollama;
    // Recorded even with alerts off, so turning them on later does not look like a change of
    // state.
    lastState = assessment.state;
    if (shouldNotify)
        lastFired = now;
    return {Outcome::Kind::active, assessment, shouldNotify, shouldAutoUnload};
}

} // namespace tarnwell
