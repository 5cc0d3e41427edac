// The running application's own cost while it keeps watch from the tray: the real application objects,
// built as the program builds them, on the demo home (scripts/demo-home) with the stand-in Ollama server
// (three loaded models to sample) and a desktop-sized ~/.local/share beside the models (50,000 small
// ordinary files in Flatpak-, Steam- and icon-theme-like trees), under a virtual X server with a tray
// host. The window is closed as a user closes it, the tray icon keeps the application running, and
// once its first scans have settled (two samples in a row that listed and read as much as each other,
// none as a rule, and no folder sizes being measured; never before two sampling intervals) the
// application's CPU time and peak resident memory are measured for a while at the default sampling
// interval.
//
// The reference, run over the same seconds: a shell loop that lists the same process table with ps at
// the same interval, the least any watcher of those processes must do. Its figures are the shell's and
// its children's, as GNU time reports them once the loop has ended.
//
// With --gguf the home also holds 20 GGUF model files of real vocabulary sizes (32,000 to 151,936
// tokens, their headers some megabytes in all, the weights a hole), as a user who collects models has:
// the application must not read their headers again while they stay as they are.
//
// Homes past what the walks keep between scans: --files N puts N empty files named by 64 hexadecimal
// digits (--name-length L: L digits) in folders under ~/.cache/huggingface/hub, as the blobs of a large
// Hugging Face cache are named, or with --model-like-names ending in .json, .bin and .safetensors in turn,
// as a dataset's records or a run's checkpoints are (names the walks for models list); --gguf-files N puts
// N GGUF files of small headers, each naming its model
// apart from the others as converted models do (weights a hole), in ~/models/library. Both are walked by
// the scans of every sample.
//
// Usage: app_bench [--seconds N] [--gguf] [--files N [--name-length L] [--model-like-names]] [--gguf-files N]
// (120 s by default). Runs itself inside dbus-run-session when no session bus is set, and needs Xvfb, trayer and
// GNU time.

#include "VirtualDesktop.h"
#include "../support/BigHome.h"
#include "../support/GGUFBytes.h"

#include "app/SingleInstance.h"
#include "app/tray/widgets/TrayController.h"
#include "app/widgets/MainWindow.h"
#include "app/widgets/TarnwellApp.h"
#include "adapters/LiveDetectionEngine.h"
#include "adapters/WalkCaches.h"
#include "monitoring/ActivityModel.h"
#include "onboarding/OnboardingGate.h"
#include "platform/FreedMemory.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "platform/linux/LivePlatformLayout.h"
#include "preferences/AppPreferences.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace tarnwell;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int desktopFileCount = 50'000;
constexpr int ggufModelCount = 20;
// What the home holds besides the demo's models, for the report.
std::string homeDescription;
// The most the application may hold at its peak: a model of its own costs it a record of 1.3 to 1.6 KB,
// so a library of many distinct GGUF models is given room for theirs.
double goalPeakMB = 80;

// Thrown on any failure to set the run up, so the children already started are ended on the way out.
struct BenchFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& message) { throw BenchFailure(message); }

// A child process that is ended, and waited for, when this goes away.
struct ChildProcess {
    pid_t pid = -1;
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Starts `argv` with stdout and stderr going to `outputPath` (or inherited when empty).
pid_t spawn(const std::vector<std::string>& argv, const std::string& outputPath = {}) {
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outputPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    const int result = posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        fail("cannot start " + argv[0] + ": " + std::strerror(result));
    return pid;
}

bool runToEnd(const std::vector<std::string>& argv) {
    const pid_t pid = spawn(argv);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void makeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            fail("cannot make " + prefix + ": " + std::strerror(errno));
        if (slash == std::string::npos)
            return;
    }
}

