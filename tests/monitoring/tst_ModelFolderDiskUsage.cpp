// The live measurement of the model folders over a temporary home: listed and looked at through the walk
// gate the scans use, each file once over all the folders, its results as it goes; a folder whose looks
// hang is named as not answering within the gate's limit and holds up nothing else.

#include "detection/FolderWalkGate.h"
#include "detection/FolderWalkPool.h"
#include "detection/ModelFolderSize.h"
#include "monitoring/ModelFolderDiskUsage.h"
#include "platform/Paths.h"

#include "../detection/HangingFolderLooks.h"
#include "TemporaryHome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest/QtTest>

using namespace tarnwell;
using tarnwell::testing::HangingFolderLooks;
using namespace std::chrono_literals;

namespace {

const QByteArray oneMegabyte(1024 * 1024, 'x');

// Every result of one measurement, the last one complete.
QList<MeasuredFolders> measureAll(DiskUsageMeasuring& usage, const FolderSizeRequest& request) {
    QFuture<MeasuredFolders> future = usage.measure(request);
    future.waitForFinished();
    return future.results();
}

MeasuredFolders measured(DiskUsageMeasuring& usage, const FolderSizeRequest& request) {
    const QList<MeasuredFolders> results = measureAll(usage, request);
    return results.isEmpty() ? MeasuredFolders{} : results.last();
}

quint64 total(DiskUsageMeasuring& usage, const FolderSizeRequest& request) {
    return ModelFolderSize::totalBytes(measured(usage, request).folders);
}

const ModelFolderSize* folderAt(const MeasuredFolders& found, const QString& path) {
    for (const ModelFolderSize& folder : found.folders) {
        if (folder.path == path)
            return &folder;
    }
    return nullptr;
}

void link(const QString& from, const QString& to) {
    QCOMPARE(::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
}

} // namespace

class ModelFolderDiskUsageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void totalsTheBuiltInAndCustomFoldersOnce() {
        testing::TemporaryHome home;
        ModelFolderDiskUsage usage(home.layout(), nullptr);
        QCOMPARE(total(usage, {}), quint64(0));

