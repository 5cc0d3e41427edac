// File names that are not UTF-8 (written under a Latin-1 locale, or no text at all) through the engine as
// the application builds it: every walk lists them, reads them by their own bytes and shows them with
// replacement characters.

#include "adapters/BuzzAdapter.h"
#include "adapters/LiveDetectionEngine.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

#include "FakeClock.h"
#include "FakeOllamaServerFacts.h"
#include "GGUFBuilder.h"
#include "QuietDetectionOptions.h"
#include "TemporaryHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest/QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

// Above the engine's default minimum model size.
constexpr qint64 modelBytes = 200LL * 1024 * 1024;

// Writes `contents` at the home-relative `relative` given as bytes, folders included, padded with a hole
// to `size`; returns the whole path's bytes.
QByteArray writeRaw(const TemporaryHome& home, const QByteArray& relative, const QByteArray& contents,
                    qint64 size = modelBytes) {
    const QByteArray path = QFile::encodeName(home.path()) + '/' + relative;
    for (qsizetype slash = path.indexOf('/', 1); slash >= 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0755);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return {};
    const bool written = ::write(fd, contents.constData(), size_t(contents.size())) == contents.size() &&
                         ::ftruncate(fd, std::max<qint64>(size, contents.size())) == 0;
    ::close(fd);
    return written ? path : QByteArray();
}

QByteArray ggufHeader(const QByteArray& architecture, const QByteArray& name = {}) {
    GGUFBuilder builder(3, name.isEmpty() ? 1 : 2);
    builder.stringPair("general.architecture", architecture);
    if (!name.isEmpty())
        builder.stringPair("general.name", name);
    return builder.bytes();
}

const DetectedModel* modelAt(const EngineSnapshot& snapshot, const QByteArray& path) {
    for (const DetectedModel& model : snapshot.models) {
        if (model.diskPath && paths::nativeBytes(*model.diskPath) == path)
            return &model;
    }
    return nullptr;
}

// How many models lie at `path`, by the bytes of their paths with every link resolved.
qsizetype modelsLeadingTo(const EngineSnapshot& snapshot, const QByteArray& path) {
    return std::count_if(snapshot.models.begin(), snapshot.models.end(), [&](const DetectedModel& model) {
        return model.diskPath && paths::realPath(*model.diskPath) &&
               paths::nativeBytes(*paths::realPath(*model.diskPath)) == path;
    });
}

// The model's path opens by its bytes, as the file opener and the Trash take it.
bool opensAsAFile(const DetectedModel& model) {
    const int fd = ::open(paths::nativeBytes(model.diskPath.value_or(QString())).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    ::close(fd);
    return regular;
}

// A name shown to the user: bytes that are no text show as replacement characters, never as themselves.
bool showsReplacementCharacters(const QString& name) {
    return name.contains(QChar::ReplacementCharacter) && paths::displayed(name) == name;
}

QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The process's OLLAMA_MODELS for one test, as the user's shell would have set it, bytes and all.
class OllamaModelsVariable {
public:
    explicit OllamaModelsVariable(const QByteArray& value) { qputenv("OLLAMA_MODELS", value); }
    ~OllamaModelsVariable() { qunsetenv("OLLAMA_MODELS"); }
    OllamaModelsVariable(const OllamaModelsVariable&) = delete;
    OllamaModelsVariable& operator=(const OllamaModelsVariable&) = delete;
};

EngineSnapshot scanOnce(const TemporaryHome& home, LiveDetectionOptions options) {
    InMemoryUserDefaults defaults;
    FakeClock clock;
    const auto engine = makeLiveDetectionEngine(defaults, clock, home.layout(), std::move(options));
    return engine->snapshot().result();
}

} // namespace

class FileNameBytesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namesInAnyEncodingAreListedAndOpened() {
        TemporaryHome home;
        // Latin-1 "café", and a twin that differs in that one byte.
        const QByteArray latin1 = writeRaw(home, "models/caf\xe9.gguf", ggufHeader("llama"));
        const QByteArray twin = writeRaw(home, "models/caf\xe8.gguf", ggufHeader("phi3"));
        // Bytes that are no text at all, with a header that names the model.
        const QByteArray noText = writeRaw(home, "models/\xff\xfe.gguf", ggufHeader("qwen2", "Named"));
        // A folder with a Latin-1 name on the way.
        const QByteArray inFolder = writeRaw(home, "models/mod\xe8les/inner.gguf", ggufHeader("gemma"));
        // An MLX model folder and an application's folder in the data folder with such names.
        writeRaw(home, ".cache/mlx/mod\xe8le/config.json", R"({"quantization":4})", 0);
        const QByteArray weights = writeRaw(home, ".cache/mlx/mod\xe8le/w.safetensors", "{}");
        const QByteArray vendorWeights = writeRaw(home, ".local/share/Stud\xe9o/m\xff/w.safetensors", "{}");
        QVERIFY(!latin1.isEmpty() && !twin.isEmpty() && !noText.isEmpty() && !inFolder.isEmpty() &&
                !weights.isEmpty() && !vendorWeights.isEmpty());

        LiveDetectionOptions options = quietDetectionOptions();
        InMemoryUserDefaults defaults;
        FakeClock clock;
        const auto engine = makeLiveDetectionEngine(defaults, clock, home.layout(), std::move(options));
        const EngineSnapshot snapshot = engine->snapshot().result();

