// One detection scan of a home against `find` over the same model folders, at 10,000, 100,000 and
// 300,000 ordinary files among the models (the walk any scan of those folders must at least do:
// `find <roots> -printf '%s\n'` lists every entry and asks each for its size).
//
// The home is synthetic and grows in place from one size to the next: models in the Ollama, LM Studio,
// Hugging Face (snapshots linking into blobs), MLX, loose-GGUF and data-folder layouts, and ordinary
// files four folders deep under every root (or under one, --under). Sizes past what the walks keep
// between scans (--sizes 160000,700000 --name-length 64; --gguf-files 25000) show whether later scans
// stay cheap once the caches are full; GGUF files of several counts (--gguf-files 12500,25000: a home of
// each in turn) show how the first scan grows with the models; with --model-like-names the ordinary files
// are named like models' companions (.json, .bin, .safetensors in turn: a dataset's records, checkpoints'
// shards), names the walks for models list, so that their listings pass what the walks keep (--sizes
// 160000,700000 --name-length 64 --model-like-names --under .cache/huggingface/hub). The engine is the application's
// (makeLiveDetectionEngine) with the live process table; no runtime server is asked, so the figures are the
// walks' and the process sample's.
//
//   second the second scan of one engine (the first over what the first kept), page cache warm
//   later  the median of the scans after it, against the median find
//   first  the first scan of a new engine (nothing kept yet), page cache warm
//   cold   with --drop-caches (root only): the page cache dropped before each find and each first scan
//
// Usage: bench_adapters_scan_find [--sizes 10000,100000,300000] [--rounds N] [--drop-caches [--cold-rounds N]]
//                                 [--name-length N] [--model-like-names] [--under ROOT] [--gguf-files N[,N...]]
//            --name-length: ordinary files named by N hexadecimal digits (as Hugging Face blobs are)
//            rather than "fileN.txt"; --under: all of them below one of the roots (".cache/huggingface/hub");
//            --gguf-files: that many more GGUF files (small headers, each naming its model, weights a
//            hole) in ~/models/library, and GPT4All installed, the one application serving them.
//        bench_adapters_scan_find --home DIR [--files N] [--name-length N] [--model-like-names] [--under ROOT]
//                                 [--gguf-files N] [--scans N]
//            builds the home in DIR unless it is there already (N ordinary files, 10,000 by default), then
//            scans it N times (1 by default) and exits: one process to time from outside against find
//            over DIR's roots.
#include "BenchSupport.h"
#include "BigHome.h"

#include "adapters/BundledModelScanner.h"
#include "adapters/GGUFScanner.h"
#include "adapters/LMStudioAdapter.h"
#include "adapters/LiveDetectionEngine.h"
#include "adapters/MLXAdapter.h"
#include "adapters/WalkCaches.h"
#include "detection/KnownAppRegistry.h"
#include "platform/linux/LiveLoopbackHttpClient.h"
#include "detection/ProcessScanner.h"
#include "detection/linux/LiveProcessSource.h"
#include "platform/PlatformLayout.h"
#include "platform/UserDefaults.h"
#include "platform/linux/LiveClock.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace tarnwell;
using SteadyClock = std::chrono::steady_clock;

