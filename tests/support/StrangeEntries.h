#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace tarnwell::testing {

// Things other than the program's own regular file that can stand at the place of one of its files.
enum class StrangeEntry {
    linkToForeignFile, // a link to a file of the same user that must never be changed
    danglingLink,      // a link to a place that must never be created
    fifo,              // opening it for reading waits for a writer
    linkToDevZero,     // reading it never ends
    oversizedFile,     // a regular file far larger than any file the program writes (sparse)
};

// What was planted, to check afterwards that nothing outside the program's own place changed.
struct PlantedEntry {
    StrangeEntry kind;
    QString path;        // the place of the program's file
    QString outsidePath; // the link's target, for the links to a file
    QByteArray outsideBytes;

    // The foreign file still holds its bytes with its mode; the dangling link's target still does not exist.
    bool outsideUntouched() const;
    // The planted entry itself still stands at `place` (the link, not its target; the FIFO).
    bool standsAt(const QString& place) const;
};

// Plants `kind` at `path`; foreign files and link targets are made inside `scratchFolder`.
PlantedEntry plantStrangeEntry(StrangeEntry kind, const QString& path, const QString& scratchFolder);

// Adds the column "entry" and one row per kind to the current data-driven test. A file that is only
// large is a regular file after all; callers that treat it as one leave it out.
void addStrangeEntryRows(bool withOversizedFile = true);

// Makes a FIFO at `path` (and its folders); returns `path`.
QString makeFifo(const QString& path);

// Runs `work` on a thread of its own and answers whether it returned within `limit` by itself. Past the
// limit every FIFO in `fifos` is opened for writing and closed again, over and over, until `work`
// returns: a reader blocked in open(2) on one of them then goes on (and reads nothing), so code that
// waits on a FIFO fails its test instead of hanging the suite.
bool returnsWithoutWaitingOnFifos(const QStringList& fifos, const std::function<void()>& work,
                                  std::chrono::milliseconds limit = std::chrono::seconds(20));

} // namespace tarnwell::testing

Q_DECLARE_METATYPE(tarnwell::testing::StrangeEntry)
