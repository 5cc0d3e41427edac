/*
 * Checks an adapter that finds Ollama models by asking a loopback server for its loaded and
 * installed lists, or by reading manifests from a model store on disk. The detection tests set the
 * server's routes and the files first, then call detect and compare the models and the app entry
 * it returns. One usable answer is enough to keep the manifests out of the list; they are walked
 * when neither request gives one. Parsing, naming, process matching and merging are static
 * functions and are tested directly, mostly through tables.
 */
#include "adapters/OllamaAdapter.h"
#include "platform/linux/LiveLoopbackHttpClient.h"

#include "AdapterTestSupport.h"
#include "TemporaryHome.h"
#include "TestHttpServer.h"

#include <QElapsedTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest/QtTest>

#include <limits>

using namespace tarnwell;
using namespace std::chrono_literals;
using testing::idsOf;
using testing::loadedIDsOf;
using testing::process;
using testing::TemporaryHome;
using testing::TestHttpServer;

namespace {

// Gives the loaded models, and is asked before tagsPath, which gives the installed ones.
const QString psPath = QStringLiteral("/api/ps");
const QString tagsPath = QStringLiteral("/api/tags");
// The weights layer of the real gemma:2b manifest in the fixtures.
const QString gemmaWeights =
    QStringLiteral("sha256-c1864a5eb19305c40519da12cc543519e48a0697ecd30e15d5ac228644957d12");
// A digest of valid shape, 64 hex digits. Whether a blob of that name exists is up to each test:
// blobPaths writes one, manifestWithoutItsWeightsGivesNoPath does not.
const QString hex64 = QStringLiteral("0a8c266910232fd3291e71e5ba1e058cc5af9d411192cf88b6d30e92b6e73163");

QProcessEnvironment environmentWithModels(const QString& folder) {
    // Starts empty instead of copying the system's variables, so an OLLAMA_MODELS set on the test
    // machine has no effect.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("OLLAMA_MODELS"), folder);
    return environment;
}

// A test's Ollama: a real server on loopback, a temporary home and a model store of our making.
struct Fixture {
    TestHttpServer server;
    TemporaryHome home;
    LiveLoopbackHttpClient http;
    // Empty unless a test assigns it, which leaves the store at .ollama/models in the temporary
    // home, the folder store() names. It is handed over when adapter() is called, so assign it
    // before that.
    QProcessEnvironment environment;

    // Each call builds a new adapter aimed at this fixture's server, from the environment as it
    // stands at that moment. Only the timeout can be chosen; the test with a silent server
    // shortens it.
    OllamaAdapter adapter(std::chrono::milliseconds timeout = OllamaAdapter::defaultRequestTimeout) {
        return OllamaAdapter(http, home.layout(), environment, server.url(QStringLiteral("/")), timeout);
    }
    // Without an argument this is the store itself, with no slash at the end.
    QString store(const QString& relative = {}) const {
        return home.path(QStringLiteral(".ollama/models")) +
               (relative.isEmpty() ? QString() : QLatin1Char('/') + relative);
    }
    // The real manifest folder of the fixtures, linked into the store rather than copied.
    void linkRealManifests() {
        // Only manifests is a link. The folder around it is a real one in the temporary home, so
        // blobs written beside the link do not end up among the fixtures.
        home.makeFolder(QStringLiteral(".ollama/models"));
        home.makeLink(QStringLiteral(".ollama/models/manifests"),
                      testing::fixturePath(QStringLiteral("ollama/manifests")));
    }
};

} // namespace

