// The real application with a home of 10,000 model files (sparse GGUF-named files in a hundred
// folders), its window showing the Models screen and then the Reclaim Space screen: samples are taken
// one after another, first over an unchanged home, then with one model file growing before each sample,
// and each is timed for
//   - the longest stall of the main thread while it lasts (the latest tick of a 1 ms timer),
//   - the longest stretch of work between two ticks, in the thread's processor time: on a machine busy
//     with other work the stalls grow with the time the thread waits for a processor, this does not,
//   - the main thread's processor time for the whole sample, and
//   - how long it takes from its start until the screen has it (the scan included).
// On the Models screen also with a number of models (200 by default, served by an Ollama stand-in on
// 127.0.0.1 beside the files) loaded and unloaded in turn before each sample; then with a different
// number of them loaded before each of more samples (20 by default), those of the sample before
// unloaded, so the models closed within the last five minutes grow by that many a sample; and then the
// user's own clicks on every filter chip and every sort, each timed for the longest stall from the click
// until its rows show, and how long that takes.
// Beside them: the goal (no stall over 50 ms) and the reference `find <models folder> -printf '%s\n'`
// over the same files (the plain cost of listing them once, started directly, its output to /dev/null).
//
// Usage: models_sample_bench [models] [samples] [changing] [rotations]   (10,000, 6, 200 and 20 by
// default: `changing` times one more than `rotations` of the models are Ollama's, the rest files; runs
// itself inside dbus-run-session when no session bus is set, on the offscreen platform unless another is
// chosen)

#include "BenchSupport.h"
#include "app/SingleInstance.h"
#include "app/widgets/RootView.h"
#include "app/widgets/ScreenSwitch.h"
#include "app/widgets/TarnwellApp.h"
#include "monitoring/ActivityModel.h"
#include "onboarding/OnboardingGate.h"
#include "platform/Async.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "platform/linux/LivePlatformLayout.h"
#include "preferences/PreferenceKeys.h"
#include "screens/models/ModelsScreenController.h"
#include "screens/models/widgets/ModelsScreen.h"
#include "screens/models/widgets/ModelsTable.h"
#include "screens/reclaim/ReclaimScreenController.h"
#include "screens/reclaim/widgets/ReclaimConfirmationSheet.h"
#include "screens/reclaim/widgets/ReclaimScreen.h"
#include "ui/AppNavigation.h"
#include "ui/Screen.h"

#include "TestHttpServer.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwell;

namespace {

// Sparse files of 150 MB (above the smallest size listed by default) that take no blocks.
bool writeModels(const QString& folder, int count) {
    for (int index = 0; index < count; ++index) {
        const QString shelf = folder + QStringLiteral("/shelf-%1").arg(index / 100);
        if (index % 100 == 0 && ::mkdir(QFile::encodeName(shelf).constData(), 0755) != 0 && errno != EEXIST)
            return false;
        const QByteArray path =
            QFile::encodeName(shelf + QStringLiteral("/family-%1-q%2.gguf").arg(index % 2500).arg(index % 4 + 2));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, 150LL * 1024 * 1024) != 0)
            return false;
        ::close(fd);
    }
    return true;
}

// Ollama's answers for its models numbered `from` to `to` (exclusive): the installed list, or the running
// list.
QByteArray ollamaModels(int from, int to, bool running) {
    QJsonArray models;
    for (int index = from; index < to; ++index) {
        QJsonObject model{{QStringLiteral("name"), QStringLiteral("bench-%1:latest").arg(index)},
                          {QStringLiteral("size"), 4'000'000'000.0 + index},
                          {QStringLiteral("digest"), QStringLiteral("%1").arg(index, 64, 10, QLatin1Char('0'))},
                          {QStringLiteral("details"),
                           QJsonObject{{QStringLiteral("family"), QStringLiteral("llama")},
                                       {QStringLiteral("parameter_size"), QStringLiteral("7B")},
                                       {QStringLiteral("quantization_level"), QStringLiteral("Q4_0")},
                                       {QStringLiteral("format"), QStringLiteral("gguf")}}}};
        if (running) {
            model.insert(QStringLiteral("size_vram"), 0);
            model.insert(QStringLiteral("expires_at"), QStringLiteral("2099-01-01T00:00:00Z"));
        }
        models.append(model);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("models"), models}}).toJson(QJsonDocument::Compact);
}

