#include "adapters/GGUFScanner.h"
#include "adapters/FolderListing.h"
#include "platform/FreedMemory.h"

#include "GGUFBuilder.h"
#include "TemporaryHome.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QFile>
#include <QtTest/QtTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwell;
using testing::GGUFBuilder;
using testing::TemporaryHome;

namespace {

QStringList pathsOf(const AdapterResult& result) {
    QStringList paths;
    for (const DetectedModel& model : result.models)
        paths.append(model.diskPath.value_or(QString()));
    return paths;
}

AdapterResult scan(const QStringList& folders, int maxDepth = GGUFScanner::defaultMaxDepth) {
    return GGUFScanner(folders, maxDepth).detect({});
}

QByteArray smallHeader(const QByteArray& name) {
    return GGUFBuilder::namedLlama(name);
}

} // namespace

class GGUFScannerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The data folder and the caches' Hugging Face folder follow the home's layout, the rest sit
    // under the home folder itself.
    void defaultFoldersUnderTheHome_data() {
        QTest::addColumn<bool>("macShaped");
        QTest::addColumn<QString>("support");
        QTest::addColumn<QString>("caches");
        QTest::newRow("Linux") << false << QStringLiteral(".local/share") << QStringLiteral(".cache");
        QTest::newRow("Mac-shaped") << true << QStringLiteral("Library/Application Support")
                                    << QStringLiteral("Library/Caches");
    }
    void defaultFoldersUnderTheHome() {
        QFETCH(bool, macShaped);
        QFETCH(QString, support);
        QFETCH(QString, caches);
        TemporaryHome home(macShaped ? TemporaryHome::Style::MacShaped : TemporaryHome::Style::Linux);
        const QStringList expected{
            home.path(support),
            home.path(QStringLiteral("models")),
            home.path(QStringLiteral(".cache/lm-studio")),
            home.path(QStringLiteral(".cache/huggingface")),
            home.path(caches + QStringLiteral("/huggingface")),
            home.path(QStringLiteral(".ollama")),
            home.path(QStringLiteral("Documents/models")),
        };
        QCOMPARE(GGUFScanner::defaultFolders(home.layout()), expected);

        // Only one of them exists; the missing ones change nothing.
        const QString file = home.writeFile(QStringLiteral("Documents/models/a.gguf"), smallHeader("a"));
        QCOMPARE(pathsOf(scan(GGUFScanner::defaultFolders(home.layout()))), QStringList{file});
    }

    void modelFromAHeader() {
        TemporaryHome home;
        const QByteArray header = smallHeader("Tiny Llama");
        const QString path = home.writeFile(QStringLiteral("models/tiny.Q4.gguf"), header);
        const AdapterResult result = scan({home.path(QStringLiteral("models"))});
        QVERIFY(result.apps.isEmpty());
        QCOMPARE(result.models.size(), 1);
        const DetectedModel& model = result.models.first();
        QCOMPARE(model.id, GGUFScanner::modelID(path));
        QCOMPARE(model.name, QStringLiteral("Tiny Llama"));
        QCOMPARE(model.runtime, Runtime::llamaCpp);
        QCOMPARE(model.format, ModelFormat::gguf);
        QCOMPARE(model.architecture, QStringLiteral("llama"));
        QCOMPARE(model.contextLength, qint64(8192));
        QCOMPARE(model.diskPath, path);
        QCOMPARE(model.diskSize, quint64(header.size()));
        QVERIFY(!model.isLoaded);
        QVERIFY(!model.quantization && !model.parameterCount && !model.loadedByPID && !model.ownerBundleID);
    }

    // Texts that repeat from header to header are held once by the models of one walk.
    void repeatedHeaderTextsAreHeldOnce() {
        TemporaryHome home;
        for (int i = 0; i < 40; ++i)
            home.writeFile(QStringLiteral("models/shelf-%1/q%2.gguf").arg(i % 4).arg(i), smallHeader("Tiny Llama"));
        home.writeFile(QStringLiteral("models/other.gguf"), smallHeader("Other"));
        const AdapterResult result = scan({home.path(QStringLiteral("models"))});
        QCOMPARE(result.models.size(), 41);
        const auto tiny = std::find_if(result.models.cbegin(), result.models.cend(), [](const DetectedModel& model) {
            return model.name == u"Tiny Llama";
        });
        QVERIFY(tiny != result.models.cend() && tiny->architecture);
        for (const DetectedModel& model : result.models) {
            QCOMPARE(model.architecture, QStringLiteral("llama"));
            QVERIFY(model.architecture->isSharedWith(*tiny->architecture));
            if (model.name != u"Other")
                QVERIFY(model.name.isSharedWith(tiny->name));
        }
    }

    // Many new files have their headers read several at a time: every model keeps its own header's
    // facts and its size, the models come in the order the walk meets their files, and a file that is
    // no GGUF or no regular file among them is still left out.
    void manyFilesReadAtOnceKeepTheirOwnFacts() {
        TemporaryHome home;
        QStringList written;
        for (int i = 0; i < 3 * 16 + 5; ++i) {
            const QByteArray header = GGUFBuilder(3, 2)
                                          .stringPair("general.architecture", "llama")
                                          .stringPair("general.name", QByteArray("model ") + QByteArray::number(i))
                                          .bytes() +
                                      QByteArray(i, '\0');
            written.append(home.writeFile(QStringLiteral("models/shelf-%1/m%2.gguf").arg(i % 3).arg(i), header));
        }
        home.writeFile(QStringLiteral("models/shelf-0/broken.gguf"), QByteArray("not a header"));
        QVERIFY(::mkfifo(QFile::encodeName(home.path(QStringLiteral("models/shelf-1/pipe.gguf"))).constData(), 0644) == 0);

        GGUFScanner scanner({home.path(QStringLiteral("models"))}, GGUFScanner::defaultMaxDepth);
        const AdapterResult result = scanner.detect({});
        QStringList walked = scanner.findFiles();
        walked.removeAll(home.path(QStringLiteral("models/shelf-1/pipe.gguf")));
        QCOMPARE(pathsOf(result), walked);
        QCOMPARE(result.models.size(), written.size() + 1);
        for (const DetectedModel& model : result.models) {
            const qsizetype index = written.indexOf(*model.diskPath);
            if (index < 0) {
                QCOMPARE(model.name, QStringLiteral("broken"));
                QVERIFY(!model.architecture);
                continue;
            }
            QCOMPARE(model.name, QStringLiteral("model %1").arg(index));
            QCOMPARE(model.architecture, QStringLiteral("llama"));
            QCOMPARE(model.diskSize, quint64(QFileInfo(written.at(index)).size()));
            // Kept with the walk and in the model for as long as the file stays: no room to grow beside it.
            QCOMPARE(model.diskPath->capacity(), model.diskPath->size());
        }
    }

    // The files met are looked at from their open folders, several at a time: a home of many folders
    // still holds no more of them open at once than a few dozen, whatever the limit on open files.
    void manyFoldersAreWalkedWithinTheLimitOnOpenFiles() {
        TemporaryHome home;
        constexpr int folders = 150;
        for (int i = 0; i < folders; ++i)
            home.writeFile(QStringLiteral("models/shelf-%1/m.gguf").arg(i), smallHeader("m"));
        const auto openNow = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot).size(); };
        rlimit before {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &before), 0);
        rlimit lowered = before;
        lowered.rlim_cur = rlim_t(openNow() + 100);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        const qsizetype found = scan({home.path(QStringLiteral("models"))}).models.size();
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &before), 0);
        QCOMPARE(found, folders);
    }

    // What a walk of thousands of files made on the way is freed between what it keeps, and no list of
    // models changes to say so: such a walk notes a large release, a smaller one does not.
    void aLargeWalkNotesALargeRelease() {
        TemporaryHome home;
        for (std::size_t i = 0; i + 1 < GGUFScanner::largeWalkFiles; ++i)
            home.writeFile(QStringLiteral("models/shelf-%1/m%2.gguf").arg(i % 16).arg(i), "x");
        const GGUFScanner scanner({home.path(QStringLiteral("models"))}, GGUFScanner::defaultMaxDepth);
        (void)takeLargeReleaseNote();
        QCOMPARE(scanner.detect({}).models.size(), qsizetype(GGUFScanner::largeWalkFiles - 1));
        QCOMPARE(takeLargeReleaseNote(), LargeRelease::none);
        home.writeFile(QStringLiteral("models/one-more.gguf"), "x");
        QCOMPARE(scanner.detect({}).models.size(), qsizetype(GGUFScanner::largeWalkFiles));
        QCOMPARE(takeLargeReleaseNote(), LargeRelease::paced);
        QCOMPARE(takeLargeReleaseNote(), LargeRelease::none);
        // A note that memory go back at once (the window closed) outlasts a walk's paced one.
        noteLargeRelease(LargeRelease::atOnce);
        QCOMPARE(scanner.detect({}).models.size(), qsizetype(GGUFScanner::largeWalkFiles));
        QCOMPARE(takeLargeReleaseNote(), LargeRelease::atOnce);
    }

    void fileThatIsNoGGUF() {
        TemporaryHome home;
        home.writeFile(QStringLiteral("models/notes.gguf"), "just some notes\n");
        const AdapterResult result = scan({home.path(QStringLiteral("models"))});
        QCOMPARE(result.models.size(), 1);
        const DetectedModel& model = result.models.first();
        QCOMPARE(model.name, QStringLiteral("notes"));
        QCOMPARE(model.runtime, Runtime::llamaCpp);
        QCOMPARE(model.format, ModelFormat::gguf);
        QVERIFY(!model.architecture && !model.quantization && !model.parameterCount && !model.contextLength);
        QCOMPARE(model.diskSize, quint64(16));
    }

    void realFiles() {
        const QString folder = testing::fixturePath(QStringLiteral("gguf"));
        const AdapterResult result = scan({folder});
        QCOMPARE(result.models.size(), 3);
        QStringList names;
        for (const DetectedModel& model : result.models) {
            names.append(model.name);
            QCOMPARE(model.quantization, QStringLiteral("F16"));
            QCOMPARE(model.diskSize, quint64(QFileInfo(*model.diskPath).size()));
        }
        QCOMPARE(names, (QStringList{QStringLiteral("bert-bge"), QStringLiteral("Falcon"),
                                     QStringLiteral("llama-spm")}));
    }

    void whichNamesCount() {
        TemporaryHome home;
        const QString upper = home.writeFile(QStringLiteral("models/model.GGUF"));
        home.writeFile(QStringLiteral("models/model.gguf.part"));
        home.writeFile(QStringLiteral("models/.hidden.gguf"));
        home.writeFile(QStringLiteral("models/.cache/inside-hidden.gguf"));
        home.writeFile(QStringLiteral("models/Chat.app/Contents/Resources/bundled.gguf"));
        home.writeFile(QStringLiteral("models/Voice.mlpackage/weights.gguf"));
        home.writeFile(QStringLiteral("models/gguf"));
        home.makeFolder(QStringLiteral("models/folder.gguf"));
        const QString inFolder = home.writeFile(QStringLiteral("models/folder.gguf/inner.gguf"));
        QCOMPARE(pathsOf(scan({home.path(QStringLiteral("models"))})), (QStringList{inFolder, upper}));
    }

    void depthLimit() {
        TemporaryHome home;
        const QString six = home.writeFile(QStringLiteral("models/1/2/3/4/5/6/six.gguf"));
        home.writeFile(QStringLiteral("models/1/2/3/4/5/6/7/seven.gguf"));
        QCOMPARE(pathsOf(scan({home.path(QStringLiteral("models"))}, 6)), QStringList{six});
        QCOMPARE(scan({home.path(QStringLiteral("models"))}, 7).models.size(), 2);
        QCOMPARE(scan({home.path(QStringLiteral("models"))}, 0).models.size(), 0);
    }

    void overlappingRootsAreReportedOnce() {
        TemporaryHome home;
        const QString top = home.writeFile(QStringLiteral("models/top.gguf"));
        const QString inner = home.writeFile(QStringLiteral("models/watched/inner.gguf"));
        home.makeLink(QStringLiteral("alias"), home.path(QStringLiteral("models")));

        const QString models = home.path(QStringLiteral("models"));
        // The same root, spelled three ways, is walked once.
        const GGUFScanner same(
            {models, home.path(QStringLiteral("alias")), models + QStringLiteral("/../models/")}, 6);
        QCOMPARE(same.findFiles(), (QStringList{top, inner}));
        // A root inside another is walked again, but its files are reported once.
        const GGUFScanner nested({models, home.path(QStringLiteral("models/watched"))}, 6);
        QCOMPARE(nested.findFiles(), (QStringList{top, inner, inner}));
        const AdapterResult result = nested.detect({});
        QCOMPARE(pathsOf(result), (QStringList{top, inner}));
        // The id depends on the resolved path only, so another scan gives the same one.
        QCOMPARE(result.models, scan({home.path(QStringLiteral("alias"))}).models);
    }

    void linksToFiles() {
        TemporaryHome home;
        const QString target = home.writeFile(QStringLiteral("store/blob.gguf"), smallHeader("Linked"));
        home.writeFile(QStringLiteral("outside/secret.gguf"));
        home.makeFolder(QStringLiteral("outside/folder"));
        home.writeFile(QStringLiteral("outside/folder/deep.gguf"));
        home.makeLink(QStringLiteral("models/a-link.gguf"), target);
        home.makeLink(QStringLiteral("models/b-link.gguf"), target);
        home.makeLink(QStringLiteral("models/relative.GGUF"), QStringLiteral("../store/blob.gguf"));
        home.makeLink(QStringLiteral("models/out.gguf"), home.path(QStringLiteral("outside/secret.gguf")));
        home.makeLink(QStringLiteral("models/dir.gguf"), home.path(QStringLiteral("store")));
        home.makeLink(QStringLiteral("models/dir"), home.path(QStringLiteral("outside/folder")));
        home.makeLink(QStringLiteral("models/dangling.gguf"),
                      home.path(QStringLiteral("store/missing.gguf")));
        home.makeLink(QStringLiteral("models/other-name"), target);

        const AdapterResult result =
            scan({home.path(QStringLiteral("models")), home.path(QStringLiteral("store"))});
        QCOMPARE(pathsOf(result), QStringList{target});
        QCOMPARE(result.models.first().id, GGUFScanner::modelID(target));
        QCOMPARE(result.models.first().name, QStringLiteral("Linked"));
        // Without the store among the roots, the links lead out of every root.
        QVERIFY(scan({home.path(QStringLiteral("models"))}).models.isEmpty());
    }

    // What the walk saw of each file met in its folder goes with the result, so the steps after it need
    // not ask again: the file's own identity and owners, as the file system tells them. A file reached
    // through a link has none: its path was resolved by asking the file system.
    void filesMetInTheirFolderCarryWhatTheWalkSaw() {
        TemporaryHome home;
        const QString plain = home.writeFile(QStringLiteral("models/deep/plain.gguf"), smallHeader("Plain"));
        const QString target = home.writeFile(QStringLiteral("store/blob.gguf"), smallHeader("Linked"));
        home.makeLink(QStringLiteral("models/a-link.gguf"), target);

        // The link is met first (models before store), so the store's file comes through it.
        const AdapterResult result =
            scan({home.path(QStringLiteral("models")), home.path(QStringLiteral("store"))});
        QCOMPARE(pathsOf(result), (QStringList{target, plain}));
        QCOMPARE(result.walkedFiles.keys(), QStringList{plain});
        struct stat file {};
        struct stat folder {};
        QCOMPARE(::lstat(QFile::encodeName(plain).constData(), &file), 0);
        QCOMPARE(::lstat(QFile::encodeName(home.path(QStringLiteral("models/deep"))).constData(), &folder), 0);
        QCOMPARE(result.walkedFiles.value(plain),
                 (WalkedFile{{quint64(file.st_dev), quint64(file.st_ino)}, file.st_uid, folder.st_uid}));
    }

    // A listing says what an entry was when it was read; one put in its place since as a link is not
    // followed, or the link would lead the walk to any file at all. The next walk meets it as the link.
    void anEntryTurnedIntoALinkSinceItsListingIsLeftOut() {
        TemporaryHome home;
        const QString path = home.writeFile(QStringLiteral("models/model.gguf"), smallHeader("Model"));
        const QString outside = home.writeFile(QStringLiteral("outside/secret.gguf"), smallHeader("Secret"));
        const QStringList roots{home.path(QStringLiteral("models"))};
        QCOMPARE(pathsOf(scan(roots)), QStringList{path});

        const GGUFScanner::Lister swapAfterListing = [&](folders::WalkFolder& folder, const QString&,
                                                         folders::ListingCache*) {
            std::shared_ptr<const folders::Listing> listing = folder.entries(nullptr, folders::EntrySelection::all);
            QFile::remove(path);
            home.makeLink(QStringLiteral("models/model.gguf"), outside);
            return listing;
        };
        QVERIFY(GGUFScanner(roots, GGUFScanner::defaultMaxDepth, {}, {}, {}, swapAfterListing).detect({}).models.isEmpty());
        // Met as a link, it leads out of every root.
        QVERIFY(scan(roots).models.isEmpty());
    }

    void meshLayerFolders_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("layer");
        QTest::newRow("in layers") << "/h/hub/models--meshllm--m-layers/snapshots/abc/layers/part.gguf"
                                   << true;
        QTest::newRow("in shared, deeper")
            << "/h/models--meshllm--m-layers/snapshots/abc/shared/x/y.gguf" << true;
        QTest::newRow("snapshot itself") << "/h/models--meshllm--m-layers/snapshots/abc/whole.gguf" << false;
        QTest::newRow("the layers folder itself")
            << "/h/models--meshllm--m-layers/snapshots/abc/layers" << false;
        QTest::newRow("other organisation")
            << "/h/models--other--m-layers/snapshots/abc/layers/p.gguf" << false;
        QTest::newRow("not a layer repository")
            << "/h/models--meshllm--m/snapshots/abc/layers/p.gguf" << false;
        QTest::newRow("first repository counts")
            << "/h/models--meshllm--a-layers/x/models--meshllm--b/layers/p.gguf" << true;
        QTest::newRow("standardized first")
            << "/h/models--meshllm--m-layers/snapshots/abc/x/../layers/p.gguf" << true;
        QTest::newRow("repository climbed out of")
            << "/h/models--meshllm--m-layers/../snapshots/abc/layers/p.gguf" << false;
    }
    void meshLayerFolders() {
        QFETCH(QString, path);
        QFETCH(bool, layer);
        QCOMPARE(GGUFScanner::isMeshLayerPath(path), layer);
    }

    void meshLayerFilesAreNotReported() {
        TemporaryHome home;
        const QString snapshot = QStringLiteral("hub/models--meshllm--m-layers/snapshots/abc/");
        const QString whole = home.writeFile(snapshot + QStringLiteral("whole.gguf"));
        home.writeFile(snapshot + QStringLiteral("layers/part-1.gguf"));
        home.writeFile(snapshot + QStringLiteral("shared/embed.gguf"));
        QCOMPARE(pathsOf(scan({home.path(QStringLiteral("hub"))})), QStringList{whole});
    }

    void idIsTheDigestOfTheResolvedPath() {
        QCOMPARE(GGUFScanner::modelID(QStringLiteral("/models/llama-\u00e9.gguf")),
                 QStringLiteral("gguf/7aef596b126935e22fb2258cbdc418e3f52b7080576bf68371507155a3f5f06e"));
    }

    // Our own file is read as its owner bits say, whatever the group's and others' say; met in its
    // folder or through a link alike.
    void unreadableFileIsLeftOut_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("listed");
        QTest::newRow("no one reads") << 0200 << false;
        QTest::newRow("the owner reads") << 0400 << true;
        QTest::newRow("the owner reads, others too") << 0644 << true;
        QTest::newRow("the group and others read, not the owner") << 0044 << false;
        QTest::newRow("others read, not the owner") << 0004 << false;
    }
    void unreadableFileIsLeftOut() {
        QFETCH(int, mode);
        QFETCH(bool, listed);
        if (::geteuid() == 0)
            QSKIP("the superuser reads every file");
        TemporaryHome home;
        const QString path = home.writeFile(QStringLiteral("models/locked.gguf"), smallHeader("x"));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
        QCOMPARE(scan({home.path(QStringLiteral("models"))}).models.size(), listed ? 1 : 0);
        // Through a link from a second root, the file is looked at by its path.
        QVERIFY(QDir().mkpath(home.path(QStringLiteral("links"))));
        QVERIFY(QFile::link(path, home.path(QStringLiteral("links/locked.gguf"))));
        QCOMPARE(scan({home.path(QStringLiteral("links")), home.path(QStringLiteral("models"))}).models.size(),
                 listed ? 1 : 0);
    }

    void trashIsNotWalkedAndWatchedFoldersFollow() {
        TemporaryHome home;
        const QString kept = home.writeFile(QStringLiteral(".local/share/app/model.gguf"));
        home.writeFile(QStringLiteral(".local/share/Trash/files/old.gguf"));
        const QString watched = home.writeFile(QStringLiteral("llms/watched.gguf"));
        const GGUFScanner scanner =
            GGUFScanner::withDefaults(home.layout(), {home.path(QStringLiteral("llms"))});
        QCOMPARE(scanner.maxDepth(), 6);
        QCOMPARE(pathsOf(scanner.detect({})), (QStringList{kept, watched}));
    }
};

QTEST_GUILESS_MAIN(GGUFScannerTest)
#include "tst_GGUFScanner.moc"
