#include "ActionTestSupport.h"

#include "TemporaryHome.h"
#include "actions/LiveModelActionService.h"
#include "actions/linux/FileSystemTop.h"
#include "actions/linux/FreedesktopTrash.h"
#include "platform/Paths.h"
#include "platform/linux/RegularFileRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

Q_DECLARE_METATYPE(tarnwell::BeneathWalk)

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads a file by the bytes of its path through the program's own opener: QFile would take a name that
// is not UTF-8 for another name.
QByteArray contentsAt(const QByteArray& path) {
    return readRegularFile(paths::fromNativeBytes(path), 4096, LinkPolicy::refuse).bytes;
}

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

DetectedModel modelAt(const QString& id, const QString& path) {
    DetectedModel model;
    model.id = id;
    model.name = id.section(QLatin1Char('/'), 1);
    model.runtime = Runtime::llamaCpp;
    model.diskPath = path;
    return model;
}

LiveModelActionService serviceOver(const QStringList& roots, const QString& home,
                                   std::shared_ptr<RecordingDiagnostics> diagnostics) {
    return LiveModelActionService(nullptr, nullptr, std::move(diagnostics), nullptr, nullptr,
                                  std::make_shared<FixedModelFolderRoots>(roots), home);
}

// How long one gio command may take. The first one starts the Trash backend on the bus (gvfsd and its
// trash daemon), which on a loaded two-core machine has taken more than 30 s.
constexpr int gioWait = 120'000;

// gio run the way the desktop would, over the temporary home: a session bus of its own, so the Trash
// backend it starts reads this home's Trash and no one else's. One bus for every command, so the
// backend starts once; it ends with the bus.
class DesktopTrash {
public:
    DesktopTrash(const QString& home, const QString& dataHome) {
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert(QStringLiteral("HOME"), home);
        environment_.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        bus_.setProcessEnvironment(environment_);
        bus_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QByteArray address;
        if (bus_.waitForStarted(gioWait) &&
            QTest::qWaitFor([&] { return (address += bus_.readAllStandardOutput()).contains('\n'); }, gioWait))
            environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address.trimmed()));
    }
    ~DesktopTrash() {
        bus_.terminate();
        if (!bus_.waitForFinished(10'000)) {
            bus_.kill();
            bus_.waitForFinished(10'000);
        }
    }

    bool isReady() const { return environment_.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); }

    QString gio(const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(environment_);
        process.start(QStringLiteral("gio"), arguments);
        if (!process.waitForFinished(gioWait) || process.exitCode() != 0)
            return QStringLiteral("failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
        return QString::fromUtf8(process.readAllStandardOutput());
    }

private:
    QProcessEnvironment environment_;
    QProcess bus_;
};

} // namespace