namespace {

const char* const rootNames[] = {".ollama/models", ".lmstudio/models", ".cache/huggingface/hub",
                                 "models",         ".cache/mlx",       ".local/share"};

void writeModels(const std::string& home, int count) {
    const std::string gguf = bench::smallGGUFHeader();
    constexpr off_t modelBytes = off_t(512) * 1024 * 1024;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const std::string root = home + '/' + rootNames[i % 6];
        switch (i % 6) {
        case 0: {
            char digest[65];
            std::snprintf(digest, sizeof digest, "%064d", i);
            bench::putFile(root + "/manifests/registry.ollama.ai/library/model" + n + "/latest",
                std::string("{\"schemaVersion\":2,\"layers\":[{\"mediaType\":\"application/vnd.ollama.image.model\","
                            "\"digest\":\"sha256:") + digest + "\",\"size\":536870912}]}");
            bench::putFile(root + "/blobs/sha256-" + digest, gguf, modelBytes);
            break;
        }
        case 1:
            bench::putFile(root + "/publisher" + std::to_string(i % 9) + "/repo" + n + "/model-Q4_K_M.gguf", gguf, modelBytes);
            break;
        case 2: {
            const std::string repository = root + "/models--org--model" + n;
            bench::putFile(repository + "/blobs/c0ffee", "{\"quantization\":{\"bits\":4}}");
            bench::putFile(repository + "/blobs/b10b", "{}", modelBytes);
            bench::putFile(repository + "/refs/main", "abc123");
            bench::makeFolders(repository + "/snapshots/abc123");
            if (::symlink("../../blobs/c0ffee", (repository + "/snapshots/abc123/config.json").c_str()) != 0 ||
                ::symlink("../../blobs/b10b", (repository + "/snapshots/abc123/model.safetensors").c_str()) != 0)
                std::exit(1);
            break;
        }
        case 3:
            bench::putFile(root + "/loose/model" + n + ".gguf", gguf, modelBytes);
            break;
        case 4:
            bench::putFile(root + "/org/model" + n + "/config.json", "{\"quantization\":8}");
            bench::putFile(root + "/org/model" + n + "/model.safetensors", "{}", modelBytes);
            break;
        default:
            if (i % 12 == 5)
                bench::putFile(root + "/nomic.ai/GPT4All/model" + n + ".gguf", gguf, modelBytes);
            else
                bench::putFile(root + "/Vendor" + std::to_string(i % 7) + "/models/m" + n + "/weights.safetensors", "{}", modelBytes);
        }
    }
}

// A library of GGUF files, and GPT4All installed (its desktop entry): the one application of the home
// that serves GGUF files, so every file of the library is credited to it, as on a computer where one such
// application keeps a user's models.
void writeGGUFHome(const std::string& home, int ggufFiles) {
    if (ggufFiles <= 0)
        return;
    bench::writeGGUFLibrary(home + "/models/library", ggufFiles);
    bench::putFile(home + "/.local/share/applications/gpt4all.desktop",
                   "[Desktop Entry]\nType=Application\nName=GPT4All\nExec=gpt4all\n");
}

// Where the ordinary files go, and how they are named.
struct OrdinaryFiles {
    int nameLength = 0;
    QString under;
    bool modelLikeNames = false;

    void write(const std::string& home, int from, int to) const {
        static const std::string filler(300, 'x');
        std::vector<std::string> roots;
        for (const char* root : rootNames) {
            if (under.isEmpty() || under == QLatin1String(root))
                roots.push_back(home + '/' + root);
        }
        if (roots.empty()) {
            std::fprintf(stderr, "--under names none of the roots\n");
            std::exit(1);
        }
        // Files named like models' companions are empty: no walk reads them, and hundreds of thousands of
        // them then take no room on the disk.
        bench::writeOrdinaryFiles(roots, from, to, nameLength, modelLikeNames ? std::string() : filler, modelLikeNames);
    }
};

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Runs find over the roots, its output thrown away, and returns its wall time in milliseconds.
double findMilliseconds(const std::string& home) {
    std::vector<std::string> argv{"find"};
    for (const char* root : rootNames)
        argv.push_back(home + '/' + root);
    argv.insert(argv.end(), {"-printf", "%s\n"});
    std::vector<char*> arguments;
    for (std::string& argument : argv)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = SteadyClock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, "find", &actions, nullptr, arguments.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start find\n");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return secondsSince(start) * 1000;
}

bool dropPageCache() {
    ::sync();
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool dropped = ::write(fd, "3", 1) == 1;
    ::close(fd);
    return dropped;
}

// The application's engine over the home, asking no runtime server.
std::unique_ptr<DetectionEngine> makeEngine(const UserDefaults& defaults, const PlatformLayout& layout,
                                            std::shared_ptr<WalkCaches> caches = {}) {
    LiveDetectionOptions options;
    options.walkCaches = std::move(caches);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("OLLAMA_MODELS"));
    options.environment = environment;
    options.ollamaBaseURL = std::nullopt;
    options.lmStudioBaseURL = std::nullopt;
    options.buzzBaseURL = std::nullopt;
    options.buzzStatusBaseURL = std::nullopt;
    // Whole walks are timed, also cold ones of many files: none is cut short as not answering.
    options.walkTimeLimit = DetectionEngine::defaultScanTimeLimit;
    return makeLiveDetectionEngine(defaults, LiveClock::shared(), layout, std::move(options));
}

