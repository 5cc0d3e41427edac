// A scan whose adapters hand back the very lists of the last one takes the last result over: these
// cases check that it is always what a fresh engine makes of the same inputs, and the very list when
// nothing changed.
#include "adapters/AdapterRecords.h"
#include "adapters/BundledModelLiveStateResolver.h"
#include "detection/DetectionEngine.h"
#include "detection/FolderWalkGate.h"
#include "detection/InstalledAppIndex.h"
#include "detection/LastUsedStore.h"
#include "detection/ModelFileFacts.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "preferences/PreferenceKeys.h"

#include "../detection/FakeProcessSource.h"
#include "FakeClock.h"
#include "TemporaryHome.h"

#include <QMutex>
#include <QSemaphore>
#include <QtTest/QtTest>

#include <atomic>

using namespace tarnwell;
using namespace std::chrono_literals;

namespace {

// 200 MiB, 209,715,200 bytes. The records state this size whatever length the file at their path
// was written with, so the files of the test home can stay tiny.
constexpr quint64 modelSize = 200ULL * 1024 * 1024;

// The id comes from the name alone, "alpha" giving "gguf/alpha", so names must differ within one
// list.
DetectedModel ggufModel(const QString& path, const QString& name) {
    DetectedModel model;
    model.id = QStringLiteral("gguf/") + name;
    model.name = name;
    model.runtime = Runtime::llamaCpp;
    model.format = ModelFormat::gguf;
    model.diskPath = path;
    model.diskSize = modelSize;
    return model;
}

// A running application the registry knows, by its bundle id.
DetectedApp runningApp(const QString& bundleID, const QString& name, Runtime runtime, qint32 pid) {
    // Of the process only its id is filled in. Path and footprint come from the process source,
    // where a process of the same pid has to be added.
    ProcessSample process;
    process.id = pid;
    return runtimeApp(bundleID, name, runtime, true, process, {});
}

// The file scanner's part: hands back what it was given, the very lists each time, after an optional
// walk of one folder through the gate that may hang. By revision, as the GGUF scanner: equal lists keep
// their revision, and a caller holding it gets the lists left out (made only when it asks).
class ListsAdapter : public DetectionAdapter {
public:
    // The same runtime as the application that Change::serverStarts adds, which is what ties that
    // case to these files.
    Runtime runtime() const override { return Runtime::llamaCpp; }
    AdapterResult detect(const QList<ProcessSample>&) const override {
        // The walk comes before the mutex is taken, so a hung folder does not block set(). Its
        // results are dropped: the lists handed back are the same whether or not the folder
        // answered.
        if (gate && !hungFolder.isEmpty()) {
            // The callback holds its own reference to the semaphore, so a walk still waiting keeps
            // it alive after `release` is replaced or the adapter is gone.
            const std::shared_ptr<QSemaphore> held = release;
            gate->walkEach<int>({hungFolder}, [held](const QString&) {
                // Taking the permit and giving it back at once passes it on: a single release()
                // lets through every walk waiting on this semaphore, and the later ones too.
                held->acquire();
                held->release();
                return 0;
            });
        }
        // The copy shares its storage with the stored lists, which is how two scans with no set()
        // between them get the very same ones.
        QMutexLocker lock(&mutex);
        return result;
    }
    // The walk and the lookup run in either case; only the answer differs. Revision 0 means the
    // lists carry none, so they are handed over whole even to a caller that holds 0.
    AdapterResult detectSince(const QList<ProcessSample>& processes, quint64 heldRevision) const override {
        AdapterResult given = detect(processes);
        if (given.revision == 0 || given.revision != heldRevision)
            return given;
        AdapterResult leftOut;
        leftOut.revision = given.revision;
        // The whole result and the counter are captured by value, so the lists made later are
        // those of this revision, even if set() has replaced them meanwhile.
        leftOut.makeLists = [given, made = madeLists] {
            ++*made;
            return given;
        };
        return leftOut;
    }
    // Replaces what the next detect() returns. Without byRevision the revision of `next` is stored
    // as it came.
    void set(AdapterResult next) {
        QMutexLocker lock(&mutex);
        if (byRevision) {
            // On the first call the stored revision is still 0, so a new one is drawn. Later,
            // equal models and walked files keep the old number, and a changed size or file draws
            // another.
            const bool same = result.revision != 0 && next.models == result.models &&
                              next.walkedFiles == result.walkedFiles;
            next.revision = same ? result.revision : newAdapterRevision();
        }
        // Stored even when equal: the lists are then new storage under an unchanged revision,
        // which is what Change::equalListsRebuilt needs.
        result = std::move(next);
    }

