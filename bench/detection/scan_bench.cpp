// Times one detection scan and the process sampling alone, each beside the cost of the same machine's
// reference command: `find <model roots> -printf '%s\n'` (the walk any scan of those folders must do)
// and `ps -e -o rss` (a plain read of the process table).
//
// It builds a synthetic home: ordinary files in nested folders and model files in the Ollama, LM Studio,
// Hugging Face (weights linked from snapshots into blobs), MLX, loose-GGUF and application-support
// layouts, plus a Buzz sharing file, then runs the application's engine (makeLiveDetectionEngine)
// over it. "cold" is the first scan of a new engine (no previous CPU readings, empty
// caches); "warm" is the median of the scans after it.
//
// Usage: scan_bench [ordinary-files] [model-files] [rounds]

#include "adapters/LiveDetectionEngine.h"
#include "detection/ProcessScanner.h"
#include "detection/linux/LiveProcessSource.h"
#include "platform/PlatformLayout.h"
#include "platform/UserDefaults.h"
#include "platform/linux/LiveClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

using namespace tarnwell;

namespace {

void writeFile(const QString& path, const QByteArray& contents, qint64 sparseSize = 0) {
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(contents);
    if (sparseSize > contents.size())
        file.resize(sparseSize);
}

// The smallest GGUF header a reader accepts: magic, version 3, no tensors, one string entry.
QByteArray ggufHeader() {
    QByteArray header("GGUF");
    auto u32 = [&](quint32 v) { header.append(reinterpret_cast<const char*>(&v), 4); };
    auto u64 = [&](quint64 v) { header.append(reinterpret_cast<const char*>(&v), 8); };
    auto text = [&](const QByteArray& s) {
        u64(static_cast<quint64>(s.size()));
        header.append(s);
    };
    u32(3);
    u64(0);
    u64(1);
    text("general.architecture");
    u32(8);
    text("llama");
    return header;
}

struct Home {
    QTemporaryDir directory;
    QStringList roots;
};

void buildHome(Home& home, int ordinaryFiles, int modelFiles) {
    const QString base = home.directory.path();
    home.roots = {base + QStringLiteral("/.ollama/models"),
                  base + QStringLiteral("/.lmstudio/models"),
                  base + QStringLiteral("/.cache/huggingface/hub"),
                  base + QStringLiteral("/models"),
                  base + QStringLiteral("/.cache/mlx"),
                  base + QStringLiteral("/.local/share")};
    const QByteArray gguf = ggufHeader();
    constexpr qint64 modelSize = 512LL * 1024 * 1024; // sparse: size on paper, no blocks
    for (int i = 0; i < modelFiles; ++i) {
        const QString n = QString::number(i);
        switch (i % 6) {
        case 0:
            writeFile(home.roots[0] + QStringLiteral("/manifests/registry.ollama.ai/library/model") + n +
                          QStringLiteral("/latest"),
                      "{\"layers\":[]}");
            writeFile(home.roots[0] + QStringLiteral("/blobs/sha256-") +
                          n.rightJustified(64, QLatin1Char('0')),
                      gguf, modelSize);
            break;
        case 1:
            writeFile(home.roots[1] + QStringLiteral("/publisher") + QString::number(i % 9) +
                          QStringLiteral("/repo") + n + QStringLiteral("/model-Q4_K_M.gguf"),
                      gguf, modelSize);
            break;
        case 2: {
            const QString repo = home.roots[2] + QStringLiteral("/models--org--model") + n;
            writeFile(repo + QStringLiteral("/blobs/c0ffee"), "{\"quantization\":{\"bits\":4}}");
            writeFile(repo + QStringLiteral("/blobs/b10b"), "{}", modelSize);
            QDir().mkpath(repo + QStringLiteral("/snapshots/abc123"));
            QFile::link(QStringLiteral("../../blobs/c0ffee"),
                        repo + QStringLiteral("/snapshots/abc123/config.json"));
            QFile::link(QStringLiteral("../../blobs/b10b"),
                        repo + QStringLiteral("/snapshots/abc123/model.safetensors"));
            writeFile(repo + QStringLiteral("/refs/main"), "abc123");
            break;
        }
        case 4: {
            const QString folder = home.roots[4] + QStringLiteral("/org/model") + n;
            writeFile(folder + QStringLiteral("/config.json"), "{\"quantization\":8}");
            writeFile(folder + QStringLiteral("/model.safetensors"), "{}", modelSize);
            break;
        }
        case 5:
            // Alternately a known application's models and an unclaimed application-support folder.
            if (i % 12 == 5)
                writeFile(home.roots[5] + QStringLiteral("/nomic.ai/GPT4All/model") + n +
                              QStringLiteral(".gguf"),
                          gguf, modelSize);
            else
                writeFile(home.roots[5] + QStringLiteral("/Vendor") + QString::number(i % 7) +
                              QStringLiteral("/models/m") + n + QStringLiteral("/weights.safetensors"),
                          "{}", modelSize);
            break;
        default:
            writeFile(home.roots[3] + QStringLiteral("/loose/model") + n + QStringLiteral(".gguf"), gguf,
                      modelSize);
        }
    }
    writeFile(home.roots[5] + QStringLiteral("/xyz.block.buzz.app/mesh-sharing.json"),
              "{\"enabled\":false,\"modelId\":\"org/model2\"}");
    // Ordinary files four levels deep, spread over the roots.
    const QByteArray small(300, 'x');
    for (int i = 0; i < ordinaryFiles; ++i) {
        const QString folder = QStringLiteral("%1/misc/a%2/b%3/c%4")
                                   .arg(home.roots[i % home.roots.size()])
                                   .arg(i % 10)
                                   .arg((i / 10) % 10)
                                   .arg((i / 100) % 25);
        if (i < 10 * 10 * 25 * 4)
            QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/file") + QString::number(i) + QStringLiteral(".txt"));
        if (file.open(QIODevice::WriteOnly))
            file.write(small);
    }
}

double milliseconds(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double medianOf(int rounds, const std::function<void()>& work) {
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round)
        times.push_back(milliseconds(work));
    return median(times);
}

void runCommand(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    process.waitForFinished(-1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    const int ordinaryFiles = args.size() > 1 ? args[1].toInt() : 100'000;
    const int modelFiles = args.size() > 2 ? args[2].toInt() : 400;
    const int rounds = std::max(1, args.size() > 3 ? args[3].toInt() : 7);
    QTextStream out(stdout);

    Home home;
    buildHome(home, ordinaryFiles, modelFiles);
    out << "synthetic home: " << ordinaryFiles << " ordinary files, " << modelFiles << " model files in "
        << home.roots.size() << " roots\n";

    QStringList findArguments = home.roots;
    findArguments << QStringLiteral("-printf") << QStringLiteral("%s\n");
    auto find = [&] { runCommand(QStringLiteral("find"), findArguments); };
    auto ps = [&] {
        runCommand(QStringLiteral("ps"), {QStringLiteral("-e"), QStringLiteral("-o"), QStringLiteral("rss")});
    };
    find(); // warm the page cache for both sides
    const double findMs = medianOf(rounds, find);
    const double psMs = medianOf(rounds, ps);

    InMemoryUserDefaults defaults;
    const FixedPlatformLayout layout = FixedPlatformLayout::xdgStyle(home.directory.path());
    // The application's own engine over the synthetic home; Ollama's store is the home's, not the one
    // this shell may name.
    LiveDetectionOptions options;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("OLLAMA_MODELS"));
    options.environment = environment;
    // Whole walks are timed, the cold one too: none is cut short as not answering.
    options.walkTimeLimit = DetectionEngine::defaultScanTimeLimit;
    const std::unique_ptr<DetectionEngine> engine =
        makeLiveDetectionEngine(defaults, LiveClock::shared(), layout, std::move(options));
    EngineSnapshot snapshot;
    const double coldMs = milliseconds([&] { snapshot = engine->snapshot().result(); });
    const double warmMs = medianOf(rounds, [&] { snapshot = engine->snapshot().result(); });

    LiveProcessSource source;
    ProcessScanner scanner(source, LiveClock::shared());
    qsizetype processCount = 0;
    const double sampleMs = medianOf(rounds, [&] { processCount = scanner.sample().size(); });
    QHash<qint32, ProcessTaskInfo> tasks;
    for (const qint32 pid : source.listAllPIDs()) {
        if (const auto reading = source.readProcess(pid))
            tasks.insert(pid, reading->task);
    }
    const double bundleMs = medianOf(rounds, [&] { (void)source.bundleIDsByPID(tasks); });

    out << "reference find <roots> -printf '%s': " << findMs << " ms (median of " << rounds << ")\n";
    out << "reference ps -e -o rss:             " << psMs << " ms\n";
    out << "DetectionEngine::snapshot cold:     " << coldMs << " ms, " << snapshot.models.size()
        << " models, " << snapshot.processes.size() << " processes (ratio to find " << coldMs / findMs
        << ")\n";
    out << "DetectionEngine::snapshot warm:     " << warmMs << " ms (ratio to find " << warmMs / findMs
        << ")\n";
    out << "ProcessScanner::sample:             " << sampleMs << " ms, " << processCount
        << " processes (ratio to ps " << sampleMs / psMs << ")\n";
    out << "  of which application ids:         " << bundleMs << " ms\n";
    return 0;
}
