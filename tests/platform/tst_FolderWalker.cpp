// The one walker of folders someone else can place things in: it never goes through a link below where
// it starts, never waits on what it meets, stops at the caller's depth and passes over a folder it may
// not read.

#include "platform/FolderWalker.h"

#include "StrangeEntries.h"
#include "TemporaryHome.h"

#include "platform/Paths.h"

#include <QFile>
#include <QScopeGuard>
#include <QtTest/QtTest>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <limits>
#include <map>

using namespace tarnwell;
using namespace tarnwell::testing;
using folderwalk::EntryKind;

namespace {

QByteArray native(const QString& path) {
    return paths::nativeBytes(path);
}

// Every entry of the open folder by name, read through EntryReader; `batches` counts the non-empty
// batches it gave, `repeated` the names it gave twice.
struct Read {
    std::map<QByteArray, EntryKind> entries;
    int batches = 0;
    int repeated = 0;
    bool failed = false;
};

Read readAll(int folder) {
    Read read;
    folderwalk::EntryReader reader(folder);
    for (std::span<const folderwalk::Entry> batch = reader.next(); !batch.empty(); batch = reader.next()) {
        ++read.batches;
        for (const folderwalk::Entry& entry : batch) {
            if (!read.entries.emplace(entry.nameView().toByteArray(), entry.kind).second)
                ++read.repeated;
        }
    }
    read.failed = reader.failed();
    return read;
}

// The place of an open folder, as the kernel names it.
QString placeOf(int folder) {
    return QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(folder));
}

// The path below `root` of every entry a tree walk showed, the walk asked to go into everything;
// a line "depth N at PATH" for an entry shown at the wrong depth.
QStringList walked(const QString& root, const folderwalk::TreeLimits& limits = {}) {
    const FileDescriptor folder = folderwalk::openFolder(native(root).constData());
    if (!folder.isOpen())
        return {QStringLiteral("(not opened)")};
    const QString rootPlace = placeOf(folder.get());
    QStringList shown;
    folderwalk::walkTree(
        folder.get(),
        [&](int holder, const folderwalk::Entry& entry, int depth) {
            const QString path =
                placeOf(holder).mid(rootPlace.size()) + QLatin1Char('/') + paths::fromNativeBytes(entry.nameView());
            shown << path.mid(1);
            if (path.count(QLatin1Char('/')) != depth)
                shown << QStringLiteral("depth %1 at %2").arg(depth).arg(path);
            return folderwalk::Step::enter;
        },
        limits);
    shown.sort();
    return shown;
}

// While it lives, permission bits bind this thread even for the superuser: the capabilities that
// override them leave its effective set (capabilities belong to each thread on Linux).
class PermissionsBind {
public:
    PermissionsBind() {
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH));
        lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~PermissionsBind() {
        if (lowered_)
            (void)::syscall(SYS_capset, &header_, saved_);
    }
    PermissionsBind(const PermissionsBind&) = delete;
    PermissionsBind& operator=(const PermissionsBind&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
};

} // namespace

class FolderWalkerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsEveryEntryWithItsKind() {
        TemporaryHome home;
        const QString root = home.makeFolder(QStringLiteral("store"));
        home.writeFile(QStringLiteral("store/model.gguf"), "GGUF");
        home.writeFile(QStringLiteral("store/.hidden"));
        home.makeFolder(QStringLiteral("store/blobs"));
        home.makeLink(QStringLiteral("store/to-folder"), home.makeFolder(QStringLiteral("elsewhere")));
        home.makeLink(QStringLiteral("store/dangling"), home.path(QStringLiteral("nothing")));
        makeFifo(root + QStringLiteral("/pipe"));
        // A name that is not UTF-8 is read as its bytes.
        const QByteArray latin1Name = QByteArray("caf\xe9.bin");
        const QByteArray latin1Path = native(root + QLatin1Char('/')) + latin1Name;
        QVERIFY(FileDescriptor(::open(latin1Path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)).isOpen());
        // Qt removes the temporary folder by names it reads as text: this one goes by its bytes.
        const auto removeLatin1 = qScopeGuard([&] { (void)::unlink(latin1Path.constData()); });

