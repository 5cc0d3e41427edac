#pragma once

#include "monitoring/MemoryHistoryRecords.h"

#include <QObject>

namespace tarnwell {

class UserDefaults;

// The last 24 hours of memory held by loaded models: one total per recorded sample and one series per
// model. Records at most one sample per 60 s of sample time and saves the whole history to the user
// defaults after every change so that it survives a restart. Lives on the main thread; errors in the
// stored value are passed over silently.
class MemoryHistoryStore : public QObject {
    Q_OBJECT

public:
    static constexpr double windowSeconds = 86'400;
    static constexpr double minimumSpacingSeconds = 60;
    static inline const QString storageKey = QStringLiteral("reports.memoryHistory.v2");
    static inline const QString legacyStorageKey = QStringLiteral("reports.memoryHistory.v1");

    // Loads, prunes to the window ending at `now` and saves when something was pruned or migrated.
    MemoryHistoryStore(UserDefaults& defaults, const QDateTime& now, QObject* parent = nullptr);

    const QList<MemorySample>& samples() const { return samples_; }
    const MemorySeriesMap& series() const { return series_; }

    // One completed sample whose held total is known; `readings` in the order of the live rows.
    void record(quint64 totalBytes, const QList<ModelMemoryReading>& readings, const QDateTime& now);

    struct Loaded {
        QList<MemorySample> samples;
        MemorySeriesMap series;
        bool migrated = false;
    };
    // The stored history: the current key when it decodes, else the older key (migrated), else empty.
    static Loaded load(const UserDefaults& defaults);

Q_SIGNALS:
    void samplesChanged();
    void seriesChanged();

private:
    void setSamples(const QList<MemorySample>& samples);
    void setSeries(const MemorySeriesMap& series);
    void save();

    UserDefaults& defaults_;
    QList<MemorySample> samples_;
    MemorySeriesMap series_;
};

} // namespace tarnwell
