// A full day of memory history (one point a minute, 1,441 points, 20 models) in the live preference
// store beside a complete set of preferences, then:
//   - a new minute: MemoryHistoryStore::record on the calling thread (what the window waits for), and
//     the write that follows on the store's writer;
//   - a preference change: one setValue, and whether it rewrote the history's file;
// each beside the reference `dd if=<history> of=<copy> conv=fsync`: the plain cost of writing the
// history's bytes to disk once, with the process start it brings.
//
// Usage: history_bench [models] [minutes]

#include "BenchSupport.h"
#include "monitoring/MemoryHistoryStore.h"
#include "platform/linux/JsonFileUserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

#include <sys/stat.h>

using namespace tarnwell;

namespace {

ino_t inodeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

QList<ModelMemoryReading> readingsAt(int minute, int models) {
    QList<ModelMemoryReading> readings;
    for (int model = 0; model < models; ++model)
        readings.append({QStringLiteral("ollama/model-%1:latest").arg(model), QStringLiteral("model-%1").arg(model),
                         quint64(1'000'000'000) + quint64((minute * 7919 + model * 104729) % 3'000'000'000)});
    return readings;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    const int models = args.size() > 1 ? args[1].toInt() : 20;
    const int minutes = std::max(3, args.size() > 2 ? args[2].toInt() : 30);
    QTextStream out(stdout);

    QTemporaryDir home;
    const QString file = home.path() + QStringLiteral("/Tarnwell/defaults.json");
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    {
        // A full day written in its stored form, beside the preferences a user has.
        MemoryHistoryDocument day;
        for (int minute = 0; minute <= 1440; ++minute) {
            const QDateTime date = start.addSecs(60 * minute);
            quint64 total = 0;
            for (const ModelMemoryReading& reading : readingsAt(minute, models)) {
                ModelMemorySeries& series = day.series[reading.id];
                series.id = reading.id;
                series.displayName = reading.name;
                series.samples.append({date, reading.bytes});
                total += reading.bytes;
            }
            day.samples.append({date, total});
        }
        JsonFileUserDefaults defaults(file);
        for (int preference = 0; preference < 46; ++preference)
            defaults.setValue(QStringLiteral("pref.group.setting%1").arg(preference), preference % 3 ? QVariant(true)
                                                                                                  : QVariant(qlonglong(preference)));
        defaults.setValue(MemoryHistoryStore::storageKey, day.toJson());
    }

    JsonFileUserDefaults defaults(file);
    const QString historyFile = defaults.ownFilePath(MemoryHistoryStore::storageKey);
    MemoryHistoryStore store(defaults, start.addSecs(60 * 1440 + 1));
    const qint64 historyBytes = QFile(historyFile).size();

    std::vector<bench::Times> recordTimes, preferenceTimes, referenceTimes;
    std::vector<double> writeTimes;
    for (int minute = 1441; minute < 1441 + minutes; ++minute) {
        const QList<ModelMemoryReading> readings = readingsAt(minute, models);
        quint64 total = 0;
        for (const ModelMemoryReading& reading : readings)
            total += reading.bytes;
        recordTimes.push_back(bench::timed([&] { store.record(total, readings, start.addSecs(60 * minute)); }));
        writeTimes.push_back(bench::timed([&] { defaults.flush(); }).wallMs);
    }

    const ino_t historyInode = inodeOf(historyFile);
    for (int change = 0; change < minutes; ++change)
        preferenceTimes.push_back(
            bench::timed([&] { defaults.setValue(QStringLiteral("pref.general.showInDock"), change % 2 == 0); }));
    const bool historyUntouched = inodeOf(historyFile) == historyInode;

    const QByteArray copy = QFile::encodeName(home.path() + QStringLiteral("/copy"));
    for (int round = 0; round < std::min(minutes, 15); ++round)
        referenceTimes.push_back(bench::timedRun({"dd", "if=" + QFile::encodeName(historyFile), "of=" + copy, "bs=4M",
                                                  "conv=fsync"}));
    const bench::Times record = bench::median(recordTimes);
    const bench::Times preference = bench::median(preferenceTimes);
    const bench::Times reference = bench::median(referenceTimes);

    out << "history: " << models << " models, " << store.samples().size() << " points a series, " << historyBytes
        << " bytes in its own file; preference file " << QFile(file).size() << " bytes\n";
    out << "medians, wall / processor time of the calling thread:\n";
    out << "new minute, record() on the caller's thread: " << record.wallMs << " / " << record.cpuMs << " ms ("
        << minutes << " minutes)\n";
    out << "new minute, the write on the store's writer:  " << bench::median(writeTimes) << " ms (wall)\n";
    out << "preference change, setValue:                 " << preference.wallMs << " / " << preference.cpuMs
        << " ms; history file " << (historyUntouched ? "not rewritten" : "REWRITTEN") << "\n";
    out << "reference, dd conv=fsync of the history:     " << reference.wallMs << " / " << reference.cpuMs
        << " ms (process start included)\n";
    out << "load average: " << bench::loadAverage() << "\n";
    return historyUntouched ? 0 : 1;
}
