/*
 * Tests what a user can do with a detected model: unload it, quit its host app, reveal it, or move
 * its files to the Trash. The first tests drive LiveModelActionService through a Rig of fakes,
 * which record what the service asked for and return answers the test sets. The later ones build
 * real model stores in a temporary home and check the disk, the Trash and the freed bytes after a
 * move, through the service or by calling trashModelFiles directly. The last one runs moves
 * against a second thread that keeps changing the file.
 */
#include "ActionTestSupport.h"

#include "TemporaryHome.h"
#include "TestHttpServer.h"
#include "actions/HostApplications.h"
#include "actions/LiveModelActionService.h"
#include "actions/OllamaUnloadTransport.h"
#include "adapters/OllamaAdapter.h"
#include "platform/FileRevealing.h"
#include "platform/linux/LiveLoopbackHttpClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

// The name is all of the id after its first slash, so "ollama/library/llama3:8b" gives
// "library/llama3:8b" and "x/m" gives "m". Disk path, disk size and owner are left at their
// defaults, and tests that need them set them afterwards.
DetectedModel model(const QString& id, Runtime runtime, bool loaded) {
    DetectedModel m;
    m.id = id;
    m.name = id.section(QLatin1Char('/'), 1);
    m.runtime = runtime;
    m.isLoaded = loaded;
    return m;
}

// Stands in for the Ollama request. Each call is recorded before the preset answer is returned, so
// a refused unload shows up in the names as well.
class FakeTransport : public RuntimeUnloadTransport {
public:
    bool unload(const QString& name) override {
        names.append(name);
        return answer;
    }
    bool answer = true;
    QStringList names;
};

// Stands in for the system's quit request. With no answer set it returns an empty optional, which
// the service reports as an app that has already closed.
class FakeQuitter : public AppQuitRequesting {
public:
    std::optional<Result> requestQuit(const QString& bundleID) override {
        asked.append(bundleID);
        return answer;
    }
    std::optional<Result> answer;
    QStringList asked;
};

// Records the path before answering, so a refused reveal is listed too. A test that compares the
// list has to do so before it adds a refused call.
class FakeRevealer : public FileRevealing {
public:
    bool reveal(const QString& path) override {
        revealed.append(path);
        return answer;
    }
    bool answer = true;
    QStringList revealed;
};

// Pretends that one host is running. The apps are handed out for a single bundle ID, and any other
// ID finds nothing, as if that app were not open.
class FakeApplications : public HostApplicationLocating {
public:
    QList<HostApplication> runningApplications(const QString& bundleID) const override {
        return bundleID == QLatin1String("com.example.host") ? apps : QList<HostApplication>();
    }
    QList<HostApplication> apps;
};

// Holds the fakes a service is built from. They are shared pointers, so a test can change an
// answer or read a record while the service is in use. The roots and the home are plain values
// read when the service is made, so they must be set before calling service().
struct Rig {
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::shared_ptr<FakeQuitter> quitter = std::make_shared<FakeQuitter>();
    std::shared_ptr<RecordingDiagnostics> diagnostics = std::make_shared<RecordingDiagnostics>();
    std::shared_ptr<FakeRevealer> revealer = std::make_shared<FakeRevealer>();
    std::shared_ptr<FakeApplications> applications = std::make_shared<FakeApplications>();
    QStringList roots;
    // No test file lives here, so a test that leaves the home alone has no real model folder to
    // act on.
    QString home = QStringLiteral("/nonexistent-home");

    // Each call builds a new service over the same fakes, so calling it twice in one test still
    // collects everything in one set of records.
    LiveModelActionService service() {
        return LiveModelActionService(transport, quitter, diagnostics, revealer, applications,
                                      std::make_shared<FixedModelFolderRoots>(roots), home);
    }
};

// An Ollama manifest naming `digests` as its layers.
QByteArray ollamaManifest(const QStringList& digests) {
    // An empty digest list gives a well-formed manifest with an empty "layers" array. The row with
    // a link to a manifest naming nothing depends on that.
    QJsonArray layers;
    for (const QString& digest : digests)
        layers.append(QJsonObject{{QStringLiteral("mediaType"), QStringLiteral("application/vnd.ollama.image.model")},
                                  {QStringLiteral("digest"), QStringLiteral("sha256:") + digest}});
    return QJsonDocument(QJsonObject{{QStringLiteral("layers"), layers}}).toJson();
}

// An Ollama store in a temporary home holding one weights blob, and a Trash beside it.
struct OllamaStore {
    // The digest is one character repeated 64 times, the length of a SHA-256 in hex. It serves as
    // a name and is not computed from the blob's bytes.
    explicit OllamaStore(QChar digestCharacter) : digest(64, digestCharacter) {}

    // The order of these members matters, since they are initialised as declared: the folders and
    // the blob need the home, and the blob's file name needs the digest. Moving the digest below
    // the blob would build the name from a string not yet constructed.
    TemporaryHome home;
    QString dataHome = home.makeFolder(QStringLiteral("xdg-data"));
    QString folder = home.makeFolder(QStringLiteral(".ollama/models"));
    QString digest;
    QString blob = home.writeFile(QStringLiteral(".ollama/models/blobs/sha256-") + digest, QByteArray(5000, 'w'));

    // The manifest of "model:tag" in the default library.
    QString manifestPath(const QString& model, const QString& tag) const {
        // Works out the path and creates nothing, so a test can put a link, a FIFO or nothing at
        // all in the manifest's place.
        return home.path(QStringLiteral(".ollama/models/manifests/registry.ollama.ai/library/") + model +
                         QLatin1Char('/') + tag);
    }
    QString writeManifest(const QString& model, const QString& tag, const QByteArray& contents) {
        // writeFile takes a path relative to the home, so the home and the slash after it are cut
        // off. For a home of "/tmp/h", six characters long, the relative path starts at index 7.
        return home.writeFile(manifestPath(model, tag).mid(home.path().size() + 1), contents);
    }
    // An Ollama model of this store whose weights are the blob.
    DetectedModel tag(const QString& name) const {
        // The disk path is the weights blob, as a listing gives it, and not the manifest. The move
        // has to find the manifest from the model's name, so the name must match a path that
        // manifestPath() builds.
        DetectedModel model;
        model.id = QStringLiteral("ollama/") + name;
        model.name = name;
        model.runtime = Runtime::ollama;
        model.diskPath = blob;
        model.diskSize = 5000;
        return model;
    }
    // Goes past the service and calls the move itself, with the store as the one model folder. The
    // data home is passed in, so the environment plays no part in where the Trash is.
    TrashAttempt trash(const DetectedModel& model) { return trashModelFiles(model, {folder}, home.path(), dataHome); }
};

// What stands beside a tag's own manifest in the store.
enum class Neighbour {
    // The one neighbour that lets the blob go: it can be read, and what it names is something
    // else.
    manifestNamingAnotherBlob,
    linkToAManifestNamingTheBlob,
    // Keeps the blob although nothing behind the link names it. The link itself is what counts,
    // not what a look through it would show.
    linkToAManifestNamingNothing,
    unreadableManifest,
    fifo,
    notJson,
    tooLarge,
    unlistableFolder,
};

