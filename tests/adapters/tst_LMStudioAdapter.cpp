/*
 * Tests how one adapter finds a local server's models, using a loopback HTTP server and a
 * temporary home folder in place of the real ones. The adapter tests follow a chain of sources:
 * the native list, the OpenAI-style list, the index file in the home, then a walk through the
 * model folders; the first that gives a usable answer decides. Other tests call the store's
 * functions directly to pin index decoding, path checks, name matching and disk lookup. A slot
 * ending in _data fills the table for the slot of the same name, which runs once per row. Tests
 * share nothing but constant strings, so they can run alone or in any order.
 */
#include "adapters/LMStudioAdapter.h"
#include "platform/linux/LiveLoopbackHttpClient.h"

#include "AdapterTestSupport.h"
#include "TemporaryHome.h"
#include "TestHttpServer.h"

#include <QtTest/QtTest>

using namespace tarnwell;
using namespace std::chrono_literals;
using testing::idsOf;
using testing::loadedIDsOf;
using testing::process;
using testing::TemporaryHome;
using testing::TestHttpServer;
using Store = LMStudioModelStore;

namespace {

// Routes on the test server. Tests set or omit them to choose which interface answers, and read
// the server's request log to see which ones were asked.
const QString nativePath = QStringLiteral("/api/v0/models");
const QString openAIPath = QStringLiteral("/v1/models");
// Relative to the home folder, since the home's writeFile puts its own path in front.
const QString indexFile = QStringLiteral(".lmstudio/.internal/model-index-cache.json");

QByteArray indexEntry(const QString& indexed, const QString& defaultIdentifier, const QString& folder,
                      const QString& extra = {}) {
    // All four values are filled in by one arg call, which replaces the markers in a single pass.
    // A percent sign and digit inside a folder name is therefore not taken for a marker, as it
    // could be with chained calls.
    return QStringLiteral(R"({"indexedModelIdentifier":"%1","defaultIdentifier":"%2",
        "concreteModelDirAbsolutePath":"%3"%4})")
        .arg(indexed, defaultIdentifier, folder, extra.isEmpty() ? QString() : QLatin1Char(',') + extra)
        .toUtf8();
}

// Wraps entries in the outer object the decoder expects. An empty list gives {"models":[]}, a
// valid index without models.
QByteArray index(const QList<QByteArray>& entries) {
    QByteArray json = "{\"models\":[";
    // The comma goes before each entry but the first, as JSON allows none after the last.
    for (qsizetype i = 0; i < entries.size(); ++i)
        json += (i ? "," : "") + entries.at(i);
    return json + "]}";
}

// What an adapter test needs, held together so that server, home and client live until the test
// ends. A fresh one per test means no routes, request log or files carry over.
struct Fixture {
    TestHttpServer server;
    TemporaryHome home;
    LiveLoopbackHttpClient http;

    // Points the adapter at the test server's root, so no test meets a real server on the default
    // port. Tests with a silent route pass a short time-out to avoid waiting for the default.
    LMStudioAdapter adapter(std::chrono::milliseconds timeout = LMStudioAdapter::defaultRequestTimeout) {
        return LMStudioAdapter(http, home.layout(), server.url(QStringLiteral("/")), timeout);
    }
    // The recorded index of the fixtures, moved into this home.
    void writeFixtureIndex() {
        // The recorded entries name folders below /Users/example. Replacing that prefix makes them
        // point into this home, where a test can create or leave out the files. The replacement
        // must come before writing, as the adapter reads the file from disk.
        QByteArray json =
            testing::fixture(QStringLiteral("lmstudio/dot-lmstudio/.internal/model-index-cache.json"));
        json.replace("/Users/example", home.path().toUtf8());
        home.writeFile(indexFile, json);
    }
    Store store() const { return Store(home.path()); }
};

} // namespace

