// An Ollama store in a throw-away home, listed by the Ollama adapter and moved to a real Trash through the
// action service the application builds: a tag leaves with what the listing showed for it, and a weights
// blob another tag still needs stays, whatever links stand in the store.

#include "actions/ModelActions.h"
#include "adapters/OllamaAdapter.h"
#include "app/AppServices.h"
#include "platform/linux/LiveLoopbackHttpClient.h"

#include "AppTestSupport.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

constexpr qint64 blobBytes = 5000;
const QString libraryPath = QStringLiteral("registry.ollama.ai/library");

// Which entry on the way from the store to the manifests is a link to a real folder elsewhere.
enum class LinkedLevel { none, store, manifests, registry, library, ownModel, otherModel };

// A manifest naming one weights blob, as Ollama writes it.
QByteArray manifestNaming(const QString& digest) {
    const QJsonObject layer{{QStringLiteral("mediaType"), QStringLiteral("application/vnd.ollama.image.model")},
                            {QStringLiteral("digest"), QStringLiteral("sha256:") + digest},
                            {QStringLiteral("size"), blobBytes}};
    return QJsonDocument(QJsonObject{{QStringLiteral("schemaVersion"), 2},
                                     {QStringLiteral("layers"), QJsonArray{layer}}})
        .toJson();
}

// The application's objects over a home whose ~/.ollama/models holds tags sharing one blob.
struct Rig {
    TemporaryHome home;
    QString digest = QString(64, QLatin1Char('b'));
    // Where the store is reached from, as the user and Ollama name it.
    QString store = home.path(QStringLiteral(".ollama/models"));
    TestHttpServer server;
    LiveLoopbackHttpClient http;
    std::unique_ptr<AppServices> services;

    Rig() {
        const QString dataHome = home.makeFolder(QStringLiteral(".local/share"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        services = std::make_unique<AppServices>(appOptions(home));
    }
    ~Rig() { qunsetenv("XDG_DATA_HOME"); }

    // Writes the blob and the manifests of `tags` (in Ollama's library), with the entry at `linked`
    // moved to ~/elsewhere and a link to it left at its place. Returns the blob's path.
    QString build(const QStringList& tags, LinkedLevel linked) {
        const QString blob = home.writeFile(QStringLiteral(".ollama/models/blobs/sha256-") + digest,
                                            QByteArray(blobBytes, 'w'));
        for (const QString& tag : tags)
            home.writeFile(QStringLiteral(".ollama/models/manifests/") + libraryPath + QLatin1Char('/') +
                               tag.section(QLatin1Char(':'), 0, 0) + QLatin1Char('/') +
                               tag.section(QLatin1Char(':'), 1),
                           manifestNaming(digest));
        const QString relative = [&] {
            switch (linked) {
            case LinkedLevel::none:
                return QString();
            case LinkedLevel::store:
                return QStringLiteral(".ollama/models");
            case LinkedLevel::manifests:
                return QStringLiteral(".ollama/models/manifests");
            case LinkedLevel::registry:
                return QStringLiteral(".ollama/models/manifests/registry.ollama.ai");
            case LinkedLevel::library:
                return QStringLiteral(".ollama/models/manifests/") + libraryPath;
            case LinkedLevel::ownModel:
                return QStringLiteral(".ollama/models/manifests/") + libraryPath + QStringLiteral("/a");
            case LinkedLevel::otherModel:
                return QStringLiteral(".ollama/models/manifests/") + libraryPath + QStringLiteral("/b");
            }
            return QString();
        }();
        if (!relative.isEmpty()) {
            const QString elsewhere = home.makeFolder(QStringLiteral("elsewhere"));
            const QString moved = elsewhere + QLatin1Char('/') + QFileInfo(relative).fileName();
            if (!QDir().rename(home.path(relative), moved))
                qFatal("could not move %s aside", qPrintable(relative));
            home.makeLink(relative, moved);
        }
        return blob;
    }

    // What the adapter lists: the server's answer, each model's files found in the store, or, with no
    // server, the names of the manifest files.
    QList<DetectedModel> list(const QStringList& answeredTags) {
        std::optional<QUrl> baseURL;
        if (!answeredTags.isEmpty()) {
            QJsonArray models;
            for (const QString& tag : answeredTags)
                models.append(QJsonObject{{QStringLiteral("name"), tag},
                                          {QStringLiteral("size"), blobBytes},
                                          {QStringLiteral("digest"), QString(64, QLatin1Char('f'))}});
            server.setRoute(QStringLiteral("/api/tags"),
                            {200, QJsonDocument(QJsonObject{{QStringLiteral("models"), models}}).toJson()});
            server.setRoute(QStringLiteral("/api/ps"), {200, R"({"models":[]})"});
            baseURL = server.url();
        }
        const OllamaAdapter adapter(http, home.layout(), QProcessEnvironment(), baseURL);
        return adapter.detect({}).models;
    }

    static std::optional<DetectedModel> find(const QList<DetectedModel>& models, const QString& name) {
        for (const DetectedModel& model : models) {
            if (model.name == name)
                return model;
        }
        return std::nullopt;
    }

    TrashOutcome trash(const DetectedModel& model) {
        QFuture<TrashOutcome> moving = services->actionService().trash({model});
        moving.waitForFinished();
        return moving.result();
    }

    QString manifestOf(const QString& model) const {
        return store + QStringLiteral("/manifests/") + libraryPath + QLatin1Char('/') + model + QStringLiteral("/latest");
    }
};

qint64 sizeOf(const QString& path) {
    return QFileInfo(path).size();
}

} // namespace

Q_DECLARE_METATYPE(LinkedLevel)

class OllamaStoreTrashTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two tags of one blob; a link stands at one place on the way from the store to their manifests,
    // where Ollama, which follows links, still finds both. Moving a:latest never takes the blob b:latest
    // needs: b:latest still has its weights, and the figure counts only what really left.
    void aLinkOnTheWayToTheManifestsKeepsASharedBlob_data() {
        QTest::addColumn<LinkedLevel>("linked");
        QTest::newRow("manifests") << LinkedLevel::manifests;
        QTest::newRow("registry.ollama.ai") << LinkedLevel::registry;
        QTest::newRow("library") << LinkedLevel::library;
        QTest::newRow("the tag's own model folder") << LinkedLevel::ownModel;
        QTest::newRow("the other tag's model folder") << LinkedLevel::otherModel;
    }
    void aLinkOnTheWayToTheManifestsKeepsASharedBlob() {
        QFETCH(LinkedLevel, linked);
        Rig rig;
        const QString blob = rig.build({QStringLiteral("a:latest"), QStringLiteral("b:latest")}, linked);
        const QString ownManifest = rig.manifestOf(QStringLiteral("a"));
        const qint64 ownManifestBytes = sizeOf(ownManifest);
        const QStringList tags{QStringLiteral("a:latest"), QStringLiteral("b:latest")};
        const std::optional<DetectedModel> a = Rig::find(rig.list(tags), QStringLiteral("a:latest"));
        QVERIFY(a && a->diskPath == blob);

        const TrashOutcome outcome = rig.trash(*a);

        QVERIFY(QFileInfo(blob).isFile());
        const std::optional<DetectedModel> b = Rig::find(rig.list(tags), QStringLiteral("b:latest"));
        QVERIFY(b);
        QCOMPARE(b->diskPath, std::optional<QString>(blob));
        // Either nothing moved, or a:latest's manifest alone did and the figure is its bytes.
        const bool moved = outcome.trashedIDs == QStringList{a->id};
        QVERIFY(moved || outcome.failures.size() == 1);
        QCOMPARE(QFileInfo::exists(ownManifest), !moved);
        QCOMPARE(outcome.freedBytes, moved ? quint64(ownManifestBytes) : 0);
    }