// A 1 ms timer on the main thread. The longest time between two of its ticks is the longest stall the
// window had; the most processor time the thread spent between two ticks is the longest stretch of work,
// which on a machine busy with other work does not grow with the time the thread waited for a processor.
class StallProbe : public QObject {
public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        reset();
        timer_.start();
    }
    void reset() {
        longestWall_ = longestWork_ = 0;
        lastWall_ = bench::wallMsNow();
        lastCpu_ = bench::threadCpuMs();
    }
    void tick() {
        const double wall = bench::wallMsNow();
        const double cpu = bench::threadCpuMs();
        longestWall_ = std::max(longestWall_, wall - lastWall_ - 1.0);
        longestWork_ = std::max(longestWork_, cpu - lastCpu_);
        lastWall_ = wall;
        lastCpu_ = cpu;
    }
    double longestStall() const { return longestWall_; }
    double longestWork() const { return longestWork_; }

private:
    QTimer timer_;
    double lastWall_ = 0;
    double lastCpu_ = 0;
    double longestWall_ = 0;
    double longestWork_ = 0;
};

// Runs the event loop (without spinning) until `condition` holds or the time is up.
void waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QEventLoop loop;
    QTimer check;
    const double deadline = bench::wallMsNow() + timeoutMs;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition() || bench::wallMsNow() > deadline)
            loop.quit();
    });
    check.start(2);
    if (!condition())
        loop.exec();
}

// The longest stall, the longest stretch of work and the time until the rows show of one click, as the
// user makes it: from the event loop until the screen has taken the click's rows. The rows are in once the
// controller reports its content: a filter may keep the very rows of the filter before (the files never
// observed in use are also the duplicates here), which are then handed on as the same list, so the table's
// list alone cannot tell.
struct ClickTimes {
    double stall = 0;
    double work = 0;
    double shown = 0;
};

