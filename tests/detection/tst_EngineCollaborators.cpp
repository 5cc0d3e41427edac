// The registry, owner guessing and the last-used store plugged into a real detection engine.

#include "detection/DetectionEngine.h"
#include "detection/InstalledAppOwnerGuesses.h"
#include "detection/KnownAppRegistrySource.h"
#include "detection/LastUsedStore.h"
#include "platform/UserDefaults.h"

#include "AppBundles.h"
#include "FakeApplicationWorkspace.h"
#include "FakeClock.h"
#include "DetectionTestData.h"
#include "FakeProcessSource.h"
#include "TemporaryHome.h"

#include <QtTest/QtTest>

using namespace tarnwell;
using testing::findApp;
using testing::findModel;

namespace {

// Ignores the process list and hands back the same models on every scan, so whatever the snapshot
// adds to them comes from the collaborators wired in below.
class FixedAdapter : public DetectionAdapter {
public:
    explicit FixedAdapter(AdapterResult result) : result_(std::move(result)) {}
    Runtime runtime() const override { return Runtime::llamaCpp; }
    AdapterResult detect(const QList<ProcessSample>&) const override { return result_; }

private:
    AdapterResult result_;
};

} // namespace

class EngineCollaboratorsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scanUsesRegistryOwnerGuessesAndLastUse() {
        testing::TemporaryHome home;
        testing::writeBundle(home, QStringLiteral("Applications/Example.app"),
                             QStringLiteral("com.example.app"));
        // These locals are declared before the store and engine that are given them, so they are
        // destroyed after both.
        InMemoryUserDefaults defaults;
        testing::FakeClock clock;

        auto processes = std::make_shared<testing::FakeProcessSource>();
        // This process and the running entry below share pid 10, and the test expects that pid on
        // the app. The entry's bundle ID, org.example.raycast, differs from the com.raycast.macos
        // looked up later, so the ID alone cannot produce the match.
        processes->add(10, QStringLiteral("/opt/raycast/raycast")).task = testing::taskWith(1 << 20, 0);
        auto workspace = std::make_shared<testing::FakeApplicationWorkspace>();
        workspace->running = {
            {QStringLiteral("org.example.raycast"), QStringLiteral("Raycast"), 10, std::nullopt}};
        // Installed with no process or running entry, so the app must appear as not running yet
        // still carry this path.
        workspace->installed.insert(QStringLiteral("com.nomic.gpt4all"),
                                    QStringLiteral("/apps/gpt4all.desktop"));

        DetectedModel contained;
        contained.id = QStringLiteral("gguf/contained");
        contained.name = QStringLiteral("contained");
        contained.runtime = Runtime::mlx; // no application serves it, so it stays without owner
        // The folder under Containers has the bundle ID of Example.app written above. The expected
        // guess pairs that ID with the name Example.
        contained.diskPath =
            home.writeFile(QStringLiteral("Library/Containers/com.example.app/Data/m.gguf"), "GGUF");
        DetectedModel owned;
        owned.id = QStringLiteral("gguf/owned");
        owned.name = QStringLiteral("owned");
        owned.runtime = Runtime::llamaCpp;
        // Being loaded is what should stamp this model as used at capture time; the contained
        // model does not set it and must have no last use.
        owned.isLoaded = true;
        // An owner is already named here, so no guess may be added.
        owned.ownerBundleID = QStringLiteral("com.nomic.gpt4all");
        AdapterResult result;
        result.models = {contained, owned};

        DetectionEngine::Parts parts;
        parts.processSource = processes;
        parts.networkAdapters = {std::make_shared<FixedAdapter>(result)};
        parts.knownApps = std::make_shared<KnownAppRegistrySource>(
            KnownAppRegistry::load(), workspace);
        InstalledAppOwnerGuesses::Settings settings;
        settings.bundleFolders = {home.path(QStringLiteral("Applications"))};
        settings.folders = {home.path(), {}};
        parts.ownerGuesses = std::make_shared<InstalledAppOwnerGuesses>(settings, workspace);
        // Taken before the clock moves: if the store is built at T, the scan runs at T+5, so a
        // monitoring start confused with the capture time would fail the comparison.
        const QDateTime storeCreated = clock.now();
        auto store = std::make_shared<LastUsedStore>(home.layout(), clock);
        // The test keeps its own pointer because parts is moved into the engine, and the store's
        // file path is needed at the end.
        parts.lastUse = store;
        clock.advanceSeconds(5);

        DetectionEngine engine(defaults, clock, std::move(parts));
        // Blocks until the scan finishes, so the checks see a complete snapshot.
        const EngineSnapshot snapshot = engine.snapshot().result();

        const DetectedApp* raycast = findApp(snapshot.apps, QStringLiteral("com.raycast.macos"));
        // Returns from the test on null, which keeps the dereferences below from running.
        QVERIFY(raycast);
        QVERIFY(raycast->isRunning && raycast->isProxy);
        QCOMPARE(raycast->pid, std::optional<qint32>(10));
        const DetectedApp* gpt4all = findApp(snapshot.apps, QStringLiteral("com.nomic.gpt4all"));
        QVERIFY(gpt4all);
        QVERIFY(!gpt4all->isRunning);
        QCOMPARE(gpt4all->installURL, std::optional<QString>(QStringLiteral("/apps/gpt4all.desktop")));

        const DetectedModel* guessed = findModel(snapshot.models, QStringLiteral("gguf/contained"));
        QVERIFY(guessed);
        // The outer parentheses keep the macro from splitting its argument at the commas inside
        // the braces.
        QCOMPARE(guessed->ownerGuess, (std::optional<OwnerGuess>(OwnerGuess{OwnerGuess::Source::appContainer,
                                                                            QStringLiteral("com.example.app"),
                                                                            QStringLiteral("Example")})));
        QCOMPARE(guessed->firstSeen, std::optional<QDateTime>(snapshot.capturedAt));
        QCOMPARE(guessed->lastUsed, std::nullopt);
        const DetectedModel* loaded = findModel(snapshot.models, QStringLiteral("gguf/owned"));
        QVERIFY(loaded);
        QCOMPARE(loaded->ownerGuess, std::nullopt);
        QCOMPARE(loaded->lastUsed, std::optional<QDateTime>(snapshot.capturedAt));
        QCOMPARE(snapshot.monitoringStartedAt, storeCreated);
        // The scan must also have left the store's file on disk, not just times in memory.
        QVERIFY(QFileInfo::exists(store->filePath()));
    }
};

QTEST_GUILESS_MAIN(EngineCollaboratorsTest)
#include "tst_EngineCollaborators.moc"
