// What the walks keep from one scan to the next: a folder whose stamp has not moved is not listed again
// and a GGUF file whose device, inode, size and modification time are unchanged is not read again,
// while every change to either is seen by the next scan, which reports what a scan without caches would.

#include "adapters/BundledModelScanner.h"
#include "adapters/GGUFScanner.h"
#include "adapters/LiveDetectionEngine.h"
#include "adapters/MLXAdapter.h"
#include "adapters/WalkCaches.h"
#include "detection/ModelFileFacts.h"
#include "platform/UserDefaults.h"

#include "FakeClock.h"
#include "GGUFBuilder.h"
#include "QuietDetectionOptions.h"
#include "TemporaryHome.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtConcurrent/QtConcurrent>
#include <QtTest/QtTest>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwell;
using namespace tarnwell::testing;
using namespace std::chrono_literals;

namespace {

QByteArray header(const QByteArray& name) {
    return GGUFBuilder(3, 2).stringPair("general.architecture", "llama").stringPair("general.name", name).bytes();
}

// Caches that keep what they read at once; the live ones wait until a stamp is a little older.
std::shared_ptr<WalkCaches> immediateCaches() {
    WalkCaches::Limits limits;
    limits.listings.settle = 0ns;
    limits.headers.settle = 0ns;
    return std::make_shared<WalkCaches>(limits);
}

struct Reads {
    quint64 listings = 0;
    quint64 headers = 0;
};

Reads readsOf(const WalkCaches& caches) {
    return {caches.listings.readCount(), caches.headers.readCount()};
}

QStringList describe(const AdapterResult& result) {
    QStringList lines;
    for (const DetectedModel& model : result.models) {
        lines.append(model.id + QLatin1Char(' ') + model.name + QLatin1Char(' ') + model.diskPath.value_or(QString()) +
                     QLatin1Char(' ') + QString::number(model.diskSize.value_or(0)) + QLatin1Char(' ') +
                     model.architecture.value_or(QString()));
    }
    return lines;
}

void setModificationTime(const QString& path, qint64 secondsSinceEpoch) {
    const timespec times[2] = {{secondsSinceEpoch, 0}, {secondsSinceEpoch, 0}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

// The application's engine over the home, its walks keeping what they read in `caches`.
std::unique_ptr<DetectionEngine> engineOver(const TemporaryHome& home, std::shared_ptr<WalkCaches> caches,
                                            const UserDefaults& defaults, const Clock& clock) {
    LiveDetectionOptions options = quietDetectionOptions();
    options.walkCaches = std::move(caches);
    return makeLiveDetectionEngine(defaults, clock, home.layout(), std::move(options));
}

enum class Change { none, fileAdded, fileGrown, fileTimeMoved, fileReplacedAlike, fileRemoved };

// Changes the home's models/b/beta.gguf (`beta`), written with an old time stamp, or its folder.
void makeChange(Change what, TemporaryHome& home, const QString& beta) {
    switch (what) {
    case Change::none:
        break;
    case Change::fileAdded:
        home.writeFile(QStringLiteral("models/b/gamma.gguf"), header("Gamma"));
        break;
    case Change::fileGrown: {
        QFile file(beta);
        QVERIFY(file.open(QIODevice::Append));
        file.write("padding after the header");
        file.close();
        setModificationTime(beta, 1'600'000'000);
        break;
    }
    case Change::fileTimeMoved:
        setModificationTime(beta, 1'600'000'100);
        break;
    case Change::fileReplacedAlike: {
        const QString other = home.writeFile(QStringLiteral("elsewhere/beta.gguf"), header("Betz"));
        setModificationTime(other, 1'600'000'000);
        QVERIFY(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(beta).constData()) == 0);
        break;
    }
    case Change::fileRemoved:
        QVERIFY(QFile::remove(beta));
        break;
    }
}

} // namespace

Q_DECLARE_METATYPE(Change)

class WalkCachesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unchangedFoldersAndFilesAreNotReadAgain() {
        TemporaryHome home;
        home.writeFile(QStringLiteral("models/a.gguf"), header("A"));
        home.writeFile(QStringLiteral("models/sub/b.gguf"), header("B"));
        home.writeFile(QStringLiteral("models/sub/deeper/c.gguf"), header("C"));
        for (int i = 0; i < 50; ++i)
            home.writeFile(QStringLiteral("models/noise/file%1.txt").arg(i), "x");
        const QStringList roots{home.path(QStringLiteral("models"))};
        const auto caches = immediateCaches();

        const AdapterResult first = GGUFScanner(roots, 6, {}, caches).detect({});
        QCOMPARE(describe(first), describe(GGUFScanner(roots, 6).detect({})));
        QCOMPARE(first.models.size(), 3);
        const Reads afterFirst = readsOf(*caches);
        QCOMPARE(afterFirst.listings, quint64(4));
        QCOMPARE(afterFirst.headers, quint64(3));

        // A new scanner, as the engine builds one per scan, over the same caches.
        for (int scan = 0; scan < 3; ++scan) {
            QCOMPARE(describe(GGUFScanner(roots, 6, {}, caches).detect({})), describe(first));
            QCOMPARE(readsOf(*caches).listings, afterFirst.listings);
            QCOMPARE(readsOf(*caches).headers, afterFirst.headers);
        }
    }

    void aChangeIsSeenByTheNextScan_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<int>("listingsRead");
        QTest::addColumn<int>("headersRead");
        QTest::addColumn<QStringList>("names");
        const QStringList both{QStringLiteral("Alpha"), QStringLiteral("Beta")};
        QTest::newRow("nothing") << Change::none << 0 << 0 << both;
        // Only the folder that changed is listed again, and only the new file read.
        QTest::newRow("a file added") << Change::fileAdded << 1 << 1
                                      << QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"),
                                                     QStringLiteral("Gamma")};
        // A file that grows leaves its folder as it was; its own stamp tells.
        QTest::newRow("a file grown") << Change::fileGrown << 0 << 1 << both;
        QTest::newRow("a file's time moved") << Change::fileTimeMoved << 0 << 1 << both;
        // Another file of the same size and time put in its place is another inode.
        QTest::newRow("a file replaced by one alike")
            << Change::fileReplacedAlike << 1 << 1 << QStringList{QStringLiteral("Alpha"), QStringLiteral("Betz")};
        QTest::newRow("a file removed") << Change::fileRemoved << 1 << 0 << QStringList{QStringLiteral("Alpha")};
    }
    void aChangeIsSeenByTheNextScan() {
        QFETCH(Change, change);
        QFETCH(int, listingsRead);
        QFETCH(int, headersRead);
        QFETCH(QStringList, names);
        TemporaryHome home;
        home.writeFile(QStringLiteral("models/a/alpha.gguf"), header("Alpha"));
        const QString beta = home.writeFile(QStringLiteral("models/b/beta.gguf"), header("Beta"));
        // Old enough that any change now moves them, however coarse the file system's clock.
        setModificationTime(beta, 1'600'000'000);
        for (const QString& folder : {QStringLiteral("models"), QStringLiteral("models/a"), QStringLiteral("models/b")})
            setModificationTime(home.path(folder), 1'600'000'000);
        const QStringList roots{home.path(QStringLiteral("models"))};
        const auto caches = immediateCaches();
        (void)GGUFScanner(roots, 6, {}, caches).detect({});
        const Reads before = readsOf(*caches);

        makeChange(change, home, beta);
        if (QTest::currentTestFailed())
            return;

        const AdapterResult after = GGUFScanner(roots, 6, {}, caches).detect({});
        QStringList found;
        for (const DetectedModel& model : after.models)
            found.append(model.name);
        QCOMPARE(found, names);
        QCOMPARE(describe(after), describe(GGUFScanner(roots, 6).detect({})));
        QCOMPARE(int(readsOf(*caches).listings - before.listings), listingsRead);
        QCOMPARE(int(readsOf(*caches).headers - before.headers), headersRead);
    }

    // A folder or file changed moments ago may change again within the same tick of the file system's
    // clock without its stamp moving; the live caches keep nothing that fresh.
    void whatChangedMomentsAgoIsReadAgain() {
        TemporaryHome home;
        home.writeFile(QStringLiteral("models/a/alpha.gguf"), header("Alpha"));
        const QStringList roots{home.path(QStringLiteral("models"))};
        const auto caches = std::make_shared<WalkCaches>();
        (void)GGUFScanner(roots, 6, {}, caches).detect({});
        const Reads first = readsOf(*caches);
        (void)GGUFScanner(roots, 6, {}, caches).detect({});
        QCOMPARE(readsOf(*caches).listings, 2 * first.listings);
        QCOMPARE(readsOf(*caches).headers, 2 * first.headers);
    }

    void keptListingsStayWithinTheirBound() {
        TemporaryHome home;
        for (int folder = 0; folder < 20; ++folder) {
            for (int file = 0; file < 10; ++file)
                home.writeFile(QStringLiteral("models/folder%1/a-rather-long-file-name-%2.txt").arg(folder).arg(file));
        }
        home.writeFile(QStringLiteral("models/folder7/m.gguf"), header("M"));
        WalkCaches::Limits limits;
        limits.listings.settle = 0ns;
        limits.listings.maxWeight = 1000;
        const auto caches = std::make_shared<WalkCaches>(limits);
        const QStringList roots{home.path(QStringLiteral("models"))};
        for (int scan = 0; scan < 3; ++scan) {
            QCOMPARE(GGUFScanner(roots, 6, {}, caches).detect({}).models.size(), 1);
            QVERIFY2(caches->listings.keptWeight() <= 1000, qPrintable(QString::number(caches->listings.keptWeight())));
        }
    }

    // What a listing for the walks for models holds: every folder and link whatever its name, and the
    // files named like models or what lies beside them (any case of the extension); nothing else.
    void aListingForModelsHoldsWhatTheWalksLookAt() {
        TemporaryHome home;
        for (const char* name : {"a.gguf", "B.GGUF", "w.safetensors", "config.json", "ggml-tiny.bin", "m.mlx",
                                 "README.md", "blob0123", "gguf", "model.gguf.part", ".hidden.gguf"})
            home.writeFile(QStringLiteral("place/") + QLatin1String(name));
        home.writeFile(QStringLiteral("place/notes.txt.d/x"));
        home.writeFile(QStringLiteral("place/.cache/x"));
        QVERIFY(::symlink("README.md", QFile::encodeName(home.path(QStringLiteral("place/link"))).constData()) == 0);
        std::optional<folders::WalkFolder> folder = folders::WalkFolder::openRoot(home.path(QStringLiteral("place")));
        QVERIFY(folder);
        const auto namesOf = [&](folders::EntrySelection selection) {
            QByteArrayList names;
            for (const folders::Listing::Entry entry : *folder->entries(nullptr, selection))
                names.append(entry.name.toByteArray());
            return names;
        };
        QCOMPARE(namesOf(folders::EntrySelection::modelCandidates),
                 QByteArrayList({".cache", ".hidden.gguf", "B.GGUF", "a.gguf", "config.json", "ggml-tiny.bin", "link",
                              "m.mlx", "notes.txt.d", "w.safetensors"}));
        QCOMPARE(namesOf(folders::EntrySelection::all).size(), 14);
        // The walks for GGUF files and MLX models: a folder holding a config keeps its weights.
        QCOMPARE(namesOf(folders::EntrySelection::ggufAndMLX),
                 QByteArrayList({".cache", ".hidden.gguf", "B.GGUF", "a.gguf", "config.json", "link", "notes.txt.d",
                              "w.safetensors"}));
        // One without a config keeps none: only its folders, its links and its GGUF files.
        for (const char* name : {"w.safetensors", "X.SafeTensors", "ggml-tiny.bin", "data.json", "Config.json",
                                 "q.gguf", "sub/x"})
            home.writeFile(QStringLiteral("weights/") + QLatin1String(name));
        QVERIFY(::symlink("w.safetensors", QFile::encodeName(home.path(QStringLiteral("weights/linked.safetensors"))).constData()) == 0);
        std::optional<folders::WalkFolder> weights = folders::WalkFolder::openRoot(home.path(QStringLiteral("weights")));
        QVERIFY(weights);
        QByteArrayList withoutConfig;
        for (const folders::Listing::Entry entry : *weights->entries(nullptr, folders::EntrySelection::ggufAndMLX))
            withoutConfig.append(entry.name.toByteArray());
        QCOMPARE(withoutConfig, QByteArrayList({"linked.safetensors", "q.gguf", "sub"}));
        // A folder with nothing a walk for models looks at costs the cache one shared empty listing.
        home.writeFile(QStringLiteral("blobs/0123"));
        std::optional<folders::WalkFolder> blobs = folders::WalkFolder::openRoot(home.path(QStringLiteral("blobs")));
        QVERIFY(blobs);
        QCOMPARE(blobs->entries(nullptr, folders::EntrySelection::modelCandidates), folders::Listing::empty());
        QCOMPARE(folders::Listing::empty()->memoryBytes(), qsizetype(0));
    }

    // A folder of many files, none of which a walk for models looks at, is kept as an empty listing: a
    // Hugging Face cache with more such names than the listings' bound is walked again by both walks of it
    // without listing a folder. So are files named like a model's companions (a dataset's records, a run's
    // checkpoints) beside no config, however many: the walks for GGUF files and MLX models take none of them.
    void foldersThatCannotHoldAModelAreNotListedAgain_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("extensions");
        QTest::newRow("blobs named by their digests") << QStringLiteral("models--org--m%1/blobs/") << QStringList{QString()};
        QTest::newRow("a dataset's records beside no config")
            << QStringLiteral("datasets--org--d%1/snapshots/abc/")
            << QStringList{QStringLiteral(".json"), QStringLiteral(".bin"), QStringLiteral(".safetensors")};
    }
    void foldersThatCannotHoldAModelAreNotListedAgain() {
        QFETCH(QString, folder);
        QFETCH(QStringList, extensions);
        TemporaryHome home;
        const QString hub = QStringLiteral(".cache/huggingface/hub/");
        // 30 folders of 40 files with 64-character names: 78 kB of names or more against a bound of 32 kB.
        for (int repository = 0; repository < 30; ++repository) {
            for (int blob = 0; blob < 40; ++blob) {
                const QByteArray digest =
                    QCryptographicHash::hash(QByteArray::number(repository * 100 + blob), QCryptographicHash::Sha256).toHex();
                home.writeFile(hub + folder.arg(repository) + QString::fromLatin1(digest) +
                               extensions.at(blob % extensions.size()));
            }
        }
        home.writeFile(hub + QStringLiteral("models--org--g/snapshots/abc/model.gguf"), header("G"));
        home.writeFile(hub + QStringLiteral("models--org--x/snapshots/abc/config.json"), R"({"quantization":4})");
        home.writeFile(hub + QStringLiteral("models--org--x/snapshots/abc/w.safetensors"), "{}");
        WalkCaches::Limits limits;
        limits.listings.settle = 0ns;
        limits.listings.maxWeight = 32 * 1024;
        limits.headers.settle = 0ns;
        const auto caches = std::make_shared<WalkCaches>(limits);
        const QStringList roots{home.path(QStringLiteral(".cache/huggingface"))};
        const auto scan = [&] {
            return describe(GGUFScanner(roots, 6, {}, caches).detect({})) +
                   MLXAdapter(home.layout(), MLXAdapter::defaultProcessHints(), 6, 64, caches).modelFolders();
        };
        const QStringList expected =
            describe(GGUFScanner(roots, 6).detect({})) + MLXAdapter(home.layout()).modelFolders();
        QCOMPARE(expected.size(), 2);

        QCOMPARE(scan(), expected);
        const Reads first = readsOf(*caches);
        for (int again = 0; again < 3; ++again) {
            QCOMPARE(scan(), expected);
            QCOMPARE(readsOf(*caches).listings, first.listings);
            QCOMPARE(readsOf(*caches).headers, first.headers);
        }
        QVERIFY(caches->listings.keptWeight() <= limits.listings.maxWeight);
        QCOMPARE(caches->listings.counts().turnedAway, quint64(0));
    }

    // A home with more folders and model files than the caches hold: every later scan finds what the
    // first kept and reads only the rest, the same each time, rather than losing what it kept to what it
    // reads next.
    void aHomePastTheBoundsKeepsWhatTheyHold_data() {
        QTest::addColumn<bool>("boundListings");
        QTest::addColumn<bool>("boundHeaders");
        QTest::newRow("listings") << true << false;
        QTest::newRow("headers") << false << true;
        QTest::newRow("both") << true << true;
    }
    void aHomePastTheBoundsKeepsWhatTheyHold() {
        QFETCH(bool, boundListings);
        QFETCH(bool, boundHeaders);
        TemporaryHome home;
        for (int shelf = 0; shelf < 60; ++shelf)
            home.writeFile(QStringLiteral("models/shelf%1/model%1.gguf").arg(shelf), header("M"));
        WalkCaches::Limits limits;
        limits.listings.settle = 0ns;
        limits.headers.settle = 0ns;
        // Some 20 of the 61 folders, and some 20 of the 60 headers.
        if (boundListings)
            limits.listings.maxWeight = 20 * 256;
        if (boundHeaders)
            limits.headers.maxWeight = 20 * 300;
        const auto caches = std::make_shared<WalkCaches>(limits);
        const QStringList roots{home.path(QStringLiteral("models"))};
        const QStringList expected = describe(GGUFScanner(roots, 6).detect({}));
        QCOMPARE(expected.size(), 60);

        QCOMPARE(describe(GGUFScanner(roots, 6, {}, caches).detect({})), expected);
        const Reads first = readsOf(*caches);
        QCOMPARE(first.listings, quint64(61));
        QCOMPARE(first.headers, quint64(60));
        Reads perScan;
        for (int again = 0; again < 3; ++again) {
            const Reads before = readsOf(*caches);
            QCOMPARE(describe(GGUFScanner(roots, 6, {}, caches).detect({})), expected);
            const Reads read{readsOf(*caches).listings - before.listings, readsOf(*caches).headers - before.headers};
            if (again == 0) {
                perScan = read;
                // Some kept, some not.
                QVERIFY2((read.listings > 0) == boundListings && read.listings < first.listings,
                         qPrintable(QString::number(read.listings)));
                QVERIFY2((read.headers > 0) == boundHeaders && read.headers < first.headers,
                         qPrintable(QString::number(read.headers)));
            } else {
                QCOMPARE(read.listings, perScan.listings);
                QCOMPARE(read.headers, perScan.headers);
            }
        }
        QVERIFY(caches->listings.keptWeight() <= limits.listings.maxWeight);
        QVERIFY(caches->headers.keptWeight() <= limits.headers.maxWeight);
    }

    // The adapters of a scan walk at once on the engine's pool, over one set of caches.
    void adaptersShareTheCachesAcrossThreads() {
        TemporaryHome home;
        for (int i = 0; i < 8; ++i) {
            home.writeFile(QStringLiteral(".cache/huggingface/hub/m%1/config.json").arg(i), R"({"quantization":4})");
            home.writeFile(QStringLiteral(".cache/huggingface/hub/m%1/w.safetensors").arg(i), "{}");
            home.writeFile(QStringLiteral(".cache/huggingface/hub/g%1/model.gguf").arg(i), header("G"));
            for (int j = 0; j < 20; ++j)
                home.writeFile(QStringLiteral(".cache/huggingface/hub/noise%1/f%2").arg(i).arg(j));
        }
        const auto caches = immediateCaches();
        const QStringList roots{home.path(QStringLiteral(".cache/huggingface"))};
        const QStringList ggufExpected = describe(GGUFScanner(roots, 6).detect({}));
        const QStringList mlxExpected = MLXAdapter(home.layout()).modelFolders();
        QCOMPARE(ggufExpected.size(), 8);
        QCOMPARE(mlxExpected.size(), 8);

        QList<QFuture<bool>> runs;
        for (int worker = 0; worker < 6; ++worker) {
            runs.append(QtConcurrent::run([&, worker] {
                for (int round = 0; round < 10; ++round) {
                    const bool same = worker % 2 == 0
                                          ? describe(GGUFScanner(roots, 6, {}, caches).detect({})) == ggufExpected
                                          : MLXAdapter(home.layout(), MLXAdapter::defaultProcessHints(), 6, 64, caches)
                                                    .modelFolders() == mlxExpected;
                    if (!same)
                        return false;
                }
                return true;
            }));
        }
        for (QFuture<bool>& run : runs)
            QVERIFY(run.result());
    }

    // The facts of a scan's model files (which file, whose, where it leads, its size) come from that
    // scan's walk, never from what an earlier one kept: after a change each is what the file system says.
    void eachScanGivesTheFactsOfTheFilesAsTheyAre_data() {
        QTest::addColumn<Change>("change");
        QTest::newRow("nothing") << Change::none;
        QTest::newRow("a file grown") << Change::fileGrown;
        QTest::newRow("a file's time moved") << Change::fileTimeMoved;
        QTest::newRow("a file replaced by one alike") << Change::fileReplacedAlike;
        QTest::newRow("a file removed") << Change::fileRemoved;
    }
    void eachScanGivesTheFactsOfTheFilesAsTheyAre() {
        QFETCH(Change, change);
        TemporaryHome home;
        // Past the smallest size a scan reports.
        constexpr qint64 modelBytes = 200LL * 1024 * 1024;
        QVERIFY(QFile::resize(home.writeFile(QStringLiteral("models/a/alpha.gguf"), header("Alpha")), modelBytes));
        const QString beta = home.writeFile(QStringLiteral("models/b/beta.gguf"), header("Beta"));
        QVERIFY(QFile::resize(beta, modelBytes));
        setModificationTime(beta, 1'600'000'000);
        LiveDetectionOptions options = quietDetectionOptions();
        options.walkCaches = immediateCaches();
        InMemoryUserDefaults defaults;
        FakeClock clock;
        const auto engine = makeLiveDetectionEngine(defaults, clock, home.layout(), std::move(options));
        const auto factsAsTheFileSystemTells = [](QList<DetectedModel> models) {
            for (DetectedModel& model : models)
                model.fileFacts.reset();
            return LiveModelFileFacts().gather(std::move(models), {});
        };
        const EngineSnapshot first = engine->snapshot().result();
        QCOMPARE(first.models.size(), 2);
        QCOMPARE(first.models, factsAsTheFileSystemTells(first.models));

        makeChange(change, home, beta);
        if (QTest::currentTestFailed())
            return;
        if (change == Change::fileReplacedAlike)
            QVERIFY(QFile::resize(beta, modelBytes));
        const EngineSnapshot after = engine->snapshot().result();
        QCOMPARE(after.models.size(), change == Change::fileRemoved ? 1 : 2);
        QCOMPARE(after.models, factsAsTheFileSystemTells(after.models));
        for (const DetectedModel& model : after.models) {
            QCOMPARE(model.diskSize, quint64(QFileInfo(*model.diskPath).size()));
            QCOMPARE(model.id, GGUFScanner::modelID(*model.diskPath));
        }
        if (change == Change::fileGrown || change == Change::fileReplacedAlike) {
            const auto betaOf = [&beta](const EngineSnapshot& snapshot) {
                return *std::find_if(snapshot.models.begin(), snapshot.models.end(),
                                     [&beta](const DetectedModel& model) { return model.diskPath == beta; });
            };
            QCOMPARE(betaOf(after).diskSize != betaOf(first).diskSize, change == Change::fileGrown);
            QCOMPARE(betaOf(after).fileFacts->identity != betaOf(first).fileFacts->identity,
                     change == Change::fileReplacedAlike);
        }
    }

    // Two walks of one scan that meet the same folder (the GGUF files and the MLX models of one Hugging
    // Face cache) take its status once: the second sees what the first saw. The next scan asks again.
    void theWalksOfOneScanAskAFolderForItsStatusOnce() {
        TemporaryHome home;
        home.writeFile(QStringLiteral("models/a/b/one.gguf"), header("One"));
        for (const QString& folder : {QStringLiteral("models"), QStringLiteral("models/a"), QStringLiteral("models/a/b")})
            setModificationTime(home.path(folder), 1'600'000'000);
        const auto caches = immediateCaches();
        folders::ListingCache& listings = caches->listings;
        // models/a/b's entries, listed for `selection` there and for models elsewhere.
        const auto walk = [&](folders::EntrySelection selection) {
            QStringList names;
            std::optional<folders::WalkFolder> root = folders::WalkFolder::openRoot(home.path(QStringLiteral("models")));
            if (!root || !root->entries(&listings, folders::EntrySelection::modelCandidates))
                return names;
            std::optional<folders::WalkFolder> a = root->subfolder("a");
            if (!a || !a->entries(&listings, folders::EntrySelection::modelCandidates))
                return names;
            std::optional<folders::WalkFolder> b = a->subfolder("b");
            const auto entries = b ? b->entries(&listings, selection) : nullptr;
            for (const folders::Listing::Entry entry : entries ? *entries : folders::Listing())
                names.append(QString::fromUtf8(entry.name.toByteArray()));
            return names;
        };
        const auto forModels = folders::EntrySelection::modelCandidates;
        const QStringList one{QStringLiteral("one.gguf")};
        const QStringList both{QStringLiteral("one.gguf"), QStringLiteral("two.gguf")};
        {
            const std::shared_ptr<void> scan = listings.statuses.beginRound();
            QCOMPARE(walk(forModels), one);
            QCOMPARE(listings.statuses.size(), std::size_t(2));
            home.writeFile(QStringLiteral("models/a/b/two.gguf"), header("Two"));
            QCOMPARE(walk(forModels), one);
            QCOMPARE(listings.statuses.size(), std::size_t(2));
            // A folder reached by a kept status, whose listing is not kept, is opened and read.
            QCOMPARE(walk(folders::EntrySelection::all), both);
        }
        // The scan is over: nothing is kept, and the next walk sees the change.
        QCOMPARE(listings.statuses.size(), std::size_t(0));
        QCOMPARE(walk(forModels), both);
        QCOMPARE(listings.statuses.size(), std::size_t(0));

        // A status asked for before a later scan began is not kept for that scan, and the end of an
        // earlier scan does not end a later one.
        std::shared_ptr<void> earlier = listings.statuses.beginRound();
        const quint64 earlierRound = listings.statuses.round();
        const std::shared_ptr<void> later = listings.statuses.beginRound();
        struct stat status {};
        status.st_mode = S_IFDIR | 0755;
        listings.statuses.keep(earlierRound, 1, 2, "b", status);
        QCOMPARE(listings.statuses.size(), std::size_t(0));
        earlier.reset();
        QVERIFY(listings.statuses.round() != 0);
        listings.statuses.keep(listings.statuses.round(), 1, 2, "b", status);
        QVERIFY(listings.statuses.find(1, 2, "b"));
        QVERIFY(!listings.statuses.find(1, 2, "c"));
    }

    // The engine's scans keep statuses only while change notices tell of no change: a model added
    // between two scans is found by the second, in a folder both the GGUF and the MLX walks go through.
    void theEnginesNextScanSeesAChangeInASharedFolder() {
        TemporaryHome home;
        const QString snapshot = QStringLiteral(".cache/huggingface/hub/models--org--m/snapshots/abc");
        // As large as a model: the engine leaves out smaller files.
        constexpr qint64 modelBytes = 200LL * 1024 * 1024;
        QVERIFY(QFile::resize(home.writeFile(snapshot + QStringLiteral("/one.gguf"), header("One")), modelBytes));
        for (QString folder = snapshot; folder.contains(QLatin1Char('/')); folder = folder.section(QLatin1Char('/'), 0, -2))
            setModificationTime(home.path(folder), 1'600'000'000);
        const auto caches = immediateCaches();
        InMemoryUserDefaults defaults;
        FakeClock clock;
        const auto engine = engineOver(home, caches, defaults, clock);
        const auto names = [&engine] {
            QStringList found;
            for (const DetectedModel& model : engine->snapshot().result().models)
                found.append(model.name);
            found.sort();
            return found;
        };
        QCOMPARE(names(), QStringList{QStringLiteral("One")});
        QVERIFY(caches->listings.statuses.watching());
        QVERIFY(caches->listings.statuses.watchedCount() > 0);
        // Unchanged, the next scan reports the same.
        QCOMPARE(names(), QStringList{QStringLiteral("One")});
        QVERIFY(QFile::resize(home.writeFile(snapshot + QStringLiteral("/two.gguf"), header("Two")), modelBytes));
        QCOMPARE(names(), (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));
    }

    // As the application runs it: the engine's second scan of an unchanged home lists no folder and
    // reads no header again, and reports the same models.
    void theEngineScansAnUnchangedHomeWithoutReading() {
        TemporaryHome home;
        constexpr qint64 modelBytes = 200LL * 1024 * 1024;
        for (const QString& file : {QStringLiteral("models/llama.gguf"), QStringLiteral(".local/share/Vendor/q.gguf")}) {
            const QString path = home.writeFile(file, header("Model"));
            QVERIFY(QFile::resize(path, modelBytes));
        }
        home.writeFile(QStringLiteral(".cache/mlx/org/m/config.json"), R"({"quantization":8})");
        home.writeSparseFile(QStringLiteral(".cache/mlx/org/m/model.safetensors"), modelBytes);
        home.writeSparseFile(QStringLiteral(".local/share/Studio/m1/w.safetensors"), modelBytes);

        const auto caches = immediateCaches();
        InMemoryUserDefaults defaults;
        FakeClock clock;
        const auto engine = engineOver(home, caches, defaults, clock);

        const EngineSnapshot first = engine->snapshot().result();
        QStringList ids;
        for (const DetectedModel& model : first.models)
            ids.append(model.id.section(QLatin1Char('/'), 0, 0));
        QCOMPARE(ids.size(), 4);
        QVERIFY(ids.contains(QStringLiteral("gguf")) && ids.contains(QStringLiteral("mlx")) &&
                ids.contains(QStringLiteral("app-support")));
        QCOMPARE(readsOf(*caches).headers, quint64(2));

        // The first scan writes the record of when models were first seen into the data folder, which
        // the next scan finds changed; from then on nothing is read again.
        QCOMPARE(engine->snapshot().result().models, first.models);
        const Reads settled = readsOf(*caches);
        for (int scan = 0; scan < 3; ++scan) {
            QCOMPARE(engine->snapshot().result().models, first.models);
            QCOMPARE(readsOf(*caches).listings, settled.listings);
            QCOMPARE(readsOf(*caches).headers, quint64(2));
        }
    }
};

QTEST_GUILESS_MAIN(WalkCachesTest)
#include "tst_WalkCaches.moc"