// Trash/files and Trash/info below `dataHome`, sorted.
QStringList trashEntries(const QString& dataHome, const QString& part) {
    // System is in the filter so that broken links and FIFOs are listed too, and a stray one in
    // the Trash can't go unseen. A folder that doesn't exist gives an empty list, so this also
    // serves tests in which no Trash was made.
    QStringList names = QDir(dataHome + QStringLiteral("/Trash/") + part)
                            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

} // namespace

// Lets Neighbour be the type of a QTest data column. The macro has to stand at global scope, which
// is why it comes after the unnamed namespace closes.
Q_DECLARE_METATYPE(Neighbour)

class TestModelActionService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The two services differ for a loaded model that isn't Ollama's: the live one offers to quit
    // the host app, while the no-op one still answers unload. A model that isn't loaded gets no
    // action from either.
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
        // The id starts with "x", which names no runtime, so the answer has to come from the
        // runtime and loaded fields.
        const DetectedModel m = model(QStringLiteral("x/m"), runtime, loaded);
        QCOMPARE(rig.service().primaryAction(m), live);
        QCOMPARE(NoopModelActionService::shared().primaryAction(m), noop);
    }

    void noopRefusesEverything() {
        NoopModelActionService& noop = NoopModelActionService::shared();
        // Compares addresses: shared() has to hand out the same object on every call, not an equal
        // one.
        QCOMPARE(&noop, &NoopModelActionService::shared());
        const DetectedModel m = model(QStringLiteral("ollama/a"), Runtime::ollama, true);
        const ActionOutcome refused =
            ActionOutcome::unsupported(QStringLiteral("Actions aren't available in this context."));
        QCOMPARE(awaitResult(noop.unload(m)), refused);
        QCOMPARE(awaitResult(noop.quit(m)), refused);
        QCOMPARE(awaitResult(noop.reveal(m)), refused);
        // One of the two models is loaded and the other is not, and both are refused. A refused
        // batch gives one failure for each model, with the same message as the single actions.
        const TrashOutcome trashed =
            awaitResult(noop.trash({m, model(QStringLiteral("ollama/b"), Runtime::ollama, false)}));
        QCOMPARE(trashed.trashedIDs, QStringList());
        QCOMPARE(trashed.freedBytes, 0ull);
        QCOMPARE(trashed.failures.size(), 2);
        QCOMPARE(trashed.failures[1],
                 (TrashFailure{QStringLiteral("ollama/b"), QStringLiteral("b"), refused.message}));
    }

    // Goes through the four answers of unload in turn: not loaded, a runtime that can't be
    // unloaded from here, confirmed, and not confirmed. The records grow over the whole test, so
    // the lists compared at the end depend on this order.
    void unloadOutcomes() {
        Rig rig;
        LiveModelActionService service = rig.service();
        QCOMPARE(awaitResult(service.unload(model(QStringLiteral("ollama/a"), Runtime::ollama, false))),
                 ActionOutcome::unsupported(
                     QStringLiteral("This model isn't loaded, so there's nothing to unload.")));
        // A model that isn't loaded is turned away without leaving a breadcrumb, unlike the
        // unsupported runtime that follows.
        QCOMPARE(rig.diagnostics->breadcrumbs(), QStringList());
        QCOMPARE(awaitResult(service.unload(model(QStringLiteral("lmstudio/q"), Runtime::lmStudio, true))),
                 ActionOutcome::unsupported(
                     QStringLiteral("Tarnwell can't unload this model by itself yet. Quit the app "
                                    "that is using it to release the memory.")));

        DetectedModel llama = model(QStringLiteral("ollama/library/llama3:8b"), Runtime::ollama, true);
        QCOMPARE(awaitResult(service.unload(llama)),
                 ActionOutcome::succeeded(QStringLiteral("Unloaded library/llama3:8b")));
        // One name after three unloads: neither of the two refusals reached the transport. The
        // name goes out without the "ollama/" prefix but keeps its own slash.
        QCOMPARE(rig.transport->names, QStringList(QStringLiteral("library/llama3:8b")));
        rig.transport->answer = false;
        QCOMPARE(awaitResult(service.unload(llama)),
                 ActionOutcome::failed(QStringLiteral(
                     "Ollama didn't confirm the unload. Check that Ollama is running and try again.")));
        QCOMPARE(rig.diagnostics->breadcrumbs(),
                 QStringList({QStringLiteral("unload unsupported"), QStringLiteral("unload ok"),
                              QStringLiteral("unload fail")}));
        // An unconfirmed unload is also reported as a non-fatal, which gives the runtime and
        // leaves the model's name out. The unsupported cases add nothing here, so the list has one
        // entry.
        QCOMPARE(rig.diagnostics->nonFatals(),
                 QStringList(QStringLiteral("unload failed for ollama runtime")));
    }

    // Just 200 counts as a confirmation; 204 is a success in HTTP but not here. In the last row
    // the status is never sent, so the result comes from the time-out.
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
        // The body says the same in every row, so a refusal can't come from what the server wrote,
        // just from the status or the silence.
        TestHttpServer::Route route(status, QByteArrayLiteral("{\"done\":true}"));
        route.neverAnswer = neverAnswer;
        server.setRoute("POST", QStringLiteral("/api/generate"), route);
        // A base address with a path of its own: the request path replaces it.
        OllamaUnloadTransport transport(std::make_shared<LiveLoopbackHttpClient>(),
                                        server.url(QStringLiteral("/ignored")));
        QElapsedTimer timer;
        timer.start();
        // unload() blocks and returns a plain bool, so it runs on a pool thread while this one
        // waits. The lambda captures locals by reference, which holds because the test does not go
        // on before the result is there.
        const bool result =
            awaitResult(QtConcurrent::run([&] { return transport.unload(QStringLiteral("qwen2.5:7b")); }));
        QCOMPARE(result, confirmed);
        // This matters for the row that never answers. Without a time-out of its own, the unload
        // would wait on an open connection that stays silent.
        QVERIFY2(timer.elapsed() < 3000, "the unload waits at most its time-out");
        // One request in every row, so an error status or a time-out does not lead to a second
        // try.
        const auto requests = server.requestsTo(QStringLiteral("/api/generate"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].headers.value("content-type"), QByteArray("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(requests[0].body).object();
        // Compares the whole object, so an extra field would fail as well. Ollama unloads a model
        // when asked to generate with keep_alive 0, and the empty prompt means that no text is
        // produced on the way.
        QCOMPARE(body, (QJsonObject{{QStringLiteral("model"), QStringLiteral("qwen2.5:7b")},
                                    {QStringLiteral("prompt"), QString()},
                                    {QStringLiteral("keep_alive"), 0}}));
    }

    void ollamaTransportWithoutServer() {
        // A port that was free a moment ago: nothing listens, so the unload fails at once.
        QTcpServer probe;
        // Listening without a port number lets the system pick a free one.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // Has to be read before the close, because a server that isn't listening reports port 0.
        const quint16 port = probe.serverPort();
        probe.close();
        OllamaUnloadTransport transport(std::make_shared<LiveLoopbackHttpClient>(),
                                        QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        QVERIFY(!awaitResult(QtConcurrent::run([&] { return transport.unload(QStringLiteral("a")); })));
        OllamaUnloadTransport noBase(std::make_shared<LiveLoopbackHttpClient>(), std::nullopt);
        // With no base address there is nothing to connect to, so the call is made right here
        // without a pool thread.
        QVERIFY(!noBase.unload(QStringLiteral("a")));
        // A name with quotes and backslashes stays one JSON string.
        const QString tricky = QStringLiteral("a\",\"keep_alive\":99,\"x\\");
        // Pasted into the JSON unescaped, this name would end its own string early and add a
        // second keep_alive of 99. Parsing the body again shows that the name comes back unchanged
        // and that keep_alive is still the one the transport wrote.
        const QJsonObject body =
            QJsonDocument::fromJson(OllamaUnloadTransport::generateRequestBody(tricky)).object();
        QCOMPARE(body.value(QStringLiteral("model")).toString(), tricky);
        // The default of -1 tells a missing or non-numeric keep_alive apart from a real 0.
        QCOMPARE(body.value(QStringLiteral("keep_alive")).toInt(-1), 0);
        QCOMPARE(OllamaUnloadTransport::defaultBaseURL(), QUrl(QStringLiteral("http://127.0.0.1:11434")));
    }

    // Covers the four ends of a quit: no known owner, already closed, request sent, and request
    // refused. The quitter's answer is changed between calls on the same service.
    void quitOutcomes() {
        Rig rig;
        LiveModelActionService service = rig.service();
        DetectedModel m = model(QStringLiteral("lmstudio/q"), Runtime::lmStudio, true);
        m.ownerBundleID = QString();
        QCOMPARE(awaitResult(service.quit(m)),
                 ActionOutcome::unsupported(
                     QStringLiteral("Tarnwell can't identify which app is hosting this model, so "
                                    "it won't try to quit anything.")));
        // Without an owner the service stops before asking, so no app can be quit by mistake.
        QVERIFY(rig.quitter->asked.isEmpty());

        m.ownerBundleID = QStringLiteral("ai.elementlabs.lmstudio");
        // The quitter has no answer set yet, and the service takes the empty optional to mean that
        // the app is gone. That counts as a success, since the memory is what the user wanted
        // back.
        QCOMPARE(awaitResult(service.quit(m)),
                 ActionOutcome::succeeded(QStringLiteral(
                     "The app has already closed. Tarnwell will refresh this model after the next scan.")));
        // The Result's second field decides: false means that the request went out, true that the
        // system couldn't send it. The first field is the app's name as it appears in the message.
        rig.quitter->answer = AppQuitRequesting::Result{QStringLiteral("the app"), false};
        QCOMPARE(awaitResult(service.quit(m)),
                 ActionOutcome::succeeded(
                     QStringLiteral("Quit request sent to the app. Tarnwell will refresh after it closes.")));
        rig.quitter->answer = AppQuitRequesting::Result{QStringLiteral("LM Studio"), true};
        QCOMPARE(awaitResult(service.quit(m)),
                 ActionOutcome::failed(QStringLiteral("The system couldn't send a quit request to LM Studio. Quit "
                                                      "it manually, then Tarnwell will refresh.")));
        // Three requests for four quits, the one without an owner being the difference. Even so,
        // all four leave a breadcrumb.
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
        // With neither a disk path nor an owner there is nothing to show. The revealer isn't
        // called, which the list of revealed paths further down confirms.
        QCOMPARE(awaitResult(service.reveal(m)), nothing);

        m.ownerBundleID = QStringLiteral("com.example.host");
        // Both processes belong to the same host, but the first has no value in its last field.
        // The service passes over it, although it has an executable path, and reveals "/opt/host"
        // from the second.
        rig.applications->apps = {
            HostApplication{QStringLiteral("Host"), 10, QStringLiteral("/opt/host/host"), 500, std::nullopt},
            HostApplication{QStringLiteral("Host"), 11, QStringLiteral("/opt/host/host"), 600,
                            QStringLiteral("/opt/host")}};
        QCOMPARE(awaitResult(service.reveal(m)),
                 ActionOutcome::succeeded(QStringLiteral("Revealed in the file manager")));
        // The owner is still set, so this also shows that the model's own file goes before its
        // host app.
        m.diskPath = QStringLiteral("/models/m.gguf");
        QCOMPARE(awaitResult(service.reveal(m)),
                 ActionOutcome::succeeded(QStringLiteral("Revealed in the file manager")));
        // Compared before the revealer starts refusing, since the fake would add the refused path
        // as a third entry.
        QCOMPARE(rig.revealer->revealed,
                 QStringList({QStringLiteral("/opt/host"), QStringLiteral("/models/m.gguf")}));
        rig.revealer->answer = false;
        // A file manager that refuses gives the same message as a model with nothing to show, and
        // the same "reveal fail" breadcrumb.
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
        // The singular and plural rows for failures use counts of 1 and 2, the two sides of the
        // point where "model" gains its "s".
        QTest::newRow("one failure") << 0 << 1 << 0ull
                                     << QStringLiteral("Couldn't move 1 model to the Trash.");
        QTest::newRow("two failures")
            << 0 << 2 << 0ull << QStringLiteral("Couldn't move 2 models to the Trash.");
        // When something failed, the count of failures takes the place of the freed bytes: the 5
        // given here do not appear in the text.
        QTest::newRow("mixed") << 2 << 1 << 5ull
                               << QStringLiteral("Moved 2 models to the Trash \u00b7 1 couldn't be moved");
        // Zero freed bytes still give the "freed" part, written as a bare 0 without a unit.
        QTest::newRow("one, size unknown")
            << 1 << 0 << 0ull << QStringLiteral("Moved 1 model to the Trash \u00b7 freed 0");
        // The expected figure comes from the application's own formatter, so this row checks the
        // sentence and not how a size is written.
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
        // The ids and names are fillers. The summary is expected to depend on how long the two
        // lists are and on the freed bytes.
        for (int i = 0; i < moved; ++i)
            outcome.trashedIDs.append(QString::number(i));
        for (int i = 0; i < failed; ++i)
            outcome.failures.append({QString::number(i), QStringLiteral("n"), QStringLiteral("r")});
        outcome.freedBytes = freed;
        QCOMPARE(outcome.summary(), text);
    }

    // The paths are relative to the temporary home, and an empty one means the home itself. The
    // rule behind the rows is that a path must lie strictly below a model folder once the folders
    // leading to it are resolved, and must not contain a model folder.
    void trashablePaths_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("a file in a model folder") << QStringLiteral("models/blobs/sha256-1") << true;
        QTest::newRow("a folder in a model folder") << QStringLiteral("models/blobs") << true;
        QTest::newRow("the model folder itself") << QStringLiteral("models") << false;
        QTest::newRow("dot-dot out of it") << QStringLiteral("models/../notes.txt") << false;
        QTest::newRow("outside every model folder") << QStringLiteral("notes.txt") << false;
        QTest::newRow("the home folder") << QString() << false;
        // The path is written as if inside "models", but "models/escape" leads to "elsewhere", so
        // the file is really outside.
        QTest::newRow("through a linked folder that leaves")
            << QStringLiteral("models/escape/secret.txt") << false;
        // Allowed although the link points to notes.txt outside. Moving a link does not move its
        // target, so the place of the link is what is judged here. The move itself is stricter and
        // refuses a link, as trashMovesToTheFreedesktopTrash shows.
        QTest::newRow("a link inside, judged as itself") << QStringLiteral("models/link-to-notes") << true;
        // Moving "apps" would carry the model folder "apps/Jan/models" along with it.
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
        // The last two roots must be ignored. If "/" counted as a model folder, every absolute
        // path would be below it, and the row for notes.txt outside every model folder would be
        // allowed.
        const QStringList roots{home.path(QStringLiteral("models")),
                                home.path(QStringLiteral("apps/Jan/models")), QStringLiteral("relative/root"),
                                QStringLiteral("/")};
        // An empty path must not leave a slash behind the home, so that row tests the plain home
        // folder.
        const QString full = path.isEmpty() ? home.path() : home.path() + QLatin1Char('/') + path;
        QCOMPARE(trashablePath(full, roots, home.path()).has_value(), allowed);
        QVERIFY(!trashablePath(QStringLiteral("/"), roots, home.path()));
        QVERIFY(!trashablePath(QStringLiteral("relative/file"), roots, home.path()));
    }

    void trashMovesToTheFreedesktopTrash() {
        TemporaryHome home;
        const QString dataHome = home.makeFolder(QStringLiteral("xdg-data"));
        // The Rig passes no data home to the service, so the Trash is found through this variable.
        // Without it the files would go to the Trash of whoever runs the test.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        const QString root = home.makeFolder(QStringLiteral("models"));
        const QString first = home.writeFile(QStringLiteral("models/a.gguf"), "aaaa");
        const QString outside = home.writeFile(QStringLiteral("notes.txt"), "keep");
        // This link stands inside the model folder, so its location alone would let it through. It
        // is refused because it is a link.
        const QString link = home.makeLink(QStringLiteral("models/b.gguf"), outside);

        Rig rig;
        // Both are set before service() is called, as the service gets its values at that point.
        rig.roots = {root};
        rig.home = home.path();
        LiveModelActionService service = rig.service();
        DetectedModel a = model(QStringLiteral("gguf/a"), Runtime::llamaCpp, false);
        a.diskPath = first;
        // Deliberately not the file's real size, which is 4 bytes. A freed figure of 4096 would
        // mean that the recorded size was passed on unchecked.
        a.diskSize = 4096;
        DetectedModel b = model(QStringLiteral("gguf/b"), Runtime::llamaCpp, false);
        b.diskPath = link;
        DetectedModel noPath = model(QStringLiteral("ollama/c"), Runtime::ollama, false);
        DetectedModel escaped = model(QStringLiteral("gguf/d"), Runtime::llamaCpp, false);
        escaped.diskPath = outside;
        DetectedModel missing = model(QStringLiteral("gguf/e"), Runtime::llamaCpp, false);
        missing.diskPath = home.path(QStringLiteral("models/gone.gguf"));

        // One model can be moved and four can't, each for its own reason: no path, a link, a file
        // outside the folders, and a file that is gone. They are mixed to show that a failure
        // doesn't stop the rest and that the failures keep the order of the request.
        const TrashOutcome outcome = awaitResult(service.trash({a, noPath, b, escaped, missing}));
        QCOMPARE(outcome.trashedIDs, QStringList({QStringLiteral("gguf/a")}));
        // What really left the disk, not the size the scan recorded.
        QCOMPARE(outcome.freedBytes, 4ull);
        QCOMPARE(outcome.failures,
                 QList<TrashFailure>({{QStringLiteral("ollama/c"), QStringLiteral("c"),
                                       QStringLiteral("No file on disk to move \u2014 nothing was deleted.")},
                                      {QStringLiteral("gguf/b"), QStringLiteral("b"),
                                       QStringLiteral("Couldn't move b to the Trash.")},
                                      {QStringLiteral("gguf/d"), QStringLiteral("d"),
                                       QStringLiteral("Couldn't move d to the Trash.")},
                                      {QStringLiteral("gguf/e"), QStringLiteral("e"),
                                       QStringLiteral("Couldn't move e to the Trash.")}}));
        QCOMPARE(outcome.summary(), QStringLiteral("Moved 1 model to the Trash \u00b7 4 couldn't be moved"));

        // The model file went to the Trash; a path that is a link now (moving it would free nothing), the
        // link's target and the refused file stayed.
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(outside).size(), 4);
        const QDir trashFiles(dataHome + QStringLiteral("/Trash/files"));
        QCOMPARE(trashFiles.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot),
                 QStringList({QStringLiteral("a.gguf")}));
        // Four breadcrumbs for five models: the one without a path is answered before any move is
        // tried. The count of three non-fatals below agrees, one for each move that failed.
        QCOMPARE(rig.diagnostics->breadcrumbs(),
                 QStringList({QStringLiteral("trash ok"), QStringLiteral("trash fail"), QStringLiteral("trash fail"),
                              QStringLiteral("trash fail")}));
        QCOMPARE(rig.diagnostics->nonFatals().size(), 3);
        // An empty request is no error and gives an outcome with nothing in it.
        QCOMPARE(awaitResult(service.trash({})), TrashOutcome());
    }

    // Real stores in a temporary home, moved into a real freedesktop Trash: an Ollama model takes its
    // manifest along, a tag whose blob another tag names leaves without the blob, and a Hugging Face
    // snapshot takes its repository, blobs included, so the bytes reported freed really left.
    void trashTakesWhatTheModelStandsFor() {
        TemporaryHome home;
        const QString dataHome = home.makeFolder(QStringLiteral("xdg-data"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        const QString store = home.makeFolder(QStringLiteral(".ollama/models"));
        const QString hub = home.makeFolder(QStringLiteral(".cache/huggingface/hub"));
        const auto digest = [](char c) { return QString(64, QLatin1Char(c)); };
        const auto manifest = [](const QStringList& digests) {
            QJsonArray layers;
            for (const QString& d : digests)
                layers.append(QJsonObject{{QStringLiteral("mediaType"), QStringLiteral("application/vnd.ollama.image.model")},
                                          {QStringLiteral("digest"), QStringLiteral("sha256:") + d}});
            return QJsonDocument(QJsonObject{{QStringLiteral("layers"), layers}}).toJson();
        };
        // The blobs have different sizes, 1000, 2000 and later 3000 bytes, so a wrong total shows
        // which of them was counted or left out.
        const QString phiBlob = home.writeFile(QStringLiteral(".ollama/models/blobs/sha256-") + digest('a'),
                                               QByteArray(1000, 'w'));
        const QString llamaBlob = home.writeFile(QStringLiteral(".ollama/models/blobs/sha256-") + digest('c'),
                                                 QByteArray(2000, 'w'));
        const QString library = QStringLiteral(".ollama/models/manifests/registry.ollama.ai/library/");
        const QString phiManifest = home.writeFile(library + QStringLiteral("phi3/latest"), manifest({digest('a')}));
        // The two llama3 tags name the same blob, so the blob must outlast the first of them. The
        // phi3 blob has a single tag and can go at once.
        const QString llama8b = home.writeFile(library + QStringLiteral("llama3/8b"), manifest({digest('c')}));
        const QString llamaLatest = home.writeFile(library + QStringLiteral("llama3/latest"), manifest({digest('c')}));

        const QString repository = QStringLiteral(".cache/huggingface/hub/models--mlx-community--Qwen-4bit");
        const QString weights = home.writeFile(repository + QStringLiteral("/blobs/") + digest('e').left(40),
                                               QByteArray(3000, 'q'));
        home.writeFile(repository + QStringLiteral("/refs/main"), "rev1");
        home.makeFolder(repository + QStringLiteral("/snapshots/rev1"));
        // The snapshot holds a link and no weights, as in the Hugging Face cache. Moving just the
        // snapshot would leave the 3000 bytes in "blobs" and free next to nothing.
        home.makeLink(repository + QStringLiteral("/snapshots/rev1/model.safetensors"), weights);
        // The phi3 blob and its manifest, the llama3:8b manifest without its 2000-byte blob, and
        // from the repository the 3000-byte blob and the 4 bytes of "rev1" in refs/main. The link
        // in the snapshot adds nothing. The sizes are read now because the manifests will be gone
        // after the move.
        const quint64 expectedFreed =
            1000 + quint64(QFileInfo(phiManifest).size()) + quint64(QFileInfo(llama8b).size()) + 3000 + 4;

        Rig rig;
        rig.roots = {store, hub};
        rig.home = home.path();
        LiveModelActionService service = rig.service();
        DetectedModel phi = model(QStringLiteral("ollama/phi3:latest"), Runtime::ollama, false);
        phi.diskPath = phiBlob;
        phi.diskSize = 1000;
        DetectedModel llama = model(QStringLiteral("ollama/llama3:8b"), Runtime::ollama, false);
        llama.diskPath = llamaBlob;
        llama.diskSize = 2000;
        DetectedModel qwen = model(QStringLiteral("mlx/mlx-community/Qwen-4bit"), Runtime::mlx, false);
        qwen.name = QStringLiteral("mlx-community/Qwen-4bit");
        // The listing points at the snapshot, two levels below the repository folder. The move has
        // to climb from there to the folder that holds the blobs as well.
        qwen.diskPath = home.path(repository + QStringLiteral("/snapshots/rev1"));
        qwen.diskSize = 3000;

        const TrashOutcome outcome = awaitResult(service.trash({phi, llama, qwen}));
        QCOMPARE(outcome.trashedIDs, QStringList({phi.id, llama.id, qwen.id}));
        QCOMPARE(outcome.failures, QList<TrashFailure>());
        QCOMPARE(outcome.freedBytes, expectedFreed);

        // Left in place: the shared blob and the other tag's manifest naming it; the Ollama store and the hub.
        QVERIFY(!QFileInfo::exists(phiBlob));
        QVERIFY(!QFileInfo::exists(phiManifest));
        // Checks the size and not just the presence, so a blob emptied in place would be noticed.
        QCOMPARE(QFileInfo(llamaBlob).size(), 2000);
        QVERIFY(!QFileInfo::exists(llama8b));
        QVERIFY(QFileInfo::exists(llamaLatest));
        QVERIFY(!QFileInfo::exists(home.path(repository)));
        QVERIFY(QFileInfo(hub).isDir());

        // In the Trash: the blob, the two manifests and the repository, each with its .trashinfo.
        const QDir trashFiles(dataHome + QStringLiteral("/Trash/files"));
        QStringList trashed = trashFiles.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        trashed.sort();
        // This "latest" is the manifest of phi3; the one of llama3 is still in the store. The
        // repository counts as one entry, however many files it holds.
        QCOMPARE(trashed, QStringList({QStringLiteral("8b"), QStringLiteral("latest"),
                                       QStringLiteral("models--mlx-community--Qwen-4bit"),
                                       QStringLiteral("sha256-") + digest('a')}));
        // Looks inside the trashed repository, to show that the weights travelled with it and can
        // be restored from there.
        QCOMPARE(QFileInfo(trashFiles.filePath(QStringLiteral("models--mlx-community--Qwen-4bit/blobs/") +
                                               digest('e').left(40)))
                     .size(),
                 3000);
        const QDir trashInfo(dataHome + QStringLiteral("/Trash/info"));
        QCOMPARE(trashInfo.entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 4);

        // The last tag naming the blob takes it along.
        DetectedModel latest = model(QStringLiteral("ollama/llama3:latest"), Runtime::ollama, false);
        latest.diskPath = llamaBlob;
        latest.diskSize = 2000;
        // Read before the move, since the manifest is no longer at this path afterwards.
        const quint64 latestManifestBytes = quint64(QFileInfo(llamaLatest).size());
        const TrashOutcome second = awaitResult(service.trash({latest}));
        QCOMPARE(second.trashedIDs, QStringList({latest.id}));
        // The llama3:8b manifest went in the first move, so nothing else names the blob now. This
        // time its 2000 bytes are counted along with the manifest.
        QCOMPARE(second.freedBytes, 2000 + latestManifestBytes);
        QVERIFY(!QFileInfo::exists(llamaBlob));
        QVERIFY(!QFileInfo::exists(llamaLatest));
    }

    // Two tags of one weights blob chosen together: each leaves with its manifest, and the blob leaves
    // with the last of them, whatever their order, so the figure is the blob once and both manifests.
    void tagsSharingABlobLeaveTogether_data() {
        QTest::addColumn<bool>("latestFirst");
        QTest::newRow("latest first") << true;
        QTest::newRow("mine first") << false;
    }
    void tagsSharingABlobLeaveTogether() {
        QFETCH(bool, latestFirst);
        OllamaStore store(QLatin1Char('b'));
        const QString latestManifest = store.writeManifest(QStringLiteral("llama3"), QStringLiteral("latest"),
                                                           ollamaManifest({store.digest}));
        const QString mineManifest =
            store.writeManifest(QStringLiteral("mine"), QStringLiteral("latest"), ollamaManifest({store.digest}));
        // Both sizes are taken before the first move, because each pass of the loop takes one of
        // the manifests away.
        const quint64 manifestBytes = quint64(QFileInfo(latestManifest).size() + QFileInfo(mineManifest).size());
        const DetectedModel latest = store.tag(QStringLiteral("llama3:latest"));
        const DetectedModel mine = store.tag(QStringLiteral("mine:latest"));

        quint64 freed = 0;
        for (const DetectedModel& tag : latestFirst ? QList<DetectedModel>{latest, mine} : QList<DetectedModel>{mine, latest}) {
            const TrashAttempt attempt = store.trash(tag);
            // The first tag must count as moved although its blob stays behind for the second. Its
            // freed bytes are then those of its manifest alone, and the second adds 5000 and its
            // own manifest.
            QVERIFY(attempt.moved);
            freed += attempt.freedBytes;
        }
        QCOMPARE(freed, 5000 + manifestBytes);
        QVERIFY(!QFileInfo::exists(store.blob));
        QVERIFY(!QFileInfo::exists(latestManifest));
        QVERIFY(!QFileInfo::exists(mineManifest));
        // Both manifests are files called "latest", so the second to arrive is stored as
        // "latest.2" instead of replacing the first.
        QCOMPARE(trashEntries(store.dataHome, QStringLiteral("files")),
                 (QStringList{QStringLiteral("latest"), QStringLiteral("latest.2"), QStringLiteral("sha256-") + store.digest}));
    }

    // Whatever Ollama might still find the blob through keeps it: a manifest that is a link, cannot be
    // read, is not a manifest, or a folder of manifests that cannot be listed. The tag's own manifest
    // leaves all the same, and the figure counts only what left.
    void aManifestThatCannotBeToldKeepsTheBlob_data() {
        QTest::addColumn<Neighbour>("neighbour");
        QTest::addColumn<bool>("blobLeaves");
        QTest::newRow("a manifest naming another blob") << Neighbour::manifestNamingAnotherBlob << true;
        QTest::newRow("a link to a manifest naming the blob") << Neighbour::linkToAManifestNamingTheBlob << false;
        QTest::newRow("a link to a manifest naming nothing") << Neighbour::linkToAManifestNamingNothing << false;
        QTest::newRow("a manifest we may not read") << Neighbour::unreadableManifest << false;
        QTest::newRow("a FIFO") << Neighbour::fifo << false;
        QTest::newRow("not JSON") << Neighbour::notJson << false;
        QTest::newRow("over a mebibyte") << Neighbour::tooLarge << false;
        QTest::newRow("a folder we may not list") << Neighbour::unlistableFolder << false;
    }
    void aManifestThatCannotBeToldKeepsTheBlob() {
        QFETCH(Neighbour, neighbour);
        QFETCH(bool, blobLeaves);
        OllamaStore store(QLatin1Char('c'));
        const QString own =
            store.writeManifest(QStringLiteral("llama3"), QStringLiteral("8b"), ollamaManifest({store.digest}));
        const quint64 ownBytes = quint64(QFileInfo(own).size());
        // Where the neighbour stands in every row. The tag being moved is llama3:8b, so this is
        // another model's place in the same library.
        const QString other = store.manifestPath(QStringLiteral("other"), QStringLiteral("latest"));
        const QString elsewhere = store.home.path(QStringLiteral("elsewhere/latest"));
        QString lockedFolder;
        switch (neighbour) {
        case Neighbour::manifestNamingAnotherBlob:
            // No blob of this name exists in the store. It is enough that the manifest can be read
            // and names a digest other than the one being moved.
            store.writeManifest(QStringLiteral("other"), QStringLiteral("latest"),
                                ollamaManifest({QString(64, QLatin1Char('d'))}));
            break;
        case Neighbour::linkToAManifestNamingTheBlob:
        case Neighbour::linkToAManifestNamingNothing:
            // The two link rows differ in what the target names, the blob or nothing, and both
            // expect the blob to stay. The target lies outside the store, so a walk through the
            // manifests meets it by way of the link alone.
            store.home.writeFile(QStringLiteral("elsewhere/latest"),
                                 ollamaManifest(neighbour == Neighbour::linkToAManifestNamingTheBlob
                                                    ? QStringList{store.digest}
                                                    : QStringList()));
            store.home.makeLink(other.mid(store.home.path().size() + 1), elsewhere);
            break;
        case Neighbour::unreadableManifest:
            store.writeManifest(QStringLiteral("other"), QStringLiteral("latest"), ollamaManifest({store.digest}));
            QVERIFY(::chmod(QFile::encodeName(other).constData(), 0) == 0);
            // Root can read the file whatever its mode, and then the row would test an ordinary
            // manifest, so it is skipped.
            if (::access(QFile::encodeName(other).constData(), R_OK) == 0)
                QSKIP("this user reads files of mode 000");
            break;
        case Neighbour::fifo:
            // mkfifo makes no parent folders, so the model's folder has to be made first.
            QVERIFY(QDir().mkpath(QFileInfo(other).path()));
            // Opening a FIFO for reading normally waits until something writes to it. Nothing does
            // here, so a move that simply opened each manifest would hang.
            QVERIFY(::mkfifo(QFile::encodeName(other).constData(), 0600) == 0);
            break;
        case Neighbour::notJson:
            // The digest is in the text, but not in a form that can be parsed. Such a file may not
            // be taken for one that names no blob.
            store.writeManifest(QStringLiteral("other"), QStringLiteral("latest"), "layers: sha256:" + store.digest.toLatin1());
            break;
        case Neighbour::tooLarge:
            // Spaces after the JSON don't change what it says, so the padding only takes the file
            // past 1048576 bytes.
            store.writeManifest(QStringLiteral("other"), QStringLiteral("latest"),
                                ollamaManifest({store.digest}) + QByteArray(1024 * 1024, ' '));
            break;
        case Neighbour::unlistableFolder:
            store.writeManifest(QStringLiteral("other"), QStringLiteral("latest"), ollamaManifest({store.digest}));
            // It is the model's folder that is locked here and not the manifest, so the walk can't
            // even learn which tags are inside.
            lockedFolder = QFileInfo(other).path();
            QVERIFY(::chmod(QFile::encodeName(lockedFolder).constData(), 0) == 0);
            if (::access(QFile::encodeName(lockedFolder).constData(), R_OK) == 0) {
                ::chmod(QFile::encodeName(lockedFolder).constData(), 0700);
                // The mode is put back first because QSKIP leaves the test at once, and the same
                // step after the move would not be reached.
                QSKIP("this user lists folders of mode 000");
            }
            break;
        }

        const TrashAttempt attempt = store.trash(store.tag(QStringLiteral("llama3:8b")));
        // Unlocked before the checks, since a failing one would leave the test with the folder
        // still locked. The last check also needs to look inside it.
        if (!lockedFolder.isEmpty())
            ::chmod(QFile::encodeName(lockedFolder).constData(), 0700);
        QVERIFY(attempt.moved);
        QVERIFY(!QFileInfo::exists(own));
        QCOMPARE(QFileInfo::exists(store.blob), !blobLeaves);
        // The 5000 bytes of the blob are added just when it left. In the other rows the figure is
        // the manifest's own size, though the model's recorded size is 5000.
        QCOMPARE(attempt.freedBytes, ownBytes + (blobLeaves ? 5000 : 0));
        // The move must leave the neighbour where it was. exists() follows a link to its target,
        // so a link is also accepted for being one.
        QVERIFY(QFileInfo(other).exists() || QFileInfo(other).isSymLink());
    }

    // With the server down the listing names each manifest as Ollama does, so two tags of one short
    // name (the library's and another namespace's or registry's, or one in other letters) are two
    // models, each with its own blob, and each move takes its own manifest and blob, nothing of the other.
    void tagsOfOneShortNameListedFromTheDiskMoveApart_data() {
        // The names show the rule: the default registry and its "library" namespace are dropped,
        // and anything else stays. So "registry.ollama.ai/someone/x/latest" becomes
        // "someone/x:latest", while a different registry is kept in full.
        QTest::addColumn<QStringList>("places");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("another registry")
            << QStringList{QStringLiteral("registry.ollama.ai/library/x/latest"),
                           QStringLiteral("hf.co/someone/x/latest")}
            << QStringList{QStringLiteral("x:latest"), QStringLiteral("hf.co/someone/x:latest")};
        QTest::newRow("another namespace")
            << QStringList{QStringLiteral("registry.ollama.ai/library/x/latest"),
                           QStringLiteral("registry.ollama.ai/someone/x/latest")}
            << QStringList{QStringLiteral("x:latest"), QStringLiteral("someone/x:latest")};
        // The two model folders differ in case alone, so this row needs a file system that tells
        // "x" from "X".
        QTest::newRow("other letters")
            << QStringList{QStringLiteral("registry.ollama.ai/library/x/latest"),
                           QStringLiteral("registry.ollama.ai/library/X/latest")}
            << QStringList{QStringLiteral("x:latest"), QStringLiteral("X:latest")};
    }
    void tagsOfOneShortNameListedFromTheDiskMoveApart() {
        QFETCH(QStringList, places);
        QFETCH(QStringList, names);
        TemporaryHome home;
        const QString dataHome = home.makeFolder(QStringLiteral("xdg-data"));
        const QString store = home.makeFolder(QStringLiteral(".ollama/models"));
        QStringList manifests;
        QStringList blobs;
        for (qsizetype i = 0; i < places.size(); ++i) {
            // The first place gets a digest of ones and 1000 bytes, the second a digest of twos
            // and 2000 bytes. Mixing up the two models would then show in both the path and the
            // freed bytes.
            const QString digest(64, QLatin1Char(char('1' + i)));
            blobs.append(home.writeFile(QStringLiteral(".ollama/models/blobs/sha256-") + digest,
                                        QByteArray(1000 * int(i + 1), 'w')));
            manifests.append(home.writeFile(QStringLiteral(".ollama/models/manifests/") + places.at(i),
                                            ollamaManifest({digest})));
        }
        LiveLoopbackHttpClient http;
        const OllamaAdapter adapter(http, home.layout(), QProcessEnvironment(), std::nullopt);
        const QList<DetectedModel> listed = adapter.detect({}).models;
        // A listing that merged the two tags by their short name would give one model and stop
        // here.
        QCOMPARE(listed.size(), 2);
        QList<DetectedModel> tags;
        for (qsizetype i = 0; i < names.size(); ++i) {
            const auto found = std::find_if(listed.begin(), listed.end(),
                                            [&](const DetectedModel& m) { return m.name == names.at(i); });
            QVERIFY2(found != listed.end(), qPrintable(names.at(i)));
            QCOMPARE(found->id, QStringLiteral("ollama/") + names.at(i));
            // The pairing must be right before anything is moved: with the blobs swapped, the move
            // below would take the weights of the other model.
            QCOMPARE(found->diskPath, blobs.at(i));
            tags.append(*found);
        }

        // The one the short name used to hide first, then the library's.
        for (const qsizetype i : {1, 0}) {
            const quint64 manifestBytes = quint64(QFileInfo(manifests.at(i)).size());
            const TrashAttempt attempt = trashModelFiles(tags.at(i), {store}, home.path(), dataHome);
            QVERIFY(attempt.moved);
            // For i = 1 this is 2000 bytes plus that manifest, and for i = 0 it is 1000 plus the
            // other.
            QCOMPARE(attempt.freedBytes, quint64(1000 * (i + 1)) + manifestBytes);
            QVERIFY(!QFileInfo::exists(manifests.at(i)));
            QVERIFY(!QFileInfo::exists(blobs.at(i)));
            // Checked after the first move alone, while the library's model should still be whole.
            // The second pass takes it away.
            if (i == 1) {
                QVERIFY(QFileInfo::exists(manifests.at(0)));
                QCOMPARE(QFileInfo(blobs.at(0)).size(), 1000);
            }
        }
    }

    // The store's "blobs" is a link (a store moved by hand, blobs shared between stores): another store's
    // manifests, never seen by the move, may name what it leads to, so the blob stays wherever the link
    // points, even when no tag of this store shares it; the tag's own manifest leaves when it can, and
    // the figure counts only that.
    void aLinkedBlobsFolderKeepsTheBlob_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<bool>("manifestLeaves");
        // Whether the tag's manifest leaves depends on where the link leads and not on whether the
        // blob is shared. If it leads into a model folder the manifest goes; if it leads outside
        // all of them, nothing moves.
        QTest::newRow("into a model folder, another tag sharing the blob") << "models/ob" << true << true;
        QTest::newRow("into a model folder, no other tag") << "models/ob" << false << true;
        QTest::newRow("outside every model folder, another tag sharing the blob") << "elsewhere/ob" << true << false;
        QTest::newRow("outside every model folder, no other tag") << "elsewhere/ob" << false << false;
    }
    void aLinkedBlobsFolderKeepsTheBlob() {
        QFETCH(QString, target);
        QFETCH(bool, shared);
        QFETCH(bool, manifestLeaves);
        TemporaryHome home;
        const QString dataHome = home.makeFolder(QStringLiteral("xdg-data"));
        const QString store = home.makeFolder(QStringLiteral(".ollama/models"));
        const QString models = home.makeFolder(QStringLiteral("models"));
        const QString digest(64, QLatin1Char('f'));
        const QString blobName = QStringLiteral("sha256-") + digest;
        // The real file lies under the target folder, and the store reaches it through the link
        // made next. The link must not be in place before, as the store has no "blobs" of its own
        // here.
        const QString realBlob = home.writeFile(target + QLatin1Char('/') + blobName, QByteArray(5000, 'w'));
        home.makeLink(QStringLiteral(".ollama/models/blobs"), home.path(target));
        const QString library = QStringLiteral(".ollama/models/manifests/registry.ollama.ai/library/");
        const QString own = home.writeFile(library + QStringLiteral("a/latest"), ollamaManifest({digest}));
        const quint64 ownBytes = quint64(QFileInfo(own).size());
        const QString other =
            shared ? home.writeFile(library + QStringLiteral("b/latest"), ollamaManifest({digest})) : QString();

        // As the listing gives it: the blob in the store's own "blobs".
        DetectedModel tag = model(QStringLiteral("ollama/a:latest"), Runtime::ollama, false);
        // Written through the link, so the path looks as if it were inside the store. Resolved, it
        // is the file under the target folder.
        tag.diskPath = store + QStringLiteral("/blobs/") + blobName;
        tag.diskSize = 5000;
        // Both folders are given as model folders. That puts "models/ob" inside one of them, while
        // "elsewhere/ob" is in neither.
        const TrashAttempt attempt = trashModelFiles(tag, {store, models}, home.path(), dataHome);

        // The blob has to stay whole in all four rows, even those where the manifest goes.
        QCOMPARE(QFileInfo(realBlob).size(), 5000);
        QVERIFY(QFileInfo(store + QStringLiteral("/blobs")).isSymLink());
        if (shared)
            QVERIFY(QFileInfo::exists(other));
        QCOMPARE(attempt.moved, manifestLeaves);
        QCOMPARE(QFileInfo::exists(own), !manifestLeaves);
        // Either the manifest's bytes or nothing. The 5000 recorded for the model must not show
        // up, as the blob didn't leave.
        QCOMPARE(attempt.freedBytes, manifestLeaves ? ownBytes : 0);
        QCOMPARE(trashEntries(dataHome, QStringLiteral("files")),
                 manifestLeaves ? QStringList{QStringLiteral("latest")} : QStringList());
    }

    // The store's "manifests" is something the move cannot look through: whatever it leads to may name
    // the blob, so the blob stays, and with no manifest of its own found the tag does not move at all.
    void manifestsThatCannotBeWalkedKeepTheBlob_data() {
        // Each kind puts something else where the store's "manifests" folder would be. None of
        // them contains a manifest for the tag that is moved.
        QTest::addColumn<QString>("kind");
        QTest::newRow("a link to a folder of manifests") << QStringLiteral("link");
        QTest::newRow("a file") << QStringLiteral("file");
        QTest::newRow("a FIFO") << QStringLiteral("fifo");
        QTest::newRow("a folder we may not open") << QStringLiteral("locked");
    }
    void manifestsThatCannotBeWalkedKeepTheBlob() {
        QFETCH(QString, kind);
        OllamaStore store(QLatin1Char('e'));
        const QString manifests = store.folder + QStringLiteral("/manifests");
        // The POSIX calls below need the path as bytes in the file system's encoding.
        const QByteArray native = QFile::encodeName(manifests);
        if (kind == QLatin1String("link")) {
            const QString real = store.home.makeFolder(QStringLiteral("elsewhere/manifests"));
            store.home.writeFile(QStringLiteral("elsewhere/manifests/registry.ollama.ai/library/other/latest"),
                                 ollamaManifest({store.digest}));
            // The first argument is what the link points to and the second is where it is made.
            // The folder behind it does hold a manifest naming the blob, so giving up the blob
            // would break that other tag.
            QVERIFY(QFile::link(real, manifests));
        } else if (kind == QLatin1String("file")) {
            // The contents are a valid manifest naming the blob, but they stand where a folder is
            // expected.
            store.home.writeFile(QStringLiteral(".ollama/models/manifests"), ollamaManifest({store.digest}));
        } else if (kind == QLatin1String("fifo")) {
            QVERIFY(::mkfifo(native.constData(), 0600) == 0);
        } else {
            // The folder is filled before it is locked, since nothing could be written into it
            // afterwards.
            store.writeManifest(QStringLiteral("other"), QStringLiteral("latest"), ollamaManifest({store.digest}));
            QVERIFY(::chmod(native.constData(), 0) == 0);
            // A user who can open the folder in spite of its mode would make this an ordinary
            // store, so the row is skipped once the mode is back.
            if (::access(native.constData(), R_OK) == 0) {
                ::chmod(native.constData(), 0700);
                QSKIP("this user opens folders of mode 000");
            }
        }
        const TrashAttempt attempt = store.trash(store.tag(QStringLiteral("llama3:8b")));
        // Done before the checks, so that a failing one doesn't leave the folder locked.
        if (kind == QLatin1String("locked"))
            ::chmod(native.constData(), 0700);
        // In the tests above a tag could leave without its blob, because its manifest did move.
        // Here there is no manifest to move either, so calling it moved would be untrue.
        QVERIFY(!attempt.moved);
        QCOMPARE(attempt.freedBytes, 0ull);
        QCOMPARE(QFileInfo(store.blob).size(), 5000);
        QVERIFY(trashEntries(store.dataHome, QStringLiteral("files")).isEmpty());
    }

    // Another program swaps the model file for a link and back, over and over, while it is moved: a
    // move is reported only when the file itself went to the Trash, with its own bytes, never a link.
    void aFileSwappedForALinkIsNeverReportedMoved() {
        TemporaryHome home;
        const QString dataHome = home.makeFolder(QStringLiteral("xdg-data"));
        const QString root = home.makeFolder(QStringLiteral("models"));
        // These 11 bytes are what the link points to. Their size is checked at the end, and it
        // differs from the model's 4096, so a figure taken through the link would stand out.
        const QString outside = home.writeFile(QStringLiteral("outside/notes.gguf"), "not a model");
        const QString place = root + QStringLiteral("/victim.gguf");
        // In the same folder as the model file, so moving between the two names is a plain rename
        // that keeps the same file.
        const QString aside = root + QStringLiteral("/victim.away");
        constexpr qint64 modelBytes = 4096;

        std::atomic<bool> stop{false};
        // The thread uses the paths and the flag by reference, so it must be joined before the
        // test returns. For that reason the loop below makes no QVERIFY or QCOMPARE check, as a
        // failing one would return with the thread still running.
        std::thread swapper([&] {
            const QByteArray from = QFile::encodeName(place);
            const QByteArray away = QFile::encodeName(aside);
            const QByteArray target = QFile::encodeName(outside);
            while (!stop.load()) {
                // Fails while the file is in the Trash and no new one has been made, and the loop
                // then tries again. Otherwise the file steps aside, a link takes its place and is
                // removed, and the file comes back. RENAME_NOREPLACE keeps the return from
                // overwriting a file made there in the meantime.
                if (::rename(from.constData(), away.constData()) != 0)
                    continue;
                ::symlink(target.constData(), from.constData());
                ::unlink(from.constData());
                ::renameat2(AT_FDCWD, away.constData(), AT_FDCWD, from.constData(), RENAME_NOREPLACE);
                // The file stands for a moment between swaps, so some moves get through.
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });

        DetectedModel victim = model(QStringLiteral("gguf/victim"), Runtime::llamaCpp, false);
        victim.diskPath = place;
        victim.diskSize = modelBytes;
        // The loop below ends at 100 reported moves. Short of that it ends after 4000 attempts if
        // at least one got through, and after 40000 in any case.
        int reportedMoved = 0;
        quint64 reportedFreed = 0;
        // On a loaded machine the swapper may hold the link in place through whole runs of attempts: an
        // unlucky run goes on until one move got through, so the check below is of the refusals, not luck.
        for (int attempt = 0; (attempt < 4000 || (reportedMoved == 0 && attempt < 40000)) && reportedMoved < 100;
             ++attempt) {
            // A new model file whenever the last one has gone to the Trash.
            struct stat status {};
            // Both names are tried, because the swapper may have the file aside at this moment.
            // lstat looks at the name itself, so a link in the model's place counts as something
            // being there.
            if (::lstat(QFile::encodeName(place).constData(), &status) != 0 &&
                ::lstat(QFile::encodeName(aside).constData(), &status) != 0) {
                // O_EXCL makes this fail if anything has the name by now, a link included, so it
                // neither writes through a link nor overwrites a file put back. A failure is fine,
                // since the next attempt looks again. The move runs on this same thread, so a new
                // file has its full size before it can be moved.
                const int descriptor = ::open(QFile::encodeName(place).constData(),
                                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (descriptor >= 0) {
                    ::ftruncate(descriptor, modelBytes);
                    ::close(descriptor);
                }
            }
            // Refusals are expected whenever the link is met or the file is away, so they are not
            // counted. What matters is that a reported move is true.
            const TrashAttempt outcome = trashModelFiles(victim, {root}, home.path(), dataHome);
            if (outcome.moved) {
                ++reportedMoved;
                reportedFreed += outcome.freedBytes;
            }
        }
        stop = true;
        // Everything below reads the folders, so the swapper has to be finished first.
        swapper.join();

        int filesInTrash = 0;
        for (const QString& name : trashEntries(dataHome, QStringLiteral("files"))) {
            const QFileInfo entry(dataHome + QStringLiteral("/Trash/files/") + name);
            // Links are left out of the count. A move that carried off a link and reported it
            // would make the reported number higher than the number of files found.
            if (!entry.isSymLink() && entry.isFile()) {
                QCOMPARE(entry.size(), modelBytes);
                ++filesInTrash;
            }
        }
        QVERIFY(reportedMoved > 0);
        QCOMPARE(reportedMoved, filesInTrash);
        // With 100 moves this is 409600 bytes. A single move that counted the link's target or
        // nothing at all would break the sum.
        QCOMPARE(reportedFreed, quint64(reportedMoved) * modelBytes);
        // The link's target is still there with its 11 bytes, so no move went through the link to
        // the file behind it.
        QCOMPARE(QFileInfo(outside).size(), qint64(11));
    }

private:
    // Just declared here, because the header with the formatter is included after the class. The
    // definition follows that include.
    static QString formatMemoryBytesForTest(quint64 bytes);
};

#include "ui/SharedTexts.h"

QString TestModelActionService::formatMemoryBytesForTest(quint64 bytes) {
    return formatMemoryBytes(bytes);
}

// Runs the tests with a QCoreApplication, which gives futures and sockets an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestModelActionService)
#include "tst_ModelActionService.moc"
