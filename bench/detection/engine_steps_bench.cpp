// Times what a detection scan costs after its adapters: the merge by id and by file, the filters,
// ownership, live state, owner guesses, file facts and last use, over many GGUF records.
//
// The application's engine (makeLiveDetectionParts over a temporary home) runs with one adapter that
// hands back prepared records, each with what a walk saw of its file, and an empty process table, so a
// scan is almost all those steps. Three cases, each on an engine of its own, the median of the scans
// after the first:
//   same     the adapter hands back its very lists every scan (an unchanged tree's walk)
//   equal    it alternates between two lists built apart with equal records
//   changed  it alternates between two lists that differ in one record's size: every scan does every
//            step over every record, as each scan did before the steps kept their last result
// Beside each, the process time of a scan (every thread of this program).
//
// Usage: engine_steps_bench [--models N] [--rounds N]

#include "BenchSupport.h"

#include "adapters/LiveDetectionEngine.h"
#include "detection/DetectionEngine.h"
#include "platform/PlatformLayout.h"
#include "platform/UserDefaults.h"
#include "platform/linux/LiveClock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace tarnwell;

namespace {

class NoProcesses : public ProcessSource {
public:
    QList<qint32> listAllPIDs() const override { return {}; }
    QHash<qint32, QString> bundleIDsByPID(const QHash<qint32, ProcessTaskInfo>&) const override { return {}; }
    std::optional<ProcessReading> readProcess(qint32) const override { return std::nullopt; }
};

// Hands back the prepared results in turn.
class PreparedAdapter : public DetectionAdapter {
public:
    explicit PreparedAdapter(QList<AdapterResult> results) : results_(std::move(results)) {}
    Runtime runtime() const override { return Runtime::llamaCpp; }
    AdapterResult detect(const QList<ProcessSample>&) const override {
        return results_.at(next_++ % results_.size());
    }

private:
    QList<AdapterResult> results_;
    mutable std::atomic<qsizetype> next_{0};
};

// `count` GGUF records in folders of 50 under `root`, each met by a walk; `resized` changes the size of
// the first one.
AdapterResult ggufRecords(const QString& root, int count, bool resized) {
    AdapterResult result;
    result.models.reserve(count);
    for (int index = 0; index < count; ++index) {
        const QString path = QStringLiteral("%1/publisher-%2/model-%3-Q4_K_M.gguf").arg(root).arg(index / 50).arg(index);
        DetectedModel model;
        model.id = QStringLiteral("gguf/") +
                   QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex());
        model.name = QStringLiteral("model-%1-Q4_K_M").arg(index);
        model.runtime = Runtime::llamaCpp;
        model.format = ModelFormat::gguf;
        model.quantization = QStringLiteral("Q4_K_M");
        model.architecture = QStringLiteral("llama");
        model.contextLength = 4096;
        model.diskPath = path;
        model.diskSize = quint64(200) * 1024 * 1024 + (resized && index == 0 ? 1 : 0);
        result.walkedFiles.insert(path, WalkedFile{{1, quint64(index + 1)}, 1000, 1000});
        result.models.append(std::move(model));
    }
    return result;
}

double processCpuMs() {
    timespec time{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return double(time.tv_sec) * 1000 + double(time.tv_nsec) / 1e6;
}

bench::Times timedScans(const PlatformLayout& layout, const UserDefaults& defaults, QList<AdapterResult> results,
                        int rounds, qsizetype* models) {
    LiveDetectionOptions options;
    options.processSource = std::make_shared<NoProcesses>();
    QProcessEnvironment environment;
    options.environment = environment;
    options.ollamaBaseURL = std::nullopt;
    options.lmStudioBaseURL = std::nullopt;
    options.buzzBaseURL = std::nullopt;
    options.buzzStatusBaseURL = std::nullopt;
    DetectionEngine::Parts parts = makeLiveDetectionParts(LiveClock::shared(), layout, std::move(options));
    parts.networkAdapters = {};
    const auto adapter = std::make_shared<PreparedAdapter>(std::move(results));
    parts.ggufScanner = [adapter](const QStringList&) -> std::shared_ptr<const DetectionAdapter> { return adapter; };
    DetectionEngine engine(defaults, LiveClock::shared(), std::move(parts));

    std::vector<bench::Times> times;
    for (int round = 0; round <= rounds; ++round) {
        const double wall = bench::wallMsNow();
        const double cpu = processCpuMs();
        QFuture<EngineSnapshot> scan = engine.snapshot();
        scan.waitForFinished();
        const bench::Times took{bench::wallMsNow() - wall, processCpuMs() - cpu};
        if (scan.resultCount() > 0)
            *models = scan.result().models.size();
        // The first scan fills what later ones keep.
        if (round > 0)
            times.push_back(took);
    }
    return bench::median(times);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const auto option = [&](const QString& name, int fallback) {
        const qsizetype at = arguments.indexOf(name);
        return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toInt() : fallback;
    };
    const int count = option(QStringLiteral("--models"), 25000);
    const int rounds = std::max(3, option(QStringLiteral("--rounds"), 9));

    QTemporaryDir home;
    const FixedPlatformLayout layout = FixedPlatformLayout::xdgStyle(home.path());
    InMemoryUserDefaults defaults;
    const QString root = home.path() + QStringLiteral("/models/library");

    std::printf("%d GGUF records from one adapter, empty process table; the median of %d scans after the first\n",
                count, rounds);
    std::printf("load average at the start: %s\n\n", bench::loadAverage().trimmed().constData());
    std::printf("%-8s %12s %12s %8s\n", "lists", "wall", "cpu", "models");
    const AdapterResult first = ggufRecords(root, count, false);
    const struct {
        const char* name;
        QList<AdapterResult> results;
    } cases[] = {
        {"same", {first}},
        {"equal", {first, ggufRecords(root, count, false)}},
        {"changed", {first, ggufRecords(root, count, true)}},
    };
    for (const auto& scanCase : cases) {
        qsizetype models = 0;
        const bench::Times took = timedScans(layout, defaults, scanCase.results, rounds, &models);
        std::printf("%-8s %9.1f ms %9.1f ms %8lld\n", scanCase.name, took.wallMs, took.cpuMs,
                    static_cast<long long>(models));
        std::fflush(stdout);
    }
    std::printf("\nload average at the end: %s\n", bench::loadAverage().trimmed().constData());
    return 0;
}
