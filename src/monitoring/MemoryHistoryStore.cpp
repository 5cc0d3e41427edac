/*
 * Keeps a rolling memory history in step with one JSON value in the user defaults. Construction
 * loads and prunes it; each later sample goes through MemoryHistoryBuilder, and the result is
 * taken over by two setters that signal only on a real change. Saving comes last, so the stored
 * value holds the new totals and series together.
 */
#include "monitoring/MemoryHistoryStore.h"

#include "monitoring/MemoryHistoryBuilder.h"
#include "platform/UserDefaults.h"

namespace tarnwell {

MemoryHistoryStore::MemoryHistoryStore(UserDefaults& defaults, const QDateTime& now, QObject* parent)
    : QObject(parent), defaults_(defaults) {
    const Loaded loaded = load(defaults_);
    samples_ = MemoryHistoryBuilder::prune(loaded.samples, now, windowSeconds);
    for (auto it = loaded.series.cbegin(); it != loaded.series.cend(); ++it) {
        ModelMemorySeries pruned = *it;
        pruned.samples = MemoryHistoryBuilder::prune(it->samples, now, windowSeconds);
        // A model with no point left in the window is dropped whole, which also makes the maps
        // differ below and so triggers a save.
        if (!pruned.samples.isEmpty())
            series_.insert(it.key(), pruned);
    }
    // A migrated history is saved even when nothing was pruned, so that the next load finds it
    // under the current key.
    if (loaded.migrated || samples_ != loaded.samples || series_ != loaded.series)
        save();
}

void MemoryHistoryStore::record(quint64 totalBytes, const QList<ModelMemoryReading>& readings,
                                const QDateTime& now) {
    const auto result = MemoryHistoryBuilder::append(samples_, series_, totalBytes, readings, now,
                                                     windowSeconds, minimumSpacingSeconds);
    if (result.samples == samples_ && result.series == series_)
        return;
    // The totals go first: a slot connected directly to samplesChanged still reads the previous
    // series.
    setSamples(result.samples);
    setSeries(result.series);
    save();
}

MemoryHistoryStore::Loaded MemoryHistoryStore::load(const UserDefaults& defaults) {
    if (const auto data = defaults.dataValue(storageKey)) {
        if (auto document = MemoryHistoryDocument::fromJson(*data))
            return {std::move(document->samples), std::move(document->series), false};
    }
    if (const auto data = defaults.dataValue(legacyStorageKey)) {
        if (auto samples = MemoryHistoryDocument::samplesFromJson(*data))
            return {std::move(*samples), {}, true};
    }
    return {};
}

void MemoryHistoryStore::setSamples(const QList<MemorySample>& samples) {
    if (samples == samples_)
        return;
    samples_ = samples;
    Q_EMIT samplesChanged();
}

void MemoryHistoryStore::setSeries(const MemorySeriesMap& series) {
    if (series == series_)
        return;
    series_ = series;
    Q_EMIT seriesChanged();
}

void MemoryHistoryStore::save() {
    defaults_.setValue(storageKey, MemoryHistoryDocument{samples_, series_}.toJson());
}

} // namespace tarnwell
