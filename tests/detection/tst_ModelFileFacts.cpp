#include "detection/FolderWalkGate.h"
#include "detection/ModelFileFacts.h"
#include "detection/StoreOwnership.h"
#include "platform/Paths.h"

#include "TemporaryHome.h"

#include <QtTest/QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwell;

namespace {

DetectedModel modelAt(const QString& path) {
    DetectedModel model;
    model.id = QStringLiteral("gguf/") + path;
    model.diskPath = path;
    return model;
}

// Which file the path leads to, links followed, as stat(2) tells it.
std::optional<FileIdentity> identityOf(const QString& path) {
    struct stat status {};
    if (::stat(paths::nativeBytes(path).constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity{quint64(status.st_dev), quint64(status.st_ino)};
}

} // namespace

// The facts a scan gathers are the answers the per-path rules give (paths::resolved and
// otherUsersStoreReason), for every kind of entry a model path can name, while each folder is looked at
// only once.
class ModelFileFactsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void factsAgreeWithThePerPathRules_data() {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("anotherUser");
        QTest::addColumn<bool>("throughAGate");
        for (const int variant : {0, 1, 2}) {
            // Looked at here, as another user, and on the walks of a gate.
            const bool anotherUser = variant == 1;
            const bool throughAGate = variant == 2;
            const char* who = anotherUser ? " (another user)" : throughAGate ? " (through a gate)" : "";
            QTest::addRow("plain file%s", who) << QStringLiteral("models/plain.gguf") << anotherUser << throughAGate;
            QTest::addRow("file in a linked folder%s", who) << QStringLiteral("linked/plain.gguf") << anotherUser << throughAGate;
            QTest::addRow("link to a file%s", who) << QStringLiteral("models/link.gguf") << anotherUser << throughAGate;
            QTest::addRow("dangling link%s", who) << QStringLiteral("models/dangling.gguf") << anotherUser << throughAGate;
            QTest::addRow("missing file%s", who) << QStringLiteral("models/gone.gguf") << anotherUser << throughAGate;
            QTest::addRow("missing folder%s", who) << QStringLiteral("nowhere/gone.gguf") << anotherUser << throughAGate;
            QTest::addRow("model folder%s", who) << QStringLiteral("models/repo") << anotherUser << throughAGate;
            QTest::addRow("spelled with dots%s", who) << QStringLiteral("models/./repo/../plain.gguf") << anotherUser << throughAGate;
        }
    }
    void factsAgreeWithThePerPathRules() {
        QFETCH(QString, relative);
        QFETCH(bool, anotherUser);
        QFETCH(bool, throughAGate);
        testing::TemporaryHome home;
        home.writeFile(QStringLiteral("models/plain.gguf"), "GGUF");
        home.writeFile(QStringLiteral("store/weights.gguf"), "GGUF");
        home.makeFolder(QStringLiteral("models/repo"));
        home.makeLink(QStringLiteral("models/link.gguf"), home.path(QStringLiteral("store/weights.gguf")));
        home.makeLink(QStringLiteral("models/dangling.gguf"), home.path(QStringLiteral("store/later.gguf")));
        home.makeLink(QStringLiteral("linked"), home.path(QStringLiteral("models")));

        // Another user's view of the same files: every entry is then someone else's.
        const uid_t self = anotherUser ? ::getuid() + 1 : ::getuid();
        const QString path = home.path(relative);
        // The same folder twice and a model without a path: the cache must not mix them up.
        const LiveModelFileFacts facts(self, throughAGate ? std::make_shared<FolderWalkGate>() : nullptr);
        const QList<DetectedModel> gathered = facts.gather(
            {modelAt(home.path(QStringLiteral("models/plain.gguf"))), modelAt(path), DetectedModel{}}, {});
        QCOMPARE(gathered.size(), 3);
        const std::optional<ModelFileFacts> found = gathered.at(1).fileFacts;
        QVERIFY(found);
        QCOMPARE(found->resolvedPath, paths::resolved(path));
        QCOMPARE(found->otherUsersStoreReason, otherUsersStoreReason(path, self));
        QCOMPARE(found->identity, identityOf(path));
        QCOMPARE(gathered.at(0).fileFacts->resolvedPath, paths::resolved(home.path(QStringLiteral("models/plain.gguf"))));
        QVERIFY(!gathered.at(2).fileFacts);
    }

    // The files no walk met are looked at through the gate alone, so a folder on a mount that does not
    // answer holds up no scan: a gate that starts no walk leaves them without facts, while a file a walk
    // of the scan met keeps what the walk saw.
    void filesNoWalkMetAreLookedAtThroughTheGate() {
        testing::TemporaryHome home;
        const QString walkedFile = home.writeFile(QStringLiteral("models/walked.gguf"), "GGUF");
        const QString unmetFile = home.writeFile(QStringLiteral("store/unmet.gguf"), "GGUF");
        WalkedFiles walked;
        walked.insert(walkedFile, WalkedFile{FileIdentity{7, 70}, ::getuid(), ::getuid()});
        const auto gate = std::make_shared<FolderWalkGate>();
        gate->close();
        const QList<DetectedModel> gathered =
            LiveModelFileFacts(::getuid(), gate).gather({modelAt(walkedFile), modelAt(unmetFile)}, walked);
        QCOMPARE(gathered.at(0).fileFacts->identity, std::optional(FileIdentity{7, 70}));
        QVERIFY(!gathered.at(1).fileFacts);
        // The same files looked at here: the unmet one has its facts.
        QVERIFY(LiveModelFileFacts().gather({modelAt(unmetFile)}, walked).at(0).fileFacts);
    }

    // Gathering keeps the models as they were, in their order, and replaces facts a record carried.
    void modelsKeepTheirOrderAndFields() {
        testing::TemporaryHome home;
        const QString file = home.writeFile(QStringLiteral("models/a.gguf"), "GGUF");
        DetectedModel stale = modelAt(file);
        stale.name = QStringLiteral("a");
        stale.fileFacts = ModelFileFacts{QStringLiteral("/elsewhere"), QStringLiteral("not yours")};
        DetectedModel remote;
        remote.id = QStringLiteral("ollama/remote:latest");
        remote.fileFacts = ModelFileFacts{QStringLiteral("/stale"), std::nullopt};
        const QList<DetectedModel> gathered = LiveModelFileFacts().gather({remote, stale}, {});
        QCOMPARE(gathered.at(0).id, remote.id);
        QVERIFY(!gathered.at(0).fileFacts);
        QCOMPARE(gathered.at(1).name, QStringLiteral("a"));
        QCOMPARE(gathered.at(1).fileFacts,
                 std::optional(ModelFileFacts{paths::resolved(file), std::nullopt, identityOf(file)}));
    }

    // One file under several names (a hard link, a link to it) is one identity, so the on-disk total
    // takes it once; a copy of its bytes is another file and counts again.
    void oneFileUnderSeveralNamesCountsOnce() {
        testing::TemporaryHome home;
        const QString original =
            home.writeFile(QStringLiteral("store/blobs/sha256-1"), QByteArray(4'000, 'w'));
        const QString hardLink = home.path(QStringLiteral("lmstudio/model.gguf"));
        home.makeFolder(QStringLiteral("lmstudio"));
        QCOMPARE(::link(paths::nativeBytes(original).constData(), paths::nativeBytes(hardLink).constData()),
                 0);
        const QString copy = home.writeFile(QStringLiteral("models/copy.gguf"), QByteArray(4'000, 'w'));
        home.makeLink(QStringLiteral("models/linked.gguf"), original);
        QList<DetectedModel> models;
        for (const QString& path :
             {original, hardLink, home.path(QStringLiteral("models/linked.gguf")), copy}) {
            DetectedModel model = modelAt(path);
            model.diskSize = 4'000;
            models.append(model);
        }
        const QList<DetectedModel> gathered = LiveModelFileFacts().gather(models, {});
        QVERIFY(gathered.at(0).fileFacts->identity);
        QCOMPARE(gathered.at(1).fileFacts->identity, gathered.at(0).fileFacts->identity);
        QCOMPARE(gathered.at(2).fileFacts->identity, gathered.at(0).fileFacts->identity);
        QVERIFY(gathered.at(3).fileFacts->identity != gathered.at(0).fileFacts->identity);
        QCOMPARE(onDiskTotal(gathered), 8'000ull);
        // Without the facts only the same spelling tells: the hard link counts again.
        QCOMPARE(onDiskTotal(models), 16'000ull);
    }
};

QTEST_GUILESS_MAIN(ModelFileFactsTest)
#include "tst_ModelFileFacts.moc"
