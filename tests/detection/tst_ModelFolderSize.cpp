#include "detection/FolderWalkPool.h"
#include "detection/ModelFolderSize.h"

#include "TemporaryHome.h"

#include <QFile>
#include <QtTest/QtTest>

#include <algorithm>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace tarnwell;

namespace {

const QByteArray oneMegabyte(1024 * 1024, 'x');

id_t currentThread() {
    return static_cast<id_t>(::syscall(SYS_gettid));
}

quint64 sizeOf(const QString& path) {
    QFuture<quint64> future = ModelFolderSize::size(path);
    return future.result();
}

QStringList pathsOf(const QList<ModelFolderSize>& folders) {
    QStringList result;
    for (const ModelFolderSize& folder : folders)
        result.append(folder.path);
    return result;
}

} // namespace

class ModelFolderSizeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nothingPresentGivesNothing() {
        testing::TemporaryHome home;
        const auto folders = ModelFolderSize::folders({}, home.path());
        QVERIFY(folders.isEmpty());
        QCOMPARE(ModelFolderSize::measure(folders).result(), folders);
        QCOMPARE(ModelFolderSize::totalBytes(folders), quint64(0));
    }

    void listsExistingDefaultsThenCustomOnce() {
        testing::TemporaryHome home;
        home.makeFolder(QStringLiteral("Library/Application Support/FluidAudio/Models"));
        home.makeFolder(QStringLiteral(".ollama/models"));
        // A file where a default folder would be is no folder.
        home.writeFile(QStringLiteral(".lmstudio/models"));
        // .cache/huggingface leads to Library/Caches/huggingface: listed once, under the earlier one.
        const QString caches = home.makeFolder(QStringLiteral("Library/Caches/huggingface"));
        home.makeLink(QStringLiteral(".cache/huggingface"), caches);
        const QString custom = home.makeFolder(QStringLiteral("mine/models"));
        home.makeLink(QStringLiteral("shortcut"), home.path(QStringLiteral("mine")));

        const QStringList customPaths{
            custom,
            home.path(QStringLiteral("mine/other/../models")), // the same place through ".."
            home.path(QStringLiteral("shortcut/models")),      // the same place through a link
            home.path(QStringLiteral(".ollama/models")),       // an existing default folder
            home.path(QStringLiteral(".cache/lm-studio")),     // a missing default folder
            home.path(QStringLiteral("nowhere")),              // missing: still listed
        };
        const auto folders = ModelFolderSize::folders(customPaths, home.path());
        QCOMPARE(pathsOf(folders),
                 (QStringList{
                     home.path(QStringLiteral(".ollama/models")),
                     home.path(QStringLiteral(".cache/huggingface")),
                     home.path(QStringLiteral("Library/Application Support/FluidAudio/Models")),
                     custom,
                     home.path(QStringLiteral(".cache/lm-studio")),
                     home.path(QStringLiteral("nowhere")),
                 }));
        for (int i = 0; i < folders.size(); ++i) {
            QCOMPARE(folders[i].isCustom, i >= 3);
            QVERIFY(!folders[i].bytes.has_value());
        }
    }

    void countsAllocatedBlocksOfEverythingBelow() {
        testing::TemporaryHome home;
        const QString plain = home.makeFolder(QStringLiteral("plain"));
        home.writeFile(QStringLiteral("plain/model.bin"), oneMegabyte);
        const quint64 plainSize = sizeOf(plain);
        QVERIFY(plainSize >= quint64(oneMegabyte.size()));

        // Hidden files and the insides of bundles count like any other file.
        const QString hidden = home.makeFolder(QStringLiteral("hidden"));
        home.writeFile(QStringLiteral("hidden/.cache/blob"), oneMegabyte);
        home.writeFile(QStringLiteral("hidden/Tool.app/Contents/Resources/model.bin"), oneMegabyte);
        QVERIFY(sizeOf(hidden) >= 2 * quint64(oneMegabyte.size()));

        // A hard link to a file in the same walk takes no further disk.
        const QString linked = home.makeFolder(QStringLiteral("linked"));
        const QString original = home.writeFile(QStringLiteral("linked/model.bin"), oneMegabyte);
        QCOMPARE(::link(QFile::encodeName(original).constData(),
                        QFile::encodeName(home.path(QStringLiteral("linked/same.bin"))).constData()),
                 0);
        QCOMPARE(sizeOf(linked), plainSize);

        // A symbolic link adds its own size, never its target's.
        const QString pointing = home.makeFolder(QStringLiteral("pointing"));
        home.makeLink(QStringLiteral("pointing/model.bin"), original);
        home.makeLink(QStringLiteral("pointing/folder"), hidden);
        QVERIFY(sizeOf(pointing) < quint64(oneMegabyte.size()));

        // Allocated, not logical: a sparse file of 64 MiB takes next to nothing.
        const QString sparse = home.makeFolder(QStringLiteral("sparse"));
        home.writeSparseFile(QStringLiteral("sparse/huge.gguf"), 64 * 1024 * 1024);
        QVERIFY(sizeOf(sparse) < quint64(oneMegabyte.size()));
    }

    void startingPoints_data() {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("hasBytes");
        QTest::newRow("a single file") << QStringLiteral("one/model.bin") << true;
        QTest::newRow("a link to a folder") << QStringLiteral("link-to-one") << true;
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
        if (::geteuid() == 0)
            QSKIP("permissions do not bind the superuser");
        testing::TemporaryHome home;
        const QString root = home.makeFolder(QStringLiteral("root"));
        home.writeFile(QStringLiteral("root/readable/model.bin"), oneMegabyte);
        const QString locked = home.makeFolder(QStringLiteral("root/locked"));
        home.writeFile(QStringLiteral("root/locked/secret.bin"), oneMegabyte);
        QFile::setPermissions(locked, QFileDevice::Permissions());
        const quint64 bytes = sizeOf(root);
        QFile::setPermissions(locked,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(bytes >= quint64(oneMegabyte.size()));
        QVERIFY(bytes < 2 * quint64(oneMegabyte.size()));
    }

    void measureKeepsOrderAndTotalCountsOnePlaceOnce() {
        testing::TemporaryHome home;
        const QString big = home.makeFolder(QStringLiteral("big"));
        home.writeFile(QStringLiteral("big/a.bin"), oneMegabyte + oneMegabyte);
        const QString small = home.makeFolder(QStringLiteral("small"));
        home.writeFile(QStringLiteral("small/a.bin"), oneMegabyte);
        const QString alias = home.makeLink(QStringLiteral("alias"), big);

        const QList<ModelFolderSize> folders{
            {small, true, std::nullopt},
            {home.path(QStringLiteral("gone")), true, std::nullopt},
            {big, true, std::nullopt},
        };
        const auto measured = ModelFolderSize::measure(folders).result();
        QCOMPARE(pathsOf(measured), pathsOf(folders));
        QCOMPARE(measured[1].bytes, std::optional<quint64>(0));
        QVERIFY(*measured[2].bytes > *measured[0].bytes);
        QCOMPARE(ModelFolderSize::totalBytes(measured), *measured[0].bytes + *measured[2].bytes);

        // The same folder through a link counts once, with its largest known size; unmeasured is 0.
        QList<ModelFolderSize> withAlias = measured;
        withAlias.append({alias, true, *measured[2].bytes - 1});
        withAlias.append({home.path(QStringLiteral("small/../small")), true, std::nullopt});
        QCOMPARE(ModelFolderSize::totalBytes(withAlias), ModelFolderSize::totalBytes(measured));
        QCOMPARE(ModelFolderSize::totalBytes(folders), quint64(0));
    }

    void walksRunOnLoweredPoolThreadsNeverOnTheWaitingOne() {
        testing::TemporaryHome home;
        home.writeFile(QStringLiteral("models/a.bin"), oneMegabyte);
        const id_t caller = currentThread();
        errno = 0;
        const int callerNice = ::getpriority(PRIO_PROCESS, caller);
        QCOMPARE(errno, 0);
        // A test run that is itself reniced leaves the walk threads where they are.
        const int walkNice = std::max(callerNice, folderWalkNiceValue);

        // Waiting on the future right away is what a benchmark or a blocking caller does.
        for (int round = 0; round < 4; ++round) {
            QVERIFY(sizeOf(home.path(QStringLiteral("models"))) >= quint64(oneMegabyte.size()));
            const auto [walker, nice] = runFolderWalk([] {
                return std::pair(currentThread(), ::getpriority(PRIO_PROCESS, currentThread()));
            }).result();
            QVERIFY(walker != caller);
            QCOMPARE(nice, walkNice);
        }
        QCOMPARE(::getpriority(PRIO_PROCESS, caller), callerNice);
    }
};

QTEST_GUILESS_MAIN(ModelFolderSizeTest)
#include "tst_ModelFolderSize.moc"