    // ~/.ollama/models itself a link to the store's real folder (on another disk): the tags leave one by
    // one, the blob with the last, and the figures add up to what left.
    void aLinkedStoreFolderWorks() {
        Rig rig;
        const QString blob = rig.build({QStringLiteral("a:latest"), QStringLiteral("b:latest")}, LinkedLevel::store);
        const quint64 manifestBytes = quint64(sizeOf(rig.manifestOf(QStringLiteral("a"))) +
                                              sizeOf(rig.manifestOf(QStringLiteral("b"))));
        const QList<DetectedModel> listed = rig.list({});
        const std::optional<DetectedModel> a = Rig::find(listed, QStringLiteral("a:latest"));
        const std::optional<DetectedModel> b = Rig::find(listed, QStringLiteral("b:latest"));
        QVERIFY(a && b && a->diskPath == blob && b->diskPath == blob);

        const TrashOutcome first = rig.trash(*a);
        QCOMPARE(first.trashedIDs, QStringList{a->id});
        QVERIFY(QFileInfo(blob).isFile());
        const std::optional<DetectedModel> stillListed = Rig::find(rig.list({}), QStringLiteral("b:latest"));
        QVERIFY(stillListed);
        QCOMPARE(stillListed->diskPath, std::optional<QString>(blob));

        const TrashOutcome second = rig.trash(*b);
        QCOMPARE(second.trashedIDs, QStringList{b->id});
        QVERIFY(!QFileInfo::exists(blob));
        QCOMPARE(first.freedBytes + second.freedBytes, quint64(blobBytes) + manifestBytes);
        QVERIFY(rig.list({}).isEmpty());
    }

    // With the server down the listing names a tag outside Ollama's library as Ollama does, its namespace
    // kept; the move takes the manifest the listing named it from, and the blob only that manifest names.
    void aTagListedByItsManifestLeavesAsListed() {
        Rig rig;
        const QString blob = rig.build({}, LinkedLevel::none);
        const QString manifest = rig.home.writeFile(
            QStringLiteral(".ollama/models/manifests/registry.ollama.ai/someone/coder/7b"),
            manifestNaming(rig.digest));
        const std::optional<DetectedModel> coder = Rig::find(rig.list({}), QStringLiteral("someone/coder:7b"));
        QVERIFY(coder && coder->diskPath == blob);
        const quint64 expected = quint64(blobBytes + sizeOf(manifest));

        const TrashOutcome outcome = rig.trash(*coder);
        QCOMPARE(outcome.trashedIDs, QStringList{coder->id});
        QCOMPARE(outcome.freedBytes, expected);
        QVERIFY(!QFileInfo::exists(blob));
        QVERIFY(!QFileInfo::exists(manifest));
        QVERIFY(rig.list({}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(OllamaStoreTrashTest)
#include "tst_OllamaStoreTrash.moc"
