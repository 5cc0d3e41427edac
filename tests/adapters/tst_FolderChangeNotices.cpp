// Statuses kept across scans while change notices tell of no change: a change on disk is still seen by
// the next scan, and whatever leaves a notice in doubt (notices lost, a watch refused, ended or long
// unused, a file system whose notices are not trusted) has the folder asked again.

#include "adapters/FolderListing.h"
#include "platform/FolderChangeNotices.h"
#include "platform/linux/FileDescriptor.h"

#include "FakeClock.h"
#include "TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QtTest/QtTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwell;
using namespace tarnwell::testing;
using namespace std::chrono_literals;

namespace {

// Notices told by the test; watches refused while `refusing`, as on a file system not trusted.
class FakeFolderChangeNotices final : public FolderChangeNotices {
public:
    bool watch(int, FolderIdentity identity) override {
        if (refusing)
            return false;
        if (whileWatching)
            std::exchange(whileWatching, {})();
        watched.insert(identity);
        return true;
    }
    void unwatch(FolderIdentity identity) override { watched.remove(identity); }
    Changes takeChanges() override { return std::exchange(pending, Changes{}); }

    bool refusing = false;
    // Runs once, inside the next watch, as another thread might meanwhile.
    std::function<void()> whileWatching;
    QSet<FolderIdentity> watched;
    Changes pending;
};

// The descriptors this process holds open.
int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

struct stat folderStatus(quint64 inode) {
    struct stat status {};
    status.st_dev = 1;
    status.st_ino = ino_t(inode);
    status.st_mode = S_IFDIR | 0755;
    return status;
}

FolderIdentity identityOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {quint64(status.st_dev), quint64(status.st_ino)};
}

// What a walk of models/a/b sees: its entries and its mode.
QStringList walk(const TemporaryHome& home, folders::ListingCache* listings) {
    std::optional<folders::WalkFolder> root = folders::WalkFolder::openRoot(home.path(QStringLiteral("models")));
    if (!root || !root->entries(listings, folders::EntrySelection::modelCandidates))
        return {QStringLiteral("no models")};
    std::optional<folders::WalkFolder> a = root->subfolder("a");
    if (!a || !a->entries(listings, folders::EntrySelection::modelCandidates))
        return {QStringLiteral("no a")};
    std::optional<folders::WalkFolder> b = a->subfolder("b");
    const auto entries = b ? b->entries(listings, folders::EntrySelection::all) : nullptr;
    if (!entries)
        return {QStringLiteral("no b")};
    QStringList seen{QString::number(b->status().st_mode & 07777, 8)};
    for (const folders::Listing::Entry entry : *entries)
        seen.append(QString::fromUtf8(entry.name.toByteArray()));
    return seen;
}

// A listing cache that keeps at once, as a stamp a second old is what the tests change.
std::unique_ptr<folders::ListingCache> immediateListings() {
    folders::ListingCache::Limits limits;
    limits.settle = 0ns;
    return std::make_unique<folders::ListingCache>(
        limits, [](const std::shared_ptr<const folders::Listing>&) { return qsizetype(64); });
}

void setOldTimes(const TemporaryHome& home) {
    const timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    for (const QString& folder : {QStringLiteral("models"), QStringLiteral("models/a"), QStringLiteral("models/a/b")})
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(home.path(folder)).constData(), times, 0) == 0);
}

bool rename(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

enum class Change { none, fileAdded, fileRemoved, renamedInto, subfolderReplaced, modeChanged };

void makeChange(Change change, TemporaryHome& home) {
    switch (change) {
    case Change::none:
        break;
    case Change::fileAdded:
        home.writeFile(QStringLiteral("models/a/b/two.gguf"), "two");
        break;
    case Change::fileRemoved:
        QVERIFY(QFile::remove(home.path(QStringLiteral("models/a/b/one.gguf"))));
        break;
    case Change::renamedInto:
        QVERIFY(rename(home.writeFile(QStringLiteral("elsewhere/moved.gguf"), "moved"),
                       home.path(QStringLiteral("models/a/b/moved.gguf"))));
        break;
    case Change::subfolderReplaced: {
        // The new folder takes the old one's times: only the place tells them apart.
        home.writeFile(QStringLiteral("models/a/new/three.gguf"), "three");
        const timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(home.path(QStringLiteral("models/a/new"))).constData(), times, 0) == 0);
        QVERIFY(rename(home.path(QStringLiteral("models/a/b")), home.path(QStringLiteral("models/a/old"))));
        QVERIFY(rename(home.path(QStringLiteral("models/a/new")), home.path(QStringLiteral("models/a/b"))));
        break;
    }
    case Change::modeChanged:
        QVERIFY(::chmod(QFile::encodeName(home.path(QStringLiteral("models/a/b"))).constData(), 0700) == 0);
        break;
    }
}

} // namespace

