#include "ActivityScreenStates.h"

#include "screens/activity/widgets/ActivityTable.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarnwell::testing {

namespace {

DetectedModel loadedLlama() {
    DetectedModel model = makeModel(QStringLiteral("ollama/llama3.1:8b"), Runtime::ollama, true, 5'368'709'120);
    model.quantization = QStringLiteral("Q4_K_M");
    model.parameterCount = 8'030'000'000;
    model.contextLength = 131'072;
    model.format = ModelFormat::gguf;
    model.diskSize = 4'920'000'000;
    model.diskPath = QStringLiteral("/home/ada/.ollama/models/blobs/sha256-6a0746a1ec1aef3e7ec53868f220ff6e389f6f8e");
    model.ownerBundleID = QStringLiteral("com.ollama.ollama");
    return model;
}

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
    QFuture<void> done = live.activity.sampleOnce();
    live.source.deliver(withOllamaApp(makeSnapshot(models, live.clock.now())));
    spinUntil([&] { return done.isFinished(); });
    screen->refresh();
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
            DetectedModel llama = loadedLlama();
            llama.loadedSizeBytes = bytes;
            rig->live.clock.advanceSeconds(10);
            rig->sample(QList<DetectedModel>{llama} + restingModels());
        }
        rig->screen->clickRow(loadedLlama().id);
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

    DetectedModel llama = loadedLlama();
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

QImage renderWithHeader(ScreenContent& screen, int height, const QString& titleText, ColorScheme scheme) {
    QWidget frame;
    auto* column = new QVBoxLayout(&frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 16, 18, 12);
    auto* titles = new QVBoxLayout;
    auto* title = new QLabel(titleText);
    title->setFont(designFont(22, QFont::Bold));
    auto* subtitle = new QLabel(screen.subtitleOverride().value_or(QString()));
    subtitle->setFont(designFont(12));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    QWidget* accessory = screen.headerAccessory();
    if (accessory) {
        header->addWidget(accessory, 0, Qt::AlignVCenter);
        accessory->show();
    }
    column->addLayout(header);
    QWidget* previousParent = screen.parentWidget();
    column->addWidget(&screen, 1);
    frame.setAutoFillBackground(true);
    QPalette colors = frame.palette();
    colors.setColor(QPalette::Window, (scheme == ColorScheme::dark ? Palette::dark() : Palette::light()).window);
    frame.setPalette(colors);
    setColorScheme(&frame, scheme);
    frame.resize(940, height);
    frame.show();
    QApplication::processEvents();
    const QImage image = frame.grab().toImage();
    // Hand the screen and its accessory back before the stand-in goes.
    screen.setParent(previousParent);
    if (accessory) {
        accessory->setParent(&screen);
        accessory->hide();
    }
    return image;
}

} // namespace tarnwell::testing