// Small ordinary files as a desktop's data folder holds them: Flatpak applications, Steam games and
// icon themes. Plain POSIX calls, so making 50,000 of them takes seconds. Returns how many it wrote.
int writeDesktopData(const std::string& dataFolder) {
    static const std::string filler(4096, 'x');
    int written = 0;
    auto writeIn = [&](const std::string& folder, const std::string& name) {
        const std::string path = folder + '/' + name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            fail("cannot write " + path + ": " + std::strerror(errno));
        const size_t length = 64 + size_t(written * 131) % 1900;
        if (write(fd, filler.data(), length) != ssize_t(length))
            fail("cannot write " + path);
        close(fd);
        ++written;
    };

    // Flatpak: 40 applications of 500 files, in flatpak/app/<id>/x86_64/stable/<commit>/files/...
    for (int app = 0; app < 40; ++app) {
        char commit[41];
        std::snprintf(commit, sizeof commit, "%040x", 0x5eed0000 + app);
        const std::string files = dataFolder + "/flatpak/app/org.example.App" + std::to_string(app) +
                                  "/x86_64/stable/" + commit + "/files";
        for (int part = 0; part < 10; ++part) {
            const std::string folder = files + (part < 5 ? "/lib/plugins" : "/share/locale/l") + std::to_string(part) +
                                       (part < 5 ? "" : "/LC_MESSAGES");
            makeFolders(folder);
            for (int file = 0; file < 50; ++file)
                writeIn(folder, (part < 5 ? "lib" : "messages") + std::to_string(file) + (part < 5 ? ".so" : ".mo"));
        }
    }
    // Steam: 10 games of 1,500 files, in Steam/steamapps/common/<Game>/...
    for (int game = 0; game < 10; ++game) {
        const std::string root = dataFolder + "/Steam/steamapps/common/Game " + std::to_string(game);
        for (int pack = 0; pack < 15; ++pack) {
            const std::string folder = root + "/data/pack" + std::to_string(pack);
            makeFolders(folder);
            for (int file = 0; file < 100; ++file)
                writeIn(folder, "asset" + std::to_string(file) + ".dat");
        }
    }
    // Icon themes: 5 themes, 10 sizes, 300 application icons each.
    static const char* sizes[] = {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "96x96", "128x128", "256x256", "512x512"};
    for (int theme = 0; theme < 5; ++theme) {
        for (const char* size : sizes) {
            const std::string folder = dataFolder + "/icons/Theme" + std::to_string(theme) + '/' + size + "/apps";
            makeFolders(folder);
            for (int icon = 0; icon < 300; ++icon)
                writeIn(folder, "org.example.Icon" + std::to_string(icon) + ".png");
        }
    }
    return written;
}

// A GGUF header as a converted model carries it: the general keys, then the tokenizer's vocabulary, one
// string per token, each with its score and type as llama.cpp writes them.
std::string ggufModelHeader(const std::string& architecture, const std::string& name, quint64 vocabulary) {
    GGUFBytes header;
    header.opening(291, 8); // the tensors are never read
    const auto key = [&header](const std::string& keyName, quint32 type) {
        header.text(keyName);
        header.integer(type, 4);
    };
    key("general.architecture", GGUFBytes::string);
    header.text(architecture);
    key("general.name", GGUFBytes::string);
    header.text(name);
    key(architecture + ".context_length", GGUFBytes::u32);
    header.integer(8192, 4);
    key("general.file_type", GGUFBytes::u32);
    header.integer(15, 4); // Q4_K_M
    key("tokenizer.ggml.model", GGUFBytes::string);
    header.text(vocabulary > 40000 ? "gpt2" : "llama");
    key("tokenizer.ggml.tokens", GGUFBytes::array);
    header.integer(GGUFBytes::string, 4);
    header.integer(vocabulary, 8);
    static const char letters[] = "etaoinshrdlucmfwypvbgkqjxz";
    for (quint64 token = 0; token < vocabulary; ++token) {
        // Pieces of one to eight letters, as a vocabulary's are on the whole.
        std::string piece = token % 3 == 0 ? "\xe2\x96\x81" : "";
        for (quint64 rest = token, length = 1 + token % 8; length > 0; --length, rest /= 26)
            piece.push_back(letters[rest % 26]);
        header.text(piece);
    }
    key("tokenizer.ggml.scores", GGUFBytes::array);
    header.integer(GGUFBytes::f32, 4);
    header.integer(vocabulary, 8);
    header.bytes.append(std::size_t(vocabulary) * 4, '\0');
    key("tokenizer.ggml.token_type", GGUFBytes::array);
    header.integer(GGUFBytes::i32, 4);
    header.integer(vocabulary, 8);
    for (quint64 token = 0; token < vocabulary; ++token)
        header.integer(1, 4);
    return header.bytes;
}

