#pragma once

#include "platform/Async.h"
#include "platform/UserDefaults.h"

#include <QHash>
#include <QSet>

namespace tarnwell {

// The live preference store: one JSON file (by default ~/.config/Tarnwell/defaults.json), rewritten
// atomically with mode 0600 on every change. Each value is stored with a tag naming its kind, so a
// 64-bit integer, a double and a Boolean come back as what was written.
//
// A file that cannot be read or parsed, and anything but a regular file at its place (a link, a FIFO, a
// device), gives an empty store and is renamed aside (".corrupt-<unix seconds>", with "-2", "-3"... when
// that name is taken) before anything is written, so the user's settings are never silently
// overwritten. When it cannot be moved, the store keeps its changes in memory and never writes. Writes
// replace the file through a temporary file and never follow a link at its place.
//
// A data value of ownFileBytes or more (the memory history) lives in a file of its own in the folder
// beside the preferences ("defaults.values/<key, percent-encoded>.value", the bytes as they are), and the
// preference file names it ({"file": "<that name>"}). So a preference change rewrites only the small
// preference file, and a new large value rewrites only its own file: on a worker, after the set has
// returned, and only the latest of several sets made meanwhile. Readers of this store see every set at
// once; another process sees the file's old or new content whole, never a mix. A preference file written
// before large values had files of their own has them moved out when it is read.
class JsonFileUserDefaults : public UserDefaults {
public:
    static constexpr qsizetype ownFileBytes = 64 * 1024;
    // Far above anything this store writes (a day of memory history with a hundred models is about
    // 7 MB), and above the preference files earlier versions wrote with the history inside.
    static constexpr qint64 maximumFileBytes = 64 * 1024 * 1024;

    explicit JsonFileUserDefaults(QString filePath);
    // Writes what is still pending.
    ~JsonFileUserDefaults() override;
    JsonFileUserDefaults(const JsonFileUserDefaults&) = delete;
    JsonFileUserDefaults& operator=(const JsonFileUserDefaults&) = delete;

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    QStringList keys() const override;

    QString filePath() const { return filePath_; }
    // The path the unreadable file was moved to at load, if that happened.
    QString setAsidePath() const;
    // Default location under the given configuration folder.
    static QString defaultFilePath(const QString& configDirectory);
    // The folder of the values that have files of their own.
    QString valuesFolder() const;
    // Where the value of `key` lives when it has a file of its own.
    QString ownFilePath(const QString& key) const;
    // Blocks until every value set so far is on disk.
    void flush();

    // The tagged JSON form, exposed for the codec's tests.
    static QJsonValue encode(const QVariant& value);
    static std::optional<QVariant> decode(const QJsonValue& tagged);

private:
    struct PendingWrite {
        quint64 sequence = 0;
        QByteArray bytes;
    };

    static bool belongsInOwnFile(const QVariant& value);
    static QString ownFileName(const QString& key);
    void load();
    // Moves large values read inline (a file of an earlier version) into files of their own.
    void moveLargeValuesOut();
    bool save();
    // Writes the value of `key` as set by change `sequence`, unless a later change is already on disk.
    bool writeOwnFile(const QString& key, quint64 sequence, const QByteArray& bytes);
    void removeOwnFile(const QString& key, quint64 sequence);
    void writePending();

    mutable QMutex mutex_;
    QString filePath_;
    QString setAsidePath_;
    bool writable_ = true;
    QVariantMap values_;
    // The keys the preference file names a file of its own for.
    QSet<QString> ownFileKeys_;
    // The latest value of each such key not yet written, and whether the writer has been asked to run.
    QHash<QString, PendingWrite> pending_;
    bool writerScheduled_ = false;
    quint64 lastSequence_ = 0;

    // Held while a file of its own is written or removed, by the writer or the caller's thread.
    QMutex ownFilesMutex_;
    QHash<QString, quint64> writtenSequence_;
    // Declared last: torn down first, after the pending values are written.
    SerialQueue writer_;
};

} // namespace tarnwell
