// With change notices, a root's walk for GGUF files is handed to the next scan while nothing under the
// root changed, and a scan whose roots are all handed on hands back its last result itself. Every change
// on disk is still seen by the next scan, as a walk without anything kept sees it; whatever leaves the
// notices in doubt, and a walk older than the bound, has the root walked again.

#include "adapters/FolderEntries.h"
#include "adapters/FolderListing.h"
#include "adapters/GGUFScanner.h"
#include "adapters/WalkCaches.h"
#include "platform/FolderChangeNotices.h"

#include "FakeClock.h"
#include "GGUFBuilder.h"
#include "TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QtTest/QtTest>

#include <algorithm>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwell;
using namespace tarnwell::testing;
using namespace std::chrono_literals;

namespace {

QByteArray header(const QByteArray& name) {
    return GGUFBuilder::namedLlama(name);
}

// The live notices, whose next changes can be told lost, as after a full queue.
class LosableNotices final : public FolderChangeNotices {
public:
    explicit LosableNotices(std::shared_ptr<FolderChangeNotices> live) : live_(std::move(live)) {}
    bool watch(int folder, FolderIdentity identity) override { return live_->watch(folder, identity); }
    void unwatch(FolderIdentity identity) override { live_->unwatch(identity); }
    Changes takeChanges() override {
        Changes changes = live_->takeChanges();
        changes.everything = changes.everything || std::exchange(loseNext, false);
        return changes;
    }
    bool loseNext = false;

private:
    std::shared_ptr<FolderChangeNotices> live_;
};

// What a scan reports of each model: enough to tell every change the table below makes.
QStringList described(const AdapterResult& result) {
    QStringList lines;
    for (const DetectedModel& model : result.models) {
        const WalkedFile walked = result.walkedFiles.value(model.diskPath.value_or(QString()));
        lines.append(QStringLiteral("%1 %2 %3 %4 %5")
                         .arg(model.diskPath.value_or(QString()), model.name)
                         .arg(model.diskSize.value_or(0))
                         .arg(walked.owner)
                         .arg(model.id));
    }
    return lines;
}

bool rename(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A home with GGUF files in two roots, scanned by a scanner with the engine's caches and live notices.
struct Scanning {
    explicit Scanning(bool withNotices = true, std::chrono::nanoseconds settle = 0ns) {
        home.writeFile(QStringLiteral("models/a/one.gguf"), header("one"));
        home.writeFile(QStringLiteral("models/a/b/two.gguf"), header("two"));
        home.writeFile(QStringLiteral("models/c/three.gguf"), header("three"));
        home.writeFile(QStringLiteral("models/readme.txt"), "not a model");
        home.writeFile(QStringLiteral("more/four.gguf"), header("four"));
        WalkCaches::Limits limits;
        limits.listings.settle = settle;
        limits.headers.settle = settle;
        limits.rootWalks.settle = settle;
        caches = std::make_shared<WalkCaches>(limits, clock);
        if (withNotices) {
            notices = std::make_shared<LosableNotices>(makeLiveFolderChangeNotices());
            caches->listings.statuses.useNotices(notices, clock);
        }
        folders = {home.path(QStringLiteral("models")), home.path(QStringLiteral("more"))};
        exclusions = folders::WalkExclusions({}, home.path(QStringLiteral("models")));
    }

    GGUFScanner scanner() {
        return GGUFScanner(folders, GGUFScanner::defaultMaxDepth, exclusions, caches, {},
                           [this](folders::WalkFolder& folder, const QString&, folders::ListingCache* cache) {
                               ++listed;
                               return folder.entries(cache, folders::EntrySelection::modelCandidates);
                           });
    }
    // One scan as the engine runs it: within a round of the statuses, holding the lists of the last
    // result. `leftOut` tells whether the scanner left them out; they are made here all the same.
    AdapterResult scan() {
        listed = 0;
        const std::shared_ptr<void> round = caches->listings.statuses.beginRound();
        AdapterResult result = scanner().detectSince({}, held);
        leftOut = result.listsLeftOut();
        held = result.revision;
        result.makeListsIfLeftOut();
        return result;
    }
    // What a walk with nothing kept sees.
    AdapterResult freshScan() const {
        return GGUFScanner(folders, GGUFScanner::defaultMaxDepth, exclusions).detect({});
    }

    TemporaryHome home;
    FakeClock clock;
    std::shared_ptr<LosableNotices> notices;
    std::shared_ptr<WalkCaches> caches;
    QStringList folders;
    folders::WalkExclusions exclusions;
    int listed = 0;
    quint64 held = 0;
    bool leftOut = false;
};

// Whether every model of `before` (under `folder`, when given) is in `after` with the very same id and
// path texts.
bool sharesTexts(const AdapterResult& before, const AdapterResult& after, const QString& folder = {}) {
    return std::all_of(before.models.cbegin(), before.models.cend(), [&](const DetectedModel& earlier) {
        if (!earlier.diskPath->startsWith(folder))
            return true;
        const auto again = std::find_if(after.models.cbegin(), after.models.cend(),
                                        [&](const DetectedModel& model) { return model.id == earlier.id; });
        return again != after.models.cend() && again->id.isSharedWith(earlier.id) &&
               again->diskPath->isSharedWith(*earlier.diskPath);
    });
}

enum class Change {
    none,
    added,
    removed,
    grown,
    replacedBySameSize,
    rewrittenInPlace,
    renamed,
    madeUnreadable,
    ownerChanged,
    newSubfolder,
    subfolderMadeOthers,
    subfolderRemoved,
    noticesLost,
};

// Makes the change; false when it cannot be told apart by this user.
bool makeChange(Change change, Scanning& scanning) {
    TemporaryHome& home = scanning.home;
    const QByteArray one = QFile::encodeName(home.path(QStringLiteral("models/a/one.gguf")));
    switch (change) {
    case Change::none:
        return true;
    case Change::added:
        home.writeFile(QStringLiteral("models/a/b/five.gguf"), header("five"));
        return true;
    case Change::removed:
        return QFile::remove(home.path(QStringLiteral("models/a/b/two.gguf")));
    case Change::grown: {
        QFile file(home.path(QStringLiteral("more/four.gguf")));
        return file.open(QIODevice::Append) && file.write("more weights") > 0;
    }
    case Change::replacedBySameSize:
        // Another file of the same size and header length under the same name.
        return rename(home.writeFile(QStringLiteral("spare/one.gguf"), header("uno")),
                      home.path(QStringLiteral("models/a/one.gguf")));
    case Change::rewrittenInPlace: {
        QFile file(home.path(QStringLiteral("models/c/three.gguf")));
        return file.open(QIODevice::ReadWrite) && file.write(header("eerht")) > 0;
    }
    case Change::renamed:
        return rename(home.path(QStringLiteral("models/a/b/two.gguf")), home.path(QStringLiteral("models/a/b/deux.gguf")));
    case Change::madeUnreadable:
        if (::geteuid() == 0)
            return false; // the superuser reads every file
        return ::chmod(one.constData(), 0200) == 0;
    case Change::ownerChanged:
        if (::geteuid() != 0)
            return false; // only the superuser gives a file away
        return ::chown(one.constData(), 4242, 4242) == 0;
    case Change::newSubfolder:
        home.writeFile(QStringLiteral("models/c/d/e/six.gguf"), header("six"));
        return true;
    case Change::subfolderMadeOthers:
        // Below the models folder only the user's own folders are walked.
        if (::geteuid() != 0)
            return false;
        return ::chown(QFile::encodeName(home.path(QStringLiteral("models/a/b"))).constData(), 4242, 4242) == 0;
    case Change::subfolderRemoved:
        return QDir(home.path(QStringLiteral("models/c"))).removeRecursively();
    case Change::noticesLost:
        scanning.notices->loseNext = true;
        return true;
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Change)

class UnchangedGGUFTreeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aChangeIsSeenByTheNextScan_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("changesTheResult");
        QTest::newRow("nothing") << Change::none << false;
        QTest::newRow("a file added") << Change::added << true;
        QTest::newRow("a file removed") << Change::removed << true;
        QTest::newRow("a file grown") << Change::grown << true;
        QTest::newRow("a file replaced by one of the same size") << Change::replacedBySameSize << true;
        QTest::newRow("a file rewritten in place") << Change::rewrittenInPlace << true;
        QTest::newRow("a file renamed") << Change::renamed << true;
        QTest::newRow("a file made unreadable") << Change::madeUnreadable << true;
        QTest::newRow("a file given to another user") << Change::ownerChanged << true;
        QTest::newRow("a new sub-folder with a model") << Change::newSubfolder << true;
        QTest::newRow("a sub-folder given to another user") << Change::subfolderMadeOthers << true;
        QTest::newRow("a sub-folder removed") << Change::subfolderRemoved << true;
        QTest::newRow("notices lost") << Change::noticesLost << false;
    }
    void aChangeIsSeenByTheNextScan() {
        QFETCH(Change, change);
        QFETCH(bool, changesTheResult);
        Scanning scanning;
        QVERIFY(scanning.notices);
        const AdapterResult first = scanning.scan();
        QVERIFY(scanning.listed > 0);
        QCOMPARE(described(first), described(scanning.freshScan()));
        QCOMPARE(first.models.size(), 4);
        QVERIFY(described(first).join(QLatin1Char('\n')).contains(QLatin1String(" three ")));

        // Unchanged: nothing is listed, and the result keeps the last one's revision and leaves out the
        // lists its caller holds; they are made of what the walk kept, the same as before.
        QVERIFY(first.revision != 0);
        QVERIFY(!scanning.leftOut);
        const AdapterResult second = scanning.scan();
        QCOMPARE(scanning.listed, 0);
        QCOMPARE(second.revision, first.revision);
        QVERIFY(scanning.leftOut);
        QCOMPARE(described(second), described(first));
        QVERIFY(sharesTexts(first, second));
        QCOMPARE(second.walkedFiles, first.walkedFiles);
        // A caller that holds nothing gets the lists.
        const AdapterResult unheld = scanning.scanner().detect({});
        QVERIFY(!unheld.listsLeftOut());
        QCOMPARE(unheld.revision, first.revision);
        QCOMPARE(described(unheld), described(first));

        if (!makeChange(change, scanning))
            QSKIP("this user cannot make the change");
        const AdapterResult third = scanning.scan();
        QCOMPARE(described(third), described(scanning.freshScan()));
        QCOMPARE(described(third) != described(second), changesTheResult);
        QCOMPARE(scanning.listed > 0, change != Change::none);
        // A walk that found what the last found keeps the last result's revision.
        QCOMPARE(third.revision == first.revision, !changesTheResult);
        QCOMPARE(scanning.leftOut, !changesTheResult);

        // What the walk after the change found is handed on in turn.
        const AdapterResult fourth = scanning.scan();
        QCOMPARE(scanning.listed, 0);
        QCOMPARE(described(fourth), described(third));
        QCOMPARE(fourth.revision, third.revision);
        QVERIFY(scanning.leftOut);
    }

    // Only the root that changed is walked again; the other's walk is handed on.
    void onlyTheChangedRootIsWalked() {
        Scanning scanning;
        QVERIFY(scanning.notices);
        (void)scanning.scan();
        const int bothRoots = scanning.listed;
        (void)scanning.scan();
        QCOMPARE(scanning.listed, 0);
        scanning.home.writeFile(QStringLiteral("more/five.gguf"), header("five"));
        const AdapterResult result = scanning.scan();
        QCOMPARE(scanning.listed, 1); // the one folder of the second root
        QVERIFY(scanning.listed < bothRoots);
        QCOMPARE(described(result), described(scanning.freshScan()));
    }

    // A kept walk holds its files' headers and the header cache lets go of them; a root walked again
    // takes the unchanged files' headers from its last walk, and a walk let go of hands them back to the
    // cache. No header is read twice.
    void theHeadersOfKeptWalksAreReadOnce() {
        Scanning scanning;
        QVERIFY(scanning.notices);
        GGUFHeaderCache& headers = scanning.caches->headers;
        const AdapterResult first = scanning.scan();
        QCOMPARE(headers.readCount(), quint64(4));
        QCOMPARE(headers.keptCount(), qsizetype(0));
        scanning.home.writeFile(QStringLiteral("models/c/five.gguf"), header("five"));
        AdapterResult result = scanning.scan();
        QCOMPARE(headers.readCount(), quint64(5));
        QCOMPARE(headers.keptCount(), qsizetype(0));
        QCOMPARE(described(result), described(scanning.freshScan()));
        // The files the walk again met as they were are the last walk's records again, texts and all.
        QVERIFY(sharesTexts(first, result));
        // A walk that met a link is not kept: the last walk of its root is no longer handed on, but keeps
        // its headers and lends every walk again what it meets unchanged, texts and all.
        const AdapterResult beforeTheLink = result;
        scanning.home.makeLink(QStringLiteral("models/c/linked.gguf"), scanning.home.path(QStringLiteral("models/a/one.gguf")));
        (void)scanning.scan();
        QCOMPARE(headers.readCount(), quint64(5));
        QCOMPARE(headers.keptCount(), qsizetype(0));
        result = scanning.scan();
        QVERIFY(scanning.listed > 0);
        QCOMPARE(headers.readCount(), quint64(5));
        QCOMPARE(described(result), described(scanning.freshScan()));
        QVERIFY(sharesTexts(beforeTheLink, result));
        // What a walk not kept reads goes to the cache.
        scanning.home.writeFile(QStringLiteral("models/c/six.gguf"), header("six"));
        (void)scanning.scan();
        QCOMPARE(headers.readCount(), quint64(6));
        result = scanning.scan();
        QCOMPARE(headers.readCount(), quint64(6));
        QCOMPARE(described(result), described(scanning.freshScan()));
        // A walk too old to hand on is walked again, and takes what it met unchanged from that walk (of the
        // root whose walks are kept: the other's lending walk is older than the file read since).
        const AdapterResult handedOn = result;
        scanning.clock.advance(RootWalkMemos::longestHandOn + 1s);
        result = scanning.scan();
        QVERIFY(scanning.listed > 0);
        QCOMPARE(headers.readCount(), quint64(6));
        QCOMPARE(described(result), described(scanning.freshScan()));
        QVERIFY(sharesTexts(handedOn, result, scanning.home.path(QStringLiteral("more/"))));
        // A file rewritten in place keeps its place but not its stamp: its header is read again.
        QFile rewritten(scanning.home.path(QStringLiteral("more/four.gguf")));
        QVERIFY(rewritten.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(rewritten.write(header("renamed four")) > 0);
        rewritten.close();
        result = scanning.scan();
        QCOMPARE(headers.readCount(), quint64(7));
        QCOMPARE(described(result), described(scanning.freshScan()));
    }

    void withoutNoticesEveryScanWalks() {
        Scanning scanning(false);
        const AdapterResult first = scanning.scan();
        const int walked = scanning.listed;
        QVERIFY(walked > 0);
        const AdapterResult second = scanning.scan();
        QCOMPARE(scanning.listed, walked);
        // Walked again and found the same: the last result's revision, so later steps see it unchanged.
        QCOMPARE(second.revision, first.revision);
        QVERIFY(scanning.leftOut);
        QCOMPARE(described(second), described(first));
        QVERIFY(sharesTexts(first, second));
        QFile grown(scanning.home.path(QStringLiteral("more/four.gguf")));
        QVERIFY(grown.open(QIODevice::Append) && grown.write("more weights") > 0);
        grown.close();
        const AdapterResult third = scanning.scan();
        QVERIFY(third.revision != first.revision);
        QVERIFY(!scanning.leftOut);
        QCOMPARE(described(third), described(scanning.freshScan()));
        QVERIFY(described(third) != described(second));
    }

    // Notices miss a file written through a hard link elsewhere or through a mapping: a walk is handed
    // on for ten minutes at most.
    void aWalkIsHandedOnForTenMinutesAtMost() {
        Scanning scanning;
        QVERIFY(scanning.notices);
        (void)scanning.scan();
        scanning.clock.advance(RootWalkMemos::longestHandOn - 1s);
        (void)scanning.scan();
        QCOMPARE(scanning.listed, 0);
        scanning.clock.advance(2s);
        (void)scanning.scan();
        QVERIFY(scanning.listed > 0);
        (void)scanning.scan();
        QCOMPARE(scanning.listed, 0);
    }

    // What the notices cannot vouch for is walked every scan.
    void whatNoticesCannotVouchForIsWalkedEachScan_data() {
        QTest::addColumn<QString>("doubt");
        QTest::newRow("a root reached through a link") << QStringLiteral("root link");
        QTest::newRow("a walk that met a link") << QStringLiteral("file link");
        QTest::newRow("a file changed just now") << QStringLiteral("fresh");
        QTest::newRow("outside a scan's round") << QStringLiteral("no round");
    }
    void whatNoticesCannotVouchForIsWalkedEachScan() {
        QFETCH(QString, doubt);
        Scanning scanning(true, doubt == QLatin1String("fresh") ? 2s : 0ns);
        QVERIFY(scanning.notices);
        if (doubt == QLatin1String("root link"))
            scanning.folders = {scanning.home.makeLink(QStringLiteral("linked"), scanning.home.path(QStringLiteral("models")))};
        if (doubt == QLatin1String("file link"))
            scanning.home.makeLink(QStringLiteral("models/c/linked.gguf"), scanning.home.path(QStringLiteral("more/four.gguf")));
        const auto scan = [&] {
            if (doubt != QLatin1String("no round"))
                return scanning.scan();
            scanning.listed = 0;
            return scanning.scanner().detect({});
        };
        const AdapterResult first = scan();
        const int walked = scanning.listed;
        QVERIFY(walked > 0);
        const AdapterResult second = scan();
        QVERIFY(scanning.listed > 0);
        QVERIFY(scanning.listed <= walked);
        // Walked again, it found the same: the last result's revision, its lists' texts shared.
        QCOMPARE(second.revision, first.revision);
        QCOMPARE(described(second), described(first));
        QVERIFY(sharesTexts(first, second));
    }

    // The walks kept are bounded in number and in files, the least recently used dropped first, and a
    // walk unused for the retention is dropped.
    void keptWalksAreBounded() {
        FakeClock clock;
        RootWalkMemos::Limits limits;
        limits.maxWalks = 2;
        limits.maxFiles = 3;
        RootWalkMemos memos(limits, clock);
        // Told of each walk let go of by its size (one walk of each size at a time below).
        QList<std::size_t> letGo;
        memos.setOnLetGo([&](const std::vector<GGUFWalkedModel>& found) { letGo.append(found.size()); });
        const RootWalkMemos::Setting setting{{QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")}, 6, {}};
        const auto walkOf = [&](std::size_t files) {
            RootWalkMemos::Walk walk;
            walk.found = std::make_shared<const std::vector<GGUFWalkedModel>>(files);
            walk.folders = {{{1, 2}, 3}};
            walk.began = clock.monotonic();
            return walk;
        };
        QVERIFY(memos.keep(QStringLiteral("/a"), setting, walkOf(1)) != 0);
        QVERIFY(memos.keep(QStringLiteral("/b"), setting, walkOf(1)) != 0);
        QVERIFY(memos.find(QStringLiteral("/a"), setting)); // /b is now the least recently used
        QVERIFY(memos.keep(QStringLiteral("/c"), setting, walkOf(1)) != 0);
        QCOMPARE(memos.keptCount(), std::size_t(2));
        QCOMPARE(letGo, QList<std::size_t>{1});
        QVERIFY(!memos.find(QStringLiteral("/b"), setting));
        QVERIFY(memos.find(QStringLiteral("/a"), setting));
        // A newer walk of a root replaces its last: that one is not let go of.
        QVERIFY(memos.keep(QStringLiteral("/a"), setting, walkOf(1)) != 0);
        QCOMPARE(letGo.size(), 1);
        // Past the files: the least recently used goes; a walk larger than the bound is not kept.
        QVERIFY(memos.keep(QStringLiteral("/b"), setting, walkOf(2)) != 0);
        QVERIFY(!memos.find(QStringLiteral("/c"), setting));
        QCOMPARE(memos.keep(QStringLiteral("/c"), setting, walkOf(4)), quint64(0));
        QCOMPARE(letGo, (QList<std::size_t>{1, 1}));
        // A later walk of a root could not be kept: its walk is no longer handed on, but stays to lend.
        memos.stopHandingOn(QStringLiteral("/b"), setting);
        QCOMPARE(letGo, (QList<std::size_t>{1, 1}));
        const std::optional<RootWalkMemos::Walk> lending = memos.find(QStringLiteral("/b"), setting);
        QVERIFY(lending && !memos.mayHandOn(*lending));
        QVERIFY(memos.mayHandOn(*memos.find(QStringLiteral("/a"), setting)));
        // Another setting is another walk.
        RootWalkMemos::Setting deeper = setting;
        deeper.maxDepth = 7;
        QVERIFY(!memos.find(QStringLiteral("/a"), deeper));
        // Unused for longer than the retention (and past the longest hand-on): dropped.
        clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(limits.retention) + 1s);
        QVERIFY(!memos.find(QStringLiteral("/a"), setting));
        QCOMPARE(memos.keptCount(), std::size_t(0));
        QCOMPARE(letGo, (QList<std::size_t>{1, 1, 2, 1}));
    }

    // The last result's revision is handed back for findings equal to those it was made of, and from
    // then on stands for the findings met: the earlier ones are let go of, not kept beside the walk now
    // kept (compared again with the new one by value every scan). No list of models is kept.
    void theLastRevisionStandsForTheFindingsLastMet() {
        FakeClock clock;
        RootWalkMemos memos(RootWalkMemos::Limits{}, clock);
        const RootWalkMemos::Setting setting{{QStringLiteral("/a")}, 6, {}};
        GGUFWalkedModel model;
        model.id = QStringLiteral("gguf/1");
        model.path = QStringLiteral("/a/one.gguf");
        model.size = 7;
        auto first = std::make_shared<const std::vector<GGUFWalkedModel>>(1, model);
        const std::weak_ptr<const std::vector<GGUFWalkedModel>> firstKept = first;
        const quint64 revision = memos.keepRevision(setting, {first});
        QVERIFY(revision != 0);
        first.reset();
        QVERIFY(!firstKept.expired());

        const auto equal = std::make_shared<const std::vector<GGUFWalkedModel>>(1, model);
        QCOMPARE(memos.lastRevision(setting, {equal}), std::optional<quint64>(revision));
        QVERIFY(firstKept.expired());
        QCOMPARE(memos.lastRevision(setting, {equal}), std::optional<quint64>(revision));

        GGUFWalkedModel grown = model;
        grown.size = 8;
        QVERIFY(!memos.lastRevision(setting, {std::make_shared<const std::vector<GGUFWalkedModel>>(1, grown)}));
        QVERIFY(!memos.lastRevision(setting, {nullptr}));
        QVERIFY(!memos.lastRevision(setting, {equal, equal}));
        const RootWalkMemos::Setting deeper{{QStringLiteral("/a")}, 7, {}};
        QVERIFY(!memos.lastRevision(deeper, {equal}));
        // A new result of other findings has a revision of its own.
        const quint64 next = memos.keepRevision(setting, {equal, equal});
        QVERIFY(next != revision && next != 0);
    }
};

QTEST_GUILESS_MAIN(UnchangedGGUFTreeTest)
#include "tst_UnchangedGGUFTree.moc"