// Twenty model files in ~/models, in folders by family as people keep them; returns the header bytes.
qint64 writeGGUFModels(const std::string& home) {
    struct Family {
        const char* folder;
        const char* architecture;
        quint64 vocabulary;
    };
    static const Family families[] = {
        {"llama-2", "llama", 32000},     {"mistral", "llama", 32000},   {"codellama", "llama", 32016},
        {"phi-3", "phi3", 32064},        {"mixtral", "llama", 32000},   {"tinyllama", "llama", 32000},
        {"openhermes", "llama", 32002},  {"zephyr", "llama", 32000},    {"vicuna", "llama", 32000},
        {"orca-2", "llama", 32003},      {"starcoder2", "starcoder2", 49152}, {"gpt-neox", "gptneox", 50277},
        {"falcon", "falcon", 65024},     {"mamba", "mamba", 50280},     {"llama-3", "llama", 128256},
        {"qwen2", "qwen2", 151936},      {"nous-hermes", "llama", 32000}, {"deepseek", "llama", 102400},
        {"olmo", "olmo", 50280},         {"yi", "llama", 64000},
    };
    static_assert(std::size(families) == ggufModelCount);
    qint64 headerBytes = 0;
    for (const Family& family : families) {
        const std::string folder = home + "/models/" + family.folder;
        makeFolders(folder);
        const std::string header = ggufModelHeader(family.architecture, family.folder, family.vocabulary);
        const std::string path = folder + '/' + family.folder + "-Q4_K_M.gguf";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, header.data(), header.size()) != ssize_t(header.size()) ||
            ftruncate(fd, off_t(4) * 1024 * 1024 * 1024) != 0)
            fail("cannot write " + path);
        close(fd);
        headerBytes += qint64(header.size());
    }
    return headerBytes;
}