ClickTimes timeClick(StallProbe& probe, ModelsScreen& screen, const std::function<void()>& click) {
    waitFor([] { return false; }, 100);
    probe.reset();
    const double startedAt = bench::wallMsNow();
    double shownAt = -1;
    // After the screen's own connection: the table holds the rows by the time this runs.
    const QMetaObject::Connection taken =
        QObject::connect(&screen.controller(), &ModelsScreenController::contentChanged, &screen, [&] {
            if (shownAt < 0)
                shownAt = bench::wallMsNow();
        });
    QTimer::singleShot(0, [&] { click(); });
    waitFor([&] { return shownAt >= 0 && bench::wallMsNow() > shownAt + 300; }, 30'000);
    QObject::disconnect(taken);
    probe.tick();
    return {probe.longestStall(), probe.longestWork(), shownAt < 0 ? -1 : shownAt - startedAt};
}

// The times of some clicks: median and worst of each figure.
struct ClickStats {
    std::vector<double> stalls, work, shown;
    void add(const ClickTimes& times) {
        stalls.push_back(times.stall);
        work.push_back(times.work);
        shown.push_back(times.shown);
    }
    void print(const QString& label) const {
        const auto worst = [](const std::vector<double>& values) {
            return *std::max_element(values.begin(), values.end());
        };
        std::printf("%-28s %9.1f (%6.1f) ms %13.1f (%6.1f) ms   rows shown after %.1f (%.1f) ms%s\n",
                    qPrintable(label), bench::median(stalls), worst(stalls), bench::median(work), worst(work),
                    bench::median(shown), worst(shown),
                    std::find(shown.begin(), shown.end(), -1.0) != shown.end() ? "; some never shown" : "");
    }
};

// The clicks of one kind, all together and click by click, in the order first made.
struct ClickKind {
    ClickStats all;
    std::vector<std::pair<QString, ClickStats>> each;
    void add(const ClickTimes& times, const QString& what) {
        all.add(times);
        auto found = std::find_if(each.begin(), each.end(), [&](const auto& entry) { return entry.first == what; });
        if (found == each.end())
            found = each.insert(each.end(), {what, ClickStats{}});
        found->second.add(times);
    }
    void print(const QString& label) const {
        all.print(label);
        for (const auto& [what, stats] : each)
            stats.print(QStringLiteral("  ") + what);
    }
};

// Every filter chip and then every sort, `rounds` times over, each click timed on its own; medians and the
// worst of each kind, and of each click, are printed.
bool timeClicks(StallProbe& probe, TarnwellApp& app, int rounds) {
    auto* screen = qobject_cast<ModelsScreen*>(app.rootView()->screenSwitch()->content());
    if (!screen) {
        std::fprintf(stderr, "models_sample_bench: the Models screen is not shown\n");
        return false;
    }
    ClickKind chips, sorts;
    for (int round = 0; round < rounds; ++round) {
        // From All: Loaded now, On disk, Never run, Duplicates and All again.
        for (const ModelFilter filter : {ModelFilter::loadedNow, ModelFilter::onDisk, ModelFilter::neverRun,
                                         ModelFilter::duplicates, ModelFilter::all})
            chips.add(timeClick(probe, *screen, [&] { screen->filterChip(filter)->click(); }), chipTitle(filter));
        // From Size: Last observed, App and Size again.
        for (const ModelsSort sort : {ModelsSort::lastRun, ModelsSort::app, ModelsSort::size}) {
            sorts.add(timeClick(probe, *screen,
                                [&] {
                                    for (QAction* item : screen->sortButton()->menu()->actions()) {
                                        if (item->isCheckable() && item->data().toString() == rawValue(sort))
                                            item->trigger();
                                    }
                                }),
                      menuLabel(sort));
        }
    }
    chips.print(QStringLiteral("Models, filter chip click"));
    sorts.print(QStringLiteral("Models, sort change"));
    return true;
}

int run(int argc, char** argv, int models, int samples, int changing, int rotations) {
    // Enough of Ollama's models for a different `changing` of them to load before each rotating sample.
    const int ollamaCount = std::min(models, changing * (rotations + 1));
    QTemporaryDir work;
    const QString home = work.path() + QStringLiteral("/home");
    const QString runtime = work.path() + QStringLiteral("/runtime");
    const QString modelsFolder = home + QStringLiteral("/models");
    if (!QDir().mkpath(modelsFolder) || ::mkdir(QFile::encodeName(runtime).constData(), 0700) != 0 ||
        !writeModels(modelsFolder, models - ollamaCount)) {
        std::fprintf(stderr, "models_sample_bench: cannot build the home in %s\n", qPrintable(home));
        return 1;
    }
    setenv("HOME", QFile::encodeName(home).constData(), 1);
    setenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")).constData(), 1);
    setenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")).constData(), 1);
    setenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/.cache")).constData(), 1);
    setenv("XDG_STATE_HOME", QFile::encodeName(home + QStringLiteral("/.local/state")).constData(), 1);
    setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime).constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    for (const char* name : {"OLLAMA_MODELS", "OLLAMA_HOST", "HF_HOME", "HF_HUB_CACHE", "LMSTUDIO_HOME"})
        unsetenv(name);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwell"));
    QApplication::setOrganizationName(QStringLiteral("Tarnwell"));
    SingleInstance instance;
    if (instance.claim() != SingleInstance::Outcome::primary)
        return 1;
    {
        JsonFileUserDefaults defaults(JsonFileUserDefaults::defaultFilePath(LivePlatformLayout::shared().configDirectory()));
        onboarding::markCompleted(defaults);
        // The loop's own samples come every five minutes: the samples timed are the ones below.
        defaults.setValue(prefkeys::samplingIntervalSeconds, 300);
    }
    // Ollama's stand-in lists its models, none of them running until the loaded state changes.
    testing::TestHttpServer ollama;
    ollama.setRoute(QStringLiteral("/api/tags"), {200, ollamaModels(0, ollamaCount, false)});
    const QByteArray noneRunning = ollamaModels(0, 0, true);
    const QByteArray allRunning = ollamaModels(0, changing, true);
    ollama.setRoute(QStringLiteral("/api/ps"), {200, noneRunning});

    AppServices::Options options;
    options.ollamaBaseURL = ollama.url();
    TarnwellApp app(std::move(options));
    // The window opens on the Models screen: a screen shown before would be torn down during the
    // samples timed, with its cost.
    app.services().navigation().setSelection(Screen::models);
    app.start();
    ActivityModel& activity = app.services().activity();
    waitFor([&] { return activity.hasLoadedOnce(); }, 300'000);
    if (!activity.hasLoadedOnce()) {
        std::fprintf(stderr, "models_sample_bench: no first sample within 300 s\n");
        return 1;
    }

    StallProbe probe;
    std::printf("home: %d model files and %d of Ollama's, %lld models in the snapshot\n",
                models - ollamaCount, ollamaCount, static_cast<long long>(activity.snapshot().models.size()));
    std::printf("medians of %d samples, %d where others load each time (worst in brackets)\n", samples,
                rotations);
    std::printf("%-28s %20s %24s %24s %18s\n", "screen", "longest stall", "longest stretch of work",
                "main thread's work", "sample to screen");
    // One model file grows before each sample of the second run of a screen: its row and its place in
    // the reclaim plan change, so nothing can be handed on from the last sample as it was.
    const QByteArray changingFile = QFile::encodeName(modelsFolder + QStringLiteral("/shelf-0/family-0-q2.gguf"));
    qint64 changingSize = 150LL * 1024 * 1024;
    // What changes before each sample: nothing, one file's size, which of Ollama's models are loaded (the
    // same ones in turn, or others each time).
    enum class Change { none, fileGrows, loadedState, othersLoad };
    bool loaded = false;
    for (const Screen screen : {Screen::models, Screen::reclaimSpace}) {
        app.services().navigation().setSelection(screen);
        waitFor([] { return false; }, 2000);
        const QList<Change> changes =
            screen == Screen::models
                ? QList<Change>{Change::none, Change::fileGrows, Change::loadedState, Change::othersLoad}
                : QList<Change>{Change::none, Change::fileGrows};
        for (const Change change : changes) {
            std::vector<double> stalls, stretches, work, durations;
            const int count = change == Change::othersLoad ? rotations : samples;
            for (int sample = 0; sample < count; ++sample) {
                if (change == Change::loadedState) {
                    loaded = !loaded;
                    ollama.setRoute(QStringLiteral("/api/ps"), {200, loaded ? allRunning : noneRunning});
                }
                if (change == Change::othersLoad) {
                    // The next `changing` of them, the last ones no longer: each sample closes those.
                    const int from = std::min(ollamaCount - changing, sample * changing);
                    ollama.setRoute(QStringLiteral("/api/ps"),
                                    {200, ollamaModels(from, from + changing, true)});
                }
                if (change == Change::fileGrows) {
                    changingSize += 1024 * 1024;
                    if (::truncate(changingFile.constData(), changingSize) != 0) {
                        std::fprintf(stderr, "models_sample_bench: cannot grow %s\n", changingFile.constData());
                        return 1;
                    }
                }
                const double startedAt = bench::wallMsNow();
                const double cpuAtStart = bench::threadCpuMs();
                probe.reset();
                const QFuture<void> done = activity.sampleOnce();
                waitFor([&] { return done.isFinished(); }, 300'000);
                durations.push_back(bench::wallMsNow() - startedAt);
                // What the sample set off on the main thread (the views' refresh, the sidebar's total) runs out.
                waitFor([] { return false; }, 300);
                probe.tick();
                stalls.push_back(probe.longestStall());
                stretches.push_back(probe.longestWork());
                work.push_back(bench::threadCpuMs() - cpuAtStart);
            }
            const auto worst = [](const std::vector<double>& values) {
                return *std::max_element(values.begin(), values.end());
            };
            const QString label =
                title(screen) + (change == Change::fileGrows     ? QStringLiteral(", a file grows")
                                 : change == Change::loadedState ? QStringLiteral(", %1 load/unload").arg(changing)
                                 : change == Change::othersLoad  ? QStringLiteral(", %1 others load").arg(changing)
                                                                 : QString());
            std::printf("%-28s %9.1f (%6.1f) ms %13.1f (%6.1f) ms %13.1f (%6.1f) ms %15.1f ms\n", qPrintable(label),
                        bench::median(stalls), worst(stalls), bench::median(stretches), worst(stretches),
                        bench::median(work), worst(work), bench::median(durations));
            if (change == Change::othersLoad)
                std::printf("  then %lld models closed within five minutes; longest stall of sample 6 %.1f ms, of "
                            "the last %.1f ms\n",
                            static_cast<long long>(activity.recentlyClosedAt().size()),
                            stalls.at(std::min<std::size_t>(5, stalls.size() - 1)), stalls.back());
        }
        if (screen == Screen::models && !timeClicks(probe, app, samples))
            return 1;
    }
    // Move to Trash with every candidate selected: the confirmation lists them all. Timed from the press
    // until the sheet is up, then over samples taken while it stays open, a file growing before each.
    {
        auto* reclaim = qobject_cast<ReclaimScreen*>(app.rootView()->screenSwitch()->content());
        if (!reclaim) {
            std::fprintf(stderr, "models_sample_bench: the Reclaim Space screen is not shown\n");
            return 1;
        }
        ReclaimScreenController& controller = reclaim->controller();
        if (controller.footer(controller.groups()).allSelected == false)
            controller.toggleAll();
        probe.reset();
        const double startedAt = bench::wallMsNow();
        controller.requestMoveToTrash();
        waitFor([&] { return reclaim->sheet()->isVisible(); }, 300'000);
        const double opened = bench::wallMsNow() - startedAt;
        waitFor([] { return false; }, 300);
        probe.tick();
        const double openStall = probe.longestStall();
        std::vector<double> stalls;
        for (int sample = 0; sample < samples; ++sample) {
            changingSize += 1024 * 1024;
            if (::truncate(changingFile.constData(), changingSize) != 0)
                return 1;
            probe.reset();
            const QFuture<void> done = activity.sampleOnce();
            waitFor([&] { return done.isFinished(); }, 300'000);
            waitFor([] { return false; }, 300);
            probe.tick();
            stalls.push_back(probe.longestStall());
        }
        std::printf("%-28s %9.1f ms to open (%zu lines, longest stall %.1f ms); then per sample %.1f (%.1f) ms\n",
                    "Move to Trash, all selected", opened, size_t(controller.selection().size()), openStall,
                    bench::median(stalls), *std::max_element(stalls.begin(), stalls.end()));
        controller.cancelConfirmation();
        waitFor([] { return false; }, 300);
    }

    std::vector<bench::Times> finds;
    for (int round = 0; round < 5; ++round)
        finds.push_back(bench::timedRun({"find", QFile::encodeName(modelsFolder), "-printf", "%s\n"}));
    const bench::Times find = bench::median(finds);
    std::printf("goal: no stall over 50 ms; reference find <models> -printf '%%s\\n': %.1f ms, %.1f ms of processor "
                "time (medians of 5)\n",
                find.wallMs, find.cpuMs);
    std::printf("load average: %s\n", bench::loadAverage().constData());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (!bench::ensureSessionBus(argc, argv)) {
        std::fprintf(stderr, "models_sample_bench: no session bus and cannot start dbus-run-session: %s\n",
                     std::strerror(errno));
        return 1;
    }
    const int models = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10'000;
    const int samples = argc > 2 ? std::max(1, std::atoi(argv[2])) : 6;
    const int changing = argc > 3 ? std::clamp(std::atoi(argv[3]), 0, models) : std::min(200, models);
    const int rotations = argc > 4 ? std::max(1, std::atoi(argv[4])) : 20;
    return run(argc, argv, models, samples, changing, rotations);
}
