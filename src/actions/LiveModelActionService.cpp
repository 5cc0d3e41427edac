#include "actions/LiveModelActionService.h"

#include "platform/FileRevealing.h"
#include "platform/Paths.h"
#include "detection/StoreOwnership.h"
#include "actions/HostApplications.h"
#include "actions/ModelStoreLayout.h"
#include "actions/linux/FreedesktopTrash.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

namespace tarnwell {

namespace {

const QString revealedText = QStringLiteral("Revealed in the file manager");
const QString nothingToRevealText = QStringLiteral("Nothing to reveal for this model.");

// The home Trash lives in $XDG_DATA_HOME, read at each move as the file manager would.
QString dataHome(const QString& home) {
    const QString configured = qEnvironmentVariable("XDG_DATA_HOME");
    if (!configured.isEmpty() && QFileInfo(configured).isAbsolute())
        return configured;
    return (home.isEmpty() ? QDir::homePath() : home) + QStringLiteral("/.local/share");
}

QString joined(const QString& folder, const QString& name) {
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
}

// The item at `path` as the check sees it, when it is there and not a link: a link frees nothing, and
// whatever stands there now is not what the user chose.
std::optional<TrashItemIdentity> checkedItem(const QString& path) {
    const std::optional<TrashItemIdentity> identity = trashItemIdentity(path);
    if (!identity || identity->type == S_IFLNK)
        return std::nullopt;
    return identity;
}

} // namespace

std::optional<TrashableItem> trashableItem(const QString& diskPath, const QStringList& modelRoots,
                                           const QString& home) {
    if (diskPath.isEmpty() || !QFileInfo(diskPath).isAbsolute())
        return std::nullopt;
    const QString standard = paths::standardized(diskPath);
    const qsizetype slash = standard.lastIndexOf(QLatin1Char('/'));
    const QString name = standard.mid(slash + 1);
    if (name.isEmpty())
        return std::nullopt;
    const QString candidate =
        joined(paths::resolved(slash == 0 ? QStringLiteral("/") : standard.left(slash)), name);

    if (!home.isEmpty() && paths::isSameOrInside(paths::resolved(home), candidate))
        return std::nullopt;
    QString container;
    for (const QString& root : modelRoots) {
        if (root.isEmpty() || !QFileInfo(root).isAbsolute())
            continue;
        const QString folder = paths::resolved(root);
        if (paths::isSameOrInside(folder, candidate))
            return std::nullopt;
        // The innermost model folder holding the item: the shortest walk down to it.
        if (folder != QLatin1String("/") && paths::isStrictlyInside(candidate, folder) &&
            folder.size() > container.size())
            container = folder;
    }
    if (container.isEmpty())
        return std::nullopt;
    return TrashableItem{candidate, container, candidate.mid(container.size() + 1)};
}

TrashAttempt trashModelFiles(const DetectedModel& model, const QStringList& modelRoots, const QString& home,
                             const QString& dataHome) {
    // Trash only, one item at a time; never a permanent delete, not even when the Trash refuses.
    // The path is judged here, and the move walks down from the model folder again without crossing a
    // link, so a folder swapped for a link in between cannot lead it elsewhere.
    std::optional<TrashableItem> item = trashableItem(model.diskPath.value_or(QString()), modelRoots, home);
    // A path that changed since the scan (gone, now a link, now outside the model folders) is refused.
    std::optional<TrashItemIdentity> itemIdentity = item ? checkedItem(item->path) : std::nullopt;
    if (!itemIdentity)
        return {};
    if (const std::optional<QString> reason = otherUsersStoreReason(item->path))
        return {false, 0, reason};
    // A Hugging Face snapshot is a folder of links: the repository holding the blobs is what goes.
    if (const std::optional<QString> repository = huggingFaceRepositoryOf(item->path)) {
        item = trashableItem(*repository, modelRoots, home);
        itemIdentity = item ? checkedItem(item->path) : std::nullopt;
        if (!itemIdentity)
            return {};
    }
    // Ollama tags share weight blobs, as Ollama's own removal knows: the model's manifests go, and the
    // blob goes with them only when no manifest left names it (or might: one that is a link or cannot
    // be read counts as naming it). The manifests are those of the store the blob was listed in, whatever
    // its "blobs" leads to: a linked "blobs" may be another store's, so its blob stays.
    QList<TrashableItem> companions;
    bool blobGoes = true;
    if (const std::optional<OllamaBlobUsers> users = ollamaBlobUsers(*model.diskPath, model.name)) {
        for (const QString& manifest : users->ownManifests) {
            const std::optional<TrashableItem> companion = trashableItem(manifest, modelRoots, home);
            if (!companion)
                return {};
            companions.append(*companion);
        }
        blobGoes = users->otherManifests.isEmpty();
        // Neither a manifest of its own nor the blob: nothing here is this model's to move.
        if (!blobGoes && companions.isEmpty())
            return {};
    }
    // Each item moves only while the file the check saw stands at its place, and the bytes counted are
    // those of what arrived in the Trash. The manifests go first: should the blob then stay, Ollama
    // merely forgets the model, and both can be restored from the Trash.
    QStringList trashedPaths;
    for (const TrashableItem& companion : std::as_const(companions)) {
        const std::optional<TrashItemIdentity> identity = trashItemIdentity(companion.path);
        const std::optional<QString> trashed =
            identity ? trashCheckedItemBeneath(companion.modelFolder, companion.relativePath, dataHome, *identity)
                     : std::nullopt;
        if (!trashed)
            return {};
        trashedPaths.append(*trashed);
    }
    if (blobGoes) {
        if (const std::optional<QString> trashed =
                trashCheckedItemBeneath(item->modelFolder, item->relativePath, dataHome, *itemIdentity))
            trashedPaths.append(*trashed);
        else if (companions.isEmpty())
            return {};
        // Otherwise the model has left with its manifests; only the figure says its weights stayed.
    }
    return {true, bytesLeavingWith(trashedPaths), std::nullopt, trashedPaths};
}

std::optional<QString> trashablePath(const QString& diskPath, const QStringList& modelRoots,
                                     const QString& home) {
    const std::optional<TrashableItem> item = trashableItem(diskPath, modelRoots, home);
    return item ? std::optional<QString>(item->path) : std::nullopt;
}

LiveModelActionService::LiveModelActionService(std::shared_ptr<RuntimeUnloadTransport> transport,
                                               std::shared_ptr<AppQuitRequesting> appQuitRequester,
                                               std::shared_ptr<ActionDiagnostics> diagnostics,
                                               std::shared_ptr<FileRevealing> revealer,
                                               std::shared_ptr<const HostApplicationLocating> applications,
                                               std::shared_ptr<const ModelFolderRoots> modelRoots,
                                               QString homePath)
    : transport_(std::move(transport)), appQuitRequester_(std::move(appQuitRequester)),
      diagnostics_(std::move(diagnostics)), revealer_(std::move(revealer)),
      applications_(std::move(applications)), modelRoots_(std::move(modelRoots)),
      homePath_(std::move(homePath)) {}

PrimaryModelAction LiveModelActionService::primaryAction(const DetectedModel& model) const {
    if (!model.isLoaded)
        return PrimaryModelAction::none;
    return model.runtime == Runtime::ollama ? PrimaryModelAction::unload : PrimaryModelAction::quit;
}

QFuture<ActionOutcome> LiveModelActionService::unload(const DetectedModel& model) {
    if (!model.isLoaded)
        return QtFuture::makeReadyFuture(ActionOutcome::unsupported(
            QStringLiteral("This model isn't loaded, so there's nothing to unload.")));
    if (model.runtime != Runtime::ollama) {
        diagnostics_->breadcrumb(QStringLiteral("unload unsupported"));
        return QtFuture::makeReadyFuture(
            ActionOutcome::unsupported(QStringLiteral("Tarnwell can't unload this model by itself yet. Quit "
                                                      "the app that is using it to release the memory.")));
    }
    return QtConcurrent::run([transport = transport_, diagnostics = diagnostics_, name = model.name] {
        if (transport && transport->unload(name)) {
            diagnostics->breadcrumb(QStringLiteral("unload ok"));
            return ActionOutcome::succeeded(QStringLiteral("Unloaded ") + name);
        }
        diagnostics->breadcrumb(QStringLiteral("unload fail"));
        diagnostics->nonFatal(QStringLiteral("unload failed for ollama runtime"));
        return ActionOutcome::failed(
            QStringLiteral("Ollama didn't confirm the unload. Check that Ollama is running and try again."));
    });
}

QFuture<ActionOutcome> LiveModelActionService::quit(const DetectedModel& model) {
    const QString bundleID = model.ownerBundleID.value_or(QString());
    if (bundleID.isEmpty()) {
        diagnostics_->breadcrumb(QStringLiteral("quit fail"));
        return QtFuture::makeReadyFuture(ActionOutcome::unsupported(QStringLiteral(
            "Tarnwell can't identify which app is hosting this model, so it won't try to quit anything.")));
    }
    return QtConcurrent::run([quitter = appQuitRequester_, diagnostics = diagnostics_, bundleID] {
        const std::optional<AppQuitRequesting::Result> result =
            quitter ? quitter->requestQuit(bundleID) : std::nullopt;
        if (!result) {
            diagnostics->breadcrumb(QStringLiteral("quit already closed"));
            return ActionOutcome::succeeded(QStringLiteral(
                "The app has already closed. Tarnwell will refresh this model after the next scan."));
        }
        if (result->refused) {
            diagnostics->breadcrumb(QStringLiteral("quit rejected"));
            return ActionOutcome::failed(QStringLiteral("The system couldn't send a quit request to ") +
                                         result->name +
                                         QStringLiteral(". Quit it manually, then Tarnwell will refresh."));
        }
        diagnostics->breadcrumb(QStringLiteral("quit ok"));
        return ActionOutcome::succeeded(QStringLiteral("Quit request sent to ") + result->name +
                                        QStringLiteral(". Tarnwell will refresh after it closes."));
    });
}

QFuture<ActionOutcome> LiveModelActionService::reveal(const DetectedModel& model) {
    return QtConcurrent::run(
        [revealer = revealer_, applications = applications_, diagnostics = diagnostics_, model] {
            std::optional<QString> target;
            if (model.diskPath && !model.diskPath->isEmpty()) {
                target = model.diskPath;
            } else if (model.ownerBundleID && !model.ownerBundleID->isEmpty() && applications) {
                for (const HostApplication& app : applications->runningApplications(*model.ownerBundleID)) {
                    if (app.bundleLocation && !app.bundleLocation->isEmpty()) {
                        target = app.bundleLocation;
                        break;
                    }
                }
            }
            // A file manager that could not be asked is a failure, not a success.
            if (target && revealer && revealer->reveal(*target)) {
                diagnostics->breadcrumb(QStringLiteral("reveal ok"));
                return ActionOutcome::succeeded(revealedText);
            }
            diagnostics->breadcrumb(QStringLiteral("reveal fail"));
            return ActionOutcome::failed(nothingToRevealText);
        });
}

QFuture<TrashOutcome> LiveModelActionService::trash(const QList<DetectedModel>& models) {
    return QtConcurrent::run([diagnostics = diagnostics_, roots = modelRoots_, home = homePath_, models] {
        TrashOutcome outcome;
        const QStringList folders = roots ? roots->modelRoots() : QStringList();
        // What this move put in the Trash: a file several of its models name (hard links) leaves once all
        // of them are there, which no one model's figure sees.
        QStringList trashedPaths;
        for (const DetectedModel& model : models) {
            if (!model.diskPath || model.diskPath->isEmpty()) {
                outcome.failures.append(
                    {model.id, model.name,
                     QStringLiteral("No file on disk to move \u2014 nothing was deleted.")});
                continue;
            }
            const TrashAttempt attempt = trashModelFiles(model, folders, home, dataHome(home));
            if (attempt.moved) {
                outcome.trashedIDs.append(model.id);
                trashedPaths += attempt.trashedPaths;
                diagnostics->breadcrumb(QStringLiteral("trash ok"));
                continue;
            }
            outcome.failures.append(
                {model.id, model.name,
                 attempt.refusal.value_or(QStringLiteral("Couldn't move ") + model.name +
                                          QStringLiteral(" to the Trash."))});
            diagnostics->breadcrumb(QStringLiteral("trash fail"));
            diagnostics->nonFatal(QStringLiteral("trash failed"));
        }
        outcome.freedBytes = bytesLeavingWith(trashedPaths);
        return outcome;
    });
}

} // namespace tarnwell
