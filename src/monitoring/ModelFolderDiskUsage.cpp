#include "monitoring/ModelFolderDiskUsage.h"

#include "detection/FolderWalkGate.h"
#include "detection/FolderWalkPool.h"
#include "platform/Paths.h"
#include "platform/PlatformLayout.h"

#include <QPromise>

namespace tarnwell {

namespace {

// One folder's count through the gate. Each value of `everyEntry` is a call site of its own (the lambda's
// type differs), so a walk whose entries are all told never recalls the answer of one whose are not.
template <bool everyEntry>
std::optional<FolderCount> countThroughGate(FolderWalkGate* gate, const QString& folder,
                                            std::shared_ptr<const ModelFolderLooks> looks,
                                            const FolderWalkGate::WalkOptions& options) {
    // The walk may outlast the measurement (a folder that does not answer): it holds what it uses.
    return walkEachFolder<FolderCount>(
               gate, {folder}, [looks](const QString& path) { return looks->count(path, everyEntry); },
               options)
        .constFirst();
}

// One measurement, on a folder-walk thread: it waits on folders only through the gate, so it never stays
// in the kernel itself, and each of its results goes to the promise as it is made.
class FolderMeasurement {
public:
    FolderMeasurement(QString home, FolderSizeRequest request, FolderWalkGate* gate,
                      std::shared_ptr<const ModelFolderLooks> looks, QPromise<MeasuredFolders>& promise)
        : home_(std::move(home)), request_(std::move(request)), gate_(gate), looks_(std::move(looks)),
          promise_(promise) {}

    void run() {
        list();
        promise_.addResult(measured_);
        for (const qsizetype index : ModelFolderSize::walkOrder(measured_.folders)) {
            if (folderWalksStopping())
                return;
            walk(measured_.folders[index], ModelFolderSize::sharesEntries(measured_.folders, index));
            promise_.addResult(measured_);
        }
        measured_.complete = true;
        promise_.addResult(measured_);
    }

private:
    // Every path at once, within one time limit: one that does not answer is marked so, and one left
    // unlooked for want of a thread keeps its last answer.
    void list() {
        const QStringList paths = ModelFolderSize::pathsToLookAt(
            request_.customFolderPaths, home_, request_.otherUsersStores, request_.notAnsweringFolders);
        const quint64 mark = gate_ ? gate_->mark() : 0;
        const QList<std::optional<FolderPlace>> places = walkEachFolder<FolderPlace>(
            gate_, paths, [looks = looks_](const QString& path) { return looks->place(path); },
            FolderWalkGate::WalkOptions::recallingLastAnswer());
        QHash<QString, FolderPlace> looked;
        for (qsizetype index = 0; index < paths.size(); ++index) {
            if (places.at(index))
                looked.insert(paths.at(index), *places.at(index));
        }
        QStringList notAnswering = request_.notAnsweringFolders;
        for (const QString& folder : silentSince(mark)) {
            if (paths.contains(folder) && !notAnswering.contains(folder))
                notAnswering.append(folder);
        }
        measured_.folders = ModelFolderSize::folders(request_.customFolderPaths, home_,
                                                     request_.otherUsersStores, notAnswering, looked);
        measured_.covered = ModelFolderSize::coveredPlaces(measured_.folders);
    }

    // One folder, on a lowered thread within the walks' longer limit.
    void walk(ModelFolderSize& folder, bool everyEntry) {
        const QString key = paths::standardized(folder.path);
        FolderWalkGate::WalkOptions options = FolderWalkGate::WalkOptions::recallingLastAnswer();
        options.lowered = true;
        options.timeLimit = ModelFolderDiskUsage::walkTimeLimit;
        const quint64 mark = gate_ ? gate_->mark() : 0;
        const std::optional<FolderCount> count = everyEntry
                                                     ? countThroughGate<true>(gate_, key, looks_, options)
                                                     : countThroughGate<false>(gate_, key, looks_, options);
        if (count)
            folder.bytes = ModelFolderSize::uncountedBytes(*count, measured_.counted);
        else if (silentSince(mark).contains(key))
            folder.answers = false;
        // Otherwise no thread was to be had and nothing known of it: it stays unmeasured.
    }

    QStringList silentSince(quint64 mark) const {
        return gate_ ? gate_->notAnsweringSince(mark) : QStringList();
    }

    const QString home_;
    const FolderSizeRequest request_;
    FolderWalkGate* const gate_;
    const std::shared_ptr<const ModelFolderLooks> looks_;
    QPromise<MeasuredFolders>& promise_;
    MeasuredFolders measured_;
};

} // namespace

ModelFolderDiskUsage::ModelFolderDiskUsage(const PlatformLayout& layout, std::shared_ptr<FolderWalkGate> gate,
                                           std::shared_ptr<const ModelFolderLooks> looks)
    : layout_(layout), gate_(std::move(gate)),
      looks_(looks ? std::move(looks) : LiveModelFolderLooks::shared()) {}

QFuture<MeasuredFolders> ModelFolderDiskUsage::measure(const FolderSizeRequest& request) {
    auto promise = std::make_shared<QPromise<MeasuredFolders>>();
    QFuture<MeasuredFolders> future = promise->future();
    promise->start();
    enqueueFolderWalk([promise, home = layout_.homeDirectory(), request, gate = gate_, looks = looks_] {
        FolderMeasurement(home, request, gate.get(), looks, *promise).run();
        promise->finish();
    });
    return future;
}

} // namespace tarnwell