    // To be set before the first set(), or the first lists get no revision and are never left out.
    bool byRevision = false;
    // How many times lists left out were made.
    std::shared_ptr<std::atomic<int>> madeLists = std::make_shared<std::atomic<int>>(0);

    // detect() reads the gate, the folder and the semaphore without the mutex, so change them only
    // while no scan is inside it.
    std::shared_ptr<FolderWalkGate> gate;
    QString hungFolder;
    // Starts without permits, so a walk through a hung folder waits until someone calls release().
    std::shared_ptr<QSemaphore> release = std::make_shared<QSemaphore>();

private:
    mutable QMutex mutex;
    AdapterResult result;
};

// A server's part: a new list of the same records each scan, as an answer read afresh.
class ServerAdapter : public DetectionAdapter {
public:
    Runtime runtime() const override { return Runtime::ollama; }
    // Appending one by one gives new storage each time. Returning `models` itself would share it
    // between scans, and the cases would no longer show that equal records in a new list are
    // enough to take the last result over.
    AdapterResult detect(const QList<ProcessSample>&) const override {
        AdapterResult answer;
        for (const DetectedModel& model : models)
            answer.models.append(model);
        return answer;
    }
    QList<DetectedModel> models;
};

// Answers with `running` as the test left it, whatever processes it is given, so a case that
// starts an application has to change both this list and the process source.
class KnownApps : public KnownAppSource {
public:
    QList<DetectedApp> running;
    QList<DetectedApp> runningApps(const QList<ProcessSample>&) const override { return running; }
    QList<DetectedApp> installedApps(const QList<DetectedModel>&, const QList<DetectedApp>&) const override {
        return {};
    }
};

class Bundled : public BundledModelSource {
public:
    QList<DetectedModel> bundled;
    QList<DetectedModel> unclaimed;
    QList<DetectedModel> scan() const override { return bundled; }
    QList<DetectedModel> scanUnclaimed() const override { return unclaimed; }
};

// Guesses an unowned model's owner from the executable of the process that loaded it, else from its
// folder, an installed application's by that name or a shared cache; counts its calls.
class OwnerGuesses : public OwnerGuessSource {
public:
    // Every engine built from one Machine shares this object, so fresh engines raise the count as
    // well. Read it before comparing with a fresh scan.
    mutable std::atomic<int> applies{0};
    // What the next index is built of.
    QList<InstalledApp> installed;
    // A new index object each time, even over the same applications, so an engine that reads them
    // again can see that nothing changed only by content, not by address.
    std::shared_ptr<const Index> buildIndex() const override {
        auto index = std::make_shared<InstalledAppIndex>();
        for (const InstalledApp& app : installed)
            index->insert(app);
        return index;
    }
    QList<DetectedModel> apply(const Index& index, const QList<ProcessSample>& processes,
                               QList<DetectedModel> models) const override {
        // Holds only for an index that buildIndex() of this class made.
        const auto& apps = static_cast<const InstalledAppIndex&>(index);
        ++applies;
        for (DetectedModel& model : models) {
            // A guess left from an earlier pass must not outlive its reason, such as a process
            // that ended or an owner now known.
            model.ownerGuess.reset();
            if (model.ownerBundleID)
                continue;
            for (const ProcessSample& process : processes) {
                // A model that is not loaded has no pid and matches no process. A match outranks
                // the folder below.
                if (model.loadedByPID == process.id) {
                    model.ownerGuess = OwnerGuess{OwnerGuess::Source::runningProcess, std::nullopt, process.executablePath};
                    break;
                }
            }
            if (model.ownerGuess || !model.diskPath)
                continue;
            // The last folder before the file name: ".../models/alpha.gguf" gives "models",
            // ".../blobs/sha256-1" gives "blobs". Change::applicationInstalled relies on "models"
            // finding the application named "Models".
            const QString folder = model.diskPath->section(QLatin1Char('/'), -2, -2);
            if (const std::optional<InstalledApp> app = apps.appForName(folder))
                model.ownerGuess = OwnerGuess{OwnerGuess::Source::appSupportFolder, app->bundleID, app->name};
            else
                model.ownerGuess = OwnerGuess{OwnerGuess::Source::sharedCache, std::nullopt, folder};
        }
        return models;
    }
};

// One change of the inputs between two scans, carried out by Machine::apply(). A new value needs a
// branch there and a row in the test's data.
enum class Change {
    nothing,
    equalListsRebuilt,
    modelAdded,
    modelRemoved,
    modelResized,
    serverStarts,
    serverModelLoads,
    loaderChangesExecutable,
    heavierProcessOfAnApplication,
    settingsChanged,
    lastUseCleared,
    serverFileRemoved,
    folderNotAnswering,
    installedAppsReadAgainTheSame,
    applicationInstalled,
};

// A home with three GGUF files a walk met, a server's model whose file no walk met, a model inside an
// application that runs, an unclaimed one, and the real live state, file facts and last-use record.
struct Machine {
    // Members are destroyed in reverse order, so the home and the clock declared here outlive the
    // last-use store that is built with them.
    testing::TemporaryHome home;
    InMemoryUserDefaults defaults;
    testing::FakeClock clock;
    std::shared_ptr<testing::FakeProcessSource> processes = std::make_shared<testing::FakeProcessSource>();
    std::shared_ptr<ListsAdapter> files = std::make_shared<ListsAdapter>();
    std::shared_ptr<ServerAdapter> server = std::make_shared<ServerAdapter>();
    std::shared_ptr<KnownApps> knownApps = std::make_shared<KnownApps>();
    std::shared_ptr<Bundled> bundled = std::make_shared<Bundled>();
    std::shared_ptr<OwnerGuesses> owners = std::make_shared<OwnerGuesses>();
    std::shared_ptr<LastUsedStore> lastUse;
    std::shared_ptr<FolderWalkGate> gate;
    QStringList paths;

