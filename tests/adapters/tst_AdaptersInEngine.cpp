// Every adapter and both collaborators of this folder plugged into a real detection engine, as the
// application's start-up wires them, over one temporary home.

#include "adapters/BundledModelLiveStateResolver.h"
#include "adapters/BundledModelScanner.h"
#include "adapters/BuzzAdapter.h"
#include "adapters/LMStudioAdapter.h"
#include "adapters/MLXAdapter.h"
#include "detection/DetectionEngine.h"
#include "detection/KnownAppRegistrySource.h"
#include "platform/UserDefaults.h"
#include "platform/linux/LiveLoopbackHttpClient.h"

#include "../detection/DetectionTestData.h"
#include "../detection/FakeApplicationWorkspace.h"
#include "../detection/FakeProcessSource.h"
#include "FakeClock.h"
#include "TemporaryHome.h"
#include "TestHttpServer.h"

#include <QtTest/QtTest>

using namespace tarnwell;
using testing::findApp;
using testing::findModel;

namespace {

// Above the engine's default minimum model size.
constexpr qint64 modelBytes = 200LL * 1024 * 1024;

} // namespace

// The files, the HTTP server, the processes and the running application are set up first, since a
// single scan then has to find them. The ids expected at the end are spelled out from those
// fixtures.
class AdaptersInEngineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oneScanOverEverySource() {
        testing::TemporaryHome home;
        testing::TestHttpServer lmStudio;
        // The server's answer is the one place this model appears; its "pub/m" comes back as
        // "lm_studio/pub/m".
        lmStudio.setRoute(QStringLiteral("/api/v0/models"),
                          {200, R"({"data":[{"id":"pub/m","state":"loaded","compatibility_type":"gguf"}]})"});
        home.writeFile(QStringLiteral(".mlx/Qwen3-4bit/config.json"), R"({"quantization":{"bits":4}})");
        // The file is 200 * 1024 * 1024 = 209,715,200 bytes long, but being sparse it needs no
        // such space on disk.
        home.writeSparseFile(QStringLiteral(".mlx/Qwen3-4bit/model.safetensors"), modelBytes);
        home.writeSparseFile(home.inApplicationSupport(QStringLiteral("Example/model.gguf")), modelBytes);
        // No registry entry covers the folder Other, so this model is expected under
        // "app-support/Other/m", named after its folder and not its file.
        home.writeSparseFile(home.inApplicationSupport(QStringLiteral("Other/m/x.safetensors")), modelBytes);
        home.writeFile(home.inApplicationSupport(QStringLiteral("xyz.block.buzz.app/mesh-sharing.json")),
                       R"({"enabled":false,"modelId":"owner/model"})");
        // The hub cache writes the slash of "owner/model" as two dashes, so this folder holds the
        // model that the sharing file above names.
        home.writeSparseFile(QStringLiteral(".cache/huggingface/hub/models--owner--model/snapshots/r/m.gguf"),
                             modelBytes);

        auto processes = std::make_shared<testing::FakeProcessSource>();
        processes->add(100, QStringLiteral("/usr/bin/mlx_lm.server")).task = testing::taskWith(1 << 20, 0);
        processes->add(200, QStringLiteral("/opt/example/example")).task = testing::taskWith(1 << 20, 0);
        auto workspace = std::make_shared<testing::FakeApplicationWorkspace>();
        // Process id 200 ties the application to the second process above, and the bundle id ties
        // it to the registry entry below. If either differed, the model could not be traced to its
        // process.
        workspace->running = {
            {QStringLiteral("com.example.app"), QStringLiteral("Example"), 200, std::nullopt}};
        KnownApp example;
        example.bundleID = QStringLiteral("com.example.app");
        example.name = QStringLiteral("Example");
        example.runtimes = {Runtime::llamaCpp};
        example.bundledModels = true;
        example.modelSubpaths = {home.inApplicationSupport(QStringLiteral("Example"))};
        const KnownAppRegistry registry({example});

        // Locals are destroyed in reverse order, so the client, defaults and clock, declared
        // before the engine, outlive it.
        LiveLoopbackHttpClient http;
        DetectionEngine::Parts parts;
        parts.processSource = processes;
        // LM Studio is pointed at the test server. Buzz gets no address, so its model has to come
        // from the files in the home.
        parts.networkAdapters = {
            std::make_shared<LMStudioAdapter>(http, home.layout(), lmStudio.url(QStringLiteral("/"))),
            std::make_shared<BuzzAdapter>(http, home.layout(), std::nullopt),
            std::make_shared<MLXAdapter>(home.layout()),
        };
        // The same registry goes to the scanner below, so both know the application by the same
        // bundle id.
        parts.knownApps = std::make_shared<KnownAppRegistrySource>(registry, workspace);
        parts.bundledModels =
            std::make_shared<BundledModelScanner>(BundledModelScanner::withLayout(registry, home.layout()));
        parts.liveState = std::make_shared<BundledModelLiveStateResolver>();
        InMemoryUserDefaults defaults;
        testing::FakeClock clock;
        // The parts are moved into the engine, so they must be complete by now.
        DetectionEngine engine(defaults, clock, std::move(parts));
        const EngineSnapshot snapshot = engine.snapshot().result();

        // LM Studio's one loaded model has no file on disk, which an answered interface allows.
        const DetectedModel* lmModel = findModel(snapshot.models, QStringLiteral("lm_studio/pub/m"));
        QVERIFY(lmModel && lmModel->isLoaded);
        QVERIFY(findApp(snapshot.apps, QStringLiteral("ai.elementlabs.lmstudio"))->isRunning);
        const DetectedModel* mlx = findModel(snapshot.models, QStringLiteral("mlx/Qwen3-4bit"));
        // QVERIFY leaves the test when it fails, so the pointer is not null in the comparison that
        // follows.
        QVERIFY(mlx && mlx->isLoaded);
        QCOMPARE(mlx->loadedByPID, 100);
        // The running application's only model is the one it holds.
        const DetectedModel* bundled =
            findModel(snapshot.models, QStringLiteral("bundled/com.example.app/model.gguf"));
        QVERIFY(bundled && bundled->isLoaded);
        QCOMPARE(bundled->loadedByPID, 200);
        QCOMPARE(bundled->ownerBundleID, QStringLiteral("com.example.app"));
        QVERIFY(findModel(snapshot.models, QStringLiteral("app-support/Other/m")));
        const DetectedModel* buzz = findModel(snapshot.models, QStringLiteral("buzz/owner/model"));
        // The sharing file says "enabled": false, so the model is listed but not loaded, and its
        // application does not count as running.
        QVERIFY(buzz && !buzz->isLoaded);
        QVERIFY(!findApp(snapshot.apps, QStringLiteral("xyz.block.buzz.app"))->isRunning);
    }
};

// Gives the test a QCoreApplication, so it runs without a display.
QTEST_GUILESS_MAIN(AdaptersInEngineTest)
#include "tst_AdaptersInEngine.moc"
