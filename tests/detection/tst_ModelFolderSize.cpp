/*
 * Checks which folders get listed as model folders, in what order they are walked and how their
 * bytes are summed. The paths to look at come from pathsToLookAt(), are looked up on the real file
 * system and go back into folders(), which builds the list; walkOrder() and sharesEntries() then
 * plan the walks over it. LiveModelFolderLooks().count() measures one folder, and uncountedBytes()
 * reduces that count by what earlier walks have already claimed, through a set of file identities
 * shared between the calls. Tests that touch the disk build their tree in a temporary home, while
 * those about ordering and sums use made-up paths. The last test checks which thread a walk runs
 * on and at what priority.
 */
#include "detection/FolderWalkPool.h"
#include "detection/ModelFolderSize.h"

#include "TemporaryHome.h"

#include <QFile>
#include <QtTest/QtTest>

#include <algorithm>
#include <limits>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace tarnwell;

namespace {

// At 1048576 bytes a file stands out clearly from the little a link or a sparse file takes, so the
// size tests can tell counted from not counted by comparing with this length.
const QByteArray oneMegabyte(1024 * 1024, 'x');

// Gives the kernel's thread id, which getpriority() takes with PRIO_PROCESS. On Linux the nice
// value belongs to a single thread, so a process id would not tell a pool thread from its caller.
id_t currentThread() {
    return static_cast<id_t>(::syscall(SYS_gettid));
}

// Passing false asks for entries of files with several names only. The byte count is the same
// either way, as aWalkTellsWhatAnotherFolderMayHoldToo() checks.
quint64 sizeOf(const QString& path) {
    return LiveModelFolderLooks().count(path, false).bytes;
}

// Keeps the order of the list, so comparing the result checks the order of the folders as well as
// which ones are there.
QStringList pathsOf(const QList<ModelFolderSize>& folders) {
    QStringList result;
    for (const ModelFolderSize& folder : folders)
        result.append(folder.path);
    return result;
}

// What the file system shows at each path folders() asks about, as a measurement looks it up.
QHash<QString, FolderPlace> lookedUp(const QStringList& customPaths, const QString& home,
                                     const QList<OtherUsersModelStore>& stores = {},
                                     const QStringList& notAnswering = {}) {
    // The keys keep the spelling pathsToLookAt() gave. Pass folders() the same custom paths, home,
    // stores and silent folders as here, or it will ask about paths that have no answer in this
    // hash.
    QHash<QString, FolderPlace> looked;
    for (const QString& path : ModelFolderSize::pathsToLookAt(customPaths, home, stores, notAnswering))
        looked.insert(path, LiveModelFolderLooks().place(path));
    return looked;
}

// Covers the plain case with no stores of other users and no silent folders, using the same custom
// paths and home for the lookup and for the listing.
QList<ModelFolderSize> listed(const QStringList& customPaths, const QString& home) {
    return ModelFolderSize::folders(customPaths, home, {}, {}, lookedUp(customPaths, home));
}

// Builds a listed folder without touching the disk. The path is the name it is listed under and
// the place is where that name leads, so a test can let the two differ; the size stays unset, as
// before a walk.
ModelFolderSize at(const QString& path, const QString& place, bool answers = true) {
    ModelFolderSize folder{path, false, std::nullopt};
    folder.place = place;
    folder.answers = answers;
    return folder;
}

} // namespace