// Starts the stand-in Ollama server on a port it picks, its output in `logPath`; returns the port.
int startStandin(ChildProcess& standin, const std::string& bodies, const std::string& logPath) {
    standin.pid = spawn({TARNWELL_STANDIN_OLLAMA, bodies, "0"}, logPath);
    const pid_t pid = standin.pid;
    static const QRegularExpression serving(QStringLiteral("serving .* on 127\\.0\\.0\\.1:(\\d+)"));
    for (int attempt = 0; attempt < 200; ++attempt) {
        QFile log(QString::fromStdString(logPath));
        if (log.open(QIODevice::ReadOnly)) {
            const QRegularExpressionMatch match = serving.match(QString::fromUtf8(log.readAll()));
            if (match.hasMatch())
                return match.captured(1).toInt();
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            standin.pid = -1;
            fail("standin-ollama ended at once; see " + logPath);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    fail("standin-ollama did not say where it serves within 10 s");
}

double cpuSecondsOf(const rusage& usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ownCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpuSecondsOf(usage);
}

// A "Vm…:  <n> kB" line of /proc/self/status, in bytes.
qint64 statusFigure(const char* name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(qsizetype(std::strlen(name))).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Starts the peak anew from the present resident size, so the measured peak is the tray-only run's,
// not the open window's at start. False where the kernel does not offer it.
bool resetPeakResidentSize() {
    const int fd = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool reset = write(fd, "5", 1) == 1;
    close(fd);
    return reset;
}

struct Figures {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    qint64 peakBytes = 0;
    double cpuPerMinute() const { return wallSeconds > 0 ? cpuSeconds * 60 / wallSeconds : 0; }
    double percentOfCore() const { return wallSeconds > 0 ? cpuSeconds * 100 / wallSeconds : 0; }
};

// Drives the measurement from inside the application's own event loop, so a window close that quits
// the application ends the loop before the measurement does and is reported.
class Measurement : public QObject {
public:
    // `started`: when the application's objects began to be made, for the time to its first sample;
    // `caches`: what the application's walks keep, read to tell when its first scans have settled.
    Measurement(TarnwellApp& app, int seconds, SteadyClock::time_point started,
                std::shared_ptr<const WalkCaches> caches)
        : app_(app), seconds_(seconds), started_(started), caches_(std::move(caches)) {
        // The first sample reaches the window on the turn of the event loop that delivers it.
        connect(&app_.services().activity(), &ActivityModel::hasLoadedOnceChanged, this, [this] {
            if (firstSampleMs_ < 0)
                firstSampleMs_ = std::chrono::duration<double, std::milli>(SteadyClock::now() - started_).count();
        });
    }

    bool finished() const { return finished_; }
    const std::string& error() const { return error_; }

    void begin() {
        waitFor([this] { return readyForClosing(); }, 120, "the tray icon and the first sample",
                [this] { closeWindow(); });
    }

private:
    bool readyForClosing() const {
        return app_.hasTrayIcon() && !app_.tray()->trayIcon().geometry().isEmpty() &&
               app_.services().activity().hasLoadedOnce();
    }

    // Polls `condition` (only before measuring) and runs `then` once it holds.
    void waitFor(std::function<bool()> condition, int timeoutSeconds, const char* what, std::function<void()> then) {
        const auto deadline = SteadyClock::now() + std::chrono::seconds(timeoutSeconds);
        auto* poll = new QTimer(this);
        poll->setInterval(100);
        connect(poll, &QTimer::timeout, this, [=, this] {
            if (condition()) {
                poll->deleteLater();
                then();
            } else if (SteadyClock::now() > deadline) {
                poll->deleteLater();
                stop(std::string("no ") + what + " within " + std::to_string(timeoutSeconds) + " s");
            }
        });
        poll->start();
    }

    void closeWindow() {
        loadedModels_ = app_.services().activity().loadedCount();
        // As a user closes it: a close event on the window.
        app_.mainWindow()->close();
        if (app_.mainWindow()->isVisible())
            return stop("the main window did not close");
        if (QApplication::quitOnLastWindowClosed())
            return stop("closing the window would quit the application although the tray icon is up");
        interval_ = app_.services().preferences().samplingIntervalSeconds();
        const int warmUp = int(std::max<qint64>(2 * interval_, 15));
        std::printf("window closed; warming up for at least %d s, until the first scans have settled\n",
                    warmUp);
        std::fflush(stdout);
        closedAt_ = SteadyClock::now();
        QTimer::singleShot(std::chrono::seconds(warmUp), this, [this] { warmedUp_ = true; });
        // A large home's first walks (every folder listed, every header read) take more than one sample,
        // and longer on a busy machine: measured, they would count what only a start costs. The scans have
        // settled once two samples in a row listed and read the same (none, as a rule) and no folder sizes
        // are being measured.
        connect(&app_.services().activity(), &ActivityModel::lastSampledAtChanged, this,
                [this] { noteSampleWhileSettling(); });
        waitFor([this] { return warmedUp_ && settled(); }, 600, "settled first scans", [this] {
            disconnect(&app_.services().activity(), &ActivityModel::lastSampledAtChanged, this, nullptr);
            std::printf("settled after %.0f s and %d samples with the window closed; folders listed and headers "
                        "read by the last two: %llu, %llu\n",
                        std::chrono::duration<double>(SteadyClock::now() - closedAt_).count(),
                        int(readsAtSamples_.size()), static_cast<unsigned long long>(lastReads(1)),
                        static_cast<unsigned long long>(lastReads(0)));
            std::fflush(stdout);
            measure();
        });
    }

    // What the walks have read anew so far: folder listings and GGUF headers.
    quint64 readsSoFar() const {
        return caches_->listings.counts().reads + caches_->headers.counts().reads;
    }
    void noteSampleWhileSettling() { readsAtSamples_.push_back(readsSoFar()); }
    // What the sample `back` places before the last read (0: the last).
    quint64 lastReads(std::size_t back) const {
        const std::size_t count = readsAtSamples_.size();
        return count < back + 2 ? 0 : readsAtSamples_[count - 1 - back] - readsAtSamples_[count - 2 - back];
    }
    bool settled() const {
        return readsAtSamples_.size() >= 3 && lastReads(0) == lastReads(1) &&
               !app_.services().activity().isMeasuringDisk();
    }

    void measure() {
        ActivityModel& activity = app_.services().activity();
        connect(&activity, &ActivityModel::lastSampledAtChanged, this, [this] { ++samples_; });
        peakWithWindow_ = statusFigure("VmHWM:");
        peakWasReset_ = resetPeakResidentSize();
        std::printf("measuring for %d s\n", seconds_);
        std::fflush(stdout);

        // The reference starts at the same moment and ends itself after the same seconds.
        psCommand_ = "end=$((SECONDS + $1)); while [ \"$SECONDS\" -lt \"$end\" ]; do "
                     "ps -e -o pid,ppid,rss,vsz,etimes,args >/dev/null; sleep \"$2\"; done";
        // GNU time reports the loop's figures: a child started straight from this process would carry this
        // process's resident size as its own peak (the kernel keeps the peak of the memory it replaced).
        timeReport_ = QDir::temp().filePath(QStringLiteral("app-bench-ps-loop-%1.txt").arg(getpid())).toStdString();
        try {
            psPid_ = spawn({"/usr/bin/time", "-f", "%e %U %S %M", "-o", timeReport_, "bash", "-c", psCommand_,
                            "ps-loop", std::to_string(seconds_), std::to_string(interval_)});
        } catch (const BenchFailure& failure) {
            return stop(failure.what());
        }
        startedAt_ = SteadyClock::now();
        startCpu_ = ownCpuSeconds();
        QTimer::singleShot(std::chrono::seconds(seconds_), this, [this] { conclude(); });
    }

    void conclude() {
        tarnwell_.cpuSeconds = ownCpuSeconds() - startCpu_;
        tarnwell_.wallSeconds = std::chrono::duration<double>(SteadyClock::now() - startedAt_).count();
        tarnwell_.peakBytes = statusFigure("VmHWM:");
        const int samples = samples_;
        const bool trayStillUp = app_.hasTrayIcon();

        int status = 0;
        while (waitpid(psPid_, &status, 0) < 0 && errno == EINTR) {
        }
        psPid_ = -1;
        QFile timeReport(QString::fromStdString(timeReport_));
        const QList<QByteArray> figures = timeReport.open(QIODevice::ReadOnly)
                                              ? timeReport.readAll().trimmed().split('\n').last().split(' ')
                                              : QList<QByteArray>{};
        timeReport.remove();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || figures.size() != 4)
            return stop("the ps loop did not run to its end under /usr/bin/time");
        reference_.wallSeconds = figures[0].toDouble();
        reference_.cpuSeconds = figures[1].toDouble() + figures[2].toDouble();
        reference_.peakBytes = figures[3].toLongLong() * 1024;

        if (!trayStillUp)
            return stop("the tray icon went away during the measurement");
        if (samples == 0)
            return stop("the application took no sample with its window closed");
        report(samples);
        finished_ = true;
        QCoreApplication::exit(0);
    }

    void report(int samples) const {
        // Watching from the tray may cost no more than listing the same processes with ps at the same
        // interval.
        const double goalCpuRatio = 1.0;
        const double cpuRatio =
            reference_.cpuPerMinute() > 0 ? tarnwell_.cpuPerMinute() / reference_.cpuPerMinute() : 0;
        std::printf("\nTarnwell with its window closed and the tray icon up, %d s, sampling every %lld s (the default)\n",
                    seconds_, static_cast<long long>(interval_));
        std::printf("  %d samples taken, %d loaded models in each; the demo home with %s%d ordinary files in "
                    "~/.local/share\n",
                    samples, loadedModels_, homeDescription.c_str(), desktopFileCount);
        std::printf("  reference: /usr/bin/time bash -c '%s' ps-loop %d %lld\n\n", psCommand_.c_str(), seconds_,
                    static_cast<long long>(interval_));
        std::printf("%-24s %12s %12s %12s\n", "figure", "Tarnwell", "ps loop", "goal");
        std::printf("%-24s %10.3f s %10.3f s %12s\n", "CPU time per minute", tarnwell_.cpuPerMinute(),
                    reference_.cpuPerMinute(), "<= ps loop");
        std::printf("%-24s %10.3f %% %10.3f %%\n", "CPU, % of one core", tarnwell_.percentOfCore(),
                    reference_.percentOfCore());
        std::printf("%-24s %10.2f x %12s %8s%.1f x\n", "CPU against the ps loop", cpuRatio, "", "<= ", goalCpuRatio);
        std::printf("%-24s %9.1f MB %9.1f MB %7s%.0f MB\n", "peak RSS", double(tarnwell_.peakBytes) / 1e6,
                    double(reference_.peakBytes) / 1e6, "<= ", goalPeakMB);
        std::printf("%-24s %9.0f ms %12s %12s\n", "start to first sample", firstSampleMs_, "", "< 500 ms");
        std::printf("\n  Tarnwell's peak is %s; its resident size at the end was %.1f MB.\n",
                    peakWasReset_ ? "over the measured seconds (reset when they began)"
                                  : "over the whole run, the open window at start included",
                    double(statusFigure("VmRSS:")) / 1e6);
        if (peakWasReset_)
            std::printf("  Its peak before them, the open window at start included, was %.1f MB.\n",
                        double(peakWithWindow_) / 1e6);
        std::printf("  goals: CPU %s, memory %s\n", cpuRatio <= goalCpuRatio ? "met" : "MISSED",
                    double(tarnwell_.peakBytes) / 1e6 <= goalPeakMB ? "met" : "MISSED");
        std::fflush(stdout);
    }

    void stop(std::string message) {
        error_ = std::move(message);
        if (psPid_ > 0) {
            kill(psPid_, SIGTERM);
            waitpid(psPid_, nullptr, 0);
            psPid_ = -1;
        }
        QCoreApplication::exit(1);
    }

    TarnwellApp& app_;
    const int seconds_;
    const SteadyClock::time_point started_;
    double firstSampleMs_ = -1;
    const std::shared_ptr<const WalkCaches> caches_;
    SteadyClock::time_point closedAt_;
    bool warmedUp_ = false;
    // The walks' reads so far at each sample taken while settling.
    std::vector<quint64> readsAtSamples_;
    qint64 interval_ = 0;
    int loadedModels_ = 0;
    int samples_ = 0;
    qint64 peakWithWindow_ = 0;
    bool peakWasReset_ = false;
    bool finished_ = false;
    std::string error_;
    std::string psCommand_;
    pid_t psPid_ = -1;
    std::string timeReport_;
    SteadyClock::time_point startedAt_;
    double startCpu_ = 0;
    Figures tarnwell_;
    Figures reference_;
};

struct Arguments {
    int seconds = 120;
    bool ggufModels = false;
    int hubFiles = 0;
    int hubNameLength = 64;
    bool hubModelLikeNames = false;
    int ggufLibraryFiles = 0;
};

Arguments parseArguments(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--seconds" && i + 1 < argc)
            arguments.seconds = std::atoi(argv[++i]);
        else if (argument == "--gguf")
            arguments.ggufModels = true;
        else if (argument == "--files" && i + 1 < argc)
            arguments.hubFiles = std::atoi(argv[++i]);
        else if (argument == "--name-length" && i + 1 < argc)
            arguments.hubNameLength = std::atoi(argv[++i]);
        else if (argument == "--model-like-names")
            arguments.hubModelLikeNames = true;
        else if (argument == "--gguf-files" && i + 1 < argc)
            arguments.ggufLibraryFiles = std::atoi(argv[++i]);
        else
            fail("usage: app_bench [--seconds N] [--gguf] [--files N [--name-length L] [--model-like-names]] "
                 "[--gguf-files N]");
    }
    if (arguments.seconds <= 0)
        fail("--seconds takes a positive number");
    if (arguments.hubFiles < 0 || arguments.hubNameLength <= 0 || arguments.ggufLibraryFiles < 0)
        fail("--files, --name-length and --gguf-files take positive numbers");
    return arguments;
}

// Builds the home, starts the helpers and runs the application; returns whether the measurement ran.
bool run(const Arguments& arguments, int argc, char** argv) {
    const int seconds = arguments.seconds;
    QTemporaryDir work;
    if (!work.isValid())
        fail("cannot make a temporary folder");
    const std::string root = work.path().toStdString();
    // rm takes the 50,000 files away in a fraction of the time QDir::removeRecursively needs.
    struct TreeRemoval {
        std::string path;
        ~TreeRemoval() {
            try {
                runToEnd({"rm", "-rf", "--", path});
            } catch (const BenchFailure&) {
                // QTemporaryDir removes what is left.
            }
        }
    } removal{root};
    const std::string home = root + "/home";
    const std::string runtime = root + "/runtime";
    makeFolders(home);
    if (mkdir(runtime.c_str(), 0700) != 0)
        fail("cannot make the runtime folder");
    // The marker lets scripts/demo-home build into a folder that is not empty.
    if (!QFile(QString::fromStdString(home + "/.tarnwell-demo-home")).open(QIODevice::WriteOnly))
        fail("cannot write into " + home);
    std::printf("building the demo home in %s\n", home.c_str());
    std::fflush(stdout);
    if (!runToEnd({"bash", TARNWELL_SOURCE_DIR "/scripts/demo-home", home}))
        fail("scripts/demo-home failed");
    const auto writing = SteadyClock::now();
    const int written = writeDesktopData(home + "/.local/share");
    if (written != desktopFileCount)
        fail("wrote " + std::to_string(written) + " files into ~/.local/share instead of " +
             std::to_string(desktopFileCount));
    std::printf("wrote %d files into ~/.local/share in %.1f s\n", written,
                std::chrono::duration<double>(SteadyClock::now() - writing).count());
    if (arguments.ggufModels) {
        const qint64 headerBytes = writeGGUFModels(home);
        std::printf("wrote %d GGUF model files into ~/models, %.1f MB of headers\n", ggufModelCount,
                    double(headerBytes) / 1e6);
        homeDescription = std::to_string(ggufModelCount) + " GGUF files in ~/models (" +
                          std::to_string(headerBytes / 1000) + " kB of headers) and ";
    }
    if (arguments.hubFiles > 0) {
        const auto started = SteadyClock::now();
        bench::writeOrdinaryFiles({home + "/.cache/huggingface/hub"}, 0, arguments.hubFiles, arguments.hubNameLength,
                                  std::string(), arguments.hubModelLikeNames);
        const std::string named = std::to_string(arguments.hubNameLength) + "-character names" +
                                  (arguments.hubModelLikeNames ? " ending in .json, .bin and .safetensors" : "");
        std::printf("wrote %d files of %s into ~/.cache/huggingface/hub in %.1f s\n", arguments.hubFiles,
                    named.c_str(), std::chrono::duration<double>(SteadyClock::now() - started).count());
        homeDescription += std::to_string(arguments.hubFiles) + " files of " + named + " in ~/.cache/huggingface/hub and ";
    }
    if (arguments.ggufLibraryFiles > 0) {
        bench::writeGGUFLibrary(home + "/models/library", arguments.ggufLibraryFiles);
        std::printf("wrote %d small GGUF files into ~/models/library\n", arguments.ggufLibraryFiles);
        homeDescription += std::to_string(arguments.ggufLibraryFiles) + " small GGUF files in ~/models/library and ";
        goalPeakMB = 90;
    }

    // The recorded answers, three models loaded, as scripts/demo serves them.
    const std::string bodies = root + "/standin";
    makeFolders(bodies);
    const QString recorded = QStringLiteral(TARNWELL_SOURCE_DIR "/tests/fixtures/ollama/");
    const QString served = QString::fromStdString(bodies + '/');
    if (!QFile::copy(recorded + QStringLiteral("api-ps-current-fields.json"), served + QStringLiteral("api-ps.json")) ||
        !QFile::copy(recorded + QStringLiteral("api-tags.json"), served + QStringLiteral("api-tags.json")) ||
        !QFile::copy(recorded + QStringLiteral("api-version.json"), served + QStringLiteral("api-version.json")))
        fail("cannot copy the recorded Ollama answers");
    ChildProcess standin;
    const int port = startStandin(standin, bodies, root + "/standin.log");

    VirtualDesktop desktop;
    if (!desktop.start())
        fail("needs a virtual X server with a tray host: " + desktop.error());

    // The home and the XDG folders as scripts/demo sets them, and none of the caller's runtime settings.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    for (const char* name : {"WAYLAND_DISPLAY", "OLLAMA_MODELS", "OLLAMA_HOST", "HF_HOME", "HF_HUB_CACHE", "LMSTUDIO_HOME"})
        unsetenv(name);

    // From here on as the program starts, with the stand-in's address for Ollama's.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwell"));
    QApplication::setOrganizationName(QStringLiteral("Tarnwell"));
    QApplication::setApplicationVersion(QStringLiteral(TARNWELL_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.tarnwell.app"));

    SingleInstance instance;
    if (instance.claim() != SingleInstance::Outcome::primary)
        fail("cannot claim the single-instance lock in the private runtime folder");

    // A user past the first run, so the window is the normal one.
    {
        JsonFileUserDefaults defaults(JsonFileUserDefaults::defaultFilePath(LivePlatformLayout::shared().configDirectory()));
        onboarding::markCompleted(defaults);
    }

    // trayer claims the tray selection a moment after it starts.
    for (int wait = 0; wait < 200 && !QSystemTrayIcon::isSystemTrayAvailable(); ++wait) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        fail("trayer runs but no tray appeared on the virtual display");

    AppServices::Options options;
    options.installFatalSignalHandler = true;
    options.ollamaBaseURL = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    // The walks' caches, made here as the engine would make them, so the measurement can tell when the
    // first scans are over.
    const auto caches = std::make_shared<WalkCaches>();
    options.adjustDetection = [caches](LiveDetectionOptions& detection) { detection.walkCaches = caches; };
    const SteadyClock::time_point started = SteadyClock::now();
    TarnwellApp app(std::move(options));
    QObject::connect(&instance, &SingleInstance::activationRequested, &app, &TarnwellApp::showMainWindow);
    Measurement measurement(app, seconds, started, caches);
    app.start();

    QTimer::singleShot(0, &measurement, [&measurement] { measurement.begin(); });
    QApplication::exec();
    if (measurement.finished())
        return true;
    if (!measurement.error().empty())
        fail(measurement.error());
    fail("the application quit when its window was closed, with the tray icon up");
}

} // namespace

int main(int argc, char** argv) {
    // As the application's own main sets the allocator up.
    useAllocatorForLongRuns();
    try {
        const Arguments arguments = parseArguments(argc, argv);
        // The application talks to the desktop over the session bus; a bus of its own keeps the run
        // apart from the user's session.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            std::vector<char*> again{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
            for (int i = 0; i < argc; ++i)
                again.push_back(argv[i]);
            again.push_back(nullptr);
            execvp(again[0], again.data());
            fail(std::string("no session bus and cannot start dbus-run-session: ") + std::strerror(errno));
        }
        return run(arguments, argc, argv) ? EXIT_SUCCESS : EXIT_FAILURE;
    } catch (const BenchFailure& failure) {
        std::fprintf(stderr, "app_bench: %s\n", failure.what());
        return EXIT_FAILURE;
    }
}
