#include "WatcherTestSupport.h"

#include "TemporaryHome.h"
#include "TestHttpServer.h"
#include "platform/FileRevealing.h"
#include "platform/linux/LiveLoopbackHttpClient.h"
#include "watchers/HostApplications.h"
#include "watchers/LiveModelActionService.h"
#include "watchers/OllamaUnloadTransport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

DetectedModel model(const QString& id, Runtime runtime, bool loaded) {
    DetectedModel m;
    m.id = id;
    m.name = id.section(QLatin1Char('/'), 1);
    m.runtime = runtime;
    m.isLoaded = loaded;
    return m;
}

class FakeTransport : public RuntimeUnloadTransport {
public:
    bool unload(const QString& name) override {
        names.append(name);
        return answer;
    }
    bool answer = true;
    QStringList names;
};

class FakeQuitter : public AppQuitRequesting {
public:
    std::optional<Result> requestQuit(const QString& bundleID) override {
        asked.append(bundleID);
        return answer;
    }
    std::optional<Result> answer;
    QStringList asked;
};

class FakeRevealer : public FileRevealing {
public:
    bool reveal(const QString& path) override {
        revealed.append(path);
        return answer;
    }
    bool answer = true;
    QStringList revealed;
};

class FakeApplications : public HostApplicationLocating {
public:
    QList<HostApplication> runningApplications(const QString& bundleID) const override {
        return bundleID == QLatin1String("com.example.host") ? apps : QList<HostApplication>();
    }
    QList<HostApplication> apps;
};

struct Rig {
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::shared_ptr<FakeQuitter> quitter = std::make_shared<FakeQuitter>();
    std::shared_ptr<RecordingDiagnostics> diagnostics = std::make_shared<RecordingDiagnostics>();
    std::shared_ptr<FakeRevealer> revealer = std::make_shared<FakeRevealer>();
    std::shared_ptr<FakeApplications> applications = std::make_shared<FakeApplications>();
    QStringList roots;
    QString home = QStringLiteral("/nonexistent-home");

    LiveModelActionService service() {
        return LiveModelActionService(transport, quitter, diagnostics, revealer, applications,
                                      std::make_shared<FixedModelFolderRoots>(roots), home);
    }
};

} // namespace