// Qt Test runs each private slot as a test and calls one with a matching _data slot once per row.
// The class has no fields, so no state passes from one test to the next.
class ModelFolderSizeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A default folder that does not exist is left out rather than listed with no size, and the
    // empty list that results is valid input for the ordering and the sum.
    void nothingPresentGivesNothing() {
        testing::TemporaryHome home;
        const auto folders = listed({}, home.path());
        QVERIFY(folders.isEmpty());
        QVERIFY(ModelFolderSize::walkOrder(folders).isEmpty());
        QCOMPARE(ModelFolderSize::totalBytes(folders), quint64(0));
    }

    void listsExistingDefaultsThenCustomOnce() {
        testing::TemporaryHome home;
        // Made before .ollama/models but expected after it in the list, so the order has to come
        // from folders() and not from when a folder was created.
        home.makeFolder(QStringLiteral("Library/Application Support/FluidAudio/Models"));
        home.makeFolder(QStringLiteral(".ollama/models"));
        // A file where a default folder would be is no folder.
        home.writeFile(QStringLiteral(".lmstudio/models"));
        // .cache/huggingface leads to Library/Caches/huggingface: listed once, under the earlier one.
        const QString caches = home.makeFolder(QStringLiteral("Library/Caches/huggingface"));
        home.makeLink(QStringLiteral(".cache/huggingface"), caches);
        const QString custom = home.makeFolder(QStringLiteral("mine/models"));
        home.makeLink(QStringLiteral("shortcut"), home.path(QStringLiteral("mine")));

        // Six paths are named but three custom entries are expected: two lead to the same place as
        // the first and one is already listed as a default. The folder mine/other is not created,
        // so the system could not resolve the path through it; the ".." has to be taken out of the
        // text first.
        const QStringList customPaths{
            custom,
            home.path(QStringLiteral("mine/other/../models")), // the same place through ".."
            home.path(QStringLiteral("shortcut/models")),      // the same place through a link
            home.path(QStringLiteral(".ollama/models")),       // an existing default folder
            home.path(QStringLiteral(".cache/lm-studio")),     // a missing default folder
            home.path(QStringLiteral("nowhere")),              // missing: still listed
        };
        const auto folders = listed(customPaths, home.path());
        QCOMPARE(pathsOf(folders),
                 (QStringList{
                     home.path(QStringLiteral(".ollama/models")),
                     home.path(QStringLiteral(".cache/huggingface")),
                     home.path(QStringLiteral("Library/Application Support/FluidAudio/Models")),
                     custom,
                     home.path(QStringLiteral(".cache/lm-studio")),
                     home.path(QStringLiteral("nowhere")),
                 }));
        // Indexes 0 to 2 are the defaults and 3 to 5 the paths the user named. Sizes are unset
        // because listing a folder does not measure it.
        for (int i = 0; i < folders.size(); ++i) {
            QCOMPARE(folders[i].isCustom, i >= 3);
            QVERIFY(!folders[i].bytes.has_value());
        }
        // The path keeps the name the folder was listed under, while the place holds the target of
        // the link. Nesting has to be judged by the place.
        QCOMPARE(folders[1].place, caches);

        // A path not looked at (no thread was to be had) is listed by its standard form if the user named
        // it, and a default folder only once it is known to be one.
        const auto unknown = ModelFolderSize::folders(customPaths, home.path(), {}, {}, {});
        // With no lookups the ".." spelling still merges with the first path, since that needs
        // only the text, but the one through the link stays because nothing says where it leads.
        // The .ollama/models entry now appears as a named path, and .cache/huggingface is gone
        // since the user did not name it.
        QCOMPARE(pathsOf(unknown), (QStringList{custom, home.path(QStringLiteral("shortcut/models")),
                                                home.path(QStringLiteral(".ollama/models")),
                                                home.path(QStringLiteral(".cache/lm-studio")),
                                                home.path(QStringLiteral("nowhere"))}));
    }

    // Only the places folders() asks about are looked at, never one at, inside or around a folder that
    // does not answer; such folders are listed, marked, and shown where no listed folder holds them.
    void foldersThatDoNotAnswerAreNotLookedAt() {
        testing::TemporaryHome home;
        home.makeFolder(QStringLiteral(".ollama/models"));
        home.makeFolder(QStringLiteral(".cache/huggingface/hub"));
        const QString hub = home.path(QStringLiteral(".cache/huggingface/hub"));
        const QStringList custom{QStringLiteral("/srv/custom"), QStringLiteral("/mnt/nas/models/mine")};
        // Covers four cases: a folder inside a default one, one around a custom path, one equal to
        // a custom path, and one unrelated to the rest.
        const QStringList silent{hub, QStringLiteral("/mnt/nas/models"), QStringLiteral("/srv/custom"),
                                 QStringLiteral("/media/gone")};
        const QStringList asked = ModelFolderSize::pathsToLookAt(custom, home.path(), {}, silent);
        QVERIFY(!asked.contains(QStringLiteral("/srv/custom")));
        QVERIFY(!asked.contains(QStringLiteral("/mnt/nas/models/mine")));
        QVERIFY(asked.contains(home.path(QStringLiteral(".cache/huggingface"))));
        const auto folders = ModelFolderSize::folders(custom, home.path(), {}, silent,
                                                      lookedUp(custom, home.path(), {}, silent));
        QStringList shown;
        // Writing the mark into the text lets a single comparison check the order, the paths and
        // which folders answer.
        for (const ModelFolderSize& folder : folders)
            shown << folder.path + (folder.answers ? QString() : QStringLiteral(" | not answering"));
        // The silent hub gets no line of its own because .cache/huggingface, which holds it, is
        // listed. /mnt/nas/models does get one: the listed folder mine lies inside it, not around
        // it. Silent folders that no listed folder holds come after the custom paths.
        QCOMPARE(shown, (QStringList{home.path(QStringLiteral(".ollama/models")),
                                     home.path(QStringLiteral(".cache/huggingface")) +
                                         QStringLiteral(" | not answering"),
                                     QStringLiteral("/srv/custom | not answering"),
                                     QStringLiteral("/mnt/nas/models/mine | not answering"),
                                     QStringLiteral("/mnt/nas/models | not answering"),
                                     QStringLiteral("/media/gone | not answering")}));
        // Only index 0 answers, so the five marked folders are left out of the walk although they
        // stay in the list.
        QCOMPARE(ModelFolderSize::walkOrder(folders), QList<qsizetype>{0});
    }

    // Folders inside other listed folders are walked first, and every walk of a folder that shares its
    // place with another tells every entry, so the folder around counts only the rest.
    void nestedFoldersAreWalkedInnerFirst() {
        // By path /h/hub and /h/deep look unrelated to the first folder, but their places lie
        // inside it. The folder huggingface-old merely begins with the same text, and /nas does
        // not answer.
        const QList<ModelFolderSize> folders{
            at(QStringLiteral("/h/.cache/huggingface"), QStringLiteral("/h/.cache/huggingface")),
            at(QStringLiteral("/h/.ollama/models"), QStringLiteral("/h/.ollama/models")),
            at(QStringLiteral("/h/hub"), QStringLiteral("/h/.cache/huggingface/hub")),
            at(QStringLiteral("/h/deep"), QStringLiteral("/h/.cache/huggingface/hub/models--x")),
            at(QStringLiteral("/h/.cache/huggingface-old"), QStringLiteral("/h/.cache/huggingface-old")),
            at(QStringLiteral("/nas"), QStringLiteral("/nas"), false),
        };
        // Index 3 lies inside 2 and 2 inside 0, which gives 3, 2, 0. The unrelated 1 and 4 follow
        // in list order, and 5 is left out because it does not answer.
        QCOMPARE(ModelFolderSize::walkOrder(folders), (QList<qsizetype>{3, 2, 0, 1, 4}));
        // Being the outer folder or the inner one both count as sharing. Without every entry from
        // both walks, a file with a single name would go unrecognised the second time and be added
        // twice.
        QVERIFY(ModelFolderSize::sharesEntries(folders, 0));
        QVERIFY(!ModelFolderSize::sharesEntries(folders, 1));
        QVERIFY(ModelFolderSize::sharesEntries(folders, 2));
        QVERIFY(ModelFolderSize::sharesEntries(folders, 3));
        QVERIFY(!ModelFolderSize::sharesEntries(folders, 4));

        // The set carries over between the two calls. The inner folder claims its 100 and 200, so
        // the outer one keeps 1000 - 100 - 200 = 700. In the reverse order the outer folder would
        // take the full 1000 and the inner one 0.
        QSet<FileIdentity> counted;
        const FolderCount inner{300, {{{1, 10}, 100}, {{1, 11}, 200}}};
        const FolderCount outer{1000, {{{1, 10}, 100}, {{1, 11}, 200}, {{1, 12}, 700}}};
        QCOMPARE(ModelFolderSize::uncountedBytes(inner, counted), quint64(300));
        QCOMPARE(ModelFolderSize::uncountedBytes(outer, counted), quint64(700));
        QCOMPARE(counted.size(), 3);
    }

    void countsAllocatedBlocksOfEverythingBelow() {
        testing::TemporaryHome home;
        const QString plain = home.makeFolder(QStringLiteral("plain"));
        home.writeFile(QStringLiteral("plain/model.bin"), oneMegabyte);
        const quint64 plainSize = sizeOf(plain);
        // A lower bound, because a file takes whole blocks and may occupy more than its length.
        // The measured figure is kept as the yardstick for the hard link case below.
        QVERIFY(plainSize >= quint64(oneMegabyte.size()));

        // Hidden files and the insides of bundles count like any other file.
        const QString hidden = home.makeFolder(QStringLiteral("hidden"));
        home.writeFile(QStringLiteral("hidden/.cache/blob"), oneMegabyte);
        home.writeFile(QStringLiteral("hidden/Tool.app/Contents/Resources/model.bin"), oneMegabyte);
        QVERIFY(sizeOf(hidden) >= 2 * quint64(oneMegabyte.size()));

        // A hard link to a file in the same walk takes no further disk.
        const QString linked = home.makeFolder(QStringLiteral("linked"));
        const QString original = home.writeFile(QStringLiteral("linked/model.bin"), oneMegabyte);
        // link() is called directly to give the file a second name, with the paths encoded as the
        // file system expects them. The check on 0 stops the test here if the link could not be
        // made.
        QCOMPARE(::link(QFile::encodeName(original).constData(),
                        QFile::encodeName(home.path(QStringLiteral("linked/same.bin"))).constData()),
                 0);
        // An exact match works because both folders hold one file of the same contents. Counting
        // the second name as well would give about twice the figure.
        QCOMPARE(sizeOf(linked), plainSize);

        // A symbolic link adds its own size, never its target's.
        const QString pointing = home.makeFolder(QStringLiteral("pointing"));
        // The targets hold at least one and two megabytes, so following either link would break
        // the bound of one megabyte checked below.
        home.makeLink(QStringLiteral("pointing/model.bin"), original);
        home.makeLink(QStringLiteral("pointing/folder"), hidden);
        QVERIFY(sizeOf(pointing) < quint64(oneMegabyte.size()));

        // Allocated, not logical: a sparse file of 64 MiB takes next to nothing.
        const QString sparse = home.makeFolder(QStringLiteral("sparse"));
        // The logical length is 64 times the bound it is checked against, so a count based on file
        // length would fail by a wide margin.
        home.writeSparseFile(QStringLiteral("sparse/huge.gguf"), 64 * 1024 * 1024);
        QVERIFY(sizeOf(sparse) < quint64(oneMegabyte.size()));
    }

    // A row with hasBytes expects at least the one megabyte file; a row without it expects exactly
    // 0, not merely something small.
    void startingPoints_data() {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("hasBytes");
        QTest::newRow("a single file") << QStringLiteral("one/model.bin") << true;
        // A link given as the starting point is followed, unlike one met during a walk, which adds
        // just its own size.
        QTest::newRow("a link to a folder") << QStringLiteral("link-to-one") << true;
        // A missing path gives 0 just as an empty folder does, so the byte count alone does not
        // tell the two apart.
        QTest::newRow("missing") << QStringLiteral("missing/folder") << false;
        QTest::newRow("an empty folder") << QStringLiteral("empty") << false;
    }
    void startingPoints() {
        QFETCH(QString, relative);
        QFETCH(bool, hasBytes);
        testing::TemporaryHome home;
        home.writeFile(QStringLiteral("one/model.bin"), oneMegabyte);
        home.makeLink(QStringLiteral("link-to-one"), home.path(QStringLiteral("one")));
        home.makeFolder(QStringLiteral("empty"));
        const quint64 bytes = sizeOf(home.path(relative));
        if (hasBytes)
            QVERIFY(bytes >= quint64(oneMegabyte.size()));
        else
            QCOMPARE(bytes, quint64(0));
    }

    void unreadableFolderCountsWhatCanBeRead() {
        // The superuser can read a folder without any permission bits, so the locked file would be
        // counted and the upper bound below would fail.
        if (::geteuid() == 0)
            QSKIP("permissions do not bind the superuser");
        testing::TemporaryHome home;
        const QString root = home.makeFolder(QStringLiteral("root"));
        home.writeFile(QStringLiteral("root/readable/model.bin"), oneMegabyte);
        const QString locked = home.makeFolder(QStringLiteral("root/locked"));
        home.writeFile(QStringLiteral("root/locked/secret.bin"), oneMegabyte);
        // The permissions go last, after the file inside has been written, since a folder without
        // them accepts no new files from an ordinary user.
        QFile::setPermissions(locked, QFileDevice::Permissions());
        const quint64 bytes = sizeOf(root);
        // Restored before the checks, because a failing QVERIFY returns from the test at once and
        // would leave a folder behind that cannot be opened for cleaning up.
        QFile::setPermissions(locked,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(bytes >= quint64(oneMegabyte.size()));
        // Staying below two megabytes shows that the locked file was left out, while the bound
        // before shows that the walk went on past the folder it could not open.
        QVERIFY(bytes < 2 * quint64(oneMegabyte.size()));
    }

    // A walk tells the files of several names it met, or every entry when asked, each once with its bytes.
    void aWalkTellsWhatAnotherFolderMayHoldToo() {
        testing::TemporaryHome home;
        const QString original = home.writeFile(QStringLiteral("a/model.bin"), oneMegabyte);
        home.writeFile(QStringLiteral("a/alone.bin"), oneMegabyte);
        home.makeFolder(QStringLiteral("b"));
        // The second name has to exist before folder a is walked, because having several names is
        // what makes the walk report model.bin.
        QCOMPARE(::link(QFile::encodeName(original).constData(),
                        QFile::encodeName(home.path(QStringLiteral("b/model.bin"))).constData()),
                 0);
        const FolderCount a = LiveModelFolderLooks().count(home.path(QStringLiteral("a")), false);
        // Of the two files in the folder, just the one with a second name is told; alone.bin
        // cannot turn up in another folder by a hard link.
        QCOMPARE(a.entries.size(), 1);
        QVERIFY(a.entries.first().bytes >= quint64(oneMegabyte.size()));
        const FolderCount every = LiveModelFolderLooks().count(home.path(QStringLiteral("a")), true);
        // Asking for every entry adds alone.bin to what is told but leaves the byte count as it
        // was.
        QCOMPARE(every.entries.size(), 2);
        QCOMPARE(every.bytes, a.bytes);
        // The second folder adds nothing for the file the first counted.
        QSet<FileIdentity> counted;
        // Nothing has been counted yet, so the first folder keeps its full size, and the identity
        // of model.bin goes into the set. The single file in b has that same identity, which
        // brings its folder down to 0.
        QCOMPARE(ModelFolderSize::uncountedBytes(a, counted), a.bytes);
        QCOMPARE(ModelFolderSize::uncountedBytes(
                     LiveModelFolderLooks().count(home.path(QStringLiteral("b")), false), counted),
                 quint64(0));
    }

    void totalAddsTheFoldersAndSaturates() {
        // 5 + 7 = 12: the folder without a size adds nothing, and custom folders count like the
        // others.
        QCOMPARE(ModelFolderSize::totalBytes({{QStringLiteral("/a"), false, 5},
                                              {QStringLiteral("/b"), false, std::nullopt},
                                              {QStringLiteral("/c"), true, 7}}),
                 quint64(12));
        // Adding 1 to the largest value would wrap round to 0 in unsigned arithmetic, so the sum
        // has to stop at the maximum.
        QCOMPARE(
            ModelFolderSize::totalBytes({{QStringLiteral("/a"), false, std::numeric_limits<quint64>::max()},
                                         {QStringLiteral("/b"), false, 1}}),
            std::numeric_limits<quint64>::max());
    }

    // The folders outside the listed ones where the scan found models, each sized by its models.
    void foldersOfScannedModels_data() {
        QTest::addColumn<QList<DetectedModel>>("models");
        QTest::addColumn<QStringList>("folders");
        // Without a resolved path the model gets no file facts and has to be judged by its disk
        // path alone. An identity is used only together with a resolved path.
        const auto at = [](const QString& path, quint64 size, const QString& resolved = {},
                           std::optional<FileIdentity> identity = std::nullopt) {
            DetectedModel model;
            model.id = QStringLiteral("gguf/") + path;
            model.diskPath = path;
            model.diskSize = size;
            if (!resolved.isEmpty())
                model.fileFacts = ModelFileFacts{resolved, std::nullopt, identity};
            return model;
        };
        QTest::newRow("inside a listed folder")
            << QList{at(QStringLiteral("/home/u/.ollama/models/blobs/sha256-1"), 500)} << QStringList();
        // The two files in Documents/models add up to 500 + 100 = 600, although a model from
        // another folder stands between them in the input.
        QTest::newRow("Documents and GPT4All")
            << QList{at(QStringLiteral("/home/u/Documents/models/a.gguf"), 500),
                     at(QStringLiteral("/home/u/.local/share/nomic.ai/GPT4All/b.gguf"), 700),
                     at(QStringLiteral("/home/u/Documents/models/c.gguf"), 100)}
            << QStringList{QStringLiteral("/home/u/.local/share/nomic.ai/GPT4All | 700"),
                           QStringLiteral("/home/u/Documents/models | 600")};
        // The folder sub has no entry of its own, as its 500 join the 100 of the folder above. The
        // match has to end at a slash, or models-old would be taken in too.
        QTest::newRow("a folder takes in the folders below it, not its namesakes")
            << QList{at(QStringLiteral("/home/u/Documents/models/sub/a.gguf"), 500),
                     at(QStringLiteral("/home/u/Documents/models/b.gguf"), 100),
                     at(QStringLiteral("/home/u/Documents/models-old/c.gguf"), 10)}
            << QStringList{QStringLiteral("/home/u/Documents/models | 600"),
                           QStringLiteral("/home/u/Documents/models-old | 10")};
        // A space sorts before a slash, so "m b" falls between m and m/sub/deeper. Comparing a
        // folder just with its neighbour in sorted order would miss that the last one belongs to
        // m, whose sum is 1 + 100 = 101.
        QTest::newRow("a namesake sorting between a folder and one below it")
            << QList{at(QStringLiteral("/home/u/m/a.gguf"), 1), at(QStringLiteral("/home/u/m b/c.gguf"), 10),
                     at(QStringLiteral("/home/u/m/sub/deeper/d.gguf"), 100)}
            << QStringList{QStringLiteral("/home/u/m | 101"), QStringLiteral("/home/u/m b | 10")};
        // The root already ends in a slash, so a prefix made by adding one would match nothing.
        // Here /srv joins it, giving 7 + 5 = 12.
        QTest::newRow("a model at the root takes in every folder")
            << QList{at(QStringLiteral("/srv/y.gguf"), 7), at(QStringLiteral("/x.gguf"), 5)}
            << QStringList{QStringLiteral("/ | 12")};
        // The disk path lies outside the listed folders but the resolved one lies inside, and the
        // resolved one decides.
        QTest::newRow("a link into a listed folder")
            << QList{at(QStringLiteral("/home/u/models/link.gguf"), 500,
                        QStringLiteral("/home/u/.ollama/models/blobs/sha256-1"))}
            << QStringList();
        // The size stays at 500 rather than 1000, because the same file is added once however many
        // models name it.
        QTest::newRow("one file named twice") << QList{at(QStringLiteral("/srv/models/blobs/sha256-1"), 500),
                                                       at(QStringLiteral("/srv/models/blobs/sha256-1"), 500)}
                                              << QStringList{QStringLiteral("/srv/models/blobs | 500")};
        // Neither path lies in a listed folder, so just the identity shows that x.gguf has been
        // counted already. Its 500 drop out and the 40 of y.gguf remain.
        QTest::newRow("a hard link to a file a listed folder's walk counted")
            << QList{at(QStringLiteral("/home/u/models/x.gguf"), 500, QStringLiteral("/home/u/models/x.gguf"),
                        FileIdentity{3, 30}),
                     at(QStringLiteral("/home/u/models/y.gguf"), 40, QStringLiteral("/home/u/models/y.gguf"),
                        FileIdentity{3, 31})}
            << QStringList{QStringLiteral("/home/u/models | 40")};
        // A model without a disk path belongs to no folder, so its 9 bytes appear nowhere.
        DetectedModel remote;
        remote.id = QStringLiteral("ollama/remote");
        remote.diskSize = 9;
        QTest::newRow("no path") << QList{remote} << QStringList();
    }
    void foldersOfScannedModels() {
        QFETCH(QList<DetectedModel>, models);
        QFETCH(QStringList, folders);
        QStringList found;
        // The two listed folders and the one counted identity are the same for every row; the rows
        // pick their paths and identities to fit them.
        for (const ModelFolderSize& folder : ModelFolderSize::foldersOfScannedModels(
                 models,
                 {QStringLiteral("/home/u/.ollama/models"), QStringLiteral("/home/u/.cache/huggingface")},
                 {FileIdentity{3, 30}})) {
            QVERIFY(folder.holdsScannedModels);
            QVERIFY(!folder.isCustom);
            // A size that was left unset would show as 0 and fail the comparison, since the
            // expected lines carry sizes above 0.
            found << folder.path + QStringLiteral(" | ") + QString::number(folder.bytes.value_or(0));
        }
        QCOMPARE(found, folders);
    }

    void walksRunOnLoweredPoolThreadsNeverOnTheWaitingOne() {
        const id_t caller = currentThread();
        // -1 is a valid nice value as well as the error result of getpriority(), so errno has to
        // be cleared first and checked afterwards to tell them apart.
        errno = 0;
        const int callerNice = ::getpriority(PRIO_PROCESS, caller);
        QCOMPARE(errno, 0);
        // A test run that is itself reniced leaves the walk threads where they are.
        const int walkNice = std::max(callerNice, folderWalkNiceValue);

        // Waiting on the future right away is what a benchmark or a blocking caller does.
        for (int round = 0; round < 4; ++round) {
            // Qt can run a task that has not started yet on the very thread that waits for its
            // result, which would put the walk at the caller's priority. The thread id and nice
            // value are read inside the task, so they describe the thread that really ran it.
            const auto [walker, nice] = runFolderWalk([] {
                return std::pair(currentThread(), ::getpriority(PRIO_PROCESS, currentThread()));
            }).result();
            QVERIFY(walker != caller);
            QCOMPARE(nice, walkNice);
        }
        // Lowering the priority must stay confined to the pool threads; a change here would slow
        // the caller long after the walk.
        QCOMPARE(::getpriority(PRIO_PROCESS, caller), callerNice);
    }
};

// The guiless main sets up a core application, so the test runs without a display.
QTEST_GUILESS_MAIN(ModelFolderSizeTest)
#include "tst_ModelFolderSize.moc"
