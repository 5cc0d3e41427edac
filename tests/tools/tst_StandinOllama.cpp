/*
 * Drives a local HTTP server, which plays back recorded Ollama JSON and acts on unload requests,
 * with the application's own loopback client over a real port. The server answers on the test
 * thread while each blocking request runs on a worker thread, and the result comes back to the
 * test thread to be compared. Each test builds its own server from the same fixture bodies, so
 * models unloaded in one test are loaded again in the next.
 */
#include "StandinOllamaServer.h"
#include "actions/OllamaUnloadTransport.h"
#include "platform/linux/LiveLoopbackHttpClient.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest/QtTest>

using namespace tarnwell;

namespace {

// A fixture that can't be opened aborts the whole run, so a wrong path can't pass as an empty body
// that happens to compare equal.
QByteArray projectFixture(const QString& path) {
    QFile file(QStringLiteral(TARNWELL_PROJECT_FIXTURES "/") + path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(path));
    return file.readAll();
}

// The bodies are filled by position: running models first, then installed models, then the
// version.
StandinOllamaServer::Bodies recordedBodies() {
    return {projectFixture(QStringLiteral("ollama/api-ps-current-fields.json")),
            projectFixture(QStringLiteral("ollama/api-tags.json")),
            projectFixture(QStringLiteral("ollama/api-version.json"))};
}

// Runs blocking client work on a worker thread while the server answers on this one.
template <typename Work> auto offMainThread(Work work) {
    auto future = QtConcurrent::run(work);
    // qWaitFor keeps this thread's event loop turning, which the server needs to accept and
    // answer. Calling result() straight away would block the loop, and client and server would
    // wait for each other. After 10 seconds the run aborts.
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 10000))
        qFatal("the stand-in server did not answer");
    return future.result();
}

std::optional<HttpResponse> get(quint16 port, const QString& path) {
    return offMainThread([port, path] {
        HttpRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
        return LiveLoopbackHttpClient().send(request);
    });
}

// Keeps the order of the served list, so callers compare the sequence as well as the names.
QStringList runningNames(quint16 port) {
    QStringList names;
    const auto response = get(port, QStringLiteral("/api/ps"));
    for (const QJsonValue& entry :
         QJsonDocument::fromJson(response->body).object().value(QStringLiteral("models")).toArray())
        names << entry.toObject().value(QStringLiteral("name")).toString();
    return names;
}

} // namespace

class StandinOllamaTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void servesTheRecordedBodies() {
        StandinOllamaServer server(recordedBodies());
        // Port 0 lets the system pick a free port, which is read back through port(), so parallel
        // runs don't collide.
        QVERIFY(server.listen(0));
        const auto version = get(server.port(), QStringLiteral("/api/version"));
        QCOMPARE(version->status, 200);
        QCOMPARE(version->body, projectFixture(QStringLiteral("ollama/api-version.json")));
        QCOMPARE(get(server.port(), QStringLiteral("/api/tags"))->body,
                 projectFixture(QStringLiteral("ollama/api-tags.json")));
        QCOMPARE(runningNames(server.port()),
                 (QStringList{QStringLiteral("qwen2.5:7b"), QStringLiteral("llama3.2:latest"),
                              QStringLiteral("nomic-embed-text:latest")}));
        QCOMPARE(get(server.port(), QStringLiteral("/api/pull"))->status, 404);
    }

    // The application's own unload request reaches the stand-in, and the model leaves /api/ps.
    void unloadThroughTheLiveTransport() {
        StandinOllamaServer server(recordedBodies());
        QVERIFY(server.listen(0));
        const QUrl base(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
        auto unload = [base](const QString& name) {
            // The worker gets its own copies of the address and name, and builds the transport and
            // its client there.
            return offMainThread([base, name] {
                OllamaUnloadTransport transport(std::make_shared<LiveLoopbackHttpClient>(), base, 5.0);
                return transport.unload(name);
            });
        };
        QVERIFY(unload(QStringLiteral("llama3.2:latest")));
        QCOMPARE(server.unloaded(), QStringList{QStringLiteral("llama3.2:latest")});
        QCOMPARE(runningNames(server.port()),
                 (QStringList{QStringLiteral("qwen2.5:7b"), QStringLiteral("nomic-embed-text:latest")}));
        // A name without its tag means "latest", as Ollama reads it.
        QVERIFY(unload(QStringLiteral("nomic-embed-text")));
        QCOMPARE(runningNames(server.port()), QStringList{QStringLiteral("qwen2.5:7b")});
        // Installed but not loaded: still confirmed, nothing changes. Unknown: refused.
        QVERIFY(unload(QStringLiteral("deepseek-r1:latest")));
        QVERIFY(!unload(QStringLiteral("no-such-model")));
        QCOMPARE(runningNames(server.port()), QStringList{QStringLiteral("qwen2.5:7b")});
    }

    void aTakenPortIsRefused() {
        StandinOllamaServer first(recordedBodies());
        QVERIFY(first.listen(0));
        StandinOllamaServer second(recordedBodies());
        // The first server still holds the port here, so the second must report failure and give a
        // reason.
        QVERIFY(!second.listen(first.port()));
        QVERIFY(!second.errorString().isEmpty());
    }
};

QTEST_GUILESS_MAIN(StandinOllamaTest)
#include "tst_StandinOllama.moc"