Q_DECLARE_METATYPE(Change)

class FolderChangeNoticesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // With the live notices over real folders: an unchanged tree's statuses are handed to the next scan
    // without asking, and each change is seen by the next scan as a walk without anything kept sees it.
    void aChangeOnDiskIsSeenByTheNextScan_data() {
        QTest::addColumn<Change>("change");
        QTest::newRow("nothing") << Change::none;
        QTest::newRow("a file added") << Change::fileAdded;
        QTest::newRow("a file removed") << Change::fileRemoved;
        QTest::newRow("a file renamed into the folder") << Change::renamedInto;
        QTest::newRow("the sub-folder replaced") << Change::subfolderReplaced;
        QTest::newRow("the sub-folder's mode changed") << Change::modeChanged;
    }
    void aChangeOnDiskIsSeenByTheNextScan() {
        QFETCH(Change, change);
        TemporaryHome home;
        home.writeFile(QStringLiteral("models/a/b/one.gguf"), "one");
        setOldTimes(home);
        const std::shared_ptr<FolderChangeNotices> notices = makeLiveFolderChangeNotices();
        QVERIFY(notices);
        FakeClock clock;
        const auto listings = immediateListings();
        listings->statuses.useNotices(notices, clock);
        const QStringList before = walk(home, nullptr);
        {
            const auto scan = listings->statuses.beginRound();
            QCOMPARE(walk(home, listings.get()), before);
        }
        QCOMPARE(listings->statuses.watchedCount(), std::size_t(3));
        const FolderIdentity models = identityOf(home.path(QStringLiteral("models")));
        const FolderIdentity a = identityOf(home.path(QStringLiteral("models/a")));
        {
            // Unchanged: both statuses are handed out before anything is asked.
            const auto scan = listings->statuses.beginRound();
            QVERIFY(listings->statuses.find(models.device, models.inode, "a"));
            QVERIFY(listings->statuses.find(a.device, a.inode, "b"));
            QCOMPARE(walk(home, listings.get()), before);
        }
        makeChange(change, home);
        const QStringList after = walk(home, nullptr);
        QCOMPARE(after != before, change != Change::none);
        {
            const auto scan = listings->statuses.beginRound();
            QCOMPARE(bool(listings->statuses.find(a.device, a.inode, "b")), change == Change::none);
            QCOMPARE(walk(home, listings.get()), after);
        }
        {
            // Asked again once, the new status is trusted in turn.
            const auto scan = listings->statuses.beginRound();
            QVERIFY(listings->statuses.find(a.device, a.inode, "b"));
            QCOMPARE(walk(home, listings.get()), after);
        }
        // Outside a scan nothing is handed out.
        QVERIFY(!listings->statuses.find(a.device, a.inode, "b"));
    }

    // Whatever leaves the notices in doubt has the folders asked again, and the walk's answer is the same.
    void aDoubtfulNoticeHasTheFoldersAskedAgain() {
        TemporaryHome home;
        home.writeFile(QStringLiteral("models/a/b/one.gguf"), "one");
        setOldTimes(home);
        const FolderIdentity models = identityOf(home.path(QStringLiteral("models")));
        const FolderIdentity a = identityOf(home.path(QStringLiteral("models/a")));
        const FolderIdentity b = identityOf(home.path(QStringLiteral("models/a/b")));
        const QStringList expected = walk(home, nullptr);
        enum class Doubt { lost, refused, aFolderEnded, aFolderChanged, unusedLong, pastTheBound };
        for (const Doubt doubt : {Doubt::lost, Doubt::refused, Doubt::aFolderEnded, Doubt::aFolderChanged,
                                  Doubt::unusedLong, Doubt::pastTheBound}) {
            const auto notices = std::make_shared<FakeFolderChangeNotices>();
            FakeClock clock;
            const auto listings = immediateListings();
            listings->statuses.useNotices(notices, clock, doubt == Doubt::pastTheBound ? 2 : 100);
            notices->refusing = doubt == Doubt::refused;
            {
                const auto scan = listings->statuses.beginRound();
                QCOMPARE(walk(home, listings.get()), expected);
            }
            switch (doubt) {
            case Doubt::lost:
                notices->pending.everything = true;
                break;
            case Doubt::refused:
            case Doubt::pastTheBound:
                break;
            case Doubt::aFolderEnded:
                notices->pending.ended = {a};
                notices->watched.remove(a);
                break;
            case Doubt::aFolderChanged:
                notices->pending.changed = {b};
                break;
            case Doubt::unusedLong:
                clock.advance(folders::ScanStatuses::unusedWatchLife + 1min);
                break;
            }
            const auto scan = listings->statuses.beginRound();
            // The status of a is kept only where a and the folder holding it are still watched alike.
            QCOMPARE(bool(listings->statuses.find(models.device, models.inode, "a")),
                     doubt == Doubt::aFolderChanged || doubt == Doubt::pastTheBound);
            QVERIFY(!listings->statuses.find(a.device, a.inode, "b"));
            if (doubt == Doubt::lost || doubt == Doubt::unusedLong) {
                QVERIFY(notices->watched.isEmpty());
                QCOMPARE(listings->statuses.watchedCount(), std::size_t(0));
            }
            QCOMPARE(walk(home, listings.get()), expected);
        }
    }

    // A watch added while a new round forgets every watch (notices lost, as another thread begins the
    // next scan) may have been ended as it was added: it is not trusted, and the next walk watches again.
    void aWatchAddedWhileTheWatchesAreForgottenIsNotTrusted() {
        const auto notices = std::make_shared<FakeFolderChangeNotices>();
        FakeClock clock;
        folders::ScanStatuses statuses;
        statuses.useNotices(notices, clock);
        std::shared_ptr<void> scan = statuses.beginRound();
        QVERIFY(statuses.watch(-1, {1, 10}));
        std::shared_ptr<void> next;
        notices->whileWatching = [&] {
            notices->pending.everything = true;
            next = statuses.beginRound();
        };
        QVERIFY(!statuses.watch(-1, {1, 11}));
        QCOMPARE(statuses.watchedCount(), std::size_t(0));
        // Watched again by the next walk, it is trusted.
        QVERIFY(statuses.watch(-1, {1, 11}));
        QCOMPARE(statuses.watchedCount(), std::size_t(1));
    }

    // A table as full as it may be keeps, as the next round begins, the statuses still watched alike,
    // and takes new ones in the room of those let go.
    void aFullTableKeepsTheStatusesStillWatched() {
        const auto notices = std::make_shared<FakeFolderChangeNotices>();
        FakeClock clock;
        folders::ScanStatuses statuses(4);
        statuses.useNotices(notices, clock);
        const QByteArrayList names{"a", "b", "c", "d", "e"};
        {
            const auto scan = statuses.beginRound();
            const std::optional<quint64> holder = statuses.watch(-1, {1, 1});
            QVERIFY(holder);
            for (qsizetype index = 0; index < names.size(); ++index) {
                const quint64 inode = quint64(100 + index);
                const std::optional<quint64> folder = statuses.watch(-1, {1, inode});
                QVERIFY(folder);
                statuses.keep(statuses.round(), 1, 1, names[index], folderStatus(inode),
                              folders::ScanStatuses::Generations{*holder, *folder});
            }
            // Past the bound, "e" is not kept.
            QCOMPARE(statuses.size(), std::size_t(4));
            QVERIFY(!statuses.find(1, 1, "e"));
        }
        notices->pending.changed = {FolderIdentity{1, 102}};
        const auto scan = statuses.beginRound();
        QCOMPARE(statuses.size(), std::size_t(3));
        for (const QByteArray& name : {QByteArray("a"), QByteArray("b"), QByteArray("d")}) {
            const std::optional<struct stat> kept = statuses.find(1, 1, name);
            QVERIFY(kept);
            QCOMPARE(quint64(kept->st_ino), quint64(100 + names.indexOf(name)));
        }
        QVERIFY(!statuses.find(1, 1, "c"));
        statuses.keep(statuses.round(), 1, 1, "e", folderStatus(104));
        QCOMPARE(statuses.size(), std::size_t(4));
        QCOMPARE(quint64(statuses.find(1, 1, "e")->st_ino), quint64(104));
    }

    // Walks on many threads watch their folders at once, and a change in any of them is told.
    void watchesAddedFromManyThreadsAllTellOfChanges() {
        TemporaryHome home;
        constexpr int threads = 8;
        constexpr int foldersEach = 50;
        for (int folder = 0; folder < threads * foldersEach; ++folder)
            home.makeFolder(QStringLiteral("w/%1").arg(folder));
        const std::shared_ptr<FolderChangeNotices> notices = makeLiveFolderChangeNotices();
        QVERIFY(notices);
        std::atomic<int> watched{0};
        std::vector<std::thread> watching;
        for (int thread = 0; thread < threads; ++thread) {
            watching.emplace_back([&, thread] {
                for (int folder = thread * foldersEach; folder < (thread + 1) * foldersEach; ++folder) {
                    const QString path = home.path(QStringLiteral("w/%1").arg(folder));
                    const FileDescriptor open(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                    if (open.isOpen() && notices->watch(open.get(), identityOf(path)))
                        ++watched;
                }
            });
        }
        for (std::thread& thread : watching)
            thread.join();
        QCOMPARE(watched.load(), threads * foldersEach);
        QVERIFY(notices->takeChanges().changed.empty());
        QSet<FolderIdentity> expected;
        for (int folder = 0; folder < threads * foldersEach; folder += 7) {
            home.writeFile(QStringLiteral("w/%1/new").arg(folder), "x");
            expected.insert(identityOf(home.path(QStringLiteral("w/%1").arg(folder))));
        }
        const FolderChangeNotices::Changes changes = notices->takeChanges();
        QVERIFY(!changes.everything);
        QCOMPARE(QSet<FolderIdentity>(changes.changed.begin(), changes.changed.end()), expected);
    }

    // A walk that makes many sub-folders before it looks inside any holds a bounded number of their
    // descriptors, and each is listed all the same.
    void subfoldersMadeAheadOfTheWalkHoldFewDescriptors() {
        TemporaryHome home;
        constexpr int count = 400;
        for (int folder = 0; folder < count; ++folder)
            home.writeFile(QStringLiteral("models/m%1/w.safetensors").arg(folder));
        const std::shared_ptr<FolderChangeNotices> notices = makeLiveFolderChangeNotices();
        QVERIFY(notices);
        FakeClock clock;
        const auto listings = immediateListings();
        listings->statuses.useNotices(notices, clock);
        const auto scan = listings->statuses.beginRound();
        const int before = openDescriptors();
        std::optional<folders::WalkFolder> root =
            folders::WalkFolder::openRoot(home.path(QStringLiteral("models")), &listings->statuses);
        QVERIFY(root);
        const auto entries = root->entries(listings.get(), folders::EntrySelection::modelCandidates);
        QVERIFY(entries && entries->size() == count);
        std::vector<folders::WalkFolder> pending;
        for (const folders::Listing::Entry entry : *entries) {
            std::optional<folders::WalkFolder> subfolder = root->subfolder(entry.cName());
            QVERIFY(subfolder);
            pending.push_back(std::move(*subfolder));
        }
        QVERIFY2(openDescriptors() - before <= 128 + 4, qPrintable(QString::number(openDescriptors() - before)));
        for (folders::WalkFolder& folder : pending) {
            const auto inside = folder.entries(listings.get(), folders::EntrySelection::modelCandidates);
            QVERIFY(inside && inside->size() == 1);
        }
        pending.clear();
        root.reset();
        QCOMPARE(openDescriptors(), before);
    }

    // The live form: notices of a watched folder, its end when removed, a queue that overflowed, and
    // a file system whose notices are not trusted.
    void theLiveNoticesTellWhatChanged() {
        TemporaryHome home;
        const QString folder = home.makeFolder(QStringLiteral("watched"));
        const std::shared_ptr<FolderChangeNotices> notices = makeLiveFolderChangeNotices();
        QVERIFY(notices);
        const auto watch = [&notices](const QString& path) {
            const FileDescriptor open(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            return open.isOpen() && notices->watch(open.get(), identityOf(path));
        };
        QVERIFY(watch(folder));
        QVERIFY(!watch(QStringLiteral("/proc")));
        // Each file system is judged for itself, also once its kind is known.
        QVERIFY(!watch(QStringLiteral("/proc/self")));
        QVERIFY(watch(home.makeFolder(QStringLiteral("watched too"))));
        QVERIFY(notices->takeChanges().changed.empty());

        home.writeFile(QStringLiteral("watched/file"), "x");
        FolderChangeNotices::Changes changes = notices->takeChanges();
        QVERIFY(!changes.everything);
        QVERIFY(!changes.changed.empty());
        QVERIFY(std::all_of(changes.changed.begin(), changes.changed.end(),
                            [&](const FolderIdentity& changed) { return changed == identityOf(folder); }));
        QVERIFY(notices->takeChanges().changed.empty());

        // More notices than the queue holds: everything is in doubt.
        const QString crowded = home.makeFolder(QStringLiteral("crowded"));
        QVERIFY(watch(crowded));
        const int queued = QString::fromLatin1([] {
                               QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
                               return limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed() : QByteArray("16384");
                           }()).toInt();
        for (int index = 0; index <= queued; ++index) {
            const QByteArray path = QFile::encodeName(crowded) + "/f";
            const FileDescriptor file(::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            QVERIFY(file.isOpen());
            QVERIFY(::unlink(path.constData()) == 0);
        }
        QVERIFY(notices->takeChanges().everything);

        const FolderIdentity identity = identityOf(folder);
        QVERIFY(QDir(folder).removeRecursively());
        changes = notices->takeChanges();
        QVERIFY(std::find(changes.ended.begin(), changes.ended.end(), identity) != changes.ended.end());
    }
};

QTEST_GUILESS_MAIN(FolderChangeNoticesTest)
#include "tst_FolderChangeNotices.moc"