// QtTest runs the private slots as tests. There is no init or cleanup slot, so each test has to
// build its own home and server.
class LMStudioAdapterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Leaves out the address and the time-out, so the values compared are the constructor's own
    // defaults.
    void defaults() {
        TemporaryHome home;
        LiveLoopbackHttpClient http;
        const LMStudioAdapter adapter(http, home.layout());
        QCOMPARE(adapter.baseURL(), QUrl(QStringLiteral("http://127.0.0.1:1234")));
        QCOMPARE(adapter.requestTimeout(), 1500ms);
        QCOMPARE(adapter.bundleID(), QStringLiteral("ai.elementlabs.lmstudio"));
        QCOMPARE(adapter.runtime(), Runtime::lmStudio);
    }

    // The native list decides; the index lends the path and size of the one it knows.
    void nativeInterfaceAnswers() {
        Fixture f;
        f.writeFixtureIndex();
        // This file has to exist at the path the index names, or the index entry would lend
        // nothing. Its 4096 bytes differ from the size expected further down, which shows that the
        // size comes from the index and not from the file.
        const QString gguf = f.home.writeSparseFile(
            QStringLiteral(".lmstudio/.internal/bundled-models/nomic-ai/nomic-embed-text-v1.5-GGUF/"
                           "nomic-embed-text-v1.5.Q4_K_M.gguf"),
            4096);
        // Only the native route is set, so these models can come from nowhere else but the
        // recorded native reply.
        f.server.setRoute(nativePath,
                          {200, testing::fixture(QStringLiteral("lmstudio/api-v0-models-with-loaded.json"))});
        const AdapterResult result = f.adapter().detect(
            {process(9, QStringLiteral("LM Studio"), QStringLiteral("/opt/LM Studio/lm-studio"), 500)});

        // Identifiers are the server's own with "lm_studio/" in front. Comparing lists rather than
        // sets pins the order too.
        QCOMPARE(idsOf(result.models),
                 (QStringList{QStringLiteral("lm_studio/qwen/qwen3-coder-30b"),
                              QStringLiteral("lm_studio/qwen2.5-coder-7b-instruct-mlx"),
                              QStringLiteral("lm_studio/text-embedding-nomic-embed-text-v1.5")}));
        const DetectedModel& coder = result.models.at(0);
        QCOMPARE(coder.name, QStringLiteral("qwen/qwen3-coder-30b"));
        QCOMPARE(coder.runtime, Runtime::lmStudio);
        QCOMPARE(coder.format, ModelFormat::gguf);
        QCOMPARE(coder.quantization, QStringLiteral("Q4_K_M"));
        QCOMPARE(coder.architecture, QStringLiteral("qwen3moe"));
        QCOMPARE(coder.contextLength, qint64(262144));
        QVERIFY(coder.isLoaded);
        // Nothing in this home belongs to this model, so it is reported without a path or size
        // instead of being left out.
        QVERIFY(!coder.diskPath && !coder.diskSize);
        QCOMPARE(result.models.at(1).format, ModelFormat::mlx);
        QVERIFY(!result.models.at(1).isLoaded);
        const DetectedModel& nomic = result.models.at(2);
        QCOMPARE(nomic.diskPath, gguf);
        // The index's size, not the 4096 bytes on disk.
        QCOMPARE(nomic.diskSize, quint64(84106624));
        for (const DetectedModel& model : result.models)
            QCOMPARE(model.ownerBundleID, QStringLiteral("ai.elementlabs.lmstudio"));
        // Two loaded models: neither is given the process.
        QVERIFY(!coder.loadedByPID && !nomic.loadedByPID);

        QCOMPARE(result.apps.size(), 1);
        const DetectedApp& app = result.apps.first();
        QCOMPARE(app.id, QStringLiteral("ai.elementlabs.lmstudio"));
        QCOMPARE(app.bundleID, QStringLiteral("ai.elementlabs.lmstudio"));
        QCOMPARE(app.name, QStringLiteral("LM Studio"));
        QCOMPARE(app.runtimeKinds, QList<Runtime>{Runtime::lmStudio});
        QVERIFY(app.isRunning && !app.isProxy && !app.installURL);
        QCOMPARE(app.pid, 9);
        // The app entry must list the same identifiers in the same order as the models themselves.
        QCOMPARE(app.modelIDs, idsOf(result.models));

        const auto requests = f.server.requests();
        // One request in total: once the native interface has answered, the OpenAI-style one is
        // not asked.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().path, nativePath);
        QCOMPARE(requests.first().method, QByteArray("GET"));
        QCOMPARE(requests.first().headers.value("accept"), QByteArray("application/json"));
    }

    void oneLoadedModelGetsTheProcess() {
        Fixture f;
        // "Loaded" with a capital still counts, so the state is compared without regard to case.
        // "not-loaded" contains the same word but does not count, and neither does a missing
        // state. That leaves exactly one loaded model, a, which can be given the process without
        // ambiguity.
        f.server.setRoute(nativePath,
                          {200, R"({"data":[{"id":"a","state":"Loaded"},{"id":"b","state":"not-loaded"},
            {"id":"c"}]})"});
        const AdapterResult withProcess = f.adapter().detect(
            {process(4, QStringLiteral("lms"), QStringLiteral("/home/u/.lmstudio/bin/lms"))});
        QCOMPARE(loadedIDsOf(withProcess.models), QStringList{QStringLiteral("lm_studio/a")});
        QCOMPARE(withProcess.models.first().loadedByPID, 4);
        // No process: running because the server answered, but no process id to give.
        const AdapterResult without = f.adapter().detect({});
        // The running flag comes from the server's answer here, as the process list is empty.
        QVERIFY(without.apps.first().isRunning);
        QVERIFY(!without.apps.first().pid && !without.models.first().loadedByPID);
    }

    // An empty list is an answer: no fallback to the index or the folders.
    void emptyNativeListEndsTheChain() {
        Fixture f;
        // The folder walk would find this file. If the empty list were treated as no answer, the
        // result would hold a model and the test would fail.
        f.home.writeSparseFile(QStringLiteral(".lmstudio/models/pub/repo/m.gguf"), 10);
        f.server.setRoute(nativePath, {200, R"({"object":"list","data":[]})"});
        const AdapterResult result = f.adapter().detect({});
        QVERIFY(result.models.isEmpty());
        QVERIFY(result.apps.first().isRunning);
        // A second request would mean that the OpenAI-style interface had been tried after all.
        QCOMPARE(f.server.requests().size(), 1);
    }

    // Native replies that do not count as an answer. They fall into two groups: a status other
    // than 200, and a body of the wrong shape.
    void openAIInterfaceWhenNativeIsNotAnswered_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const QByteArray good = testing::fixture(QStringLiteral("lmstudio/api-v0-models.json"));
        // The body is a good model list, so only the status can be the reason for turning it down.
        QTest::newRow("404") << 404 << good;
        QTest::newRow("500") << 500 << good;
        QTest::newRow("204 empty") << 204 << QByteArray();
        // One bad entry spoils the whole list: the valid model a must not be kept. If it were, the
        // result would be lm_studio/a instead of the two models of the other interface.
        QTest::newRow("entry without id") << 200 << QByteArray(R"({"data":[{"id":"a"},{"state":"loaded"}]})");
        QTest::newRow("state of another type") << 200 << QByteArray(R"({"data":[{"id":"a","state":1}]})");
        QTest::newRow("context as text")
            << 200 << QByteArray(R"({"data":[{"id":"a","max_context_length":"9"}]})");
        QTest::newRow("no data") << 200 << QByteArray(R"({"models":[]})");
        QTest::newRow("not json") << 200 << QByteArray("<html>");
    }
    // Each row gives the native route a reply that must be refused, while the OpenAI-style route
    // gives a good one. The models expected are therefore the same for all rows.
    void openAIInterfaceWhenNativeIsNotAnswered() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        Fixture f;
        f.server.setRoute(nativePath, {status, body});
        f.server.setRoute(openAIPath, {200, testing::fixture(QStringLiteral("lmstudio/v1-models.json"))});
        const AdapterResult result = f.adapter().detect({});
        QCOMPARE(idsOf(result.models),
                 (QStringList{QStringLiteral("lm_studio/meta-llama-3.1-8b-instruct"),
                              QStringLiteral("lm_studio/text-embedding-nomic-embed-text-v1.5")}));
        // Whatever this interface lists counts as loaded, unlike the native list, where the state
        // decides.
        QCOMPARE(loadedIDsOf(result.models), idsOf(result.models));
        for (const DetectedModel& model : result.models) {
            // The format falls back to GGUF, and the details the native interface would give stay
            // unset rather than becoming empty texts or zero.
            QCOMPARE(model.format, ModelFormat::gguf);
            QVERIFY(!model.quantization && !model.architecture && !model.contextLength);
        }
        QVERIFY(result.apps.first().isRunning);
        const auto requests = f.server.requests();
        // Native first, then OpenAI-style, one request each: a refused reply is not asked for
        // again.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(1).path, openAIPath);
    }

    // A native request that never answers costs one time-out; then the OpenAI-style one is sent.
    void silentNativeInterfaceTimesOut() {
        Fixture f;
        // The server takes the request but sends nothing back, so only the adapter's time-out can
        // end the wait.
        TestHttpServer::Route silent;
        silent.neverAnswer = true;
        f.server.setRoute(nativePath, silent);
        // An empty list counts as an answer here as well: no models, yet the app is reported as
        // running.
        f.server.setRoute(openAIPath, {200, R"({"data":[]})"});
        const AdapterResult result = f.adapter(200ms).detect({});
        QVERIFY(result.models.isEmpty());
        QVERIFY(result.apps.first().isRunning);
        QCOMPARE(f.server.requestsTo(openAIPath).size(), 1);
    }

    // Each row is one entry of the native list with the fields expected from it. No row has a
    // state that means loaded, so the test can check that flag once for all of them.
    void nativeFields_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<ModelFormat>("format");
        QTest::addColumn<std::optional<QString>>("quantization");
        QTest::addColumn<std::optional<QString>>("architecture");
        QTest::addColumn<std::optional<qint64>>("context");
        // Table values must have exactly the column's type, so an absent value is written as a
        // typed empty optional and not as std::nullopt.
        const std::optional<QString> none;
        // The first three rows show MLX being recognised from any one of three fields, in capitals
        // or as part of a longer word such as vlm-mlx or mlx_llama.
        QTest::newRow("MLX in capitals") << QByteArray(R"({"id":"m","compatibility_type":"MLX"})")
                                         << ModelFormat::mlx << none << none << std::optional<qint64>();
        QTest::newRow("mlx in type") << QByteArray(R"({"id":"m","type":"vlm-mlx"})") << ModelFormat::mlx
                                     << none << none << std::optional<qint64>();
        QTest::newRow("mlx in arch") << QByteArray(R"({"id":"m","arch":"mlx_llama"})") << ModelFormat::mlx
                                     << none << std::optional<QString>(QStringLiteral("mlx_llama"))
                                     << std::optional<qint64>();
        QTest::newRow("gguf") << QByteArray(R"({"id":"m","compatibility_type":"gguf","quantization":"Q8_0"})")
                              << ModelFormat::gguf << std::optional<QString>(QStringLiteral("Q8_0")) << none
                              << std::optional<qint64>();
        // A kind that does not mention mlx ends up as GGUF, even though safetensors means MLX in
        // the index tests below.
        QTest::newRow("safetensors") << QByteArray(R"({"id":"m","compatibility_type":"safetensors"})")
                                     << ModelFormat::gguf << none << none << std::optional<qint64>();
        // An empty text is treated as no value, so callers need not tell "" from unset.
        QTest::newRow("empty texts") << QByteArray(R"({"id":"m","quantization":"","arch":""})")
                                     << ModelFormat::gguf << none << none << std::optional<qint64>();
        // The model's maximum of 32768 wins over the 4096 it is currently loaded with.
        QTest::newRow("context lengths")
            << QByteArray(R"({"id":"m","max_context_length":32768,"loaded_context_length":4096})")
            << ModelFormat::gguf << none << none << std::optional<qint64>(32768);
        // An explicit null is treated like a missing field. That differs from a value of the wrong
        // type, which makes the whole reply unusable in the fallback test above.
        QTest::newRow("nulls") << QByteArray(
                                      R"({"id":"m","arch":null,"state":null,"max_context_length":null})")
                               << ModelFormat::gguf << none << none << std::optional<qint64>();
    }
    void nativeFields() {
        QFETCH(QByteArray, entry);
        QFETCH(ModelFormat, format);
        QFETCH(std::optional<QString>, quantization);
        QFETCH(std::optional<QString>, architecture);
        QFETCH(std::optional<qint64>, context);
        Fixture f;
        f.server.setRoute(nativePath, {200, "{\"data\":[" + entry + "]}"});
        // Calls the native request alone, without the later steps of detect, so what is compared
        // is the decoding only.
        const auto models = f.adapter().fetchNativeModels();
        // An unset result would mean the reply was refused, and reading the list would then be
        // invalid, so this check comes first.
        QVERIFY(models);
        QCOMPARE(models->size(), 1);
        QCOMPARE(models->first().format, format);
        QCOMPARE(models->first().quantization, quantization);
        QCOMPARE(models->first().architecture, architecture);
        QCOMPARE(models->first().contextLength, context);
        QVERIFY(!models->first().isLoaded);
    }

    // Neither interface answers: the index decides, then the folders; nothing is loaded.
    void silentServerFallsBackToTheIndex() {
        // No routes are set, so neither interface gives a usable reply and the chain moves on to
        // the disk.
        Fixture f;
        f.writeFixtureIndex();
        const QString llama = f.home.writeSparseFile(
            QStringLiteral(".lmstudio/models/lmstudio-community/Meta-Llama-3.1-8B-Instruct-GGUF/"
                           "Meta-Llama-3.1-8B-Instruct-Q4_K_M.gguf"),
            100);
        // The folder walk would find this one; the index has models, so the walk does not run.
        f.home.writeSparseFile(QStringLiteral(".lmstudio/models/other/repo/other.gguf"), 100);
        const AdapterResult result = f.adapter().detect({});
        // The alternative variant is no model of its own; the embedding's file is missing.
        QCOMPARE(idsOf(result.models), QStringList{QStringLiteral("lm_studio/meta-llama-3.1-8b-instruct")});
        const DetectedModel& model = result.models.first();
        QCOMPARE(model.name, QStringLiteral("meta-llama-3.1-8b-instruct"));
        QCOMPARE(model.format, ModelFormat::gguf);
        QCOMPARE(model.diskPath, llama);
        // The file made above holds 100 bytes; this number is the one in the index.
        QCOMPARE(model.diskSize, quint64(4920734016));
        QVERIFY(!model.isLoaded);
        QCOMPARE(model.ownerBundleID, QStringLiteral("ai.elementlabs.lmstudio"));
        // No server answer and no process in the list, so the app is reported but not as running.
        QVERIFY(!result.apps.first().isRunning);
        QVERIFY(!result.apps.first().pid);
    }

    // Ways for the index to yield no models. In each case the walk must still find the one file on
    // disk.
    void folderWalkWhenTheIndexGivesNothing_data() {
        QTest::addColumn<QByteArray>("indexJson");
        QTest::newRow("no index") << QByteArray();
        QTest::newRow("empty index") << QByteArray(R"({"models":[]})");
        // The entry is well formed but marked as an alternative, which makes no model of its own.
        // The index decodes to an empty list, and that has to lead to the walk just as a missing
        // file does.
        QTest::newRow("only alternatives") << index(
            {indexEntry(QStringLiteral("a/b"), QStringLiteral("a/b"), QStringLiteral("/srv/models/a/b"),
                        QStringLiteral(R"("virtual":{"isAlt":true})"))});
        QTest::newRow("malformed index") << QByteArray(R"({"models":[{"indexedModelIdentifier":"x"}]})");
    }
    void folderWalkWhenTheIndexGivesNothing() {
        QFETCH(QByteArray, indexJson);
        Fixture f;
        // An empty value stands for no index file at all, not for an empty file.
        if (!indexJson.isEmpty())
            f.home.writeFile(indexFile, indexJson);
        f.home.writeSparseFile(QStringLiteral(".lmstudio/models/pub/repo/m.gguf"), 100);
        // Without a base address the adapter asks no server. The test server is there only to
        // prove this through its empty request log.
        const AdapterResult result = LMStudioAdapter(f.http, f.home.layout(), std::nullopt).detect({});
        // The identifier is made of the last three parts of the file's path without the extension,
        // here pub/repo/m.
        QCOMPARE(idsOf(result.models), QStringList{QStringLiteral("lm_studio/pub/repo/m")});
        QCOMPARE(result.models.first().ownerBundleID, QStringLiteral("ai.elementlabs.lmstudio"));
        QVERIFY(f.server.requests().isEmpty());
    }

    void nothingAnywhere() {
        Fixture f;
        // With no server, index, files or process there is still one app entry, so callers can
        // rely on it being there; only its contents are empty.
        const AdapterResult result = f.adapter().detect({});
        QVERIFY(result.models.isEmpty());
        QCOMPARE(result.apps.size(), 1);
        QVERIFY(!result.apps.first().isRunning && !result.apps.first().pid);
        QVERIFY(result.apps.first().modelIDs.isEmpty());
    }

    // Process lists with the id to be picked from them, or no id when none matches by name or
    // path.
    void processChoice_data() {
        QTest::addColumn<QList<ProcessSample>>("processes");
        QTest::addColumn<std::optional<qint32>>("pid");
        QTest::newRow("none") << QList<ProcessSample>{process(1, QStringLiteral("bash"),
                                                              QStringLiteral("/bin/bash"))}
                              << std::optional<qint32>();
        // The second process matches only through its folder, /opt/lmstudio, yet it wins because
        // its footprint of 2,000,000,000 is larger than 300,000,000. The match decides who takes
        // part, the footprint who is chosen.
        QTest::newRow("heaviest") << QList<ProcessSample>{process(1, QStringLiteral("LM Studio"),
                                                                  QStringLiteral("/opt/a"), 300'000'000),
                                                          process(2, QStringLiteral("helper"),
                                                                  QStringLiteral("/opt/lmstudio/helper"),
                                                                  2'000'000'000)}
                                  << std::optional<qint32>(2);
        // With 7 against 7 the earlier process stays, so the choice depends on the order of the
        // list and not on chance.
        QTest::newRow("equal footprints: first")
            << QList<ProcessSample>{process(5, QStringLiteral("lmstudio"), QString(), 7),
                                    process(6, QStringLiteral("lmstudio"), QString(), 7)}
            << std::optional<qint32>(5);
        // The letters lms inside "Films" are enough: the search is for a piece of text anywhere in
        // the path, not for a whole word.
        QTest::newRow("lms anywhere")
            << QList<ProcessSample>{process(8, QStringLiteral("vlc"), QStringLiteral("/home/u/Films/vlc"))}
            << std::optional<qint32>(8);
    }
    void processChoice() {
        QFETCH(QList<ProcessSample>, processes);
        QFETCH(std::optional<qint32>, pid);
        const std::optional<ProcessSample> chosen = LMStudioAdapter::lmStudioProcess(processes);
        // Reduces the chosen process to its id, so that "none chosen" and "the wrong one chosen"
        // both show up in one comparison.
        QCOMPARE(chosen ? std::optional<qint32>(chosen->id) : std::nullopt, pid);
    }

    // ------------------------------------------------------------------------------------------------
    // The index

    void indexLocations() {
        TemporaryHome home;
        // Neither this folder nor the files named in it are created: decoding works on the text
        // alone and does not look at the disk.
        const QString folder = home.path(QStringLiteral(".lmstudio/models/pub/repo"));
        // Four ways an entry leads to a path. An identifier ending in .gguf, in any case, adds its
        // last part to the folder, so pub/repo/model-Q4_K_M.gguf gives folder/model-Q4_K_M.gguf.
        // Any other identifier gives the folder itself, without its trailing slash. Where the
        // format is missing, that same ending decides between GGUF and MLX.
        const QByteArray json = index({
            indexEntry(
                QStringLiteral("pub/repo/model-Q4_K_M.gguf"), QStringLiteral("pub/repo"), folder,
                QStringLiteral(R"("format":"gguf","sizeBytes":12,"autoIdentifiers":["x","","pub/repo"])")),
            indexEntry(QStringLiteral("mlx/model"), QStringLiteral("mlx/model"),
                       folder + QStringLiteral("/mlx/"),
                       QStringLiteral(R"("format":"safetensors","originalIndexedModelIdentifier":"orig")")),
            indexEntry(QStringLiteral("caps/FILE.GGUF"), QStringLiteral("caps"), folder),
            indexEntry(QStringLiteral("plain/folder"), QStringLiteral("plain"), folder),
        });
        const auto decoded = Store::decodeModelIndex(json, home.path());
        QVERIFY(decoded);
        QCOMPARE(decoded->indexed.size(), 4);
        const Store::Location gguf = decoded->indexed.at(0);
        QCOMPARE(gguf.path, folder + QStringLiteral("/model-Q4_K_M.gguf"));
        QCOMPARE(gguf.format, ModelFormat::gguf);
        QCOMPARE(gguf.sizeBytes, quint64(12));
        QCOMPARE(decoded->indexed.at(1).path, folder + QStringLiteral("/mlx"));
        QCOMPARE(decoded->indexed.at(1).format, ModelFormat::mlx);
        QCOMPARE(decoded->indexed.at(2).path, folder + QStringLiteral("/FILE.GGUF"));
        QCOMPARE(decoded->indexed.at(2).format, ModelFormat::gguf);
        QCOMPARE(decoded->indexed.at(3).path, folder);
        QCOMPARE(decoded->indexed.at(3).format, ModelFormat::mlx);
        // Each identifier an entry lists leads to the entry's location, so a server may use any of
        // them for the model.
        QCOMPARE(decoded->byIdentifier.value(QStringLiteral("x")), gguf);
        QCOMPARE(decoded->byIdentifier.value(QStringLiteral("orig")).defaultIdentifier,
                 QStringLiteral("mlx/model"));
        // The first entry lists an empty identifier. Keeping it would let a model without a name
        // match that entry.
        QVERIFY(!decoded->byIdentifier.contains(QString()));
    }

    // Two entries claim one identifier, and the table says whose location it must lead to. The
    // first row matters most: there the later entry also lists "shared" but must not push out the
    // entry that has it as its default.
    void identifierPrecedence_data() {
        QTest::addColumn<QString>("firstDefault");
        QTest::addColumn<QString>("secondDefault");
        QTest::addColumn<QString>("holder");
        // Both list "shared"; the one whose default it is holds it, else the later one.
        QTest::newRow("first's default")
            << QStringLiteral("shared") << QStringLiteral("b") << QStringLiteral("shared");
        QTest::newRow("second's default")
            << QStringLiteral("a") << QStringLiteral("shared") << QStringLiteral("shared");
        QTest::newRow("neither") << QStringLiteral("a") << QStringLiteral("b") << QStringLiteral("b");
    }
    void identifierPrecedence() {
        QFETCH(QString, firstDefault);
        QFETCH(QString, secondDefault);
        QFETCH(QString, holder);
        TemporaryHome home;
        const QString extra = QStringLiteral(R"("autoIdentifiers":["shared"])");
        const auto decoded = Store::decodeModelIndex(
            index({indexEntry(QStringLiteral("one"), firstDefault, QStringLiteral("/srv/one"), extra),
                   indexEntry(QStringLiteral("two"), secondDefault, QStringLiteral("/srv/two"), extra)}),
            home.path());
        QVERIFY(decoded);
        // The location carries its entry's default identifier, which tells here which of the two
        // entries holds the shared one.
        QCOMPARE(decoded->byIdentifier.value(QStringLiteral("shared")).defaultIdentifier, holder);
    }

    // Indexes that are refused as a whole. A required field missing, a negative size or a value of
    // the wrong type in one entry is enough; the other entries are not used either.
    void unusableIndexes_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("no default") << QByteArray(R"({"models":[{"indexedModelIdentifier":"a"}]})");
        QTest::newRow("negative size")
            << index({indexEntry(QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("/srv/a"),
                                 QStringLiteral(R"("sizeBytes":-1)"))});
        QTest::newRow("isAlt as text")
            << index({indexEntry(QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("/srv/a"),
                                 QStringLiteral(R"("virtual":{"isAlt":"yes"})"))});
        QTest::newRow("models missing") << QByteArray(R"({"items":[]})");
        QTest::newRow("array") << QByteArray(R"([])");
    }
    void unusableIndexes() {
        QFETCH(QByteArray, json);
        TemporaryHome home;
        // Decoding and reading report the same failure differently: decoding returns no value,
        // while reading gives an empty index. A caller of the reader therefore handles a broken
        // file like one without models.
        QVERIFY(!Store::decodeModelIndex(json, home.path()));
        home.writeFile(indexFile, json);
        const Store::LocationIndex read = Store(home.path()).readModelIndex();
        QVERIFY(read.indexed.isEmpty() && read.byIdentifier.isEmpty());
    }

    // Folders named by another program become paths the user may trash: only safe ones are taken.
    void unsafeIndexFoldersAreSkipped_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("indexed");
        QTest::newRow("relative") << QStringLiteral("models/a") << QStringLiteral("a");
        // Absolute, but it climbs out again: /srv/models/../../etc means /etc. The folder is
        // turned down and not shortened to that.
        QTest::newRow("dot-dot") << QStringLiteral("/srv/models/../../etc") << QStringLiteral("a");
        QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("a");
        // Another spelling of the root. A plain comparison with "/" would miss it, so the path has
        // to be cleaned first.
        QTest::newRow("root spelled oddly") << QStringLiteral("//./") << QStringLiteral("a");
        // HOME is a marker, because the temporary home does not exist yet when this table is
        // filled; the test puts the real path in. The trailing slash checks that the home is
        // recognised in that spelling too.
        QTest::newRow("home") << QStringLiteral("HOME/") << QStringLiteral("a");
        QTest::newRow("NUL") << QStringLiteral("/srv/a\\u0000b") << QStringLiteral("a");
        QTest::newRow("empty") << QString() << QStringLiteral("a");
        // The folder is fine here but the file name is not. The last part of the identifier is two
        // dots, a NUL and .gguf; cut at the NUL it would be "..", the folder above.
        QTest::newRow("NUL in the file name")
            << QStringLiteral("/srv/a") << QStringLiteral("x/..\\u0000.gguf");
    }
    void unsafeIndexFoldersAreSkipped() {
        QFETCH(QString, folder);
        QFETCH(QString, indexed);
        TemporaryHome home;
        folder.replace(QStringLiteral("HOME"), home.path());
        // The bad entry comes first and the good one second, which shows that a refused folder
        // drops only its own entry. A malformed entry, by contrast, voids the whole index.
        const auto decoded = Store::decodeModelIndex(
            index({indexEntry(indexed, QStringLiteral("bad"), folder, QStringLiteral(R"("format":"gguf")")),
                   indexEntry(QStringLiteral("good"), QStringLiteral("good"), QStringLiteral("/srv/good"))}),
            home.path());
        QVERIFY(decoded);
        QCOMPARE(decoded->indexed.size(), 1);
        QCOMPARE(decoded->indexed.first().defaultIdentifier, QStringLiteral("good"));
        // The entry must vanish from the lookup by identifier as well, or a model the server names
        // could still get the refused path.
        QVERIFY(!decoded->byIdentifier.contains(QStringLiteral("bad")));
    }

    void emptyConcreteFolderSkipsTheEntry() {
        TemporaryHome home;
        // Both entries have a containing folder, but it is used only when the concrete one is
        // absent, as in b. In a the concrete folder is present and empty, which drops the entry
        // instead of falling back to /srv/a.
        const auto decoded = Store::decodeModelIndex(
            R"({"models":[{"indexedModelIdentifier":"a","defaultIdentifier":"a","concreteModelDirAbsolutePath":"",
                "containingDirAbsolutePath":"/srv/a"},
               {"indexedModelIdentifier":"b","defaultIdentifier":"b","containingDirAbsolutePath":"/srv/b"}]})",
            home.path());
        QVERIFY(decoded);
        QCOMPARE(decoded->indexed.size(), 1);
        QCOMPARE(decoded->indexed.first().path, QStringLiteral("/srv/b"));
    }

    void modelsFromIndexCountALinkedPathOnce() {
        TemporaryHome home;
        // The link and its target are two spellings of one folder. Listing both as models would
        // count its space twice.
        const QString target = home.makeFolder(QStringLiteral("models/real"));
        const QString link = home.makeLink(QStringLiteral("models/link"), target);
        Store::Location first{link, 5, ModelFormat::mlx, QStringLiteral("first"), false};
        Store::Location second{target, 6, ModelFormat::mlx, QStringLiteral("second"), false};
        const QList<DetectedModel> models = Store::modelsFromIndex({first, second});
        // The earlier entry wins, and it keeps the link's path as written and its own size of 5
        // rather than taking the target's.
        QCOMPARE(idsOf(models), QStringList{QStringLiteral("lm_studio/first")});
        QCOMPARE(models.first().diskPath, link);
        QCOMPARE(models.first().diskSize, quint64(5));
        QCOMPARE(models.first().format, ModelFormat::mlx);
    }

    void resolveOnDisk() {
        TemporaryHome home;
        // Ten bytes on disk against 77 in the index, so the comparison below shows which of the
        // two sizes is used.
        const QString file = home.writeSparseFile(QStringLiteral("m/file.gguf"), 10);
        QHash<QString, Store::Location> locations;
        locations.insert(QStringLiteral("file.gguf"),
                         {file, 77, ModelFormat::gguf, QStringLiteral("file.gguf"), false});
        // An entry whose file is not created, as after a model was deleted while the index still
        // lists it.
        locations.insert(QStringLiteral("gone"), {home.path(QStringLiteral("m/gone.gguf")), 5,
                                                  ModelFormat::gguf, QStringLiteral("gone"), false});

        DetectedModel model;
        // The full name pub/repo/file.gguf is no key of the table; only its last part, file.gguf,
        // is.
        model.id = QStringLiteral("lm_studio/pub/repo/file.gguf");
        model.name = QStringLiteral("pub/repo/file.gguf");
        // Found through the last part of its name.
        auto resolved = Store::resolveOnDisk(model, locations);
        QVERIFY(resolved);
        QCOMPARE(resolved->diskPath, file);
        QCOMPARE(resolved->diskSize, quint64(77));
        // A size the server gave stays.
        model.diskSize = 3;
        QCOMPARE(Store::resolveOnDisk(model, locations)->diskSize, quint64(3));

        // The index's file is gone: dropped, unless loaded.
        DetectedModel gone;
        // Here the name is unknown to the table, so the entry can be found only through the
        // identifier without its lm_studio/ prefix.
        gone.id = QStringLiteral("lm_studio/gone");
        gone.name = QStringLiteral("other name");
        QVERIFY(!Store::resolveOnDisk(gone, locations));
        gone.isLoaded = true;
        // A loaded model is in use whatever the disk says, so it stays in the list, but without
        // the path that no longer leads anywhere.
        QVERIFY(!Store::resolveOnDisk(gone, locations)->diskPath);

        // Unknown to the index: unchanged; with an empty index: unchanged.
        DetectedModel unknown;
        unknown.id = QStringLiteral("lm_studio/x");
        unknown.name = QStringLiteral("x");
        // Compares the whole model, so any field changed along the way would fail the test.
        QCOMPARE(Store::resolveOnDisk(unknown, locations), unknown);

        // A path that no longer exists.
        DetectedModel stale = unknown;
        // This path comes from the model itself and the table passed in is empty, so the check for
        // existence cannot depend on the index.
        stale.diskPath = home.path(QStringLiteral("nothing"));
        stale.diskSize = 9;
        QVERIFY(!Store::resolveOnDisk(stale, {}));
        stale.isLoaded = true;
        const auto kept = Store::resolveOnDisk(stale, {});
        // The size goes together with the path: it described a file that is no longer there.
        QVERIFY(kept && !kept->diskPath && !kept->diskSize);
    }

    // ------------------------------------------------------------------------------------------------
    // The folder walk

    void folderWalk() {
        TemporaryHome home;
        // The same relative path exists below both model folders. Both lead to the identifier
        // pub/repo/m, so it is listed once, with the path below .lmstudio.
        const QString gguf = home.writeSparseFile(QStringLiteral(".lmstudio/models/pub/repo/m.gguf"), 100);
        home.writeSparseFile(QStringLiteral(".cache/lm-studio/models/pub/repo/m.gguf"), 100);
        home.writeSparseFile(QStringLiteral(".lmstudio/models/loose.gguf"), 7);
        // A folder whose name ends in .gguf is no model file. The two after it are left out
        // because a folder or the file itself starts with a dot.
        home.makeFolder(QStringLiteral(".lmstudio/models/pub/folder.gguf"));
        home.writeSparseFile(QStringLiteral(".lmstudio/models/.hidden/h.gguf"), 7);
        home.writeSparseFile(QStringLiteral(".lmstudio/models/pub/repo/.h.gguf"), 7);
        const QString mlx = home.path(QStringLiteral(".lmstudio/models/mlx-community/Qwen3-4bit"));
        home.writeFile(QStringLiteral(".lmstudio/models/mlx-community/Qwen3-4bit/config.json"), "{}");
        home.writeSparseFile(QStringLiteral(".lmstudio/models/mlx-community/Qwen3-4bit/model.safetensors"),
                             1000);
        // A GGUF file inside an MLX model's folder is still found as a model of its own, and its 3
        // bytes are not added to that folder's size.
        home.writeSparseFile(QStringLiteral(".lmstudio/models/mlx-community/Qwen3-4bit/inner/x.gguf"), 3);
        // Weights without a configuration are no model, but the folders below are searched.
        home.writeSparseFile(QStringLiteral(".lmstudio/models/loose/w.safetensors"), 5);
        home.writeFile(QStringLiteral(".lmstudio/models/loose/deeper/config.json"), "{}");
        // The extension is in capitals to check that weights are recognised in any case.
        home.writeSparseFile(QStringLiteral(".lmstudio/models/loose/deeper/w.SAFETENSORS"), 5);

        const QList<DetectedModel> models = Store(home.path()).scanModelFolders();
        // GGUF files come before model folders. A file's identifier takes the last three parts of
        // its path, so loose.gguf, lying directly in the models folder, becomes
        // .lmstudio/models/loose. A folder's identifier takes the last two, as in loose/deeper.
        // The folder named loose is missing because it has no configuration.
        QCOMPARE(idsOf(models), (QStringList{QStringLiteral("lm_studio/.lmstudio/models/loose"),
                                             QStringLiteral("lm_studio/Qwen3-4bit/inner/x"),
                                             QStringLiteral("lm_studio/pub/repo/m"),
                                             QStringLiteral("lm_studio/loose/deeper"),
                                             QStringLiteral("lm_studio/mlx-community/Qwen3-4bit")}));
        const DetectedModel& file = models.at(2);
        // The name is shorter than the identifier: the last two parts of the path instead of
        // three.
        QCOMPARE(file.name, QStringLiteral("repo/m"));
        QCOMPARE(file.diskPath, gguf);
        QCOMPARE(file.diskSize, quint64(100));
        QCOMPARE(file.format, ModelFormat::gguf);
        const DetectedModel& folder = models.at(4);
        QCOMPARE(folder.name, QStringLiteral("mlx-community/Qwen3-4bit"));
        QCOMPARE(folder.format, ModelFormat::mlx);
        QCOMPARE(folder.diskPath, mlx);
        // The top-level regular files: the configuration and the weights.
        QCOMPARE(folder.diskSize, quint64(1002));
        for (const DetectedModel& model : models)
            QVERIFY(!model.isLoaded && model.runtime == Runtime::lmStudio);
    }

    // ------------------------------------------------------------------------------------------------
    // Files of models the server names, without an index

    void modelKeys_data() {
        // The key is what a file, a folder and a server's identifier for one model have in common:
        // lower case, without endings that tell only the packaging or the quantization.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("a file's stem") << "Llama-3.2-1B-Instruct-Q4_K_M"
                                       << "llama-3.2-1b-instruct";
        // The quantization may follow a dot as well as a hyphen, while the dot in v1.5 has to
        // stay.
        QTest::newRow("a dotted quantization") << "nomic-embed-text-v1.5.Q4_K_M"
                                               << "nomic-embed-text-v1.5";
        QTest::newRow("an i-quant") << "Qwen2.5-7B-Instruct-IQ4_XS"
                                    << "qwen2.5-7b-instruct";
        QTest::newRow("half precision") << "phi-3-mini-4k-instruct-fp16"
                                        << "phi-3-mini-4k-instruct";
        QTest::newRow("a repository") << "Llama-3.2-1B-Instruct-GGUF"
                                      << "llama-3.2-1b-instruct";
        // Endings come off one after another: first -GGUF, then the -Q4_K_M that it covered.
        // Removing only one would leave a key that no identifier has.
        QTest::newRow("a quantized repository") << "Llama-3.2-1B-Instruct-Q4_K_M-GGUF"
                                                << "llama-3.2-1b-instruct";
        QTest::newRow("an MLX folder") << "Qwen2.5-Coder-7B-Instruct-MLX-4bit"
                                       << "qwen2.5-coder-7b-instruct";
        QTest::newRow("an identifier") << "llama-3.2-1b-instruct"
                                       << "llama-3.2-1b-instruct";
        // The 8b is the model's size and part of what it is. Cutting it off would give models of
        // different sizes one key.
        QTest::newRow("sizes are no quantization") << "qwen3-8b"
                                                   << "qwen3-8b";
        // Removing the ending would leave nothing, and an empty key would match other empty ones,
        // so the name stays whole.
        QTest::newRow("a name that is all ending") << "-gguf"
                                                   << "-gguf";
    }
    void modelKeys() {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(Store::modelKey(name), key);
    }

    // An empty quantization means the server gave none, and an empty file means that no path may
    // be found. The identifiers are written as a server might send them, and the files are the
    // same for all rows.
    void modelsTheServerNamesFindTheirFiles_data() {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("quantization");
        QTest::addColumn<QString>("file");
        // Two files have this key, Q4_K_M and Q8_0. The quantization the server gives leaves just
        // one.
        QTest::newRow("the key, told apart by the quantization")
            << "llama-3.2-1b-instruct"
            << "Q4_K_M"
            << ".lmstudio/models/lmstudio-community/Llama-3.2-1B-Instruct-GGUF/"
               "Llama-3.2-1B-Instruct-Q4_K_M.gguf";
        // The part after the @ serves as the quantization, and q8_0 matches Q8_0 regardless of
        // case.
        QTest::newRow("a variant names the quantization")
            << "llama-3.2-1b-instruct@q8_0"
            << ""
            << ".lmstudio/models/lmstudio-community/Llama-3.2-1B-Instruct-GGUF/"
               "Llama-3.2-1B-Instruct-Q8_0.gguf";
        // Two files fit and nothing tells them apart, so the model gets no path rather than
        // perhaps the wrong one.
        QTest::newRow("the key alone cannot choose") << "llama-3.2-1b-instruct"
                                                     << ""
                                                     << "";
        // The path names the Q8_0 file while the quantization says Q4_K_M. The path is more exact,
        // so it wins.
        QTest::newRow("the file's own path")
            << "lmstudio-community/Llama-3.2-1B-Instruct-GGUF/Llama-3.2-1B-Instruct-Q8_0.gguf"
            << "Q4_K_M"
            << ".lmstudio/models/lmstudio-community/Llama-3.2-1B-Instruct-GGUF/"
               "Llama-3.2-1B-Instruct-Q8_0.gguf";
        // The file's name lacks the text-embedding- prefix, so the key must also be tried without
        // it. The file lies below the second model folder, which shows that both are searched.
        QTest::newRow("an embedding model") << "text-embedding-nomic-embed-text-v1.5"
                                            << "Q4_K_M"
                                            << ".cache/lm-studio/models/nomic-ai/nomic-embed-text-v1.5-GGUF/"
                                               "nomic-embed-text-v1.5.Q4_K_M.gguf";
        // The match is a folder here, as an MLX model is many files. Its key is the same once
        // -4bit and -MLX are gone.
        QTest::newRow("a publisher before the key")
            << "mlx-community/qwen2.5-coder-7b-instruct"
            << "4bit"
            << ".lmstudio/models/mlx-community/Qwen2.5-Coder-7B-Instruct-MLX-4bit";
        QTest::newRow("nothing alike") << "mistral-7b-instruct"
                                       << "Q4_K_M"
                                       << "";
        QTest::newRow("the file's path in another case")
            << "LMSTUDIO-COMMUNITY/llama-3.2-1b-instruct-gguf/LLAMA-3.2-1B-INSTRUCT-Q8_0.GGUF"
            << "Q4_K_M"
            << ".lmstudio/models/lmstudio-community/Llama-3.2-1B-Instruct-GGUF/"
               "Llama-3.2-1B-Instruct-Q8_0.gguf";
        // U+10400 and its small form U+10428 each take two units in a QString. Lowering the case
        // unit by unit would miss the pair, so the comparison has to work on whole characters.
        QTest::newRow("a name in another case beyond ASCII")
            << QStringLiteral("\u00c4PFEL-\U00010400/\u00c4pfel-\U00010400-7B")
            << ""
            << QStringLiteral(".lmstudio/models/\u00e4pfel-\U00010428/\u00e4pfel-\U00010428-7b.gguf");
        // U+10429 shares its first unit, D801, with U+10428 and differs only in the second, DC29
        // against DC28. They are different letters, so the file must not be found.
        QTest::newRow("a name alike but for a letter beyond ASCII")
            << QStringLiteral("\u00e4pfel-\U00010429/\u00e4pfel-\U00010429-7b")
            << ""
            << "";
    }
    void modelsTheServerNamesFindTheirFiles() {
        QFETCH(QString, identifier);
        QFETCH(QString, quantization);
        QFETCH(QString, file);
        TemporaryHome home;
        const QString repository =
            QStringLiteral(".lmstudio/models/lmstudio-community/Llama-3.2-1B-Instruct-GGUF/");
        // The two sizes differ, so a mix-up of the files would show in the size as well as in the
        // path.
        home.writeSparseFile(repository + QStringLiteral("Llama-3.2-1B-Instruct-Q4_K_M.gguf"), 700);
        home.writeSparseFile(repository + QStringLiteral("Llama-3.2-1B-Instruct-Q8_0.gguf"), 1300);
        home.writeSparseFile(QStringLiteral(".cache/lm-studio/models/nomic-ai/nomic-embed-text-v1.5-GGUF/"
                                            "nomic-embed-text-v1.5.Q4_K_M.gguf"),
                             84);
        home.writeFile(
            QStringLiteral(".lmstudio/models/mlx-community/Qwen2.5-Coder-7B-Instruct-MLX-4bit/config.json"),
            "{}");
        home.writeSparseFile(
            QStringLiteral(
                ".lmstudio/models/mlx-community/Qwen2.5-Coder-7B-Instruct-MLX-4bit/model.safetensors"),
            4000);
        home.writeSparseFile(
            QStringLiteral(".lmstudio/models/\u00e4pfel-\U00010428/\u00e4pfel-\U00010428-7b.gguf"), 90);
        DetectedModel model;
        model.id = QStringLiteral("lm_studio/") + identifier;
        model.name = identifier;
        // Left unset rather than set to an empty text, as for a server that gives no quantization.
        if (!quantization.isEmpty())
            model.quantization = quantization;

        const QList<DetectedModel> located = Store(home.path()).locateInModelFolders({model});
        QCOMPARE(located.size(), 1);
        QCOMPARE(located.first().diskPath.value_or(QString()), file.isEmpty() ? QString() : home.path(file));
        // An MLX folder counts 4002 bytes: 2 for the configuration {} and 4000 for the weights. A
        // single file must have its own size on disk.
        if (!file.isEmpty())
            QCOMPARE(located.first().diskSize,
                     quint64(QFileInfo(home.path(file)).isDir() ? 4002 : QFileInfo(home.path(file)).size()));
    }

    // Many models of the server, each named as LM Studio names it: every one finds its own file, and one
    // whose key alone cannot choose between two files finds none.
    void manyModelsFindTheirFiles() {
        TemporaryHome home;
        QList<DetectedModel> models;
        QStringList expected;
        // Spreads 60 models over four publishers and three ways of naming. Model 5, for instance,
        // lies below publisher1 and is named publisher1/Model-5-7B-Instruct@q4_k_m, as 5 % 4 is 1
        // and 5 % 3 is 2.
        for (int index = 0; index < 60; ++index) {
            const QString stem = QStringLiteral("Model-%1-7B-Instruct").arg(index);
            const QString folder =
                QStringLiteral(".lmstudio/models/publisher%1/%2-GGUF/").arg(index % 4).arg(stem);
            const QString file =
                home.writeSparseFile(folder + stem + QStringLiteral("-Q4_K_M.gguf"), 100 + index);
            DetectedModel model;
            // The three forms are the file's path in mixed case, the bare key, and publisher and
            // name with the quantization after an @. Each must lead to its one file among all the
            // others.
            model.name = index % 3 == 0   ? QStringLiteral("publisher%1/%2-gguf/%3-q4_k_m.gguf")
                                                .arg(index % 4)
                                                .arg(stem.toLower(), stem.toUpper())
                         : index % 3 == 1 ? stem.toLower()
                                          : QStringLiteral("publisher%1/%2@q4_k_m").arg(index % 4).arg(stem);
            model.id = QStringLiteral("lm_studio/") + model.name;
            models.append(model);
            expected.append(file);
        }
        // A file its model's two keys both lead to: one file all the same.
        expected.append(home.writeSparseFile(
            QStringLiteral(".lmstudio/models/nomic/text-embedding-embed-GGUF/embed-Q4_K_M.gguf"), 10));
        // The repository's key is text-embedding-embed, the model's full name; the file's key is
        // embed, the name without its prefix. Finding the same file both ways must not look like
        // two candidates, which would leave the model without a path.
        DetectedModel embedding;
        embedding.name = QStringLiteral("text-embedding-embed");
        embedding.id = QStringLiteral("lm_studio/text-embedding-embed");
        models.append(embedding);
        // Two files of one key, and a model naming the key alone.
        home.writeSparseFile(QStringLiteral(".lmstudio/models/twins/Twin-1B-GGUF/Twin-1B-Q8_0.gguf"), 10);
        home.writeSparseFile(QStringLiteral(".lmstudio/models/twins/Twin-1B-GGUF/Twin-1B-Q4_0.gguf"), 10);
        DetectedModel twin;
        twin.name = QStringLiteral("twin-1b");
        twin.id = QStringLiteral("lm_studio/twin-1b");
        models.append(twin);
        // An empty text stands for no path, matching the value_or in the loop below.
        expected.append(QString());

        const QList<DetectedModel> located = Store(home.path()).locateInModelFolders(models);
        // Results are compared by position, so a model that finds no file has to stay in its place
        // and not be dropped.
        QCOMPARE(located.size(), expected.size());
        for (qsizetype index = 0; index < located.size(); ++index)
            QCOMPARE(located.at(index).diskPath.value_or(QString()), expected.at(index));
    }

    // A file that is already one model's is given to no other, and a size the server gave stays.
    void aFileGoesToOneModelOnly() {
        TemporaryHome home;
        const QString file = home.writeSparseFile(
            QStringLiteral(".lmstudio/models/lmstudio-community/Llama-3.2-1B-Instruct-GGUF/"
                           "Llama-3.2-1B-Instruct-Q4_K_M.gguf"),
            700);
        DetectedModel indexed;
        indexed.id = QStringLiteral("lm_studio/llama-3.2-1b-instruct");
        indexed.name = QStringLiteral("llama-3.2-1b-instruct");
        indexed.diskPath = file;
        // Starts as a copy and then loses its path, so this model still needs a file, and the only
        // one that fits already belongs to the first.
        DetectedModel other = indexed;
        other.id = QStringLiteral("lm_studio/llama-3.2-1b-instruct@q4_k_m");
        other.name = QStringLiteral("llama-3.2-1b-instruct@q4_k_m");
        other.diskPath.reset();
        DetectedModel sized = other;
        // This name is the file's own, while the other one consists of key and quantization. Both
        // lead to the same file by different routes.
        sized.id = QStringLiteral("lm_studio/Llama-3.2-1B-Instruct-Q4_K_M.gguf");
        sized.name = QStringLiteral("Llama-3.2-1B-Instruct-Q4_K_M.gguf");
        sized.diskSize = 5;

        // The file is taken before the search begins, because the first model brings its path
        // along.
        QList<DetectedModel> located = Store(home.path()).locateInModelFolders({indexed, other});
        QCOMPARE(located.at(0).diskPath, file);
        QVERIFY(!located.at(1).diskPath);
        // Now neither model has a path, and the earlier one in the list gets the file. It keeps
        // its size of 5, although the file has 700 bytes.
        located = Store(home.path()).locateInModelFolders({sized, other});
        QCOMPARE(located.at(0).diskPath, file);
        QCOMPARE(located.at(0).diskSize, quint64(5));
        QVERIFY(!located.at(1).diskPath);
    }
};

// The guiless main sets up a core application, so the tests run without a display. The include
// after it brings in the meta-object code that a Q_OBJECT class defined in a source file needs,
// and it has to follow the class.
QTEST_GUILESS_MAIN(LMStudioAdapterTest)
#include "tst_LMStudioAdapter.moc"