        const FileDescriptor folder = folderwalk::openFolder(native(root).constData());
        QVERIFY(folder.isOpen());
        const Read read = readAll(folder.get());
        const std::map<QByteArray, EntryKind> expected{
            {".hidden", EntryKind::file},     {"blobs", EntryKind::folder}, {latin1Name, EntryKind::file},
            {"dangling", EntryKind::link},    {"model.gguf", EntryKind::file}, {"pipe", EntryKind::other},
            {"to-folder", EntryKind::link},
        };
        QVERIFY(read.entries == expected);
        QVERIFY(!read.failed);
    }

    void readsPastOneBatchAndFromTheFirstEntryAgain() {
        TemporaryHome home;
        const QString root = home.makeFolder(QStringLiteral("many"));
        // Far more than one read of the folder holds.
        constexpr int count = 3000;
        for (int index = 0; index < count; ++index) {
            const QString name = QStringLiteral("%1-%2.safetensors").arg(index).arg(QString(40, QLatin1Char('x')));
            QVERIFY(QFile(root + QLatin1Char('/') + name).open(QIODevice::WriteOnly));
        }
        const FileDescriptor folder = folderwalk::openFolder(native(root).constData());
        QVERIFY(folder.isOpen());
        const Read first = readAll(folder.get());
        QCOMPARE(int(first.entries.size()), count);
        QCOMPARE(first.repeated, 0);
        QVERIFY(first.batches > 1);
        // A second reader of the same descriptor starts from the first entry again.
        const Read again = readAll(folder.get());
        QVERIFY(again.entries == first.entries);
    }

    void neverGoesThroughALinkBelowTheStart() {
        TemporaryHome home;
        const QString outside = home.makeFolder(QStringLiteral("outside"));
        home.writeFile(QStringLiteral("outside/secret.gguf"), QByteArray(4096, 's'));
        const QString root = home.makeFolder(QStringLiteral("models"));
        home.writeFile(QStringLiteral("models/own/model.gguf"), QByteArray(4096, 'm'));
        home.makeLink(QStringLiteral("models/linked"), outside);
        home.makeLink(QStringLiteral("models/own/deeper"), outside);

        const FileDescriptor folder = folderwalk::openFolder(native(root).constData());
        QVERIFY(folder.isOpen());
        QVERIFY(!folderwalk::openSubfolder(folder.get(), "linked").isOpen());
        QVERIFY(folderwalk::openSubfolder(folder.get(), "linked", LinkPolicy::follow).isOpen());
        const std::optional<struct stat> linkStatus = folderwalk::statusOfEntry(folder.get(), "linked");
        QVERIFY(linkStatus && S_ISLNK(linkStatus->st_mode));

        // Asked to go into everything, the walk still shows the links and nothing behind them.
        QCOMPARE(walked(root), (QStringList{QStringLiteral("linked"), QStringLiteral("own"),
                                            QStringLiteral("own/deeper"), QStringLiteral("own/model.gguf")}));
        int links = 0;
        int files = 0;
        folderwalk::walkStatuses(folder.get(), [&](const struct stat& status) {
            links += S_ISLNK(status.st_mode) ? 1 : 0;
            files += S_ISREG(status.st_mode) ? 1 : 0;
        });
        QCOMPARE(links, 2);
        QCOMPARE(files, 1);

        // The starting point is the caller's: a link there is followed only when asked.
        const QString linkedRoot = home.makeLink(QStringLiteral("models-link"), root);
        QVERIFY(folderwalk::openFolder(native(linkedRoot).constData()).isOpen());
        QVERIFY(!folderwalk::openFolder(native(linkedRoot).constData(), LinkPolicy::refuse).isOpen());
    }

    void stopsAtTheDepthCap_data() {
        QTest::addColumn<int>("maxDepth");
        QTest::addColumn<QStringList>("shown");
        const QStringList all{QStringLiteral("a"),         QStringLiteral("a/1.bin"),    QStringLiteral("a/b"),
                              QStringLiteral("a/b/2.bin"), QStringLiteral("a/b/c"),      QStringLiteral("a/b/c/3.bin"),
                              QStringLiteral("top.bin")};
        QTest::newRow("the starting folder's entries only") << 1 << QStringList{QStringLiteral("a"), QStringLiteral("top.bin")};
        QTest::newRow("two levels") << 2
                                    << QStringList{QStringLiteral("a"), QStringLiteral("a/1.bin"), QStringLiteral("a/b"),
                                                   QStringLiteral("top.bin")};
        QTest::newRow("exactly as deep as the tree") << 4 << all;
        QTest::newRow("no cap") << std::numeric_limits<int>::max() << all;
    }
    void stopsAtTheDepthCap() {
        QFETCH(int, maxDepth);
        QFETCH(QStringList, shown);
        TemporaryHome home;
        const QString root = home.makeFolder(QStringLiteral("tree"));
        home.writeFile(QStringLiteral("tree/top.bin"));
        home.writeFile(QStringLiteral("tree/a/1.bin"));
        home.writeFile(QStringLiteral("tree/a/b/2.bin"));
        home.writeFile(QStringLiteral("tree/a/b/c/3.bin"));
        folderwalk::TreeLimits limits;
        limits.maxDepth = maxDepth;
        QCOMPARE(walked(root, limits), shown);
    }

    void endsWhenAskedToStop() {
        TemporaryHome home;
        const QString root = home.makeFolder(QStringLiteral("tree"));
        home.writeFile(QStringLiteral("tree/a/1.bin"));
        home.writeFile(QStringLiteral("tree/b/2.bin"));
        std::atomic<int> asked{0};
        folderwalk::TreeLimits limits;
        // Asked before the first folder is walked into, and stopping at the second question.
        limits.stopRequested = [&asked] { return ++asked >= 2; };
        const QStringList shown = walked(root, limits);
        QCOMPARE(asked.load(), 2);
        QCOMPARE(shown.size(), 3);
        QVERIFY(shown.contains(QStringLiteral("a")) && shown.contains(QStringLiteral("b")));
    }

    void passesOverAFolderItMayNotRead() {
        TemporaryHome home;
        const QString root = home.makeFolder(QStringLiteral("models"));
        home.writeFile(QStringLiteral("models/a-open/one.gguf"));
        home.writeFile(QStringLiteral("models/b-locked/hidden.gguf"));
        home.writeFile(QStringLiteral("models/c-open/two.gguf"));
        const QByteArray locked = native(home.path(QStringLiteral("models/b-locked")));
        QVERIFY(::chmod(locked.constData(), 0) == 0);
        const auto unlock = qScopeGuard([&] { (void)::chmod(locked.constData(), 0700); });

        const PermissionsBind binding;
        const FileDescriptor folder = folderwalk::openFolder(native(root).constData());
        QVERIFY(folder.isOpen());
        if (folderwalk::openSubfolder(folder.get(), "b-locked").isOpen())
            QSKIP("permissions do not bind this user");
        QCOMPARE(walked(root), (QStringList{QStringLiteral("a-open"), QStringLiteral("a-open/one.gguf"),
                                            QStringLiteral("b-locked"), QStringLiteral("c-open"),
                                            QStringLiteral("c-open/two.gguf")}));
        QVERIFY(!folderwalk::openFolder(locked.constData()).isOpen());
    }

    void neverWaitsOnAFifo() {
        TemporaryHome home;
        const QString root = home.makeFolder(QStringLiteral("models"));
        const QString fifo = makeFifo(root + QStringLiteral("/pipe"));
        bool opened = true;
        QStringList shown;
        QVERIFY(returnsWithoutWaitingOnFifos({fifo}, [&] {
            opened = folderwalk::openFolder(native(fifo).constData()).isOpen();
            // Asked to go into everything, the FIFO among it.
            shown = walked(root);
        }));
        QVERIFY(!opened);
        QCOMPARE(shown, QStringList{QStringLiteral("pipe")});
    }
};

QTEST_GUILESS_MAIN(FolderWalkerTest)
#include "tst_FolderWalker.moc"