    explicit Machine(bool listsByRevision = false) {
        // Has to come before the set() below, which gives the lists their first revision.
        files->byRevision = listsByRevision;
        for (const QString& name : {QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")})
            paths.append(home.writeSparseFile(QStringLiteral("models/%1.gguf").arg(name), 1024));
        files->set(walkedList({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}));

        // The server's first model: on disk, not loaded, and in no walked file list.
        // Change::serverModelLoads and Change::serverFileRemoved both reach it as models[0], so
        // its place in the list matters.
        DetectedModel served;
        served.id = QStringLiteral("ollama/llama3:8b");
        served.name = QStringLiteral("llama3:8b");
        served.runtime = Runtime::ollama;
        served.diskPath = home.writeSparseFile(QStringLiteral("ollama/blobs/sha256-1"), 2048);
        served.diskSize = modelSize;
        DetectedModel loaded = served;
        loaded.id = QStringLiteral("ollama/qwen:7b");
        loaded.name = QStringLiteral("qwen:7b");
        loaded.diskPath = home.writeSparseFile(QStringLiteral("ollama/blobs/sha256-2"), 2048);
        loaded.isLoaded = true;
        // The pid of the process added below, so the owner guess for this model is that executable
        // and not the folder "blobs".
        loaded.loadedByPID = 4242;
        server->models = {served, loaded};
        processes->add(4242, QStringLiteral("/opt/ollama/bin/ollama")).footprint = 1 << 20;

        DetectedModel inside;
        inside.id = QStringLiteral("bundled/whisper-small");
        inside.name = QStringLiteral("whisper-small");
        inside.runtime = Runtime::coreML;
        // The bundle id of the running application below. As the owner is known, OwnerGuesses
        // leaves this model without a guess.
        inside.ownerBundleID = QStringLiteral("com.example.whisperer");
        inside.diskPath = home.writeSparseFile(QStringLiteral("apps/whisperer/models/small.bin"), 1024);
        bundled->bundled = {inside};
        DetectedModel orphan;
        orphan.id = QStringLiteral("app-support/orphan");
        orphan.name = QStringLiteral("orphan");
        orphan.runtime = Runtime::unknown;
        // Lies in the very folder that Change::folderNotAnswering makes hang.
        orphan.diskPath = home.writeSparseFile(QStringLiteral(".local/share/stuck/orphan.bin"), 1024);
        bundled->unclaimed = {orphan};
        knownApps->running = {
            runningApp(QStringLiteral("com.example.whisperer"), QStringLiteral("Whisperer"), Runtime::coreML, 600)};
        processes->add(600, QStringLiteral("/opt/whisperer/whisperer")).footprint = 10 << 20;

        lastUse = std::make_shared<LastUsedStore>(home.layout(), clock);
        FolderWalkGate::Limits limits;
        // Far below the 10 s that parts() gives a whole scan, so a hung folder is given up while
        // the scan still finishes with a result.
        limits.timeLimit = 300ms;
        gate = std::make_shared<FolderWalkGate>(limits);
        files->gate = gate;
    }

    // Frees a walk that Change::folderNotAnswering left waiting. One permit is enough, since each
    // walk hands it on.
    ~Machine() { files->release->release(); }

    // The records of the named files, each with what a walk saw of it; a new list every call.
    AdapterResult walkedList(const QStringList& names, quint64 extra = 0) const {
        AdapterResult result;
        for (const QString& name : names) {
            const QString path = home.path(QStringLiteral("models/%1.gguf").arg(name));
            DetectedModel model = ggufModel(path, name);
            // Only alpha grows: with `extra` 1 its size is 209,715,201 and the other records stay
            // equal.
            if (name == QLatin1String("alpha"))
                *model.diskSize += extra;
            result.models.append(model);
            // The values depend on nothing but the name, so two calls with the same names give
            // lists that are equal though not shared.
            result.walkedFiles.insert(path, WalkedFile{{1, quint64(qHash(name))}, 1000, 1000});
        }
        return result;
    }

    // Each call makes a new live state and new file facts, but hands out the same adapters,
    // sources, gate and last-use store. A change made through the Machine therefore reaches the
    // engine under test and every fresh one alike.
    DetectionEngine::Parts parts() const {
        DetectionEngine::Parts parts;
        parts.processSource = processes;
        parts.networkAdapters = {server};
        // Gives the same adapter at every call and ignores the folders passed in, so what is found
        // depends on set() alone.
        parts.ggufScanner = [adapter = files](const QStringList&) -> std::shared_ptr<const DetectionAdapter> {
            return adapter;
        };
        parts.folderWalks = gate;
        parts.knownApps = knownApps;
        parts.bundledModels = bundled;
        parts.liveState = std::make_shared<BundledModelLiveStateResolver>();
        parts.ownerGuesses = owners;
        parts.lastUse = lastUse;
        parts.fileFacts = std::make_shared<LiveModelFileFacts>();
        parts.scanTimeLimit = 10s;
        return parts;
    }

    // Changes the inputs in place and tells the engine nothing: the next scan has to notice by
    // itself.
    void apply(Change change) {
        switch (change) {
        case Change::nothing:
            break;
        case Change::equalListsRebuilt:
            files->set(walkedList({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}));
            break;
        case Change::modelAdded:
            home.writeSparseFile(QStringLiteral("models/delta.gguf"), 1024);
            files->set(walkedList(
                {QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma"), QStringLiteral("delta")}));
            break;
        case Change::modelRemoved:
            // The file of beta stays on disk; it is gone only from the scanner's lists.
            files->set(walkedList({QStringLiteral("alpha"), QStringLiteral("gamma")}));
            break;
        case Change::modelResized:
            files->set(walkedList({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}, 1));
            break;
        case Change::serverStarts: {
            // The process and the application's record must name the same pid, 700.
            processes->add(700, QStringLiteral("/opt/llama/llama-server")).footprint = 1 << 20;
            knownApps->running.append(runningApp(QStringLiteral("org.example.llama-server"),
                                                  QStringLiteral("Llama Server"), Runtime::llamaCpp, 700));
            break;
        }
        case Change::serverModelLoads:
            // The model gains a pid, so its guessed owner turns from the folder "blobs" into the
            // new executable.
            server->models[0].isLoaded = true;
            server->models[0].loadedByPID = 4343;
            processes->add(4343, QStringLiteral("/opt/ollama/bin/ollama-runner")).footprint = 1 << 20;
            break;
        case Change::loaderChangesExecutable:
            // The pid and the server's records stay as they were. Only the path behind the pid
            // differs, so comparing the adapters' lists alone would miss this.
            processes->processes[4242].path = QStringLiteral("/opt/other/bin/server");
            break;
        case Change::heavierProcessOfAnApplication:
            // 50 MiB against the 10 MiB of process 600, which the application's record in
            // `running` goes on naming.
            processes->add(601, QStringLiteral("/opt/whisperer/whisperer-helper")).footprint = 50 << 20;
            break;
        case Change::settingsChanged:
            defaults.setValue(QString(prefkeys::ignoredApplications), QStringList{QStringLiteral("beta")});
            break;
        case Change::lastUseCleared:
            // The clock moves first, so that a time recorded after the clearing cannot equal one
            // from before it.
            clock.advanceSeconds(60);
            lastUse->clear();
            break;
        case Change::serverFileRemoved:
            // The server goes on listing the model and no list changes; only a look at the file
            // itself can tell.
            QFile::remove(*server->models[0].diskPath);
            break;
        case Change::folderNotAnswering:
            files->hungFolder = home.path(QStringLiteral(".local/share/stuck"));
            break;
        case Change::installedAppsReadAgainTheSame:
            // One second past the cache's lifetime, so the applications are read again.
            // buildIndex() then gives an equal index in a new object, and the result should still
            // be the last one.
            clock.advance(DetectionEngine::cacheLifetime + 1s);
            break;
        case Change::applicationInstalled:
            // The new application is seen only once the cache has run out, hence the clock below.
            owners->installed.append(InstalledApp{QStringLiteral("org.example.models"), QStringLiteral("Models"), {}});
            clock.advance(DetectionEngine::cacheLifetime + 1s);
            break;
        }
    }
};

// Waits for the scan to end. An abandoned scan finishes its future without a result, and asking
// for one then is not allowed, so a default snapshot stands in.
EngineSnapshot scanOnce(DetectionEngine& engine) {
    QFuture<EngineSnapshot> scan = engine.snapshot();
    scan.waitForFinished();
    return scan.resultCount() > 0 ? scan.result() : EngineSnapshot{};
}

// What an engine that never scanned before makes of the machine as it is now.
EngineSnapshot freshScan(const Machine& machine) {
    // It has no earlier result to take over, but it works on the same settings, clock and last-use
    // store as the engine it is compared with.
    DetectionEngine engine(machine.defaults, machine.clock, machine.parts());
    return scanOnce(engine);
}

// One line of text per model, so that a failed comparison shows which model and which value
// differ. Missing values print as 0 or as nothing, so equal lines do not prove equal records.
QStringList describe(const QList<DetectedModel>& models) {
    QStringList lines;
    for (const DetectedModel& model : models) {
        lines.append(QStringLiteral("%1 size=%2 loaded=%3 pid=%4 owner=%5 guess=%6 first=%7 used=%8 facts=%9")
                         .arg(model.id)
                         .arg(model.diskSize.value_or(0))
                         .arg(model.isLoaded)
                         .arg(model.loadedByPID.value_or(0))
                         .arg(model.ownerBundleID.value_or(QString()),
                              model.ownerGuess ? model.ownerGuess->name : QString(),
                              model.firstSeen ? model.firstSeen->toString(Qt::ISODate) : QString(),
                              model.lastUsed ? model.lastUsed->toString(Qt::ISODate) : QString(),
                              model.fileFacts && model.fileFacts->identity ? QStringLiteral("id") : QStringLiteral("-")));
    }
    return lines;
}

// A macro because QVERIFY and QCOMPARE return from the function they stand in: a failure here ends
// the test itself and is reported at its line. The text is compared first for a readable message,
// then the records in full. Each use runs another scan on the shared parts and so raises
// OwnerGuesses::applies.
#define COMPARE_WITH_FRESH(snapshot, machine)                                                                    \
    do {                                                                                                         \
        const EngineSnapshot fresh = freshScan(machine);                                                         \
        QVERIFY(!(snapshot).isPlaceholder());                                                                   \
        QCOMPARE(describe((snapshot).models), describe(fresh.models));                                           \
        QVERIFY((snapshot).models == fresh.models);                                                              \
        QVERIFY((snapshot).apps == fresh.apps);                                                                  \
        QCOMPARE((snapshot).notAnsweringFolders, fresh.notAnsweringFolders);                                    \
    } while (false)

} // namespace

// Each test scans one Machine repeatedly with a single engine and changes the inputs in between.
// Equality with a fresh engine shows that a result is right; isSharedWith() shows that it was
// taken over and not worked out again.
class EngineStepsReuseTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aScanGivesWhatAFreshEngineGives_data() {
        QTest::addColumn<int>("changeCase");
        // Whether the result stays the last one, the very list.
        QTest::addColumn<bool>("same");
        // Whether the file scanner's lists go by revision, left out while they stay the same.
        QTest::addColumn<bool>("byRevision");
        // The flag is `same`. Three changes keep the result: nothing at all, equal lists in new
        // storage, and an equal set of applications. With and without revisions the 15 changes
        // give 30 rows.
        const std::pair<const char*, std::pair<Change, bool>> changes[] = {
            {"nothing changed", {Change::nothing, true}},
            {"equal lists built anew", {Change::equalListsRebuilt, true}},
            {"a model added", {Change::modelAdded, false}},
            {"a model removed", {Change::modelRemoved, false}},
            {"a model resized", {Change::modelResized, false}},
            {"a server of the files' runtime starts", {Change::serverStarts, false}},
            {"a process loads a model", {Change::serverModelLoads, false}},
            {"the loading process runs another executable", {Change::loaderChangesExecutable, false}},
            {"an application's heavier process", {Change::heavierProcessOfAnApplication, false}},
            {"settings changed", {Change::settingsChanged, false}},
            {"last use cleared", {Change::lastUseCleared, false}},
            {"a file no walk met removed", {Change::serverFileRemoved, false}},
            {"a folder not answering", {Change::folderNotAnswering, false}},
            {"the installed applications read again, the same", {Change::installedAppsReadAgainTheSame, true}},
            {"an application installed whose folder holds models", {Change::applicationInstalled, false}},
        };
        for (const bool byRevision : {false, true}) {
            for (const auto& [name, change] : changes) {
                // The change travels as an int, the type of its column, and the test casts it
                // back.
                QTest::addRow("%s%s", name, byRevision ? " (lists by revision)" : "")
                    << int(change.first) << change.second << byRevision;
            }
        }
    }

    void aScanGivesWhatAFreshEngineGives() {
        QFETCH(int, changeCase);
        const auto change = Change(changeCase);
        QFETCH(bool, same);
        QFETCH(bool, byRevision);
        Machine machine(byRevision);
        DetectionEngine engine(machine.defaults, machine.clock, machine.parts());
        const EngineSnapshot first = scanOnce(engine);
        COMPARE_WITH_FRESH(first, machine);
        // Three GGUF files, two models of the server, the one inside the application and the
        // unclaimed one.
        QCOMPARE(first.models.size(), 7);
        const EngineSnapshot second = scanOnce(engine);
        // Shared storage, not mere equality, although the server handed over a new list for this
        // scan.
        QVERIFY(second.models.isSharedWith(first.models));
        QVERIFY(second.apps == first.apps);
        // Lists left out while nothing changed are not made.
        QCOMPARE(machine.files->madeLists->load(), 0);

        // Read after the fresh scan above and checked before the next one, because fresh engines
        // count on the same object.
        const int applies = machine.owners->applies;
        machine.apply(change);
        const EngineSnapshot changed = scanOnce(engine);
        // Nothing redone for the same lists.
        if (same)
            QCOMPARE(machine.owners->applies.load(), applies);
        COMPARE_WITH_FRESH(changed, machine);
        // Checked both ways: a result taken over although something changed fails here, and so
        // does one worked out again for nothing.
        QCOMPARE(changed.models.isSharedWith(first.models), same);
        // Not being shared could also mean an equal list built anew, so the records must really
        // differ.
        if (!same)
            QVERIFY(changed.models != first.models);
        // Unchanged lists left out are made when the rest of the scan changed, and only then.
        if (byRevision) {
            const bool filesChanged = change == Change::modelAdded || change == Change::modelRemoved ||
                                      change == Change::modelResized;
            // When a model is added the revision is new and the lists come whole: 0. When a server
            // starts the files keep their revision, their lists are left out, and the engine has
            // to ask for them: 1. When nothing changed it never asks: 0.
            QCOMPARE(machine.files->madeLists->load(), same || filesChanged ? 0 : 1);
        }

        // Then unchanged again: the last result, unless a folder still does not answer.
        const EngineSnapshot after = scanOnce(engine);
        COMPARE_WITH_FRESH(after, machine);
        if (change != Change::folderNotAnswering)
            QVERIFY(after.models.isSharedWith(changed.models));
    }

    // An abandoned scan keeps nothing: the next one over the lists before it takes the result kept before.
    void anAbandonedScanKeepsNothing() {
        Machine machine;
        DetectionEngine::Parts parts = machine.parts();
        // Shorter than the gate's 30 s below, so it is the scan that gives up and not the walk.
        parts.scanTimeLimit = 1s;
        // Each scan holds its round until it ends.
        const auto ended = std::make_shared<std::atomic<int>>(0);
        // A shared_ptr runs its deleter even for a null pointer, once its last owner lets go. The
        // count thus rises when a scan has really ended, which for an abandoned one is later than
        // its future.
        parts.scanRound = [ended] { return std::shared_ptr<void>(nullptr, [ended](void*) { ++*ended; }); };
        DetectionEngine engine(machine.defaults, machine.clock, std::move(parts));
        const EngineSnapshot first = scanOnce(engine);
        // No folder hangs yet, so this returns at once with a copy that shares the lists the first
        // scan saw.
        const AdapterResult kept = machine.files->detect({});

        // The next scan sees other lists and is held up past its time limit.
        const auto held = std::make_shared<QSemaphore>();
        // One model in place of three, so anything kept from this scan would show in the next
        // result.
        machine.files->set(machine.walkedList({QStringLiteral("alpha")}));
        machine.files->release = held;
        // The folder need not exist: the callback ignores the path and only waits for the
        // semaphore.
        machine.files->hungFolder = QStringLiteral("/nonexistent-held");
        FolderWalkGate::Limits patient;
        patient.timeLimit = 30s;
        // With the Machine's own gate the walk would be given up after 300 ms and the scan would
        // end normally. Only the adapter's gate is replaced; the engine keeps the one from its
        // parts.
        machine.files->gate = std::make_shared<FolderWalkGate>(patient);
        QFuture<EngineSnapshot> abandoned = engine.snapshot();
        abandoned.waitForFinished();
        // A scan past its time limit ends its future without any result.
        QCOMPARE(abandoned.resultCount(), 0);
        // It returns at last, with its lists, and keeps none of it.
        held->release();
        // Two rounds: the first scan and the abandoned one. Waiting for the second matters, as the
        // late scan may still be reading the adapter fields reset below.
        QTRY_COMPARE_WITH_TIMEOUT(ended->load(), 2, 30'000);
        machine.files->hungFolder.clear();
        machine.files->gate = machine.gate;

        // Puts back the very lists of the first scan, not equal ones built anew.
        machine.files->set(kept);
        const EngineSnapshot next = scanOnce(engine);
        COMPARE_WITH_FRESH(next, machine);
        // Sharing with the first result shows that the abandoned scan did not overwrite what was
        // kept for these lists.
        QVERIFY(next.models.isSharedWith(first.models));
    }
};

// Runs the tests with a core application only, so they need no display.
QTEST_GUILESS_MAIN(EngineStepsReuseTest)
#include "tst_EngineStepsReuse.moc"