// What the walk caches did: places read anew, and answers turned away for want of room.
struct CacheReads {
    quint64 listings = 0;
    quint64 headers = 0;
    quint64 turnedAway = 0;

    static CacheReads of(const WalkCaches& caches) {
        const auto listings = caches.listings.counts();
        const auto headers = caches.headers.counts();
        return {listings.reads, headers.reads, listings.turnedAway + headers.turnedAway};
    }
    std::string since(const CacheReads& before) const {
        return std::to_string(listings - before.listings) + " folders listed, " +
               std::to_string(headers - before.headers) + " headers read, " +
               std::to_string(turnedAway - before.turnedAway) + " answers not kept for want of room";
    }
};

// Scans the engine abandoned for running past its time limit: they end without a snapshot.
int abandonedScans = 0;

double scanMilliseconds(DetectionEngine& engine, qsizetype* models = nullptr) {
    const auto start = SteadyClock::now();
    QFuture<EngineSnapshot> scan = engine.snapshot();
    scan.waitForFinished();
    const double milliseconds = secondsSince(start) * 1000;
    if (scan.resultCount() == 0)
        ++abandonedScans;
    else if (models)
        *models = scan.result().models.size();
    return milliseconds;
}

double millisecondsOf(const std::function<void()>& work) {
    const auto start = SteadyClock::now();
    work();
    return secondsSince(start) * 1000;
}

