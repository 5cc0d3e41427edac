#include "ActivityScreenStates.h"

#include "screens/activity/widgets/ActivityTable.h"

#include <QApplication>

namespace tarnwell::testing {

namespace {

QList<DetectedModel> restingModels() {
    DetectedModel qwen = makeModel(QStringLiteral("ollama/qwen2.5-coder:14b"), Runtime::ollama, false);
    qwen.quantization = QStringLiteral("Q4_K_M");
    qwen.diskSize = 8'990'000'000;
    DetectedModel whisper = makeModel(QStringLiteral("gguf/ggml-large-v3.bin"), Runtime::llamaCpp, false);
    whisper.format = ModelFormat::ggml;
    whisper.diskSize = 3'100'000'000;
    whisper.ownerGuess = OwnerGuess{OwnerGuess::Source::appSupportFolder, QStringLiteral("com.example.dictate"),
                                    QStringLiteral("Dictate")};
    DetectedModel mistral = makeModel(QStringLiteral("mlx/mlx-community/Mistral-7B-Instruct-v0.3-4bit"), Runtime::mlx,
                                      false);
    mistral.name = QStringLiteral("Mistral-7B-Instruct-v0.3-4bit");
    mistral.ownerGuess = OwnerGuess{OwnerGuess::Source::sharedCache, std::nullopt, QStringLiteral("Hugging Face cache")};
    return {qwen, whisper, mistral};
}

EngineSnapshot withOllamaApp(EngineSnapshot snapshot) {
    DetectedApp app;
    app.id = QStringLiteral("com.ollama.ollama");
    app.bundleID = QStringLiteral("com.ollama.ollama");
    app.name = QStringLiteral("Ollama");
    app.isRunning = true;
    snapshot.apps.append(app);
    return snapshot;
}

} // namespace

ActivityScreenRig::ActivityScreenRig()
    : memoryGuard(std::make_unique<ScriptedAssessor>(guardScript), nullptr, live.prefs, nullptr, actions,
                  analytics.tracking()) {
    screen = std::make_unique<ActivityScreen>(live.activity, live.prefs, live.power, memoryGuard, actions,
                                              analytics.tracking(), live.clock, urls);
    screen->resize(940, 640);
}

ActivityScreenRig::~ActivityScreenRig() {
    screen.reset();
}

void ActivityScreenRig::sample(const QList<DetectedModel>& models) {
    apply(models);
    screen->refresh();
}

void ActivityScreenRig::apply(const QList<DetectedModel>& models) {
    QFuture<void> done = live.activity.sampleOnce();
    live.source.deliver(withOllamaApp(makeSnapshot(models, live.clock.now())));
    spinUntil([&] { return done.isFinished(); });
    QApplication::processEvents();
}

std::unique_ptr<ActivityScreenRig> makeActivityScreenState(ActivityScreenState state) {
    auto rig = std::make_unique<ActivityScreenRig>();
    rig->live.systemMemory.swap = 0;
    switch (state) {
    case ActivityScreenState::nothingLoaded:
        rig->sample(restingModels());
        break;
    case ActivityScreenState::oneLoadedWithInspector:
    case ActivityScreenState::paused: {
        rig->live.systemMemory.swap = 600'000'000;
        for (quint64 bytes : {5'100'000'000ull, 5'250'000'000ull, 5'200'000'000ull, 5'368'709'120ull}) {
            DetectedModel llama = loadedLlamaModel();
            llama.loadedSizeBytes = bytes;
            rig->live.clock.advanceSeconds(10);
            rig->sample(QList<DetectedModel>{llama} + restingModels());
        }
        rig->screen->clickRow(loadedLlamaModel().id);
        if (state == ActivityScreenState::paused) {
            rig->live.activity.setPaused(true);
            rig->live.clock.advanceSeconds(60);
        }
        rig->screen->refresh();
        break;
    }
    }
    if (!rig->live.disk.pending.empty())
        rig->live.disk.finish(48'300'000'000);
    QApplication::processEvents();
    rig->screen->refresh();
    return rig;
}

} // namespace tarnwell::testing
