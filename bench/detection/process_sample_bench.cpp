// Times one process sample of a machine with at least 1,500 processes next to `ps -e -o pid,rss,comm`
// over the same processes. When the machine runs fewer, the benchmark starts sleeping children to make
// up the number (and ends them afterwards). "first" is the sample of a new scanner, which reads every
// process's application id; "later" are the samples after it, which read only new ones, each timed right
// after a ps. ps is started directly (posix_spawn, its output to /dev/null), as a shell would, so nothing
// of ours is counted on its side.
//
// Usage: process_sample_bench [processes] [rounds]

#include "BenchSupport.h"
#include "detection/ProcessScanner.h"
#include "detection/linux/LiveProcessSource.h"
#include "platform/linux/LiveClock.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <functional>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace tarnwell;

namespace {

// Sleeping children that make up the process count; ended when this goes out of scope.
class Sleepers {
public:
    explicit Sleepers(int count) {
        const QByteArray sleep = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("sleep")));
        char* arguments[] = {const_cast<char*>(sleep.constData()), const_cast<char*>("600"), nullptr};
        for (int i = 0; i < count; ++i) {
            pid_t pid = 0;
            if (::posix_spawn(&pid, sleep.constData(), nullptr, nullptr, arguments, environ) != 0)
                break;
            pids_.push_back(pid);
        }
    }
    ~Sleepers() {
        for (const pid_t pid : pids_)
            ::kill(pid, SIGTERM);
        for (const pid_t pid : pids_)
            ::waitpid(pid, nullptr, 0);
    }
    std::size_t size() const { return pids_.size(); }

private:
    std::vector<pid_t> pids_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    const int wanted = args.size() > 1 ? args[1].toInt() : 1500;
    const int rounds = std::max(1, args.size() > 2 ? args[2].toInt() : 15);
    QTextStream out(stdout);

    LiveProcessSource source;
    const int running = int(source.listAllPIDs().size());
    Sleepers sleepers(std::max(0, wanted - running));
    // Let the children finish starting, so both sides see the same settled table.
    ::usleep(300'000);

    const QList<QByteArray> psCommand{"ps", "-e", "-o", "pid,rss,comm"};
    bench::timedRun(psCommand);

    ProcessScanner scanner(source, LiveClock::shared());
    qsizetype sampled = 0;
    const bench::Times first = bench::timed([&] { sampled = scanner.sample().size(); });
    // ps and a later sample in turn, so a machine whose speed drifts (other work starting or ending)
    // weighs on both sides alike; the ratios are taken pair by pair.
    std::vector<bench::Times> psTimes, laterTimes;
    std::vector<double> wallRatios, cpuRatios;
    for (int round = 0; round < rounds; ++round) {
        psTimes.push_back(bench::timedRun(psCommand));
        laterTimes.push_back(bench::timed([&] { sampled = scanner.sample().size(); }));
        wallRatios.push_back(laterTimes.back().wallMs / psTimes.back().wallMs);
        cpuRatios.push_back(laterTimes.back().cpuMs / psTimes.back().cpuMs);
    }
    const bench::Times ps = bench::median(psTimes);
    const bench::Times later = bench::median(laterTimes);

    out << "processes: " << source.listAllPIDs().size() << " (" << sleepers.size()
        << " sleeping children started to reach " << wanted << "), " << sampled << " sampled; " << rounds
        << " pairs, medians, wall / processor time\n";
    out << "ps -e -o pid,rss,comm:          " << ps.wallMs << " / " << ps.cpuMs << " ms\n";
    out << "ProcessScanner::sample, first:  " << first.wallMs << " / " << first.cpuMs << " ms\n";
    out << "ProcessScanner::sample, later:  " << later.wallMs << " / " << later.cpuMs << " ms\n";
    out << "later / ps, pair by pair:       " << bench::median(wallRatios) << " / " << bench::median(cpuRatios)
        << " (wall from " << *std::min_element(wallRatios.begin(), wallRatios.end()) << " to "
        << *std::max_element(wallRatios.begin(), wallRatios.end()) << ")\n";
    out << "load average: " << bench::loadAverage() << "\n";
    return 0;
}