// Where a scan's time goes: each walking adapter alone, first over empty caches, then again over what
// the first kept.
void printBreakdown(const PlatformLayout& layout) {
    const auto caches = std::make_shared<WalkCaches>();
    const KnownAppRegistry registry = KnownAppRegistry::load();
    LiveLoopbackHttpClient http;
    const LMStudioAdapter lmStudio(http, layout, std::nullopt);
    struct Part {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Part> parts{
        {"GGUF scanner", [&] { (void)GGUFScanner::withDefaults(layout, {}, caches).detect({}); }},
        {"MLX adapter", [&] {
             (void)MLXAdapter(layout, MLXAdapter::defaultProcessHints(), MLXAdapter::defaultMaxRecursionDepth,
                              MLXAdapter::defaultMaxSafetensorsPerModel, caches)
                 .detect({});
         }},
        {"models inside applications", [&] {
             const BundledModelScanner scanner = BundledModelScanner::withLayout(registry, layout, caches);
             (void)scanner.scan();
             (void)scanner.scanUnclaimed();
         }},
        {"LM Studio (no index: walks its folders)", [&] { (void)lmStudio.detect({}); }},
    };
    std::printf("            %-42s %10s %10s\n", "alone:", "first", "again");
    for (const Part& part : parts) {
        const double first = millisecondsOf(part.run);
        const double again = millisecondsOf(part.run);
        std::printf("            %-42s %7.1f ms %7.1f ms\n", part.name, first, again);
    }
}

int scanHome(const QString& home, int files, const OrdinaryFiles& ordinary, int ggufFiles, int scans) {
    const std::string marker = home.toStdString() + "/.bench-home";
    if (::access(marker.c_str(), F_OK) != 0) {
        writeModels(home.toStdString(), 400);
        ordinary.write(home.toStdString(), 0, files);
        writeGGUFHome(home.toStdString(), ggufFiles);
        bench::putFile(marker, "");
        std::printf("built a home of %d model files and %d ordinary files in %s; roots:", 400 + ggufFiles, files,
                    qPrintable(home));
        for (const char* root : rootNames)
            std::printf(" %s/%s", qPrintable(home), root);
        std::printf("\n");
    }
    InMemoryUserDefaults defaults;
    const FixedPlatformLayout layout = FixedPlatformLayout::xdgStyle(home);
    const auto caches = std::make_shared<WalkCaches>();
    const auto engine = makeEngine(defaults, layout, caches);
    qsizetype models = 0;
    for (int scan = 0; scan < scans; ++scan) {
        const CacheReads before = CacheReads::of(*caches);
        const double milliseconds = scanMilliseconds(*engine, &models);
        std::printf("scan %d: %.1f ms, %lld models; %s\n", scan + 1, milliseconds, static_cast<long long>(models),
                    CacheReads::of(*caches).since(before).c_str());
    }
    return models > 0 ? 0 : 1;
}

// How one run of the bench goes: the ordinary files' sizes in turn, and how often each figure is taken.
struct BenchRun {
    std::vector<int> sizes;
    int rounds = 7;
    bool cold = false;
    int coldRounds = 1;
    OrdinaryFiles ordinary;
};

// Builds a home with `ggufFiles` GGUF files and grows its ordinary files through the run's sizes, printing
// the figures of each; returns the first scans' medians, size by size.
std::vector<double> benchHome(int ggufFiles, const BenchRun& run) {
    QTemporaryDir directory;
    const std::string home = directory.path().toStdString();
    writeModels(home, 400);
    writeGGUFHome(home, ggufFiles);
    std::vector<double> firstScans;
    std::printf("synthetic home in %s: 400 model files in 6 roots", home.c_str());
    if (ggufFiles > 0)
        std::printf(", %d GGUF files in models/library (GPT4All installed, credited with them)", ggufFiles);
    std::printf("; ordinary files named %s%s, %s; engine without runtime servers\n",
                run.ordinary.nameLength > 0
                    ? qPrintable(QStringLiteral("by %1 hexadecimal digits").arg(run.ordinary.nameLength))
                    : run.ordinary.modelLikeNames ? "fileN" : "fileN.txt",
                run.ordinary.modelLikeNames ? " with .json, .bin and .safetensors in turn" : "",
                run.ordinary.under.isEmpty() ? "under every root"
                                             : qPrintable(QStringLiteral("under ") + run.ordinary.under));
    std::printf("reference: find <the 6 roots> -printf '%%s\\n' >/dev/null, started directly\n");
    std::printf("load average at the start: %s\n\n", bench::loadAverage().trimmed().constData());
    std::printf("%10s  %-6s %12s %12s %8s  %s\n", "files", "scan", "Tarnwell", "find", "ratio",
                ggufFiles > 0 ? "(goal: first <= 4.00 with the GGUF files)"
                              : "(goals: first <= 0.50 to 100k files, <= 0.25 at 300k; later <= 60 ms, also past the caches' bounds)");

    InMemoryUserDefaults defaults;
    const FixedPlatformLayout layout = FixedPlatformLayout::xdgStyle(directory.path());
    int written = 0;
    for (const int size : run.sizes) {
        run.ordinary.write(home, written, size);
        written = size;
        ::sync();

        (void)findMilliseconds(home); // the page cache warm for both
        std::vector<double> finds;
        for (int round = 0; round < run.rounds; ++round)
            finds.push_back(findMilliseconds(home));
        const double find = bench::median(finds);

        // Each first scan on an engine of its own, the median of a few.
        std::vector<double> firsts;
        qsizetype models = 0;
        for (int round = 0; round < 3; ++round)
            firsts.push_back(scanMilliseconds(*makeEngine(defaults, layout), &models));
        // One engine scanning again and again, as the application does: the second scan is the first over
        // what the first kept, and each later one shows whether what is kept holds.
        const auto caches = std::make_shared<WalkCaches>();
        const auto engine = makeEngine(defaults, layout, caches);
        (void)scanMilliseconds(*engine);
        const CacheReads afterFirst = CacheReads::of(*caches);
        const double second = scanMilliseconds(*engine);
        const CacheReads afterSecond = CacheReads::of(*caches);
        std::vector<double> laters;
        for (int round = 0; round < run.rounds; ++round)
            laters.push_back(scanMilliseconds(*engine));

        const double later = bench::median(laters);
        const double first = bench::median(firsts);
        firstScans.push_back(first);
        const double slowestLater = *std::max_element(laters.begin(), laters.end());
        std::printf("%10d  %-6s %9.1f ms %9.1f ms %8.2f\n", size, "later", later, find, later / find);
        std::printf("%10d  %-6s %9.1f ms %9.1f ms %8.2f   (slowest later scan %.1f ms)\n", size, "second", second,
                    find, second / find, slowestLater);
        std::printf("%10d  %-6s %9.1f ms %9.1f ms %8.2f   (%lld models)\n", size, "first", first, find, first / find,
                    static_cast<long long>(models));
        std::printf("            the second scan: %s\n", afterSecond.since(afterFirst).c_str());
        std::printf("            the %d later scans: %s\n", run.rounds,
                    CacheReads::of(*caches).since(afterSecond).c_str());
        if (run.cold) {
            std::vector<double> coldFinds;
            std::vector<double> coldScans;
            // Few rounds: dropping the page cache slows everything else on the machine for a while.
            for (int round = 0; round < run.coldRounds; ++round) {
                dropPageCache();
                coldFinds.push_back(findMilliseconds(home));
                dropPageCache();
                coldScans.push_back(scanMilliseconds(*makeEngine(defaults, layout)));
            }
            std::printf("%10d  %-6s %9.1f ms %9.1f ms %8.2f\n", size, "cold", bench::median(coldScans),
                        bench::median(coldFinds), bench::median(coldScans) / bench::median(coldFinds));
        }
        if (abandonedScans > 0)
            std::printf("            %d scans passed the engine's time limit and were abandoned\n", abandonedScans);
        abandonedScans = 0;
        printBreakdown(layout);
        std::printf("            load average: %s\n", bench::loadAverage().trimmed().constData());
        std::fflush(stdout);
    }

    return firstScans;
}

std::vector<int> parseSizes(const QString& text) {
    std::vector<int> sizes;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        sizes.push_back(part.toInt());
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const auto option = [&](const QString& name, const QString& fallback) {
        const qsizetype at = arguments.indexOf(name);
        return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : fallback;
    };
    OrdinaryFiles ordinary;
    ordinary.nameLength = option(QStringLiteral("--name-length"), QStringLiteral("0")).toInt();
    ordinary.under = option(QStringLiteral("--under"), QString());
    ordinary.modelLikeNames = arguments.contains(QStringLiteral("--model-like-names"));
    std::vector<int> ggufCounts = parseSizes(option(QStringLiteral("--gguf-files"), QStringLiteral("0")));
    if (ggufCounts.empty())
        ggufCounts.push_back(0);
    if (arguments.contains(QStringLiteral("--home")))
        return scanHome(option(QStringLiteral("--home"), QString()),
                        option(QStringLiteral("--files"), QStringLiteral("10000")).toInt(), ordinary,
                        ggufCounts.back(), option(QStringLiteral("--scans"), QStringLiteral("1")).toInt());

    BenchRun run;
    run.sizes = parseSizes(option(QStringLiteral("--sizes"), QStringLiteral("10000,100000,300000")));
    run.rounds = std::max(3, option(QStringLiteral("--rounds"), QStringLiteral("7")).toInt());
    run.cold = arguments.contains(QStringLiteral("--drop-caches"));
    run.coldRounds = std::max(1, option(QStringLiteral("--cold-rounds"), QStringLiteral("1")).toInt());
    run.ordinary = ordinary;
    if (run.cold && ::geteuid() != 0) {
        std::fprintf(stderr, "--drop-caches needs root\n");
        return 1;
    }

    // Several counts of GGUF files: a home of each in turn, and how the first scan grows with them.
    std::vector<std::vector<double>> firstScans;
    for (const int ggufFiles : ggufCounts)
        firstScans.push_back(benchHome(ggufFiles, run));
    for (std::size_t count = 1; count < ggufCounts.size(); ++count) {
        for (std::size_t size = 0; size < run.sizes.size(); ++size)
            std::printf("\nthe first scan at %d GGUF files and %d ordinary ones: %.2fx that at %d GGUF files "
                        "(goal: <= 2.20x at twice the GGUF files)\n",
                        ggufCounts[count], run.sizes[size],
                        firstScans[count][size] / firstScans[count - 1][size], ggufCounts[count - 1]);
    }

    // The process table alone, which every scan samples: part of each figure above.
    LiveProcessSource source;
    ProcessScanner scanner(source, LiveClock::shared());
    std::vector<double> samples;
    qsizetype processes = 0;
    for (int round = 0; round < run.rounds; ++round) {
        const auto start = SteadyClock::now();
        processes = scanner.sample().size();
        samples.push_back(secondsSince(start) * 1000);
    }
    std::printf("\nof each scan, the process sample: %.1f ms (%lld processes)\n", bench::median(samples),
                static_cast<long long>(processes));
    return 0;
}