        struct Expected {
            QByteArray path;
            QString name;
            std::optional<QString> architecture;
        };
        const QList<Expected> expected{
            {latin1, QStringLiteral("caf\ufffd"), QStringLiteral("llama")},
            {twin, QStringLiteral("caf\ufffd"), QStringLiteral("phi3")},
            {noText, QStringLiteral("Named"), QStringLiteral("qwen2")},
            {inFolder, QStringLiteral("inner"), QStringLiteral("gemma")},
            {weights.left(weights.lastIndexOf('/')), QStringLiteral("mod\ufffdle"), std::nullopt},
            {vendorWeights.left(vendorWeights.lastIndexOf('/')), QStringLiteral("m\ufffd"), std::nullopt},
        };
        for (const Expected& file : expected) {
            const DetectedModel* model = modelAt(snapshot, file.path);
            QVERIFY2(model, file.path.constData());
            QCOMPARE(model->name, file.name);
            QCOMPARE(model->architecture, file.architecture);
            QCOMPARE(model->diskSize, quint64(modelBytes));
        }
        // The twins are two models, however alike they look.
        QVERIFY(modelAt(snapshot, latin1)->id != modelAt(snapshot, twin)->id);
        QCOMPARE(snapshot.models.size(), expected.size());
    }

    // LM Studio's model folders, walked when it keeps no index, and its index, which holds names as text:
    // a name that is not UTF-8 reaches the index with replacement characters and stands for the one file
    // that shows so.
    void lmStudioModelFilesKeepTheirNames_data() {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("relative");
        QTest::addColumn<bool>("withIndex");
        const QByteArray latin1 = "publisher/Mod\xe8le-GGUF/caf\xe9-Q4_K_M.gguf";
        const QByteArray noText = "publisher/repo/\xff\xfe.gguf";
        QTest::newRow("new home, no index, Latin-1") << QByteArray(".lmstudio/models") << latin1 << false;
        QTest::newRow("new home, no index, no text") << QByteArray(".lmstudio/models") << noText << false;
        QTest::newRow("new home, index") << QByteArray(".lmstudio/models") << latin1 << true;
        QTest::newRow("old home, no index") << QByteArray(".cache/lm-studio/models") << noText << false;
        QTest::newRow("old home, index") << QByteArray(".cache/lm-studio/models") << latin1 << true;
    }
    void lmStudioModelFilesKeepTheirNames() {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, relative);
        QFETCH(bool, withIndex);
        TemporaryHome home;
        const QByteArray file = writeRaw(home, folder + '/' + relative, ggufHeader("llama"));
        QVERIFY(!file.isEmpty());
        // A look-alike elsewhere, which no name of the index may lead to.
        QVERIFY(!writeRaw(home, folder + "/publisher/other/caf\xe8-Q4_K_M.gguf", ggufHeader("llama")).isEmpty());
        if (withIndex) {
            // As LM Studio writes it: every name as text, a byte that is none as U+FFFD.
            const QString shownFile = paths::displayed(paths::fromNativeBytes(file));
            const QJsonObject entry{
                {QStringLiteral("indexedModelIdentifier"), paths::displayed(paths::fromNativeBytes(relative))},
                {QStringLiteral("defaultIdentifier"), QStringLiteral("publisher/caf\ufffd-q4_k_m")},
                {QStringLiteral("concreteModelDirAbsolutePath"), shownFile.left(shownFile.lastIndexOf(QLatin1Char('/')))},
                {QStringLiteral("sizeBytes"), modelBytes},
                {QStringLiteral("format"), QStringLiteral("gguf")}};
            home.writeFile(QStringLiteral(".lmstudio/.internal/model-index-cache.json"),
                           json({{QStringLiteral("models"), QJsonArray{entry}}}));
        }

        const EngineSnapshot snapshot = scanOnce(home, quietDetectionOptions());
        QCOMPARE(modelsLeadingTo(snapshot, file), 1);
        const DetectedModel* model = modelAt(snapshot, file);
        QVERIFY(model);
        // Only LM Studio walks its new home; the old one is also a folder of the file search.
        if (folder.startsWith(".lmstudio"))
            QCOMPARE(model->runtime, Runtime::lmStudio);
        if (withIndex)
            QCOMPARE(model->id, QStringLiteral("lm_studio/publisher/caf\ufffd-q4_k_m"));
        QCOMPARE(model->diskSize, quint64(modelBytes));
        QVERIFY(opensAsAFile(*model));
        QVERIFY2(showsReplacementCharacters(model->name), qPrintable(model->name));
    }

    // Two files of one folder that show alike: the index's name could be either, so it is given neither,
    // and LM Studio's model, not loaded, has no file to list.
    void anIndexNameThatShowsLikeTwoFilesLeadsToNeither() {
        TemporaryHome home;
        const QByteArray folder = ".lmstudio/models/publisher/repo/";
        const QByteArray latin1 = writeRaw(home, folder + "caf\xe9.gguf", ggufHeader("llama"));
        const QByteArray twin = writeRaw(home, folder + "caf\xe8.gguf", ggufHeader("llama"));
        QVERIFY(!latin1.isEmpty() && !twin.isEmpty());
        const QJsonObject entry{
            {QStringLiteral("indexedModelIdentifier"), QStringLiteral("publisher/repo/caf\ufffd.gguf")},
            {QStringLiteral("defaultIdentifier"), QStringLiteral("publisher/caf\ufffd")},
            {QStringLiteral("concreteModelDirAbsolutePath"), home.path(QString::fromLatin1(folder))},
            {QStringLiteral("sizeBytes"), modelBytes},
            {QStringLiteral("format"), QStringLiteral("gguf")}};
        home.writeFile(QStringLiteral(".lmstudio/.internal/model-index-cache.json"),
                       json({{QStringLiteral("models"), QJsonArray{entry}}}));

        const EngineSnapshot snapshot = scanOnce(home, quietDetectionOptions());
        QCOMPARE(modelsLeadingTo(snapshot, latin1), 0);
        QCOMPARE(modelsLeadingTo(snapshot, twin), 0);
    }

    // Ollama's store where OLLAMA_MODELS leads, through a folder whose name is Latin-1. Ollama's names
    // are ASCII: a manifest whose name is not text is passed over, not read under another name.
    void anOllamaStoreBehindALatin1FolderIsListed() {
        TemporaryHome home;
        const QByteArray store = "Mod\xe8les/ollama";
        const QString digest = QString(64, QLatin1Char('a'));
        const QJsonObject manifest{
            {QStringLiteral("schemaVersion"), 2},
            {QStringLiteral("config"),
             QJsonObject{{QStringLiteral("mediaType"), QStringLiteral("application/vnd.docker.container.image.v1+json")},
                         {QStringLiteral("digest"), QStringLiteral("sha256:") + QString(64, QLatin1Char('c'))},
                         {QStringLiteral("size"), 485}}},
            {QStringLiteral("layers"),
             QJsonArray{QJsonObject{{QStringLiteral("mediaType"), QStringLiteral("application/vnd.ollama.image.model")},
                                    {QStringLiteral("digest"), QStringLiteral("sha256:") + digest},
                                    {QStringLiteral("size"), modelBytes}}}}};
        const QByteArray manifests = store + "/manifests/registry.ollama.ai/library/";
        QVERIFY(!writeRaw(home, manifests + "llama3/latest", json(manifest), 0).isEmpty());
        QVERIFY(!writeRaw(home, manifests + "llama3/caf\xe9", json(manifest), 0).isEmpty());
        QVERIFY(!writeRaw(home, manifests + "mod\xe8le/latest", json(manifest), 0).isEmpty());
        const QByteArray blob = writeRaw(home, store + "/blobs/sha256-" + digest.toLatin1(), ggufHeader("llama"));
        QVERIFY(!blob.isEmpty());

        const OllamaModelsVariable variable(QFile::encodeName(home.path()) + '/' + store);
        LiveDetectionOptions options = quietDetectionOptions();
        // The engine's own environment, as the application starts it.
        options.environment.reset();
        options.ollamaServer = std::make_shared<FakeOllamaServerFacts>();
        const EngineSnapshot snapshot = scanOnce(home, std::move(options));

        QStringList ollamaModels;
        for (const DetectedModel& model : snapshot.models) {
            if (model.runtime == Runtime::ollama)
                ollamaModels.append(model.id);
        }
        QCOMPARE(ollamaModels, QStringList{QStringLiteral("ollama/llama3:latest")});
        const DetectedModel* model = modelAt(snapshot, blob);
        QVERIFY(model);
        QCOMPARE(model->id, QStringLiteral("ollama/llama3:latest"));
        QCOMPARE(model->diskSize, quint64(modelBytes + 485));
        QVERIFY(opensAsAFile(*model));
    }

    // A model a program names by its Hugging Face reference, found in the cache's snapshot folder under
    // a name that is not UTF-8, linked into the blob store as the cache keeps its files.
    void aReferencedModelInTheCacheIsFoundByItsBytes() {
        TemporaryHome home;
        const QByteArray repository = ".cache/huggingface/hub/models--owner--repo";
        const QByteArray blob = writeRaw(home, repository + "/blobs/" + QByteArray(64, 'b'), ggufHeader("llama"));
        const QByteArray snapshot = QFile::encodeName(home.path()) + '/' + repository + "/snapshots/r\xe9v";
        const QByteArray link = snapshot + "/caf\xe9-Q4_K_M.gguf";
        ::mkdir((QFile::encodeName(home.path()) + '/' + repository + "/snapshots").constData(), 0755);
        ::mkdir(snapshot.constData(), 0755);
        QVERIFY(!blob.isEmpty());
        QCOMPARE(::symlink(("../../blobs/" + QByteArray(64, 'b')).constData(), link.constData()), 0);
        home.writeFile(home.layout().applicationSupportDirectory().mid(home.path().size() + 1) + QLatin1Char('/') +
                           BuzzAdapter::bundleID() + QStringLiteral("/mesh-sharing.json"),
                       json({{QStringLiteral("enabled"), false},
                             {QStringLiteral("modelId"), QStringLiteral("owner/repo:Q4_K_M")}}));

        const EngineSnapshot found = scanOnce(home, quietDetectionOptions());
        // One record for the file, however many ways lead to it.
        QCOMPARE(modelsLeadingTo(found, blob), 1);
        const auto model = std::find_if(found.models.begin(), found.models.end(), [](const DetectedModel& each) {
            return each.id == QStringLiteral("buzz/owner/repo:Q4_K_M");
        });
        QVERIFY(model != found.models.end());
        QCOMPARE(paths::nativeBytes(model->diskPath.value_or(QString())), link);
        QCOMPARE(model->diskSize, quint64(modelBytes));
        QVERIFY(opensAsAFile(*model));
    }
};

QTEST_GUILESS_MAIN(FileNameBytesTest)
#include "tst_FileNameBytes.moc"
