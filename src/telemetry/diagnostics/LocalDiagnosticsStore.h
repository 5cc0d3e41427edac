#pragma once

#include "platform/Async.h"
#include "telemetry/BundleInfo.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace tarnwell {

class Clock;
class PlatformLayout;

// The outcome of a diagnostics export: the archive's location, or the description of what failed.
struct DiagnosticsExport {
    QString archivePath;
    QString errorDescription;
    bool succeeded() const { return !archivePath.isEmpty(); }
};

// Where an exported archive is saved: the place the user chose, its name ending in ".zip" (added when it
// does not, in any case of letters), since the file is a zip archive whatever it is called.
QString diagnosticsArchiveDestination(const QString& chosen);
// Puts the made archive at `destination` (replaceFileWithCopy: only a regular file there is replaced),
// then removes the made one whatever the copy did, so no copy of the logs stays behind in the caches.
// Returns what failed, or none.
std::optional<QString> saveDiagnosticsExport(const QString& archive, const QString& destination);
// Removes a made archive the user chose not to save.
void discardDiagnosticsExport(const QString& archive);

// The program's own diagnostics on the user's disk, in "Diagnostics" under the product's Application
// Support folder: the append-only log "tarnwell.log" with one backup generation "tarnwell.log.1", the
// crash marker "last-crash.json" that lets the next launch offer to send a report, and an export that
// packs the folder into a zip archive for support. Nothing here leaves the machine by itself.
//
// log() may be called from any thread: the line is stamped on the caller's thread and appended on the
// store's serial queue, so lines reach the file in call order. The marker and export operations run
// synchronously on the caller's thread.
class LocalDiagnosticsStore {
public:
    static constexpr qint64 maxLogBytes = 524288;
    static constexpr qint64 crashMarkerMaxAgeSeconds = 604800;

    LocalDiagnosticsStore(const PlatformLayout& layout, const Clock& clock, BundleInfo bundle);
    LocalDiagnosticsStore(const LocalDiagnosticsStore&) = delete;
    LocalDiagnosticsStore& operator=(const LocalDiagnosticsStore&) = delete;

    QString diagnosticsDirectory() const { return directory_; }
    QString logPath() const;
    QString backupLogPath() const;
    QString crashMarkerPath() const;
    // Where exported archives are made: a folder of the product's caches that only this user can read.
    QString exportDirectory() const { return exportDirectory_; }

    void ensureDirectory() const;

    // Stamps the line now and queues its append; returns at once and never fails. Control characters in
    // the message are written as escapes ("\n", "\u001b"), so one call is always one line.
    void log(const QString& message);
    // Blocks until every line queued so far is on disk.
    void drain();

    // Writes "last-crash.json" synchronously (replacing any earlier marker), then logs
    // "crash-marker: " and the scrubbed reason. A marker that cannot be read or decoded is never
    // replaced: it is set aside beside it first (as the store's construction does too), and when it
    // cannot be moved, no marker is written.
    void writeCrashMarker(const QString& reason, const QDateTime& date, bool sentRemotely);
    // Whether the marker's place was free for a marker of ours when the store was made: false when an
    // unreadable marker stands there and could not be set aside, so the fatal-signal handler leaves it.
    bool crashMarkerWritable() const { return crashMarkerWritable_; }
    // The marker's content while it is pending: readable, dated no more than maxAgeSeconds ago (a date
    // in the future counts as recent) and not yet handled by the post-crash prompt.
    std::optional<QJsonObject> pendingCrashMarker(qint64 maxAgeSeconds = crashMarkerMaxAgeSeconds) const;
    // Adds "promptHandled": true to the marker, pending or not; does nothing without a marker.
    void markCrashPromptHandled();

    // Packs the diagnostics folder into "Tarnwell-Diagnostics-<unix seconds>.zip" in exportDirectory()
    // and returns its location, or why it failed.
    DiagnosticsExport exportDiagnostics();

    // An ISO 8601 internet date-time with fractional seconds, else one without.
    static std::optional<QDateTime> parseDate(const QString& text);
    // The time stamp of log lines and the marker: UTC with milliseconds, ending in "Z".
    static QString formatDate(const QDateTime& date);

private:
    void append(const QByteArray& line);
    void rotateIfNeeded(int lockedLog);
    // True when the marker's place is empty or holds a marker that decodes; else sets aside what is there
    // and says whether that worked.
    bool freeCrashMarkerPlace() const;

    const Clock& clock_;
    BundleInfo bundle_;
    QString directory_;
    QString exportDirectory_;
    bool crashMarkerWritable_ = true;
    SerialQueue queue_{QStringLiteral("glimbrook.Tarnwell.diagnostics")};
};

} // namespace tarnwell
