#pragma once

#include "detection/DetectionCollaborators.h"
#include "detection/DetectionRecords.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>

namespace tarnwell {

class Clock;
class PlatformLayout;

// The memory of model use across launches: when each model id was first reported by a scan, when a
// scan last saw it become loaded, and since when the system has been watching at all.
//
// The record lives in "last-used.json" in the product's support folder and is read once, when the store
// is made; afterwards memory is authoritative and every change rewrites the whole file atomically. A
// record that cannot be read is set aside under a name of its own, never overwritten.
// All operations are safe to call from any thread: the engine annotates from its scan queue while the
// Settings screen may clear the history from the main thread.
class LastUsedStore : public LastUseRecorder {
public:
    LastUsedStore(const PlatformLayout& layout, const Clock& clock);
    LastUsedStore(const LastUsedStore&) = delete;
    LastUsedStore& operator=(const LastUsedStore&) = delete;

    static QString fileName() { return QStringLiteral("last-used.json"); }
    // Where the store keeps its file when the product's support folder is usable.
    static QString defaultFilePath(const PlatformLayout& layout);

    // Records first sightings and models newly seen loaded at `time`, saves when anything changed, and
    // returns the models in the same order with lastUsed and firstSeen replaced by the store's dates
    // (absent where it has none).
    QList<DetectedModel> annotate(QList<DetectedModel> models, const QDateTime& time) override;

    QDateTime monitoringStartedAt() const override;
    std::optional<quint64> revision() const override;
    QString filePath() const;
    // Where a record that could not be read was moved when the store was made; empty when none was, or
    // when it could not be moved (then nothing is written over it in this run).
    QString setAsidePath() const;

    // Forgets every date, starts the monitoring window now and removes the file, so the next save
    // cannot bring the deleted history back. Models loaded at the next scan count as newly loaded.
    // Returns false when the file still exists afterwards, with the reason in `failure` when given.
    bool clear(QString* failure = nullptr);

private:
    void load();
    void setAsideUnreadableRecord();
    bool save() const;

    const Clock& clock_;
    QString filePath_;
    mutable QMutex mutex_;
    QHash<QString, QDateTime> timestamps_;
    QHash<QString, QDateTime> firstSeen_;
    QDateTime monitoringStartedAt_;
    QSet<QString> activeLoadedIDs_;
    quint64 revision_ = 0;
    QString setAsidePath_;
    // False while an unreadable record that could not be set aside stands at the file's place.
    bool writable_ = true;
};

// "not observed in use during 5 days of monitoring": one reclaim candidate that no scan saw in use.
QString notObservedInUsePhrase(int days);
// "3 of those models were not observed in use during 5 days of monitoring.": the onboarding summary.
QString notObservedInUseSummary(int count, int days);

} // namespace tarnwell