        const QString builtIn = ModelFolderSize::defaultFolderPaths(home.path()).constFirst();
        const QString relative = builtIn.mid(home.path().size() + 1);
        home.writeFile(relative + QStringLiteral("/blob"), QByteArray(100'000, 'x'));
        const QString custom = home.makeFolder(QStringLiteral("custom"));
        home.writeFile(QStringLiteral("custom/model.gguf"), QByteArray(50'000, 'y'));
        const QString alias = home.makeLink(QStringLiteral("alias"), custom);

        const quint64 builtInOnly = total(usage, {});
        QVERIFY(builtInOnly >= 100'000);
        // The custom folder adds its bytes; a second spelling of it adds nothing more.
        const quint64 withCustom = total(usage, {{custom, alias, QStringLiteral("/no/such/folder")}});
        QVERIFY(withCustom >= builtInOnly + 50'000);
        QCOMPARE(total(usage, {{custom}}), withCustom);
        // A folder that did not answer the latest scan is not walked: neither it nor what holds it counts.
        QCOMPARE(total(usage, {{custom}, {}, {custom + QStringLiteral("/nas")}}), builtInOnly);
        QCOMPARE(total(usage, {{custom}, {}, {home.path(relative)}}), withCustom - builtInOnly);
    }

    // One file under two names in two runtimes' folders takes its room once, in the rows and the total; a
    // folder inside another keeps its own files, and the one around it counts the rest.
    void aFileCountsOnceWhateverItsNames() {
        testing::TemporaryHome home;
        ModelFolderDiskUsage usage(home.layout(), nullptr);
        const QString lmStudio = home.path(QStringLiteral(".lmstudio/models"));
        const QString huggingFace = home.path(QStringLiteral(".cache/huggingface"));
        const QString original = home.writeFile(QStringLiteral(".lmstudio/models/pub/x.gguf"), oneMegabyte);
        home.makeFolder(QStringLiteral(".cache/huggingface/hub"));
        link(original, home.path(QStringLiteral(".cache/huggingface/hub/x.gguf")));
        home.writeFile(QStringLiteral(".cache/huggingface/hub/own.bin"), oneMegabyte);
        home.writeFile(QStringLiteral(".cache/huggingface/other.bin"), oneMegabyte);
        const MeasuredFolders found = measured(usage, {});
        QVERIFY(found.complete);
        const quint64 file = quint64(oneMegabyte.size());
        const quint64 first = *folderAt(found, lmStudio)->bytes;
        const quint64 second = *folderAt(found, huggingFace)->bytes;
        QVERIFY(first >= file);
        // The second holds two files of its own and the first's under another name.
        QVERIFY(second >= 2 * file && second < 3 * file);
        QCOMPARE(found.counted.size(), 1);

        // The user's own folder inside a default one is walked first: its files are its own (the linked one
        // too), the rest the default's, and the total is the same.
        const QString hub = home.path(QStringLiteral(".cache/huggingface/hub"));
        const MeasuredFolders nested = measured(usage, {{hub}});
        const quint64 inner = *folderAt(nested, hub)->bytes;
        const quint64 outer = *folderAt(nested, huggingFace)->bytes;
        QVERIFY(inner >= 2 * file && inner < 3 * file);
        QVERIFY(outer >= file && outer < 2 * file);
        QCOMPARE(ModelFolderSize::totalBytes(nested.folders), ModelFolderSize::totalBytes(found.folders));
    }

    // The folders come first, every size absent; each size then lands in its own result.
    void theResultsComeAsTheMeasurementGoes() {
        testing::TemporaryHome home;
        home.writeFile(QStringLiteral(".ollama/models/blobs/a"), oneMegabyte);
        home.writeFile(QStringLiteral(".cache/huggingface/b"), oneMegabyte);
        ModelFolderDiskUsage usage(home.layout(), std::make_shared<FolderWalkGate>());
        const QList<MeasuredFolders> results = measureAll(usage, {});
        QVERIFY(results.size() >= 3);
        QCOMPARE(results.first().folders.size(), 2);
        QVERIFY(!results.first().folders[0].bytes && !results.first().folders[1].bytes);
        QVERIFY(!results.first().complete);
        QVERIFY(results[1].folders[0].bytes && !results[1].folders[1].bytes);
        QVERIFY(results.last().complete);
        QVERIFY(results.last().folders[1].bytes);
    }

    // A custom folder whose looks hang: within the gate's limit it is named as not answering, the others
    // are measured, and the next measurement does not wait on it again.
    void aFolderThatHangsIsNotAnsweringAndHoldsUpNothingElse() {
        testing::TemporaryHome home;
        home.writeFile(QStringLiteral(".ollama/models/blobs/a"), oneMegabyte);
        const QString dead = home.makeFolder(QStringLiteral("mnt/dead/models"));
        auto looks = std::make_shared<HangingFolderLooks>(dead);
        FolderWalkGate::Limits limits;
        limits.timeLimit = 500ms;
        ModelFolderDiskUsage usage(home.layout(), std::make_shared<FolderWalkGate>(limits), looks);
        for (int round = 0; round < 2; ++round) {
            const MeasuredFolders found = measured(usage, {{dead}});
            QVERIFY(found.complete);
            const ModelFolderSize* silent = folderAt(found, dead);
            QVERIFY(silent);
            QVERIFY(!silent->answers);
            QVERIFY(!silent->bytes);
            QVERIFY(*folderAt(found, home.path(QStringLiteral(".ollama/models")))->bytes >=
                    quint64(oneMegabyte.size()));
            // Looked at once: while that look is held up the folder is not looked at again.
            QCOMPARE(looks->entered(), 1);
        }
        looks->letGo();
    }

    // Through a gate, the walks run at the walk threads' lowered priority.
    void walksThroughTheGateRunLowered() {
        testing::TemporaryHome home;
        home.writeFile(QStringLiteral(".ollama/models/blobs/a"), oneMegabyte);
        auto looks = std::make_shared<HangingFolderLooks>();
        ModelFolderDiskUsage usage(home.layout(), std::make_shared<FolderWalkGate>(), looks);
        QVERIFY(measured(usage, {}).complete);
        QCOMPARE(looks->walkNiceValues().size(), 1);
        QVERIFY(looks->walkNiceValues().first() >= folderWalkNiceValue);
        QVERIFY(!looks->lookedOnMainThread());
    }
};

QTEST_GUILESS_MAIN(ModelFolderDiskUsageTest)
#include "tst_ModelFolderDiskUsage.moc"