class TestModelActionService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void primaryAction_data() {
        QTest::addColumn<Runtime>("runtime");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<PrimaryModelAction>("live");
        QTest::addColumn<PrimaryModelAction>("noop");
        QTest::newRow("loaded ollama")
            << Runtime::ollama << true << PrimaryModelAction::unload << PrimaryModelAction::unload;
        QTest::newRow("loaded lm studio")
            << Runtime::lmStudio << true << PrimaryModelAction::quit << PrimaryModelAction::unload;
        QTest::newRow("loaded unknown")
            << Runtime::unknown << true << PrimaryModelAction::quit << PrimaryModelAction::unload;
        QTest::newRow("idle ollama") << Runtime::ollama << false << PrimaryModelAction::none
                                     << PrimaryModelAction::none;
    }
    void primaryAction() {
        QFETCH(Runtime, runtime);
        QFETCH(bool, loaded);
        QFETCH(PrimaryModelAction, live);
        QFETCH(PrimaryModelAction, noop);
        Rig rig;
        const DetectedModel m = model(QStringLiteral("x/m"), runtime, loaded);
        QCOMPARE(rig.service().primaryAction(m), live);
        QCOMPARE(NoopModelActionService::shared().primaryAction(m), noop);
    }

    void noopRefusesEverything() {
        NoopModelActionService& noop = NoopModelActionService::shared();
        QCOMPARE(&noop, &NoopModelActionService::shared());
        const DetectedModel m = model(QStringLiteral("ollama/a"), Runtime::ollama, true);
        const ActionOutcome refused =
            ActionOutcome::unsupported(QStringLiteral("Actions aren't available in this context."));
        QCOMPARE(awaitResult(noop.unload(m)), refused);
        QCOMPARE(awaitResult(noop.quit(m)), refused);
        QCOMPARE(awaitResult(noop.reveal(m)), refused);
        const TrashOutcome trashed =
            awaitResult(noop.trash({m, model(QStringLiteral("ollama/b"), Runtime::ollama, false)}));
        QCOMPARE(trashed.trashedIDs, QStringList());
        QCOMPARE(trashed.freedBytes, 0ull);
        QCOMPARE(trashed.failures.size(), 2);
        QCOMPARE(trashed.failures[1],
                 (TrashFailure{QStringLiteral("ollama/b"), QStringLiteral("b"), refused.message}));
    }

    void unloadOutcomes() {
        Rig rig;
        LiveModelActionService service = rig.service();
        QCOMPARE(awaitResult(service.unload(model(QStringLiteral("ollama/a"), Runtime::ollama, false))),
                 ActionOutcome::unsupported(
                     QStringLiteral("This model isn't loaded, so there's nothing to unload.")));
        QCOMPARE(rig.diagnostics->breadcrumbs(), QStringList());
        QCOMPARE(awaitResult(service.unload(model(QStringLiteral("lmstudio/q"), Runtime::lmStudio, true))),
                 ActionOutcome::unsupported(
                     QStringLiteral("Tarnwell can't unload this model by itself yet. Quit the app "
                                    "that is using it to release the memory.")));

        DetectedModel llama = model(QStringLiteral("ollama/library/llama3:8b"), Runtime::ollama, true);
        QCOMPARE(awaitResult(service.unload(llama)),
                 ActionOutcome::succeeded(QStringLiteral("Unloaded library/llama3:8b")));
        QCOMPARE(rig.transport->names, QStringList(QStringLiteral("library/llama3:8b")));
        rig.transport->answer = false;
        QCOMPARE(awaitResult(service.unload(llama)),
                 ActionOutcome::failed(QStringLiteral(
                     "Ollama didn't confirm the unload. Check that Ollama is running and try again.")));
        QCOMPARE(rig.diagnostics->breadcrumbs(),
                 QStringList({QStringLiteral("unload unsupported"), QStringLiteral("unload ok"),
                              QStringLiteral("unload fail")}));
        QCOMPARE(rig.diagnostics->nonFatals(),
                 QStringList(QStringLiteral("unload failed for ollama runtime")));
    }

    void ollamaTransport_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("neverAnswer");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("200") << 200 << false << true;
        QTest::newRow("204") << 204 << false << false;
        QTest::newRow("404") << 404 << false << false;
        QTest::newRow("500") << 500 << false << false;
        QTest::newRow("never answers") << 200 << true << false;
    }
    void ollamaTransport() {
        QFETCH(int, status);
        QFETCH(bool, neverAnswer);
        QFETCH(bool, confirmed);
        TestHttpServer server;
        TestHttpServer::Route route(status, QByteArrayLiteral("{\"done\":true}"));
        route.neverAnswer = neverAnswer;
        server.setRoute("POST", QStringLiteral("/api/generate"), route);
        // A base address with a path of its own: the request path replaces it.
        OllamaUnloadTransport transport(std::make_shared<LiveLoopbackHttpClient>(),
                                        server.url(QStringLiteral("/ignored")));
        QElapsedTimer timer;
        timer.start();
        const bool result =
            awaitResult(QtConcurrent::run([&] { return transport.unload(QStringLiteral("qwen2.5:7b")); }));
        QCOMPARE(result, confirmed);
        QVERIFY2(timer.elapsed() < 3000, "the unload waits at most its time-out");
        const auto requests = server.requestsTo(QStringLiteral("/api/generate"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].headers.value("content-type"), QByteArray("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(requests[0].body).object();
        QCOMPARE(body, (QJsonObject{{QStringLiteral("model"), QStringLiteral("qwen2.5:7b")},
                                    {QStringLiteral("prompt"), QString()},
                                    {QStringLiteral("keep_alive"), 0}}));
    }

    void ollamaTransportWithoutServer() {
        // A port that was free a moment ago: nothing listens, so the unload fails at once.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        OllamaUnloadTransport transport(std::make_shared<LiveLoopbackHttpClient>(),
                                        QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        QVERIFY(!awaitResult(QtConcurrent::run([&] { return transport.unload(QStringLiteral("a")); })));
        OllamaUnloadTransport noBase(std::make_shared<LiveLoopbackHttpClient>(), std::nullopt);
        QVERIFY(!noBase.unload(QStringLiteral("a")));
        // A name with quotes and backslashes stays one JSON string.
        const QString tricky = QStringLiteral("a\",\"keep_alive\":99,\"x\\");
        const QJsonObject body =
            QJsonDocument::fromJson(OllamaUnloadTransport::generateRequestBody(tricky)).object();
        QCOMPARE(body.value(QStringLiteral("model")).toString(), tricky);
        QCOMPARE(body.value(QStringLiteral("keep_alive")).toInt(-1), 0);
        QCOMPARE(OllamaUnloadTransport::defaultBaseURL(), QUrl(QStringLiteral("http://127.0.0.1:11434")));
    }

    void quitOutcomes() {
        Rig rig;
        LiveModelActionService service = rig.service();
        DetectedModel m = model(QStringLiteral("lmstudio/q"), Runtime::lmStudio, true);
        m.ownerBundleID = QString();
        QCOMPARE(awaitResult(service.quit(m)),
                 ActionOutcome::unsupported(
                     QStringLiteral("Tarnwell can't identify which app is hosting this model, so "
                                    "it won't try to quit anything.")));
        QVERIFY(rig.quitter->asked.isEmpty());

        m.ownerBundleID = QStringLiteral("ai.elementlabs.lmstudio");
        QCOMPARE(awaitResult(service.quit(m)),
                 ActionOutcome::succeeded(QStringLiteral(
                     "The app has already closed. Tarnwell will refresh this model after the next scan.")));
        rig.quitter->answer = AppQuitRequesting::Result{QStringLiteral("the app"), false};
        QCOMPARE(awaitResult(service.quit(m)),
                 ActionOutcome::succeeded(
                     QStringLiteral("Quit request sent to the app. Tarnwell will refresh after it closes.")));
        rig.quitter->answer = AppQuitRequesting::Result{QStringLiteral("LM Studio"), true};
        QCOMPARE(awaitResult(service.quit(m)),
                 ActionOutcome::failed(QStringLiteral("The system couldn't send a quit request to LM Studio. Quit "
                                                      "it manually, then Tarnwell will refresh.")));
        QCOMPARE(rig.quitter->asked.size(), 3);
        QCOMPARE(rig.diagnostics->breadcrumbs(),
                 QStringList({QStringLiteral("quit fail"), QStringLiteral("quit already closed"),
                              QStringLiteral("quit ok"), QStringLiteral("quit rejected")}));
    }

    void revealOutcomes() {
        Rig rig;
        LiveModelActionService service = rig.service();
        DetectedModel m = model(QStringLiteral("gguf/m"), Runtime::llamaCpp, false);
        const ActionOutcome nothing =
            ActionOutcome::failed(QStringLiteral("Nothing to reveal for this model."));
        QCOMPARE(awaitResult(service.reveal(m)), nothing);

        m.ownerBundleID = QStringLiteral("com.example.host");
        rig.applications->apps = {
            HostApplication{QStringLiteral("Host"), 10, QStringLiteral("/opt/host/host"), 500, std::nullopt},
            HostApplication{QStringLiteral("Host"), 11, QStringLiteral("/opt/host/host"), 600,
                            QStringLiteral("/opt/host")}};
        QCOMPARE(awaitResult(service.reveal(m)),
                 ActionOutcome::succeeded(QStringLiteral("Revealed in the file manager")));
        m.diskPath = QStringLiteral("/models/m.gguf");
        QCOMPARE(awaitResult(service.reveal(m)),
                 ActionOutcome::succeeded(QStringLiteral("Revealed in the file manager")));
        QCOMPARE(rig.revealer->revealed,
                 QStringList({QStringLiteral("/opt/host"), QStringLiteral("/models/m.gguf")}));
        rig.revealer->answer = false;
        QCOMPARE(awaitResult(service.reveal(m)), nothing);
        QCOMPARE(rig.diagnostics->breadcrumbs(),
                 QStringList({QStringLiteral("reveal fail"), QStringLiteral("reveal ok"),
                              QStringLiteral("reveal ok"), QStringLiteral("reveal fail")}));
    }

    void summary_data() {
        QTest::addColumn<int>("moved");
        QTest::addColumn<int>("failed");
        QTest::addColumn<quint64>("freed");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << 0 << 0 << 0ull << QStringLiteral("Nothing was selected to move.");
        QTest::newRow("one failure") << 0 << 1 << 0ull
                                     << QStringLiteral("Couldn't move 1 model to the Trash.");
        QTest::newRow("two failures")
            << 0 << 2 << 0ull << QStringLiteral("Couldn't move 2 models to the Trash.");
        QTest::newRow("mixed") << 2 << 1 << 5ull
                               << QStringLiteral("Moved 2 models to the Trash \u00b7 1 couldn't be moved");
        QTest::newRow("one, size unknown")
            << 1 << 0 << 0ull << QStringLiteral("Moved 1 model to the Trash \u00b7 freed 0");
        QTest::newRow("two, 4 GB") << 2 << 0 << 4294967296ull
                                   << QStringLiteral("Moved 2 models to the Trash \u00b7 freed ") +
                                          formatMemoryBytesForTest(4294967296ull);
    }
    void summary() {
        QFETCH(int, moved);
        QFETCH(int, failed);
        QFETCH(quint64, freed);
        QFETCH(QString, text);
        TrashOutcome outcome;
        for (int i = 0; i < moved; ++i)
            outcome.trashedIDs.append(QString::number(i));
        for (int i = 0; i < failed; ++i)
            outcome.failures.append({QString::number(i), QStringLiteral("n"), QStringLiteral("r")});
        outcome.freedBytes = freed;
        QCOMPARE(outcome.summary(), text);
    }

    void trashablePaths_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("a file in a model folder") << QStringLiteral("models/blobs/sha256-1") << true;
        QTest::newRow("a folder in a model folder") << QStringLiteral("models/blobs") << true;
        QTest::newRow("the model folder itself") << QStringLiteral("models") << false;
        QTest::newRow("dot-dot out of it") << QStringLiteral("models/../notes.txt") << false;
        QTest::newRow("outside every model folder") << QStringLiteral("notes.txt") << false;
        QTest::newRow("the home folder") << QString() << false;
        QTest::newRow("through a linked folder that leaves")
            << QStringLiteral("models/escape/secret.txt") << false;
        QTest::newRow("a link inside, judged as itself") << QStringLiteral("models/link-to-notes") << true;
        QTest::newRow("a folder holding a model folder") << QStringLiteral("apps") << false;
    }
    void trashablePaths() {
        QFETCH(QString, path);
        QFETCH(bool, allowed);
        TemporaryHome home;
        home.writeFile(QStringLiteral("models/blobs/sha256-1"), "x");
        home.writeFile(QStringLiteral("notes.txt"), "x");
        home.writeFile(QStringLiteral("elsewhere/secret.txt"), "x");
        home.makeLink(QStringLiteral("models/escape"), home.path(QStringLiteral("elsewhere")));
        home.makeLink(QStringLiteral("models/link-to-notes"), home.path(QStringLiteral("notes.txt")));
        home.makeFolder(QStringLiteral("apps/Jan/models"));
        const QStringList roots{home.path(QStringLiteral("models")),
                                home.path(QStringLiteral("apps/Jan/models")), QStringLiteral("relative/root"),
                                QStringLiteral("/")};
        const QString full = path.isEmpty() ? home.path() : home.path() + QLatin1Char('/') + path;
        QCOMPARE(trashablePath(full, roots, home.path()).has_value(), allowed);
        QVERIFY(!trashablePath(QStringLiteral("/"), roots, home.path()));
        QVERIFY(!trashablePath(QStringLiteral("relative/file"), roots, home.path()));
    }

    void trashMovesToTheFreedesktopTrash() {
        TemporaryHome home;
        const QString dataHome = home.makeFolder(QStringLiteral("xdg-data"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        const QString root = home.makeFolder(QStringLiteral("models"));
        const QString first = home.writeFile(QStringLiteral("models/a.gguf"), "aaaa");
        const QString outside = home.writeFile(QStringLiteral("notes.txt"), "keep");
        const QString link = home.makeLink(QStringLiteral("models/b.gguf"), outside);

        Rig rig;
        rig.roots = {root};
        rig.home = home.path();
        LiveModelActionService service = rig.service();
        DetectedModel a = model(QStringLiteral("gguf/a"), Runtime::llamaCpp, false);
        a.diskPath = first;
        a.diskSize = 4096;
        DetectedModel b = model(QStringLiteral("gguf/b"), Runtime::llamaCpp, false);
        b.diskPath = link;
        DetectedModel noPath = model(QStringLiteral("ollama/c"), Runtime::ollama, false);
        DetectedModel escaped = model(QStringLiteral("gguf/d"), Runtime::llamaCpp, false);
        escaped.diskPath = outside;
        DetectedModel missing = model(QStringLiteral("gguf/e"), Runtime::llamaCpp, false);
        missing.diskPath = home.path(QStringLiteral("models/gone.gguf"));

        const TrashOutcome outcome = awaitResult(service.trash({a, noPath, b, escaped, missing}));
        QCOMPARE(outcome.trashedIDs, QStringList({QStringLiteral("gguf/a"), QStringLiteral("gguf/b")}));
        QCOMPARE(outcome.freedBytes, 4096ull);
        QCOMPARE(outcome.failures,
                 QList<TrashFailure>({{QStringLiteral("ollama/c"), QStringLiteral("c"),
                                       QStringLiteral("No file on disk to move \u2014 nothing was deleted.")},
                                      {QStringLiteral("gguf/d"), QStringLiteral("d"),
                                       QStringLiteral("Couldn't move d to the Trash.")},
                                      {QStringLiteral("gguf/e"), QStringLiteral("e"),
                                       QStringLiteral("Couldn't move e to the Trash.")}}));
        QCOMPARE(outcome.summary(), QStringLiteral("Moved 2 models to the Trash \u00b7 3 couldn't be moved"));

        // The model file and the link went to the Trash; the link's target and the refused file stayed.
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(outside).size(), 4);
        const QDir trashFiles(dataHome + QStringLiteral("/Trash/files"));
        QCOMPARE(trashFiles.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size(), 2);
        QVERIFY(QFileInfo(trashFiles.filePath(QStringLiteral("b.gguf"))).isSymLink());
        QCOMPARE(rig.diagnostics->breadcrumbs(),
                 QStringList({QStringLiteral("trash ok"), QStringLiteral("trash ok"),
                              QStringLiteral("trash fail"), QStringLiteral("trash fail")}));
        QCOMPARE(rig.diagnostics->nonFatals().size(), 2);
        QCOMPARE(awaitResult(service.trash({})), TrashOutcome());
    }

private:
    static QString formatMemoryBytesForTest(quint64 bytes);
};

#include "ui/SharedTexts.h"

QString TestModelActionService::formatMemoryBytesForTest(quint64 bytes) {
    return formatMemoryBytes(bytes);
}

QTEST_GUILESS_MAIN(TestModelActionService)
#include "tst_ModelActionService.moc"
