/*
 * Runs an adapter against two local HTTP servers and a temporary home, and checks what it reports
 * about one application and the model it shares. The adapter starts from a sharing file that names
 * the model, looks for the application's process, and asks a status address and a model list only
 * when sharing is on and the process is there. The status decides whether the model counts as
 * loaded, the list adds details such as name and context length, and the Hugging Face cache gives
 * the file on disk. Other tests call the adapter's static functions directly with JSON or process
 * samples. Process ids tie the pieces together: the status must name the same pid as the process
 * sample.
 */
#include "adapters/BuzzAdapter.h"
#include "platform/linux/LiveLoopbackHttpClient.h"

#include "AdapterTestSupport.h"
#include "TemporaryHome.h"
#include "TestHttpServer.h"

#include <QMutex>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace std::chrono_literals;
using testing::idsOf;
using testing::process;
using testing::TemporaryHome;
using testing::TestHttpServer;

namespace {

const QString statusPath = QStringLiteral("/api/status");
const QString modelsPath = QStringLiteral("/v1/models");
const QString shared = QStringLiteral("hf://owner/model:Q4_K_M");

// The footprint matters only where several processes compete; elsewhere the default will do.
ProcessSample buzz(qint32 id, quint64 footprint = 100) {
    return process(id, QStringLiteral("buzz-desktop"),
                   QStringLiteral("/Applications/Buzz.app/Contents/MacOS/buzz-desktop"), footprint);
}

// A status answer that passes every condition for a loaded model. The empty first instance has to
// be skipped to reach the one marked as self. The notLoaded rows replace exact pieces of this
// text, so a change in its spacing or order would turn those replacements into no-ops and make the
// rows fail.
QByteArray servingStatus(qint32 pid, const QString& model = QStringLiteral("owner/model:Q4_K_M")) {
    return QStringLiteral(R"({"is_host":true,"llama_ready":true,"node_state":"serving","hosted_models":["%1"],
        "local_instances":[{},{"is_self":true,"pid":%2}]})")
        .arg(model)
        .arg(pid)
        .toUtf8();
}

// The wanted entry comes last, after another model and an empty object, and its id has a revision,
// @main, behind the quantization. The context length is text and the parameter count is in
// billions, so both need converting.
const QByteArray modelList = R"({"data":[{"id":"other/model"},{},
    {"id":"owner/model:Q4_K_M@main","display_name":"Model Q4","metadata":{"architecture":"llama","quant":"Q4_K_M",
    "context_length":"4096","parameter_count_b":7.5}}]})";

// A test's Buzz: its two interfaces on real servers and its sharing file in a temporary home.
struct Fixture {
    TestHttpServer models;
    TestHttpServer status;
    TemporaryHome home;
    LiveLoopbackHttpClient http;

    // Makes a new adapter aimed at this fixture's servers. With no loader given, requests go
    // through the real client to those servers, where they are recorded.
    BuzzAdapter adapter(BuzzAdapter::EndpointLoader loader = {}) {
        return BuzzAdapter(http, home.layout(), models.url(QStringLiteral("/")),
                           status.url(QStringLiteral("/")), std::move(loader));
    }
    QString sharingFile() const {
        return home.inApplicationSupport(QStringLiteral("xyz.block.buzz.app/mesh-sharing.json"));
    }
    // The id goes into the JSON as it stands, so it must not contain quotes or backslashes. Both
    // values are filled in by one arg call, so a percent sign in the id is not taken for a
    // placeholder.
    void share(const QString& modelID, bool enabled = true) {
        home.writeFile(sharingFile(),
                       QStringLiteral(R"({"enabled":%1,"modelId":"%2"})")
                           .arg(enabled ? QStringLiteral("true") : QStringLiteral("false"), modelID)
                           .toUtf8());
    }
    // The pid must equal that of the process sample passed to detect, or the model does not count
    // as loaded.
    void serve(qint32 pid) {
        status.setRoute(statusPath, {200, servingStatus(pid)});
        models.setRoute(modelsPath, {200, modelList});
    }
    // Adds up both servers, so a zero shows that neither interface was asked.
    int requestCount() const { return int(models.requests().size() + status.requests().size()); }
};

} // namespace

class BuzzAdapterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaults() {
        TemporaryHome home;
        LiveLoopbackHttpClient http;
        // With only a client and a layout given, the adapter falls back on two fixed loopback
        // addresses, one for each interface.
        const BuzzAdapter adapter(http, home.layout());
        QCOMPARE(adapter.baseURL(), QUrl(QStringLiteral("http://127.0.0.1:9337")));
        QCOMPARE(adapter.statusBaseURL(), QUrl(QStringLiteral("http://127.0.0.1:3131")));
        QCOMPARE(adapter.runtime(), Runtime::llamaCpp);
        // Without the model list's address there is no status address either.
        QVERIFY(!BuzzAdapter(http, home.layout(), std::nullopt).statusBaseURL());
    }

    void servedModel() {
        Fixture f;
        f.share(shared);
        f.serve(42);
        // Mirrors the layout of the Hugging Face cache, where the data lies under blobs and the
        // named file is a link to it.
        const QString blob = f.home.writeSparseFile(
            QStringLiteral(".cache/huggingface/hub/models--owner--model/blobs/abc"), 4000);
        const QString file = f.home.makeLink(
            QStringLiteral(".cache/huggingface/hub/models--owner--model/snapshots/r/model-Q4_K_M.gguf"),
            blob);

        // The unrelated process comes first, so the adapter has to pick by identity and not by
        // position.
        const AdapterResult result =
            f.adapter().detect({process(1, QStringLiteral("bash"), QStringLiteral("/bin/bash")), buzz(42)});
        QCOMPARE(result.models.size(), 1);
        const DetectedModel& model = result.models.first();
        // The id keeps the reference exactly as it was shared, scheme included, although comparing
        // it with the interfaces ignores the scheme.
        QCOMPARE(model.id, QStringLiteral("buzz/hf://owner/model:Q4_K_M"));
        QCOMPARE(model.name, QStringLiteral("Model Q4"));
        QCOMPARE(model.runtime, Runtime::llamaCpp);
        QCOMPARE(model.format, ModelFormat::gguf);
        QCOMPARE(model.quantization, QStringLiteral("Q4_K_M"));
        QCOMPARE(model.architecture, QStringLiteral("llama"));
        QCOMPARE(model.contextLength, qint64(4096));
        // The list says 7.5 billion, which comes out as the whole number 7,500,000,000.
        QCOMPARE(model.parameterCount, qint64(7'500'000'000));
        // The path is that of the link, whose name tells the quantization, but the size of 4000 is
        // that of the blob it leads to.
        QCOMPARE(model.diskPath, file);
        QCOMPARE(model.diskSize, quint64(4000));
        QVERIFY(model.isLoaded);
        QCOMPARE(model.loadedByPID, 42);
        QCOMPARE(model.ownerBundleID, QStringLiteral("xyz.block.buzz.app"));

        QCOMPARE(result.apps.size(), 1);
        const DetectedApp& app = result.apps.first();
        QCOMPARE(app.id, QStringLiteral("xyz.block.buzz.app"));
        QCOMPARE(app.bundleID, QStringLiteral("xyz.block.buzz.app"));
        QCOMPARE(app.name, QStringLiteral("Buzz"));
        QCOMPARE(app.runtimeKinds, QList<Runtime>{Runtime::llamaCpp});
        QVERIFY(app.isRunning && !app.isProxy && !app.installURL);
        QCOMPARE(app.pid, 42);
        QCOMPARE(app.modelIDs, idsOf(result.models));

        // One request to each server is enough for a whole detection.
        QCOMPARE(f.status.requests().size(), 1);
        QCOMPARE(f.status.requests().first().path, statusPath);
        QCOMPARE(f.status.requests().first().headers.value("accept"), QByteArray("application/json"));
        QCOMPARE(f.models.requests().size(), 1);
        QCOMPARE(f.models.requests().first().path, modelsPath);
    }

    // Both interfaces are asked at once: each answer waits, and both are in flight together.
    void bothRequestsRunSideBySide() {
        Fixture f;
        f.share(shared);
        TestHttpServer::Route status(200, servingStatus(42));
        // The delay keeps each request open long enough for the other to start. Without it, the
        // first could end before the second began, and the count would depend on luck.
        status.delay = 300ms;
        TestHttpServer::Route list(200, modelList);
        list.delay = 300ms;
        f.status.setRoute(statusPath, status);
        f.models.setRoute(modelsPath, list);
        QMutex mutex;
        int inFlight = 0;
        int mostInFlight = 0;
        // Counts a request before it starts and takes it off once answered. Run one after the
        // other, the count would go 1, 0, 1, 0 and its peak would be 1; a peak of 2 needs both to
        // be open together.
        const auto counting = [&](const QUrl& url) {
            {
                const QMutexLocker locker(&mutex);
                mostInFlight = std::max(mostInFlight, ++inFlight);
            }
            // The lock has to be released before this slow call. If it were held, the second
            // request would wait for the first, and the peak could not pass 1.
            const std::optional<QByteArray> body = BuzzAdapter::loadEndpoint(f.http, url);
            const QMutexLocker locker(&mutex);
            --inFlight;
            return body;
        };
        const AdapterResult result = f.adapter(counting).detect({buzz(42)});
        QVERIFY(result.models.first().isLoaded);
        QCOMPARE(mostInFlight, 2);
    }

    // Each row switches off one of the two conditions and leaves the other on, which shows that
    // both are required.
    void interfacesAskedOnlyWhileSharingAndRunning_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("running");
        QTest::newRow("sharing off") << false << true;
        QTest::newRow("not running") << true << false;
    }
    void interfacesAskedOnlyWhileSharingAndRunning() {
        QFETCH(bool, enabled);
        QFETCH(bool, running);
        Fixture f;
        f.share(QStringLiteral("owner/model"), enabled);
        // The servers would report a loaded model if asked, so an empty result comes from not
        // asking.
        f.serve(42);
        const AdapterResult result =
            f.adapter().detect(running ? QList<ProcessSample>{buzz(42)} : QList<ProcessSample>{});
        QCOMPARE(f.requestCount(), 0);
        // Not in the caches and not loaded: no model, but Buzz is reported.
        QVERIFY(result.models.isEmpty());
        QCOMPARE(result.apps.size(), 1);
        QCOMPARE(result.apps.first().isRunning, running);
        QVERIFY(result.apps.first().modelIDs.isEmpty());
    }

    void modelInTheCacheWithoutTheInterfaces() {
        Fixture f;
        // The spaces and the line break around the id must be trimmed, as the expected id shows.
        // Sharing is off here, yet a model found in the cache is still reported.
        f.share(QStringLiteral("  owner/model:Q4_K_M \n"), false);
        f.home.writeSparseFile(
            QStringLiteral(".cache/huggingface/hub/models--owner--model/snapshots/r/m.gguf"), 10);
        const AdapterResult result = f.adapter().detect({});
        QCOMPARE(result.models.size(), 1);
        const DetectedModel& model = result.models.first();
        QCOMPARE(model.id, QStringLiteral("buzz/owner/model:Q4_K_M"));
        // With no model list to give a display name, the reference serves as the name, and the
        // quantization is read from its ending.
        QCOMPARE(model.name, QStringLiteral("owner/model:Q4_K_M"));
        QCOMPARE(model.quantization, QStringLiteral("Q4_K_M"));
        QVERIFY(!model.isLoaded && !model.loadedByPID && !model.architecture);
        QVERIFY(!result.apps.first().isRunning);
    }

    void notLoaded_data() {
        QTest::addColumn<QByteArray>("statusBody");
        // The only process sample has pid 42, so a status about pid 7 describes some other
        // instance.
        const QByteArray other = servingStatus(7);
        QTest::newRow("another pid") << other;
        QTest::newRow("not ready")
            << QByteArray(servingStatus(42)).replace("\"llama_ready\":true", "\"llama_ready\":false");
        // A flag may be true or 1, as the statusShapes rows show, but 2 is not taken as true.
        QTest::newRow("not host")
            << QByteArray(servingStatus(42)).replace("\"is_host\":true", "\"is_host\":2");
        QTest::newRow("idle") << QByteArray(servingStatus(42)).replace("serving\"", "idle\"");
        // The repository matches but the quantization does not, and Q8_0 is a different model from
        // Q4_K_M.
        QTest::newRow("other quantization") << servingStatus(42, QStringLiteral("owner/model:Q8_0"));
        // The first instance marked as self has no usable pid. The search does not go on to the
        // second one, although that has the right pid.
        QTest::newRow("pid false") << QByteArray(R"({"is_host":true,"llama_ready":true,"node_state":"serving",
            "hosted_models":["owner/model:Q4_K_M"],"local_instances":[{"is_self":true,"pid":false},{"is_self":true,"pid":42}]})");
        // The pid must be a whole number above zero, so 12.5 is refused, and so is the 0 in the
        // next row.
        QTest::newRow("pid fraction") << QByteArray(servingStatus(42)).replace("\"pid\":42", "\"pid\":12.5");
        QTest::newRow("pid zero") << QByteArray(servingStatus(42)).replace("\"pid\":42", "\"pid\":0");
        // One element that is not an object spoils the whole instance list, even though the
        // correct instance still follows it.
        QTest::newRow("instance not an object") << QByteArray(servingStatus(42)).replace("[{},", "[1,");
        QTest::newRow("not json") << QByteArray("serving");
    }
    void notLoaded() {
        QFETCH(QByteArray, statusBody);
        // No model list is set up here. The statusShapes test does the same and finds its model
        // loaded, so the outcome here depends on the status alone.
        Fixture f;
        f.share(shared);
        f.status.setRoute(statusPath, {200, statusBody});
        const AdapterResult result = f.adapter().detect({buzz(42)});
        // Neither loaded nor in the caches: no model at all.
        QVERIFY(result.models.isEmpty());
        QVERIFY(result.apps.first().isRunning);
    }

    void statusShapes_data() {
        QTest::addColumn<QByteArray>("statusBody");
        // The fields may lie one level down under status, the flags may be the number 1, and the
        // node state is compared without regard to case.
        QTest::newRow("inner object, capitals") << QByteArray(R"({"status":{"is_host":1,"llama_ready":true,
            "node_state":"SERVING","hosted_models":["owner/model:Q4_K_M"],"local_instances":[{"is_self":1,"pid":42}]}})");
        QTest::newRow("serving list only")
            << QByteArray(R"({"is_host":true,"llama_ready":true,"node_state":"serving",
            "hosted_models":[],"serving_models":["hf:\/\/owner/model@main:Q4_K_M"],"local_instances":[{"is_self":false,"pid":1},
            {"is_self":true,"pid":42}]})");
        // A number among the texts makes the hosted list unusable as a whole, and the serving list
        // takes its place.
        QTest::newRow("bad hosted list")
            << QByteArray(R"({"is_host":true,"llama_ready":true,"node_state":"serving",
            "hosted_models":[1,"x"],"serving_models":["owner/model:Q4_K_M"],"local_instances":[{"is_self":true,"pid":42}]})");
    }
    void statusShapes() {
        QFETCH(QByteArray, statusBody);
        Fixture f;
        f.share(shared);
        f.status.setRoute(statusPath, {200, statusBody});
        const AdapterResult result = f.adapter().detect({buzz(42)});
        QCOMPARE(result.models.size(), 1);
        QVERIFY(result.models.first().isLoaded);
        // No model list: the name is the shared reference.
        QCOMPARE(result.models.first().name, shared);
    }

    void heaviestBuzzProcess() {
        // Process 2 is recognised by its bundle identifier in any case, process 3 by its
        // executable. Both have a footprint of 900, and the earlier one wins the tie. Process 4 is
        // the largest, but a plain buzz in /usr/bin is not this application.
        const QList<ProcessSample> processes{
            buzz(1, 100),
            process(2, QStringLiteral("Buzz Helper"), QStringLiteral("/x"), 900,
                    QStringLiteral("XYZ.block.BUZZ.app")),
            buzz(3, 900), process(4, QStringLiteral("buzz"), QStringLiteral("/usr/bin/buzz"), 5000)};
        QCOMPARE(BuzzAdapter::findBuzzProcess(processes)->id, 2);
        QVERIFY(!BuzzAdapter::findBuzzProcess({processes.at(3)}));
    }

    // The rows vary only the metadata; the id and the empty display name stay the same. An empty
    // display name must come back as no name at all.
    void endpointModel_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<qint64>>("context");
        QTest::addColumn<std::optional<qint64>>("parameters");
        QTest::addColumn<std::optional<QString>>("name");
        const auto entry = [](const char* metadata) {
            return QByteArray(
                       R"({"data":[{"id":"hf:\/\/owner/model@main:Q4_K_M","display_name":"","metadata":)") +
                   metadata + "}]}";
        };
        const std::optional<qint64> none;
        QTest::newRow("text context") << entry(R"({"context_length":"4096"})") << std::optional<qint64>(4096)
                                      << none << std::optional<QString>();
        // A fraction is rounded, so 2.5 becomes 3. The parameter count is given as text in
        // billions: 0.0015 times 1,000,000,000 is 1,500,000.
        QTest::newRow("rounded") << entry(R"({"context_length":2.5,"parameter_count_b":"0.0015"})")
                                 << std::optional<qint64>(3) << std::optional<qint64>(1'500'000)
                                 << std::optional<QString>();
        // A boolean is read as a number, so true gives a context length of 1.
        QTest::newRow("boolean") << entry(R"({"context_length":true})") << std::optional<qint64>(1) << none
                                 << std::optional<QString>();
        // A negative length is dropped, and text with a leading space does not count as a number,
        // so both fields stay empty.
        QTest::newRow("negative and blank") << entry(R"({"context_length":-1,"parameter_count_b":" 7"})")
                                            << none << none << std::optional<QString>();
        // Both values pass the largest 64-bit signed number, about 9.223372036855e18. The second
        // only just does: 9223372037 billion is 9.223372037e18. They must be dropped before
        // conversion, not cut down to fit.
        QTest::newRow("too large") << entry(R"({"context_length":1e19,"parameter_count_b":9223372037})")
                                   << none << none << std::optional<QString>();
        // Unusable metadata costs only the fields in it, and the entry itself is still returned.
        QTest::newRow("metadata not an object")
            << entry(R"("x")") << none << none << std::optional<QString>();
    }
    void endpointModel() {
        QFETCH(QByteArray, body);
        QFETCH(std::optional<qint64>, context);
        QFETCH(std::optional<qint64>, parameters);
        QFETCH(std::optional<QString>, name);
        const auto model = BuzzAdapter::decodeEndpointModel(body, QStringLiteral("owner/model:Q4_K_M"));
        QVERIFY(model);
        QCOMPARE(model->contextLength, context);
        QCOMPARE(model->parameterCount, parameters);
        QCOMPARE(model->displayName, name);
    }

    void endpointListRules() {
        const QString id = QStringLiteral("owner/model");
        QVERIFY(BuzzAdapter::decodeEndpointModel(R"({"data":[{"id":"hf:\/\/owner/model"}]})", id));
        // A reference without a quantization does not match an entry that names one.
        QVERIFY(!BuzzAdapter::decodeEndpointModel(R"({"data":[{"id":"owner/model:Q8_0"}]})", id));
        // One element of another kind refuses the whole list.
        QVERIFY(!BuzzAdapter::decodeEndpointModel(R"({"data":[{"id":"owner/model"},2]})", id));
        // The data field must be a list; an object in its place gives no model.
        QVERIFY(!BuzzAdapter::decodeEndpointModel(R"({"data":{}})", id));
    }

    void nothingToReport() {
        // With neither a sharing file nor a process there is no sign of the application, so even
        // the application entry is left out.
        Fixture f;
        const AdapterResult result = f.adapter().detect({});
        QVERIFY(result.models.isEmpty() && result.apps.isEmpty());
    }

    void blankOrMissingModelID_data() {
        QTest::addColumn<QByteArray>("file");
        // The \n is a JSON escape here, so the id is a space and a line break, which is empty once
        // trimmed.
        QTest::newRow("blank") << QByteArray(R"({"enabled":true,"modelId":" \n"})");
        QTest::newRow("not a string") << QByteArray(R"({"enabled":true,"modelId":5})");
        QTest::newRow("not json") << QByteArray("enabled");
    }
    void blankOrMissingModelID() {
        QFETCH(QByteArray, file);
        Fixture f;
        f.home.writeFile(f.sharingFile(), file);
        // The servers are ready to answer, so the zero requests counted below come from the
        // missing id. The running process alone is still enough to report the application.
        f.serve(42);
        const AdapterResult result = f.adapter().detect({buzz(42)});
        QVERIFY(result.models.isEmpty());
        QCOMPARE(result.apps.size(), 1);
        QCOMPARE(f.requestCount(), 0);
    }

    void noBaseAddressAsksNothing() {
        Fixture f;
        f.share(shared);
        f.serve(42);
        // The status address is given but the model list's is missing. The adapter then asks
        // neither, so a status alone cannot mark the model as loaded.
        const AdapterResult result =
            BuzzAdapter(f.http, f.home.layout(), std::nullopt, f.status.url()).detect({buzz(42)});
        QCOMPARE(f.requestCount(), 0);
        QVERIFY(result.models.isEmpty());
    }
};

QTEST_GUILESS_MAIN(BuzzAdapterTest)
#include "tst_BuzzAdapter.moc"