// Slots named x and x_data belong together: Qt Test fills a table from x_data and runs x once for
// each row. The tests that detect or look up blobs build their own server or home inside the slot,
// so a request count or a blob from one test or row is not seen by the next.
class OllamaAdapterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaults() {
        TemporaryHome home;
        LiveLoopbackHttpClient http;
        // The base address is left out to check its default. detect is not called here, so a
        // server that really listens on that port is not asked.
        const OllamaAdapter adapter(http, home.layout(), QProcessEnvironment());
        QCOMPARE(adapter.baseURL(), QUrl(QStringLiteral("http://127.0.0.1:11434")));
        QCOMPARE(adapter.requestTimeout(), 1500ms);
        QCOMPARE(adapter.ollamaBundleID(), QStringLiteral("ai.ollama"));
        QCOMPARE(adapter.runtime(), Runtime::ollama);
    }

    void bothAnswered() {
        Fixture f;
        f.server.setRoute(psPath, {200, testing::fixture(QStringLiteral("ollama/api-ps.json"))});
        f.server.setRoute(tagsPath, {200, testing::fixture(QStringLiteral("ollama/api-tags.json"))});
        const AdapterResult result = f.adapter().detect({});

        // Loaded models come first, then those that are only installed. An id is the name behind
        // "ollama/".
        QCOMPARE(idsOf(result.models), (QStringList{QStringLiteral("ollama/mistral:latest"),
                                                    QStringLiteral("ollama/deepseek-r1:latest"),
                                                    QStringLiteral("ollama/llama3.2:latest")}));
        const DetectedModel& mistral = result.models.at(0);
        QCOMPARE(mistral.name, QStringLiteral("mistral:latest"));
        QCOMPARE(mistral.runtime, Runtime::ollama);
        QCOMPARE(mistral.format, ModelFormat::gguf);
        QVERIFY(mistral.isLoaded);
        QCOMPARE(mistral.loadedSizeBytes, quint64(5137025024));
        QCOMPARE(mistral.vramBytes, quint64(5137025024));
        QCOMPARE(mistral.parameterCount, qint64(7'200'000'000));
        QCOMPARE(mistral.quantization, QStringLiteral("Q4_0"));
        QCOMPARE(mistral.architecture, QStringLiteral("llama"));
        // The expiry is compared as a moment in UTC with its milliseconds, whatever offset the
        // server wrote.
        QCOMPARE(mistral.keepAliveExpiresAt,
                 QDateTime(QDate(2024, 6, 4), QTime(21, 38, 31, 837), QTimeZone::utc()));
        // Not installed: no disk fields; never a process id or a context length.
        QVERIFY(!mistral.diskPath && !mistral.diskSize && !mistral.loadedByPID && !mistral.contextLength);

        const DetectedModel& deepseek = result.models.at(1);
        QVERIFY(!deepseek.isLoaded);
        // The size comes from the installed list, so it is known even when no path can be found
        // for the blob.
        QCOMPARE(deepseek.diskSize, quint64(4683075271));
        QCOMPARE(deepseek.parameterCount, qint64(7'600'000'000));
        QCOMPARE(deepseek.architecture, QStringLiteral("qwen2"));
        QVERIFY(!deepseek.keepAliveExpiresAt && !deepseek.loadedSizeBytes && !deepseek.vramBytes);
        // The digest names no blob in an empty store, and there is no manifest: no path.
        QVERIFY(!deepseek.diskPath);

        QCOMPARE(result.apps.size(), 1);
        const DetectedApp& app = result.apps.first();
        QCOMPARE(app.id, QStringLiteral("ai.ollama"));
        QCOMPARE(app.bundleID, QStringLiteral("ai.ollama"));
        QCOMPARE(app.name, QStringLiteral("Ollama"));
        QCOMPARE(app.runtimeKinds, QList<Runtime>{Runtime::ollama});
        // detect was given no processes, so an answer alone is enough to call the app running,
        // while its pid stays unset.
        QVERIFY(app.isRunning);
        QVERIFY(!app.pid && !app.isProxy && !app.installURL);
        // The app lists the same ids in the same order as the models themselves.
        QCOMPARE(app.modelIDs, idsOf(result.models));

        // Two plain GETs, one after the other.
        const auto requests = f.server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).path, psPath);
        QCOMPARE(requests.at(1).path, tagsPath);
        QCOMPARE(requests.at(0).method, QByteArray("GET"));
        QVERIFY(requests.at(0).body.isEmpty());
    }

    // A model both loaded and installed takes its disk fields from the installed entry; with a real
    // store on disk its path is the weights blob its manifest names.
    void loadedModelTakesItsBlobFromTheStore() {
        Fixture f;
        f.linkRealManifests();
        // The blob has 4096 bytes while the server reports 1678456756. The size checked below
        // therefore shows that diskSize is the server's figure and not the file's.
        const QString blob =
            f.home.writeSparseFile(QStringLiteral(".ollama/models/blobs/") + gemmaWeights, 4096);
        f.server.setRoute(psPath, {200, R"({"models":[{"name":"gemma:2b","size":3000,"size_vram":0,
            "expires_at":"2025-05-10T08:09:02Z","details":{"family":"gemma","parameter_size":"3B"}}]})"});
        // No blob in this store is named by this digest, so the path has to be found through the
        // manifest of gemma:2b.
        f.server.setRoute(tagsPath, {200, R"({"models":[{"name":"gemma:2b","size":1678456756,
            "digest":"b50d6c999e592ae4f79acae23b4feaefbdfceaa7cd366df2610e3072c052a160",
            "modified_at":"2024-06-04T14:38:31Z","details":{"quantization_level":"Q4_0"}}]})"});
        const AdapterResult result =
            f.adapter().detect({process(7, QStringLiteral("ollama"), QStringLiteral("/usr/bin/ollama"))});
        QCOMPARE(result.models.size(), 1);
        const DetectedModel& gemma = result.models.first();
        QVERIFY(gemma.isLoaded);
        QCOMPARE(gemma.diskPath, blob);
        QCOMPARE(gemma.diskSize, quint64(1678456756));
        // Only the disk fields come from the installed entry.
        QCOMPARE(gemma.quantization, std::nullopt);
        QCOMPARE(gemma.architecture, QStringLiteral("gemma"));
        QCOMPARE(gemma.keepAliveExpiresAt, QDateTime(QDate(2025, 5, 10), QTime(8, 9, 2), QTimeZone::utc()));
        // The pid is that of the matching process passed to detect; the server's answers have no
        // part in it.
        QCOMPARE(result.apps.first().pid, 7);
    }

    void oneSidedAndFailedAnswers_data() {
        QTest::addColumn<int>("psStatus");
        QTest::addColumn<QByteArray>("psBody");
        QTest::addColumn<int>("tagsStatus");
        QTest::addColumn<QByteArray>("tagsBody");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("loaded");

        const QByteArray ps = testing::fixture(QStringLiteral("ollama/api-ps-current-fields.json"));
        const QByteArray tags = testing::fixture(QStringLiteral("ollama/api-tags.json"));
        const QByteArray emptyPs = testing::fixture(QStringLiteral("ollama/api-ps-empty.json"));
        const QStringList loaded{QStringLiteral("ollama/qwen2.5:7b"),
                                 QStringLiteral("ollama/llama3.2:latest"),
                                 QStringLiteral("ollama/nomic-embed-text:latest")};
        const QStringList installed{QStringLiteral("ollama/deepseek-r1:latest"),
                                    QStringLiteral("ollama/llama3.2:latest")};
        // llama3.2:latest is in both lists and appears once, at its place among the loaded models;
        // only deepseek-r1 is added at the end.
        const QStringList merged = loaded + QStringList{QStringLiteral("ollama/deepseek-r1:latest")};

        QTest::newRow("both") << 200 << ps << 200 << tags << merged << loaded;
        QTest::newRow("nothing loaded") << 200 << emptyPs << 200 << tags << installed << QStringList();
        // The body is a good one, so the status alone makes the answer unusable. The next row
        // shows that 201 is refused too, not just errors.
        QTest::newRow("ps 500") << 500 << ps << 200 << tags << installed << QStringList();
        QTest::newRow("ps 201") << 201 << ps << 200 << tags << installed << QStringList();
        // oneSidedAndFailedAnswers points this redirect at the installed list. Were it followed,
        // the installed models would be reported as loaded, and the empty last column would not
        // match.
        QTest::newRow("ps 302") << 302 << ps << 200 << tags << installed << QStringList();
        QTest::newRow("tags 204") << 200 << ps << 204 << QByteArray() << loaded << loaded;
        QTest::newRow("tags 404") << 200 << ps << 404 << tags << loaded << loaded;
        // From here to the row with a null entry, tags is answered with 200 but gives no installed
        // models, so just the loaded ones remain.
        QTest::newRow("tags models null")
            << 200 << ps << 200 << testing::fixture(QStringLiteral("ollama/api-tags-models-null.json"))
            << loaded << loaded;
        QTest::newRow("tags without models") << 200 << ps << 200 << QByteArray("{}") << loaded << loaded;
        QTest::newRow("tags not JSON") << 200 << ps << 200 << QByteArray("<html>") << loaded << loaded;
        QTest::newRow("tags an array") << 200 << ps << 200 << QByteArray("[]") << loaded << loaded;
        // One bad entry costs the whole answer: a:b is well formed, yet it is not in the expected
        // ids.
        QTest::newRow("tags entry without name")
            << 200 << ps << 200 << QByteArray(R"({"models":[{"name":"a:b"},{"size":1}]})") << loaded
            << loaded;
        QTest::newRow("tags name null")
            << 200 << ps << 200 << QByteArray(R"({"models":[{"name":null}]})") << loaded << loaded;
        // Sizes must be whole, non-negative JSON numbers. A string, -1 and 1.5 each discard the
        // answer, a:b included.
        QTest::newRow("tags size a string")
            << 200 << ps << 200 << QByteArray(R"({"models":[{"name":"a:b","size":"12"}]})") << loaded
            << loaded;
        QTest::newRow("tags size negative")
            << 200 << ps << 200 << QByteArray(R"({"models":[{"name":"a:b","size":-1}]})") << loaded << loaded;
        QTest::newRow("tags size fractional")
            << 200 << ps << 200 << QByteArray(R"({"models":[{"name":"a:b","size":1.5}]})") << loaded
            << loaded;
        // The type of modified_at is checked although no result field is compared with it: the
        // number 5 is enough to lose a:b.
        QTest::newRow("tags unused key wrong type")
            << 200 << ps << 200 << QByteArray(R"({"models":[{"name":"a:b","modified_at":5}]})") << loaded
            << loaded;
        QTest::newRow("tags details wrong type")
            << 200 << ps << 200 << QByteArray(R"({"models":[{"name":"a:b","details":{"format":1}}]})")
            << loaded << loaded;
        QTest::newRow("tags entry not an object")
            << 200 << ps << 200 << QByteArray(R"({"models":[null]})") << loaded << loaded;
        // The loaded list is held to the same types: "0" as a string drops x, and the installed
        // models are still reported.
        QTest::newRow("ps vram a string") << 200 << QByteArray(R"({"models":[{"name":"x","size_vram":"0"}]})")
                                          << 200 << tags << installed << QStringList();
        QTest::newRow("ps expiry a number")
            << 200 << QByteArray(R"({"models":[{"name":"x","expires_at":0}]})") << 200 << tags << installed
            << QStringList();
        // Null is accepted for optional keys, and keys the adapter does not know are ignored, so x
        // and y both come through.
        QTest::newRow("nulls and unknown keys are fine")
            << 200
            << QByteArray(
                   R"({"models":[{"name":"x","size":null,"digest":null,"details":null,"extra":[1]}],"more":{}})")
            << 200 << QByteArray(R"({"models":[{"name":"y","details":{"family":null,"families":null}}]})")
            << QStringList{QStringLiteral("ollama/x"), QStringLiteral("ollama/y")}
            << QStringList{QStringLiteral("ollama/x")};
    }
    void oneSidedAndFailedAnswers() {
        QFETCH(int, psStatus);
        QFETCH(QByteArray, psBody);
        QFETCH(int, tagsStatus);
        QFETCH(QByteArray, tagsBody);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, loaded);
        Fixture f;
        // Were the manifests read here, ollama/gemma:2b would turn up among the ids, and no row
        // expects it.
        f.linkRealManifests(); // present, but never used while a request is answered
        TestHttpServer::Route psRoute{psStatus, psBody};
        // The header is added here and not in the table because the address belongs to the server
        // this fixture has just created.
        if (psStatus == 302)
            psRoute.headers.append({"Location", f.server.url(tagsPath).toEncoded()});
        f.server.setRoute(psPath, psRoute);
        f.server.setRoute(tagsPath, {tagsStatus, tagsBody});

        const AdapterResult result = f.adapter().detect({});
        QCOMPARE(idsOf(result.models), ids);
        // Checked apart from the ids, because a model in both lists appears once there and must
        // still count as loaded.
        QCOMPARE(loadedIDsOf(result.models), loaded);
        // Each row has one usable answer, so there is one app entry and it is running, without any
        // process in the list.
        QCOMPARE(result.apps.size(), 1);
        QVERIFY(result.apps.first().isRunning);
        QVERIFY(!result.apps.first().pid);
    }

    void currentFieldsOfLoadedModels() {
        Fixture f;
        f.server.setRoute(psPath,
                          {200, testing::fixture(QStringLiteral("ollama/api-ps-current-fields.json"))});
        const AdapterResult result = f.adapter().detect({});
        QCOMPARE(result.models.size(), 3);
        // Nine digits of fraction and a year far ahead (kept loaded for ever).
        QCOMPARE(result.models.at(0).keepAliveExpiresAt,
                 QDateTime(QDate(2318, 2, 19), QTime(16, 0, 0, 123), QTimeZone::utc()));
        QCOMPARE(result.models.at(1).vramBytes, quint64(1785615872));
        // Zero is kept as a value and differs from an unset one, so a model with nothing in video
        // memory can be told from one whose share is unknown.
        QCOMPARE(result.models.at(2).vramBytes, quint64(0));
        // 137 times 1,000,000, the value the parameterCounts table gives for "137M".
        QCOMPARE(result.models.at(2).parameterCount, qint64(137'000'000));
        QCOMPARE(result.models.at(2).keepAliveExpiresAt,
                 QDateTime(QDate(2025, 5, 10), QTime(8, 9, 2), QTimeZone::utc()));
        // The server's context length is not among the keys read.
        QVERIFY(!result.models.at(0).contextLength);
    }

    void neitherAnswered_data() {
        QTest::addColumn<bool>("manifests");
        QTest::addColumn<bool>("processRunning");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<bool>("app");
        // The app is listed if a manifest or a process is found; only the row with neither expects
        // no app.
        QTest::newRow("manifests, no process")
            << true << false << QStringList{QStringLiteral("ollama/gemma:2b")} << true;
        QTest::newRow("manifests and process")
            << true << true << QStringList{QStringLiteral("ollama/gemma:2b")} << true;
        QTest::newRow("no manifests, no process") << false << false << QStringList() << false;
        QTest::newRow("no manifests, process") << false << true << QStringList() << true;
    }
    void neitherAnswered() {
        QFETCH(bool, manifests);
        QFETCH(bool, processRunning);
        QFETCH(QStringList, ids);
        QFETCH(bool, app);
        Fixture f;
        if (manifests)
            f.linkRealManifests();
        // No route is set in this test, so both requests get the fallback's 500 and the adapter
        // turns to the disk.
        f.server.setFallback({500, "{}"});
        // An unrelated process comes first, so taking the head of the list would give pid 1
        // instead of 42.
        QList<ProcessSample> processes{
            process(1, QStringLiteral("systemd"), QStringLiteral("/usr/lib/systemd/systemd"))};
        if (processRunning)
            processes.append(process(42, QStringLiteral("ollama"), QStringLiteral("/usr/local/bin/ollama")));

        const AdapterResult result = f.adapter().detect(processes);
        QCOMPARE(idsOf(result.models), ids);
        for (const DetectedModel& model : result.models) {
            QCOMPARE(model.name, QStringLiteral("gemma:2b"));
            QCOMPARE(model.format, ModelFormat::gguf);
            // A model known from its manifest has a name and a format; the details the server
            // would have supplied stay unset.
            QVERIFY(!model.isLoaded && !model.diskPath && !model.diskSize && !model.parameterCount);
        }
        QCOMPARE(result.apps.size(), app ? 1 : 0);
        if (app) {
            // Without an answer, running means that the process was found. Manifests alone give an
            // app that is listed but not running.
            QCOMPARE(result.apps.first().isRunning, processRunning);
            QCOMPARE(result.apps.first().pid, processRunning ? std::optional<qint32>(42) : std::nullopt);
            QCOMPARE(result.apps.first().modelIDs, ids);
        }
    }

    // The engine runs adapters on worker threads, several at once.
    void detectsFromWorkerThreads() {
        Fixture f;
        f.server.setRoute(psPath, {200, testing::fixture(QStringLiteral("ollama/api-ps.json"))});
        f.server.setRoute(tagsPath, {200, testing::fixture(QStringLiteral("ollama/api-tags.json"))});
        // One const adapter is shared by all the scans, so detect has to work when called from
        // several threads at the same time.
        const OllamaAdapter adapter = f.adapter();
        QList<QFuture<AdapterResult>> scans;
        for (int i = 0; i < 4; ++i)
            scans.append(QtConcurrent::run([&adapter] { return adapter.detect({}); }));
        // result() waits for its scan to end, so the checks do not depend on which scan finishes
        // first.
        for (QFuture<AdapterResult>& scan : scans)
            QCOMPARE(scan.result().models.size(), 3);
    }

    void silentServerStillEndsTheScan() {
        Fixture f;
        f.linkRealManifests();
        TestHttpServer::Route silent;
        silent.neverAnswer = true;
        f.server.setFallback(silent);
        QElapsedTimer timer;
        timer.start();
        // The timeout holds for each request on its own, so this scan may take about 600 ms, and
        // the default of 1500 ms would make it about 3 s.
        const AdapterResult result = f.adapter(300ms).detect({});
        // Two requests of 0.3 s each; the bound only catches a scan that hangs.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(idsOf(result.models), QStringList{QStringLiteral("ollama/gemma:2b")});
        // The second request is still sent after the first has timed out; one silent answer does
        // not end the scan.
        QCOMPARE(f.server.requests().size(), 2);
    }

    // A server that floods both answers is no answer at all: the scan falls back to the manifests.
    void floodingServerEndsTheScanLikeASilentOne() {
        Fixture f;
        f.linkRealManifests();
        TestHttpServer::Route flood;
        // 1 shifted by 30 is 1,073,741,824 bytes for each answer. As the fallback, this route
        // serves both requests.
        flood.floodBytes = qint64(1) << 30;
        f.server.setFallback(flood);
        const AdapterResult result = f.adapter().detect({});
        QCOMPARE(idsOf(result.models), QStringList{QStringLiteral("ollama/gemma:2b")});
        QCOMPARE(f.server.requests().size(), 2);
    }

    void noBaseAddressMakesNoRequest() {
        Fixture f;
        // This would be a usable, empty answer and would list a running app. That no app appears,
        // together with the empty request log, shows the server was not asked.
        f.server.setFallback({200, R"({"models":[]})"});
        const OllamaAdapter adapter(f.http, f.home.layout(), f.environment, std::nullopt);
        QVERIFY(adapter.detect({}).apps.isEmpty());
        QVERIFY(f.server.requests().isEmpty());
    }

    void modelsFolderFromTheEnvironment_data() {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<bool>("used");
        QTest::newRow("set") << "/srv/ollama/models" << true;
        // A variable that is set but empty counts as not set, and the folder in the home is used.
        QTest::newRow("empty") << "" << false;
        // The tilde is not expanded to the home folder; the text is taken as it stands.
        QTest::newRow("tilde kept") << "~/models" << true;
    }
    void modelsFolderFromTheEnvironment() {
        QFETCH(QString, variable);
        QFETCH(bool, used);
        TemporaryHome home;
        LiveLoopbackHttpClient http;
        const OllamaAdapter adapter(http, home.layout(), environmentWithModels(variable));
        QCOMPARE(adapter.modelsFolder(), used ? variable : home.path(QStringLiteral(".ollama/models")));
        // With no variable at all the folder is the same as with an empty one.
        QCOMPARE(OllamaAdapter(http, home.layout(), QProcessEnvironment()).modelsFolder(),
                 home.path(QStringLiteral(".ollama/models")));
    }

    void manifestWalk() {
        TemporaryHome home;
        // This store lies outside .ollama/models and is reached only through the variable.
        const QString store = home.path(QStringLiteral("store"));
        // A file directly under manifests has one level, which cannot give both a model and a tag,
        // so it is skipped.
        home.writeFile(QStringLiteral("store/manifests/top-level-file"));
        home.writeFile(QStringLiteral("store/manifests/a/b"));
        home.writeFile(QStringLiteral("store/manifests/registry.ollama.ai/library/llama3/latest"));
        // Hidden entries are left out, both a hidden file in a model's folder and, in the next
        // line, all that lies below a hidden folder.
        home.writeFile(QStringLiteral("store/manifests/registry.ollama.ai/library/llama3/.hidden"));
        home.writeFile(QStringLiteral("store/manifests/registry.ollama.ai/.hidden/m/t"));
        home.writeFile(QStringLiteral("store/manifests/hf.co/user/Repo-GGUF/Q4_K_M"));
        // A folder in the place of a tag is not a manifest, so empty-model gives no entry.
        home.makeFolder(QStringLiteral("store/manifests/registry.ollama.ai/library/empty-model/folder-tag"));
        // Links inside the tree are not followed, or "linked:b" would be listed beside "a:b". The
        // manifests folder itself may be a link, as linkRealManifests makes it.
        home.makeLink(QStringLiteral("store/manifests/linked"),
                      home.path(QStringLiteral("store/manifests/a")));
        LiveLoopbackHttpClient http;
        const OllamaAdapter adapter(http, home.layout(), environmentWithModels(store), std::nullopt);
        const AdapterResult result = adapter.detect({});
        // The result is sorted: llama3 was written before hf.co but is listed after it.
        QCOMPARE(idsOf(result.models),
                 (QStringList{QStringLiteral("ollama/a:b"), QStringLiteral("ollama/hf.co/user/Repo-GGUF:Q4_K_M"),
                              QStringLiteral("ollama/llama3:latest")}));
        QCOMPARE(result.apps.size(), 1);
        QVERIFY(!result.apps.first().isRunning);
    }

    void manifestNames_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("name");
        // Four levels are read as registry, namespace, model and tag. The last two become
        // "llama3:latest", and the first two are dropped here because they are the defaults.
        QTest::newRow("model and tag") << "/m/manifests/registry.ollama.ai/library/llama3/latest"
                                       << "/m/manifests"
                                       << "llama3:latest";
        // Named as Ollama names them: the host and the namespace stay unless they are its defaults.
        QTest::newRow("another namespace") << "/m/manifests/registry.ollama.ai/someone/llama3/latest"
                                           << "/m/manifests"
                                           << "someone/llama3:latest";
        QTest::newRow("another registry") << "/m/manifests/hf.co/someone/Repo-GGUF/Q4_K_M"
                                          << "/m/manifests"
                                          << "hf.co/someone/Repo-GGUF:Q4_K_M";
        // "library" is dropped only together with the default registry; under another host it has
        // to stay, or the name would point to a different model.
        QTest::newRow("another registry's library") << "/m/manifests/r/library/llama3/latest"
                                                    << "/m/manifests"
                                                    << "r/library/llama3:latest";
        // The defaults are recognised in any mix of capitals.
        QTest::newRow("the defaults in capitals") << "/m/manifests/Registry.Ollama.AI/LIBRARY/llama3/latest"
                                                  << "/m/manifests"
                                                  << "llama3:latest";
        // At a depth other than four only the last two levels count, and what stands before them
        // is dropped without a trace in the name.
        QTest::newRow("three levels") << "/m/manifests/a/b/c"
                                      << "/m/manifests"
                                      << "b:c";
        QTest::newRow("five levels") << "/m/manifests/h/n/a/b/c"
                                     << "/m/manifests"
                                     << "b:c";
        // A slash at the end of the base does not shift the levels.
        QTest::newRow("two levels") << "/m/manifests/a/b"
                                    << "/m/manifests/"
                                    << "a:b";
        // An empty name in this table stands for no name at all; manifestNames turns it into
        // std::nullopt.
        QTest::newRow("one level") << "/m/manifests/a"
                                   << "/m/manifests"
                                   << "";
        // Dots are resolved before the levels are counted: /m/x/../manifests/./a/b becomes
        // /m/manifests/a/b.
        QTest::newRow("spelled with dots") << "/m/x/../manifests/./a/b"
                                           << "/m/manifests"
                                           << "a:b";
    }
    void manifestNames() {
        QFETCH(QString, file);
        QFETCH(QString, base);
        QFETCH(QString, name);
        QCOMPARE(OllamaAdapter::manifestModelName(file, base),
                 name.isEmpty() ? std::nullopt : std::optional<QString>(name));
    }

    void processMatch() {
        const QList<ProcessSample> processes{
            process(1, QStringLiteral("bash"), QStringLiteral("/usr/bin/bash")),
            process(2, QStringLiteral("runner"),
                    QStringLiteral("/Applications/Ollama.app/Contents/Resources/runner")),
            process(3, QStringLiteral("ollama"), QStringLiteral("/usr/bin/ollama")),
        };
        // The first match in list order is taken. Process 2 is called "runner" and matches by its
        // path inside Ollama.app, so it comes before process 3, which matches by name.
        QCOMPARE(OllamaAdapter::ollamaProcess(processes)->id, 2);
        // The name matches in capitals as well, and an empty path does not prevent it.
        QCOMPARE(OllamaAdapter::ollamaProcess({process(4, QStringLiteral("OLLAMA"), QString())})->id, 4);
        QVERIFY(!OllamaAdapter::ollamaProcess({processes.at(0)}));
    }

    void mergeKeepsOrderAndFirstInstalledEntry() {
        const auto model = [](const QString& name, bool loaded, std::optional<quint64> size) {
            DetectedModel m;
            m.id = QStringLiteral("ollama/") + name;
            m.name = name;
            m.isLoaded = loaded;
            m.diskSize = size;
            // The path is made from the size, so the checks can tell that both fields come from
            // the same entry.
            if (size)
                m.diskPath = QStringLiteral("/blobs/") + QString::number(*size);
            return m;
        };
        const QList<DetectedModel> running{model(QStringLiteral("b"), true, std::nullopt),
                                           model(QStringLiteral("z"), true, std::nullopt)};
        const QList<DetectedModel> installed{
            model(QStringLiteral("a"), false, 1), model(QStringLiteral("b"), false, 2),
            model(QStringLiteral("a"), false, 3), model(QStringLiteral("b"), false, 4)};
        const QList<DetectedModel> merged = OllamaAdapter::mergeModels(running, installed);
        // b and z keep the order of the running list. From the installed list only a is added,
        // once, as b is already there.
        QCOMPARE(idsOf(merged), (QStringList{QStringLiteral("ollama/b"), QStringLiteral("ollama/z"),
                                             QStringLiteral("ollama/a")}));
        // The loaded model takes the later installed entry's disk fields; the listed one is the first.
        QCOMPARE(merged.at(0).diskSize, quint64(4));
        QCOMPARE(merged.at(0).diskPath, QStringLiteral("/blobs/4"));
        QVERIFY(merged.at(0).isLoaded);
        // z is loaded but not installed, so it has no entry to take disk fields from.
        QVERIFY(!merged.at(1).diskSize);
        // Of the two entries for a, with sizes 1 and 3, the first is listed.
        QCOMPARE(merged.at(2).diskSize, quint64(1));
    }

    void parameterCounts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("count"); // -1: none
        // The units are powers of a thousand, not of 1024: 8.0B is 8 times 1,000,000,000. A
        // lower-case letter works too, as in 1.5k.
        QTest::newRow("8.0B") << "8.0B" << 8'000'000'000LL;
        QTest::newRow("137M") << "137M" << 137'000'000LL;
        QTest::newRow("1.5k") << "1.5k" << 1'500LL;
        QTest::newRow("494.03M") << "494.03M" << 494'030'000LL;
        QTest::newRow("7") << "7" << 7LL;
        // A half goes outward on both sides: 2.5 gives 3, and -2.5 gives -3.
        QTest::newRow("2.5 rounds away from zero") << "2.5" << 3LL;
        QTest::newRow("-2.5") << "-2.5" << -3LL;
        // Blanks and tabs around the text are removed, but line breaks are not: "\n7B" and "7B\n"
        // below give no count.
        QTest::newRow("blanks around") << " \t7B\t " << 7'000'000'000LL;
        // The number may have an exponent: 1e3 times 1,000 is 1,000,000.
        QTest::newRow("exponent") << "1e3K" << 1'000'000LL;
        QTest::newRow("space before letter") << "7 B" << -1LL;
        QTest::newRow("line break kept") << "\n7B" << -1LL;
        QTest::newRow("trailing line break") << "7B\n" << -1LL;
        // T is not among the units, so the text is refused, not read as 1.2.
        QTest::newRow("1.2T") << "1.2T" << -1LL;
        QTest::newRow("letter alone") << "B" << -1LL;
        QTest::newRow("empty") << "" << -1LL;
        QTest::newRow("blank") << "  " << -1LL;
        QTest::newRow("words") << "seven" << -1LL;
        // Number parsers commonly accept "inf" and "nan", so these need a refusal of their own,
        // with and without a unit.
        QTest::newRow("infinity") << "inf" << -1LL;
        QTest::newRow("infinity with unit") << "INFB" << -1LL;
        QTest::newRow("not a number") << "nan" << -1LL;
        // 1e300 times 1e9 is beyond what a double can hold, so the range has to be checked after
        // the unit is applied as well.
        QTest::newRow("too large") << "1e300B" << -1LL;
        // This is 2 to the power of 63, one more than the largest qint64.
        QTest::newRow("just past the range") << "9223372036854775808" << -1LL;
        QTest::newRow("huge negative") << "-1e19" << -1LL;
        QTest::newRow("decimal comma") << "7,5B" << -1LL;
    }
    void parameterCounts() {
        QFETCH(QString, text);
        QFETCH(qint64, count);
        QCOMPARE(OllamaAdapter::parseParameterCount(text),
                 count == -1 ? std::nullopt : std::optional<qint64>(count));
        // A missing text gives no count, just as an unreadable one does.
        QCOMPARE(OllamaAdapter::parseParameterCount(std::nullopt), std::nullopt);
    }

    void internetDates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("date"); // invalid: none
        const auto utc = [](int y, int mo, int d, int h, int mi, int s, int ms = 0) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
        };
        // The offset is taken off to get UTC: 14:38 at -07:00 is 21:38.
        QTest::newRow("fraction and offset")
            << "2024-06-04T14:38:31.837-07:00" << utc(2024, 6, 4, 21, 38, 31, 837);
        QTest::newRow("no fraction, Z") << "2024-06-04T14:38:31Z" << utc(2024, 6, 4, 14, 38, 31);
        // The conversion can change the date: 01:00 less 2:30 is 22:30 on the day before.
        QTest::newRow("positive offset") << "2024-06-04T01:00:00+02:30" << utc(2024, 6, 3, 22, 30, 0);
        // The fraction is a decimal part, not a number of milliseconds: .5 is 500 ms.
        QTest::newRow("one fraction digit") << "2024-06-04T14:38:31.5Z" << utc(2024, 6, 4, 14, 38, 31, 500);
        // From here to the empty fraction: date, T, seconds and zone are all required, and a dot
        // must be followed by a digit.
        QTest::newRow("date alone") << "2024-06-04" << QDateTime();
        QTest::newRow("no zone") << "2024-06-04T14:38:31" << QDateTime();
        QTest::newRow("no seconds") << "2024-06-04T14:38Z" << QDateTime();
        QTest::newRow("space for T") << "2024-06-04 14:38:31Z" << QDateTime();
        QTest::newRow("empty fraction") << "2024-06-04T14:38:31.Z" << QDateTime();
        // From here to the offset row the shape is right but a part is out of range. Hour 24 is
        // refused as well, not read as the midnight that follows.
        QTest::newRow("month 13") << "2024-13-04T14:38:31Z" << QDateTime();
        QTest::newRow("February 30") << "2024-02-30T14:38:31Z" << QDateTime();
        QTest::newRow("hour 24") << "2024-06-04T24:00:00Z" << QDateTime();
        QTest::newRow("offset minutes 60") << "2024-06-04T14:38:31+01:60" << QDateTime();
        QTest::newRow("trailing text") << "2024-06-04T14:38:31Zjunk" << QDateTime();
        QTest::newRow("trailing line break") << "2024-06-04T14:38:31Z\n" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    void internetDates() {
        QFETCH(QString, text);
        QFETCH(QDateTime, date);
        // QDateTime compares moments, so this checks the instant and not which zone the result
        // carries.
        QCOMPARE(OllamaAdapter::parseInternetDateTime(text),
                 date.isValid() ? std::optional<QDateTime>(date) : std::nullopt);
    }

    void expiryThatDoesNotParseLeavesTheModel() {
        Fixture f;
        // Text of the right type that cannot be read costs only its own field. A value of the
        // wrong type, such as the numeric expiry in oneSidedAndFailedAnswers, costs the whole
        // answer.
        f.server.setRoute(
            psPath, {200, R"({"models":[{"name":"a","expires_at":"2024-06-04"},{"name":"b","expires_at":""},
            {"name":"c","details":{"parameter_size":"lots"}}]})"});
        const AdapterResult result = f.adapter().detect({});
        QCOMPARE(result.models.size(), 3);
        for (const DetectedModel& model : result.models)
            QVERIFY(!model.keepAliveExpiresAt && !model.parameterCount && model.isLoaded);
    }

    // The digest comes from whoever answers on the port; only a path directly inside the store's blobs
    // folder may come of it.
    void blobPaths_data() {
        QTest::addColumn<QString>("modelName");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<QString>("expected"); // relative to the store; empty: none
        // The colon after sha256 becomes a dash in the file name. x:1 has no manifest, so the
        // digest alone must lead to this path.
        QTest::newRow("blob named by the digest")
            << "x:1" << QStringLiteral("sha256:") + hex64 << QStringLiteral("blobs/sha256-") + hex64;
        // The store also holds a blob named after this digest, but without the sha256 prefix the
        // digest is not taken for a blob's name; the manifest's weights are the answer.
        QTest::newRow("manifest digest, real manifest")
            << "gemma:2b" << hex64 << QStringLiteral("blobs/") + gemmaWeights;
        // Capital digits are accepted. Changing 0 to 1 gives a digest of valid shape that no blob
        // has, so the lookup goes on to the manifest.
        QTest::newRow("manifest digest, with prefix")
            << "gemma:2b"
            << QStringLiteral("sha256:") + hex64.toUpper().replace(QLatin1Char('0'), QLatin1Char('1'))
            << QStringLiteral("blobs/") + gemmaWeights;
        // The full name and the short "gemma:2b" lead to the same manifest.
        QTest::newRow("explicit defaults")
            << "registry.ollama.ai/library/gemma:2b" << hex64 << QStringLiteral("blobs/") + gemmaWeights;
        QTest::newRow("no manifest") << "llama3:latest" << hex64 << "";
        // The name has a manifest with its weights present, yet a digest of the wrong shape gives
        // no path; the manifest is not tried in its place. The same holds for the other malformed
        // digests below.
        QTest::newRow("short digest") << "gemma:2b"
                                      << "sha256:abc"
                                      << "";
        QTest::newRow("empty digest") << "gemma:2b"
                                      << ""
                                      << "";
        QTest::newRow("climbing digest") << "gemma:2b"
                                         << "../../../../etc/passwd"
                                         << "";
        // The slash takes the place of the first digit, so the length is still 64 and only the
        // character is wrong.
        QTest::newRow("digest with slash") << "gemma:2b" << QStringLiteral("sha256:/") + hex64.mid(1) << "";
        QTest::newRow("other algorithm") << "gemma:2b" << QStringLiteral("sha512:") + hex64 << "";
        // From here the digest is fine and the name is at fault. Its parts become folders below
        // manifests, so parts of dots, hidden parts and more than three parts before the tag are
        // refused.
        QTest::newRow("climbing name") << "../../../../../x:y" << hex64 << "";
        QTest::newRow("climbing tag") << "gemma:.." << hex64 << "";
        QTest::newRow("hidden part") << ".hidden/gemma:2b" << hex64 << "";
        QTest::newRow("too many parts") << "a/b/c/gemma:2b" << hex64 << "";
    }
    void blobPaths() {
        QFETCH(QString, modelName);
        QFETCH(QString, digest);
        QFETCH(QString, expected);
        Fixture f;
        f.linkRealManifests();
        f.home.writeSparseFile(QStringLiteral(".ollama/models/blobs/") + gemmaWeights, 100);
        // Both blobs exist in each row, so a row that expects no path is not explained by an empty
        // blobs folder.
        f.home.writeSparseFile(QStringLiteral(".ollama/models/blobs/sha256-") + hex64, 100);
        f.home.writeFile(QStringLiteral("etc/passwd"));
        const OllamaAdapter adapter = f.adapter();
        QCOMPARE(adapter.blobPath(modelName, digest),
                 expected.isEmpty() ? std::nullopt : std::optional<QString>(f.store(expected)));
    }

    void manifestWithoutItsWeightsGivesNoPath() {
        Fixture f;
        // Only the manifests are linked and no blob is written; a path is given only for a weights
        // file that exists.
        f.linkRealManifests();
        // The manifest names a weights blob the store does not hold.
        QCOMPARE(f.adapter().blobPath(QStringLiteral("gemma:2b"), hex64), std::nullopt);
        // The digest in a manifest's layer is no more certain to name a blob than the server's:
        // this one is not made of hex digits and gives no path.
        f.home.writeFile(
            QStringLiteral("store2/manifests/registry.ollama.ai/library/m/t"),
            R"({"layers":[{"mediaType":"application/vnd.ollama.image.model","digest":"sha256:../../x"}]})");
        // Assigned before the next adapter() call, which builds a new adapter for store2; one made
        // earlier would not be the one tested.
        f.environment = environmentWithModels(f.home.path(QStringLiteral("store2")));
        QCOMPARE(f.adapter().blobPath(QStringLiteral("m:t"), hex64), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(OllamaAdapterTest)
#include "tst_OllamaAdapter.moc"
