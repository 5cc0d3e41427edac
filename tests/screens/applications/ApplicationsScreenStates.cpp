#include "ApplicationsScreenStates.h"

#include <QApplication>

namespace tarnwell::testing {

ApplicationsScreenRig::ApplicationsScreenRig()
    : screen(std::make_unique<ApplicationsScreen>(live.activity, analytics.tracking(), live.clock)) {
    screen->resize(940, 640);
}

ApplicationsScreenRig::~ApplicationsScreenRig() {
    screen.reset();
}

void ApplicationsScreenRig::sample(const QList<DetectedApp>& apps, const QList<DetectedModel>& models) {
    QFuture<void> done = live.activity.sampleOnce();
    EngineSnapshot snapshot = makeSnapshot(models, live.clock.now());
    snapshot.apps = apps;
    live.source.deliver(snapshot);
    spinUntil([&] { return done.isFinished(); });
    screen->refresh();
}

ApplicationsScan sampleApplicationsScan() {
    const QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::LocalTime);
    const QString blobs = QStringLiteral("/home/ada/.ollama/models/blobs/");
    ApplicationsScan scan;

    DetectedModel llama = loadedLlamaModel();
    llama.lastUsed = now;
    DetectedModel qwen = makeModel(QStringLiteral("ollama/qwen2.5-coder:14b"), Runtime::ollama, false);
    qwen.diskSize = 8'990'000'000;
    qwen.diskPath = blobs + QStringLiteral("sha256-ac3d1ba8aa77755dab3806d9024e9c385ea0d5b412d6bdf9157f8a4a7e9fc0d9");
    qwen.ownerBundleID = sampleOllamaID;
    qwen.lastUsed = now.addDays(-2);
    DetectedModel studioA = makeModel(QStringLiteral("lmstudio/gemma-2-9b-it-Q4_K_M.gguf"), Runtime::lmStudio, false);
    studioA.name = QStringLiteral("gemma-2-9b-it-Q4_K_M.gguf");
    studioA.diskSize = 5'760'000'000;
    studioA.diskPath = QStringLiteral("/home/ada/.lmstudio/models/lmstudio-community/gemma-2-9b-it-GGUF/"
                                      "gemma-2-9b-it-Q4_K_M.gguf");
    studioA.lastUsed = now.addDays(-9);
    DetectedModel studioB = makeModel(QStringLiteral("lmstudio/Phi-3.5-mini-instruct-Q8_0.gguf"), Runtime::lmStudio,
                                      false);
    studioB.name = QStringLiteral("Phi-3.5-mini-instruct-Q8_0.gguf");
    studioB.diskSize = 4'060'000'000;
    studioB.diskPath = QStringLiteral("/home/ada/.lmstudio/models/bartowski/Phi-3.5-mini-instruct-GGUF/"
                                      "Phi-3.5-mini-instruct-Q8_0.gguf");
    DetectedModel whisper = makeModel(QStringLiteral("gguf/ggml-large-v3.bin"), Runtime::llamaCpp, false);
    whisper.diskSize = 3'100'000'000;
    whisper.diskPath = QStringLiteral("/home/ada/.local/share/dictate/models/ggml-large-v3.bin");
    whisper.ownerBundleID = QStringLiteral("com.example.dictate");
    scan.models = {llama, qwen, studioA, studioB, whisper};

    DetectedApp ollama;
    ollama.id = sampleOllamaID;
    ollama.bundleID = sampleOllamaID;
    ollama.name = QStringLiteral("Ollama");
    ollama.runtimeKinds = {Runtime::ollama, Runtime::llamaCpp};
    ollama.isRunning = true;
    ollama.installURL = QStringLiteral("/usr/local/lib/ollama");
    DetectedApp proxy;
    proxy.id = QStringLiteral("open-webui");
    proxy.name = QStringLiteral("Open WebUI");
    proxy.runtimeKinds = {Runtime::ollama};
    proxy.isRunning = true;
    proxy.isProxy = true;
    DetectedApp studio;
    studio.id = QStringLiteral("ai.lmstudio.LMStudio");
    studio.bundleID = studio.id;
    studio.name = QStringLiteral("LM Studio");
    studio.runtimeKinds = {Runtime::lmStudio};
    studio.modelIDs = {studioA.id, studioB.id};
    studio.installURL = QStringLiteral("/opt/LM-Studio");
    DetectedApp dictate;
    dictate.id = QStringLiteral("com.example.dictate");
    dictate.bundleID = dictate.id;
    dictate.name = QStringLiteral("Dictate");
    dictate.runtimeKinds = {Runtime::llamaCpp};
    DetectedApp jan;
    jan.id = QStringLiteral("ai.jan.Jan");
    jan.name = QStringLiteral("Jan");
    jan.runtimeKinds = {Runtime::llamaCpp};
    jan.isRunning = true;
    scan.apps = {studio, jan, ollama, dictate, proxy};
    return scan;
}

std::unique_ptr<ApplicationsScreenRig> makeApplicationsScreenWithSelection() {
    auto rig = std::make_unique<ApplicationsScreenRig>();
    const ApplicationsScan scan = sampleApplicationsScan();
    rig->sample(scan.apps, scan.models);
    rig->screen->clickRow(sampleOllamaID);
    QApplication::processEvents();
    return rig;
}

} // namespace tarnwell::testing
