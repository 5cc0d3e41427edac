// One model file under two names in two runtimes' folders (LM Studio's and the loose GGUF files'), as a
// hard link makes it, in a throw-away home scanned by the application's own engine and moved to a real
// Trash through its action service: every figure that adds bytes up (Reclaim's promise, a selection's
// "frees", the sidebar's total, the first run's total) takes the file once, and what Select all and Move
// to Trash promises is what leaves the model folders.

#include "app/AppServices.h"
#include "app/ReclaimableTotal.h"
#include "monitoring/ActivityModel.h"
#include "onboarding/OnboardingPresentation.h"
#include "screens/reclaim/ReclaimScreenController.h"
#include "screens/reclaim/SharedReclaimPlan.h"
#include "telemetry/analytics/Analytics.h"
#include "ui/SharedTexts.h"

#include "AppTestSupport.h"

#include <QDirIterator>
#include <QSet>
#include <QtTest/QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

// Above the smallest size the scan counts as a model; sparse, so the test writes only the header.
constexpr qint64 modelBytes = 110 * 1024 * 1024;
constexpr qint64 otherModelBytes = 105 * 1024 * 1024;

// A GGUF file of `size` bytes at `relative`: a real header, the rest unwritten.
QString writeModel(TemporaryHome& home, const QString& relative, qint64 size) {
    QFile fixture(qEnvironmentVariable("TARNWELL_FIXTURES") + QStringLiteral("/gguf/ggml-vocab-llama-spm.gguf"));
    if (!fixture.open(QIODevice::ReadOnly))
        qFatal("no GGUF fixture");
    const QString path = home.writeFile(relative, fixture.readAll());
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.resize(size))
        qFatal("could not size %s", qPrintable(path));
    return path;
}

// What `du --apparent-size` says of the model folders together: every file once, whatever its names.
// What leaves them went to the Trash and leaves the disk when the Trash is emptied.
quint64 diskUse(const QStringList& folders) {
    QSet<std::pair<quint64, quint64>> seen;
    quint64 total = 0;
    for (const QString& folder : folders) {
        QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString path = walk.next();
            struct stat status {};
            if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
                continue;
            if (!seen.contains({quint64(status.st_dev), quint64(status.st_ino)})) {
                seen.insert({quint64(status.st_dev), quint64(status.st_ino)});
                total += quint64(status.st_size);
            }
        }
    }
    return total;
}

struct Rig {
    TemporaryHome home;
    QStringList modelFolders{home.path(QStringLiteral(".lmstudio")), home.path(QStringLiteral("models"))};
    QString studioName;
    QString looseName;
    QString otherModel;
    std::unique_ptr<AppServices> services;

    Rig() {
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.makeFolder(QStringLiteral(".local/share"))));
        studioName = writeModel(home, QStringLiteral(".lmstudio/models/someone/x-GGUF/x-Q4_K_M.gguf"), modelBytes);
        looseName = home.path(QStringLiteral("models/x.gguf"));
        home.makeFolder(QStringLiteral("models"));
        if (::link(QFile::encodeName(studioName).constData(), QFile::encodeName(looseName).constData()) != 0)
            qFatal("could not link %s", qPrintable(looseName));
        otherModel = writeModel(home, QStringLiteral("models/y.gguf"), otherModelBytes);
        services = std::make_unique<AppServices>(appOptions(home));
    }
    ~Rig() { qunsetenv("XDG_DATA_HOME"); }

    bool sample() {
        QFuture<void> done = services->activity().sampleOnce();
        QElapsedTimer waited;
        waited.start();
        while (!done.isFinished() && waited.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return done.isFinished() && services->activity().hasLoadedOnce();
    }

    QString idAt(const QString& path) const {
        for (const DetectedModel& model : services->activity().snapshot().models) {
            if (model.diskPath == path)
                return model.id;
        }
        return {};
    }
};

} // namespace

class FileUnderTwoNamesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theFileCountsOnceAndWhatIsPromisedLeaves() {
        Rig rig;
        QVERIFY(rig.sample());
        const QString studio = rig.idAt(rig.studioName);
        const QString loose = rig.idAt(rig.looseName);
        const QString other = rig.idAt(rig.otherModel);
        QVERIFY2(!studio.isEmpty() && !loose.isEmpty() && !other.isEmpty() && studio != loose,
                 qPrintable(QStringLiteral("%1 | %2 | %3").arg(studio, loose, other)));
        const quint64 files = quint64(modelBytes + otherModelBytes);

        ActivityModel& activity = rig.services->activity();
        ReclaimScreenController screen(activity, rig.services->actionService(), rig.services->analytics(),
                                       rig.services->clock(), rig.services->defaults());
        screen.appeared();
        const QList<ReclaimGroup> groups = screen.groups();
        QCOMPARE(ReclaimPlanner::allCandidateIDs(groups), (QSet<QString>{studio, loose, other}));
        // The hero, the subtitle and the first run: the file once.
        QCOMPARE(ReclaimPlanner::reclaimableBytes(groups), files);
        QCOMPARE(screen.onDiskBytes(), files);
        QCOMPARE(screen.subtitle(), QStringLiteral("3 models \u00b7 ") + formatMemoryBytes(files) +
                                        QStringLiteral(" reclaimable"));
        QCOMPARE(onboarding::resultsTiles(activity.snapshot()).at(2).value, formatMemoryBytes(files));
        // The sidebar's total, made on a worker when nothing has shown the plan.
        SharedReclaimPlan sidebarPlan(activity, rig.services->clock(), rig.services->defaults());
        const PlannerReclaimableTotal sidebar(sidebarPlan);
        QTRY_COMPARE(sidebar.reclaimableBytes(), std::optional<quint64>(files));

        // One name alone frees nothing, and its row says why.
        for (int click = 0; click < 2 && !screen.selection().isEmpty(); ++click)
            screen.toggleAll();
        QVERIFY(screen.selection().isEmpty());
        screen.toggle(loose);
        QCOMPARE(screen.footer(groups).selectedBytes, 0ull);
        for (const ReclaimGroup& group : groups) {
            for (const ReclaimCandidate& candidate : group.candidates) {
                if (candidate.id != other)
                    QCOMPARE(candidate.confidence.reasons.first(), ReclaimConfidence::anotherNameReason);
            }
        }
        screen.toggle(studio);
        QCOMPARE(screen.footer(groups).selectedBytes, quint64(modelBytes));

        // Select all and Move to Trash: what the footer and the sheet promise is what leaves.
        const quint64 before = diskUse(rig.modelFolders);
        screen.toggleAll();
        QVERIFY(screen.footer(groups).allSelected);
        const quint64 promised = screen.footer(groups).selectedBytes;
        QCOMPARE(promised, files);
        QCOMPARE(ReclaimPlanner::selectedBytes(screen.selection(), groups), promised);
        screen.requestMoveToTrash();
        QVERIFY(screen.showsConfirmation());
        screen.confirmMove();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.isWorking(), 60'000);
        QVERIFY(screen.lastOutcome() && screen.lastOutcome()->failures.isEmpty());
        QCOMPARE(screen.lastOutcome()->trashedIDs.size(), 3);
        QVERIFY(!QFile::exists(rig.studioName) && !QFile::exists(rig.looseName) && !QFile::exists(rig.otherModel));
        QCOMPARE(before - diskUse(rig.modelFolders), promised);
        // And the outcome says as much: both names in the Trash, the file leaves with them.
        QCOMPARE(screen.lastOutcome()->freedBytes, promised);
    }
};

QTEST_GUILESS_MAIN(FileUnderTwoNamesTest)
#include "tst_FileUnderTwoNames.moc"
