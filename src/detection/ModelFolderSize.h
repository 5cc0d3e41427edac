#pragma once

#include "detection/DetectionRecords.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwell {

// One watched model folder and, once measured, the disk it takes. The sampling loop totals these
// for the live disk figure; the Storage settings list them one by one.
struct ModelFolderSize {
    // As listed: the default path or the user's own text, never resolved.
    QString path;
    bool isCustom = false;
    // Allocated bytes; absent until measured.
    std::optional<quint64> bytes;
    // For another user's store that detection found (Ollama's system service): that user's name.
    std::optional<QString> otherOwner = {};
    // False for such a store that cannot be read: its size is unknown, not 0.
    bool isReadable = true;
    // False for a folder that did not answer the scan's walk, or that holds one that did not (a network
    // folder whose server is gone): its size is unknown and it is not measured, as the walk would hang.
    bool answers = true;
    // A folder outside the others where the scan found models (the Storage pane's): `bytes` is what
    // those models take, never a walk of the whole folder, which may hold anything else.
    bool holdsScannedModels = false;

    const QString& id() const { return path; }
    bool operator==(const ModelFolderSize&) const = default;

    // The six folders under the home folder where runtimes and model libraries keep their files.
    static QStringList defaultFolderPaths(const QString& homeDirectory);

    // The folders to show and measure: the default folders that exist as folders (a link to a folder
    // counts), then other users' stores, then every custom path whether or not it exists, then the
    // folders of `notAnsweringFolders` that none of these holds. Paths that resolve to one place are listed once,
    // under the first spelling. Every `bytes` is absent. A folder at, inside or around one that does not
    // answer is marked so, and nothing at or inside one is looked at on disk.
    static QList<ModelFolderSize> folders(const QStringList& customPaths, const QString& homeDirectory,
                                          const QList<OtherUsersModelStore>& otherUsersStores = {},
                                          const QStringList& notAnsweringFolders = {});

    // The allocated size of the file or folder at `path`, walked on the folder-walk pool (never on the
    // caller's thread). Links inside a folder are not followed; a hard-linked file counts once per walk.
    // Nothing found or nothing readable gives 0.
    static QFuture<quint64> size(const QString& path);

    // The same walk on the calling thread, for callers that already run off the main thread.
    static quint64 allocatedBytes(const QString& path);

    // The same list in the same order with every `bytes` set (0 for a missing folder; a folder that does
    // not answer stays unmeasured). Folders are walked one after the other on the folder-walk pool.
    static QFuture<QList<ModelFolderSize>> measure(QList<ModelFolderSize> folders);

    // The sum over distinct resolved paths of the largest size known for each; unmeasured counts 0.
    static quint64 totalBytes(const QList<ModelFolderSize>& folders);
};

} // namespace tarnwell