class TestFreedesktopTrash : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What Tarnwell moves is in the desktop's own Trash: the desktop lists it with its place and puts
    // it back there.
    void theDesktopListsAndRestoresWhatWasMoved() {
        if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("gio (libglib2.0-bin, gvfs) is not installed");
        TemporaryHome home;
        const QString dataHome = home.path(QStringLiteral(".local/share"));
        const QString root = home.makeFolder(QStringLiteral("models"));
        const QString file = home.writeFile(QStringLiteral("models/blobs/sha256 1%.gguf"), "weights");
        const QString folder = home.makeFolder(QStringLiteral("models/mlx/Qwen"));
        home.writeFile(QStringLiteral("models/mlx/Qwen/config.json"), "{}");

        auto diagnostics = std::make_shared<RecordingDiagnostics>();
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        LiveModelActionService service = serviceOver({root}, home.path(), diagnostics);
        const TrashOutcome outcome = awaitResult(
            service.trash({modelAt(QStringLiteral("gguf/a"), file), modelAt(QStringLiteral("mlx/q"), folder)}));
        qunsetenv("XDG_DATA_HOME");
        QCOMPARE(outcome.trashedIDs, QStringList({QStringLiteral("gguf/a"), QStringLiteral("mlx/q")}));
        QVERIFY(!QFileInfo::exists(file) && !QFileInfo::exists(folder));

        DesktopTrash desktop(home.path(), dataHome);
        QVERIFY2(desktop.isReady(), "no session bus for gio");
        const QString listed = desktop.gio({QStringLiteral("trash"), QStringLiteral("--list")});
        QVERIFY2(listed.contains(QLatin1Char('\t') + file + QLatin1Char('\n')), qPrintable(listed));
        QVERIFY2(listed.contains(QLatin1Char('\t') + folder + QLatin1Char('\n')), qPrintable(listed));

        for (const QString& line : listed.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString restored = desktop.gio(
                {QStringLiteral("trash"), QStringLiteral("--restore"), line.section(QLatin1Char('\t'), 0, 0)});
            QVERIFY2(!restored.startsWith(QStringLiteral("failed")), qPrintable(restored));
        }
        QCOMPARE(contentsOf(file), QByteArray("weights"));
        QCOMPARE(contentsOf(folder + QStringLiteral("/config.json")), QByteArray("{}"));
        QVERIFY(entriesOf(dataHome + QStringLiteral("/Trash/files")).isEmpty());
        QVERIFY(entriesOf(dataHome + QStringLiteral("/Trash/info")).isEmpty());
    }

    // The info file says where the item was, percent-encoded, and when, in local time; a second item
    // of the same name gets a name of its own instead of replacing the first.
    void infoFilesAreWrittenFirstUnderUniqueNames() {
        TemporaryHome home;
        const QString dataHome = home.path(QStringLiteral(".local/share"));
        const QString root = home.makeFolder(QStringLiteral("models"));
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        for (const QByteArray& contents : {QByteArray("first"), QByteArray("second")}) {
            home.writeFile(QStringLiteral("models/a b#.gguf"), contents);
            QVERIFY(moveToTrashBeneath(root, QStringLiteral("a b#.gguf"), dataHome));
        }
        const QString trash = dataHome + QStringLiteral("/Trash");
        QCOMPARE(entriesOf(trash + QStringLiteral("/files")),
                 QStringList({QStringLiteral("a b#.gguf"), QStringLiteral("a b#.gguf.2")}));
        QCOMPARE(contentsOf(trash + QStringLiteral("/files/a b#.gguf")), QByteArray("first"));
        QCOMPARE(contentsOf(trash + QStringLiteral("/files/a b#.gguf.2")), QByteArray("second"));
        const QList<QByteArray> info = contentsOf(trash + QStringLiteral("/info/a b#.gguf.2.trashinfo")).split('\n');
        QCOMPARE(info.value(0), QByteArray("[Trash Info]"));
        QCOMPARE(info.value(1), "Path=" + QUrl::toPercentEncoding(root, "/") + "/a%20b%23.gguf");
        QVERIFY(info.value(2).startsWith("DeletionDate="));
        const QDateTime deleted =
            QDateTime::fromString(QString::fromLatin1(info.value(2).mid(13)), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        QVERIFY(deleted >= before && deleted <= QDateTime::currentDateTime().addSecs(1));
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(trash).constData(), &status), 0);
        QCOMPARE(int(status.st_mode & 0777), 0700);
    }

    // A name that is not UTF-8 moves by its own bytes: the file chosen goes, and names that only look
    // the same once shown (the replacement character, a question mark) stay where they are.
    void aNameInAnyEncodingMovesThatFileAndNoOther() {
        TemporaryHome home;
        const QString dataHome = home.path(QStringLiteral(".local/share"));
        const QString root = home.makeFolder(QStringLiteral("models"));
        const QByteArray rootBytes = paths::nativeBytes(root);
        const QByteArray chosen = "caf\xe9.gguf";
        const QList<QByteArray> lookAlikes = {"caf\xef\xbf\xbd.gguf", "caf?.gguf"};
        for (const QByteArray& name : QList<QByteArray>{chosen} + lookAlikes) {
            const int file = ::open((rootBytes + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            QVERIFY(file >= 0);
            QCOMPARE(::write(file, name.constData(), size_t(name.size())), ssize_t(name.size()));
            ::close(file);
        }
        const QString path = paths::fromNativeBytes(rootBytes + '/' + chosen);

        auto diagnostics = std::make_shared<RecordingDiagnostics>();
        qputenv("XDG_DATA_HOME", paths::nativeBytes(dataHome));
        LiveModelActionService service = serviceOver({root}, home.path(), diagnostics);
        const TrashOutcome outcome = awaitResult(service.trash({modelAt(QStringLiteral("gguf/cafe"), path)}));
        qunsetenv("XDG_DATA_HOME");
        QCOMPARE(outcome.trashedIDs, QStringList({QStringLiteral("gguf/cafe")}));

        struct stat status {};
        QCOMPARE(::lstat((rootBytes + '/' + chosen).constData(), &status), -1);
        for (const QByteArray& name : lookAlikes)
            QCOMPARE(contentsAt(rootBytes + '/' + name), name);
        const QByteArray trash = paths::nativeBytes(dataHome) + "/Trash";
        QCOMPARE(contentsAt(trash + "/files/" + chosen), chosen);
        const QList<QByteArray> info = contentsAt(trash + "/info/" + chosen + ".trashinfo").split('\n');
        QCOMPARE(info.value(1), "Path=" + rootBytes.toPercentEncoding("/") + "/caf%E9.gguf");
    }

    void aFolderOnTheWayThatIsALinkFails_data() {
        QTest::addColumn<BeneathWalk>("walk");
        QTest::newRow("openat2") << BeneathWalk::preferOpenat2;
        QTest::newRow("folder by folder") << BeneathWalk::folderByFolder;
    }
    void aFolderOnTheWayThatIsALinkFails() {
        QFETCH(BeneathWalk, walk);
        TemporaryHome home;
        const QString dataHome = home.path(QStringLiteral(".local/share"));
        const QString root = home.makeFolder(QStringLiteral("models"));
        const QString secret = home.writeFile(QStringLiteral("elsewhere/deep/secret.txt"), "keep");
        home.makeLink(QStringLiteral("models/escape"), home.path(QStringLiteral("elsewhere")));
        home.makeLink(QStringLiteral("models/up"), QStringLiteral(".."));
        QVERIFY(!moveToTrashBeneath(root, QStringLiteral("escape/deep/secret.txt"), dataHome, walk));
        QVERIFY(!moveToTrashBeneath(root, QStringLiteral("up/elsewhere/deep/secret.txt"), dataHome, walk));
        QVERIFY(!moveToTrashBeneath(root, QStringLiteral("../elsewhere/deep/secret.txt"), dataHome, walk));
        QCOMPARE(contentsOf(secret), QByteArray("keep"));
        // A failed move leaves no trace in the Trash.
        QVERIFY(entriesOf(dataHome + QStringLiteral("/Trash/info")).isEmpty());
        // The item itself, when a link, moves as the link.
        QVERIFY(moveToTrashBeneath(root, QStringLiteral("escape"), dataHome, walk));
        QVERIFY(QFileInfo(dataHome + QStringLiteral("/Trash/files/escape")).isSymLink());
        QCOMPARE(contentsOf(secret), QByteArray("keep"));
    }

    // A file system other than the home's has its own Trash at its top, "$topdir/.Trash-$uid", with
    // paths relative to the top. The top is the mount's own, found as the move finds it: where /dev/shm is
    // a folder inside another mount (a chroot with /dev bound), that mount's top, not /dev/shm. Whatever
    // happens, nothing the test made is left in that Trash.
    void anotherFileSystemUsesItsTopFoldersTrash() {
        QTemporaryDir elsewhere(QStringLiteral("/dev/shm/tarnwell-trash-XXXXXX"));
        TemporaryHome home;
        struct stat shm {}, homeStatus {};
        if (!elsewhere.isValid() || ::stat(QFile::encodeName(elsewhere.path()).constData(), &shm) != 0 ||
            ::stat(QFile::encodeName(home.path()).constData(), &homeStatus) != 0 || shm.st_dev == homeStatus.st_dev)
            QSKIP("no second file system to try");
        const QString dataHome = home.path(QStringLiteral(".local/share"));
        const QString root = elsewhere.path();
        const QString top = fileSystemTopFolder(root, shm.st_dev);
        QVERIFY2(root.startsWith(top), qPrintable(top));
        const QString trash = (top == QLatin1String("/") ? QString() : top) +
                              QStringLiteral("/.Trash-%1").arg(::geteuid());
        const bool trashWasThere = QFileInfo::exists(trash);
        const auto cleanUp = qScopeGuard([&] {
            QFile::remove(trash + QStringLiteral("/files/m.gguf"));
            QFile::remove(trash + QStringLiteral("/info/m.gguf.trashinfo"));
            if (!trashWasThere) {
                QDir().rmdir(trash + QStringLiteral("/files"));
                QDir().rmdir(trash + QStringLiteral("/info"));
                QDir().rmdir(trash);
            }
        });
        QDir().mkpath(root + QStringLiteral("/models"));
        QFile model(root + QStringLiteral("/models/m.gguf"));
        QVERIFY(model.open(QIODevice::WriteOnly));
        model.write("weights");
        model.close();
        QVERIFY(moveToTrashBeneath(root, QStringLiteral("models/m.gguf"), dataHome));

        struct stat status {};
        QCOMPARE(::lstat(QFile::encodeName(trash).constData(), &status), 0);
        QVERIFY(S_ISDIR(status.st_mode));
        QCOMPARE(int(status.st_mode & 0777), 0700);
        QCOMPARE(contentsOf(trash + QStringLiteral("/files/m.gguf")), QByteArray("weights"));
        const QByteArray info = contentsOf(trash + QStringLiteral("/info/m.gguf.trashinfo"));
        const QString relative = root.mid(top == QLatin1String("/") ? 1 : top.size() + 1);
        QVERIFY2(info.contains("\nPath=" + relative.toUtf8() + "/models/m.gguf\n"), info.constData());
        QVERIFY(!QFileInfo::exists(home.path(QStringLiteral(".local/share/Trash/files/m.gguf"))));
    }

    // The top of a file system is the highest folder above a path that is still on its device: a folder
    // on the root's device reaches "/", one on a mount stops at the mount's own top.
    void theTopOfAFileSystemIsTheMountsOwn() {
        struct stat rootStatus {}, shm {};
        QCOMPARE(::stat("/", &rootStatus), 0);
        TemporaryHome home;
        const QString deep = home.makeFolder(QStringLiteral("a/b/c"));
        struct stat deepStatus {};
        QCOMPARE(::stat(QFile::encodeName(deep).constData(), &deepStatus), 0);
        const QString top = fileSystemTopFolder(deep, deepStatus.st_dev);
        QVERIFY2(deep.startsWith(top), qPrintable(top));
        if (top != QLatin1String("/")) {
            // Its parent is on another device.
            const QString parent = QFileInfo(top).absolutePath();
            struct stat parentStatus {};
            QCOMPARE(::stat(QFile::encodeName(parent).constData(), &parentStatus), 0);
            QVERIFY(parentStatus.st_dev != deepStatus.st_dev);
        }
        QCOMPARE(fileSystemTopFolder(QStringLiteral("/"), rootStatus.st_dev), QStringLiteral("/"));
        if (::stat("/dev/shm", &shm) == 0 && shm.st_dev != rootStatus.st_dev)
            QVERIFY(fileSystemTopFolder(QStringLiteral("/dev/shm"), shm.st_dev) != QStringLiteral("/"));
    }

    // Another program swaps a parent folder for a link to an outside folder and back, over and over,
    // while models are moved to the Trash. The outside file of the same name never moves.
    void aFolderSwappedForALinkNeverLeadsOutside_data() {
        QTest::addColumn<bool>("throughTheService");
        QTest::addColumn<BeneathWalk>("walk");
        QTest::newRow("the service") << true << BeneathWalk::preferOpenat2;
        QTest::newRow("folder by folder") << false << BeneathWalk::folderByFolder;
    }
    void aFolderSwappedForALinkNeverLeadsOutside() {
        QFETCH(bool, throughTheService);
        QFETCH(BeneathWalk, walk);
        TemporaryHome home;
        const QString dataHome = home.path(QStringLiteral(".local/share"));
        const QString root = home.makeFolder(QStringLiteral("models"));
        const QString inside = home.makeFolder(QStringLiteral("models/blobs"));
        const QString outsideFolder = home.makeFolder(QStringLiteral("outside"));
        const QString outsideFile = home.writeFile(QStringLiteral("outside/victim.gguf"), "not a model");
        const QString victim = inside + QStringLiteral("/victim.gguf");
        // The real folder keeps its identity through the renames; new model files are made through it.
        const int realFolder = ::open(QFile::encodeName(inside).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(realFolder >= 0);

        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            const QByteArray place = QFile::encodeName(inside);
            const QByteArray away = QFile::encodeName(root + QStringLiteral("/blobs.away"));
            const QByteArray target = QFile::encodeName(outsideFolder);
            while (!stop.load()) {
                if (::rename(place.constData(), away.constData()) != 0)
                    continue;
                ::symlink(target.constData(), place.constData());
                ::unlink(place.constData());
                ::rename(away.constData(), place.constData());
            }
        });

        auto diagnostics = std::make_shared<RecordingDiagnostics>();
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        LiveModelActionService service = serviceOver({root}, home.path(), diagnostics);
        int outsideMoved = 0;
        int trashed = 0;
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const int descriptor = ::openat(realFolder, "victim.gguf", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (descriptor >= 0)
                ::close(descriptor);
            if (throughTheService) {
                trashed += awaitResult(service.trash({modelAt(QStringLiteral("gguf/v"), victim)})).trashedIDs.size();
            } else {
                trashed += moveToTrashBeneath(root, QStringLiteral("blobs/victim.gguf"), dataHome, walk) ? 1 : 0;
            }
            if (contentsOf(outsideFile) != "not a model") {
                ++outsideMoved;
                home.writeFile(QStringLiteral("outside/victim.gguf"), "not a model");
            }
        }
        stop = true;
        swapper.join();
        qunsetenv("XDG_DATA_HOME");
        ::close(realFolder);

        QCOMPARE(outsideMoved, 0);
        QVERIFY(trashed > 0);
        // Every item in the Trash has its info file and nothing else came in.
        const QString trash = dataHome + QStringLiteral("/Trash");
        const QStringList files = entriesOf(trash + QStringLiteral("/files"));
        QCOMPARE(files.size(), trashed);
        for (const QString& file : files) {
            QVERIFY(QFileInfo::exists(trash + QStringLiteral("/info/") + file + QStringLiteral(".trashinfo")));
            QCOMPARE(contentsOf(trash + QStringLiteral("/files/") + file), QByteArray());
        }
        QCOMPARE(entriesOf(trash + QStringLiteral("/info")).size(), trashed);
    }
};

QTEST_GUILESS_MAIN(TestFreedesktopTrash)
#include "tst_FreedesktopTrash.moc"
