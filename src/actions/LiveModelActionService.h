#pragma once

#include "actions/ModelActions.h"

#include <memory>

namespace tarnwell {

class FileRevealing;
class HostApplicationLocating;

// The folders where detection looks for models: the runtimes' default folders, the user's custom and
// watched folders, and the application folders the scanners walk. Callable from any thread.
class ModelFolderRoots {
public:
    virtual ~ModelFolderRoots() = default;
    virtual QStringList modelRoots() const = 0;
};

class FixedModelFolderRoots : public ModelFolderRoots {
public:
    explicit FixedModelFolderRoots(QStringList roots) : roots_(std::move(roots)) {}
    QStringList modelRoots() const override { return roots_; }

private:
    QStringList roots_;
};

// The path to hand to the Trash for a model's `diskPath`, or absent when it must not be touched. Model
// paths come partly from other programs (server answers, index files), so only a path that lies strictly
// inside one of the model folders qualifies: never "/", the home folder, a model folder itself, or a
// folder that holds the home folder or a model folder. The folders above the item are resolved, the item
// itself is not, so a symbolic link is judged (and trashed) as the link, not as its target.
std::optional<QString> trashablePath(const QString& diskPath, const QStringList& modelRoots,
                                     const QString& home);

// A trashable path together with the innermost model folder that holds it, from which the move walks
// down again.
struct TrashableItem {
    QString path;
    QString modelFolder;
    QString relativePath; // path below modelFolder
};
std::optional<TrashableItem> trashableItem(const QString& diskPath, const QStringList& modelRoots,
                                           const QString& home);

// The outcome of moving one model's files to the Trash.
struct TrashAttempt {
    bool moved = false;
    // The bytes that really left with the model's files.
    quint64 freedBytes = 0;
    // Why the model was refused, when the refusal has a reason of its own; else the general failure.
    std::optional<QString> refusal;
    // Where the model's files lie in the Trash now.
    QStringList trashedPaths = {};
};

// Moves what `model` stands for into the freedesktop Trash under `dataHome`: its file or folder, but the
// whole repository for a Hugging Face snapshot; for an Ollama tag its manifests, and its blob only when no
// other manifest of the store it was listed in names it (or may: a link, an unreadable one) and that
// store's "blobs" is no link. Refuses a path that is no longer what the scan saw (gone, a link, outside
// the model folders) and another user's files; an item swapped between the check and the move is not
// reported as moved. Blocking.
TrashAttempt trashModelFiles(const DetectedModel& model, const QStringList& modelRoots, const QString& home,
                             const QString& dataHome);

// The service that does the work: unloads Ollama models through the transport, asks host applications to
// quit, reveals items in the file manager and moves model files to the freedesktop Trash, leaving a
// breadcrumb of each step. The work runs on worker threads; the futures finish there, so callers come
// back to their own thread with then(context, ...). Stateless: calls may overlap.
class LiveModelActionService : public ModelActionService {
public:
    LiveModelActionService(std::shared_ptr<RuntimeUnloadTransport> transport,
                           std::shared_ptr<AppQuitRequesting> appQuitRequester,
                           std::shared_ptr<ActionDiagnostics> diagnostics,
                           std::shared_ptr<FileRevealing> revealer,
                           std::shared_ptr<const HostApplicationLocating> applications,
                           std::shared_ptr<const ModelFolderRoots> modelRoots, QString homePath);

    PrimaryModelAction primaryAction(const DetectedModel& model) const override;
    QFuture<ActionOutcome> unload(const DetectedModel& model) override;
    QFuture<ActionOutcome> quit(const DetectedModel& model) override;
    QFuture<ActionOutcome> reveal(const DetectedModel& model) override;
    QFuture<TrashOutcome> trash(const QList<DetectedModel>& models) override;

private:
    std::shared_ptr<RuntimeUnloadTransport> transport_;
    std::shared_ptr<AppQuitRequesting> appQuitRequester_;
    std::shared_ptr<ActionDiagnostics> diagnostics_;
    std::shared_ptr<FileRevealing> revealer_;
    std::shared_ptr<const HostApplicationLocating> applications_;
    std::shared_ptr<const ModelFolderRoots> modelRoots_;
    QString homePath_;
};

} // namespace tarnwell
