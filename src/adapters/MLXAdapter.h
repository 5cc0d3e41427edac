#pragma once

#include "detection/DetectionRecords.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarnwell {

class FolderWalkGate;
class PlatformLayout;
struct WalkCaches;
namespace folders {
class Listing;
class WalkFolder;
} // namespace folders

// Finds models in the MLX format, which have no server to ask, in three caches under the home folder:
// a model is a folder holding a "config.json" that declares a quantization and at least one
// ".safetensors" file. A model counts as loaded only when it is the one model found and an MLX process
// runs. Reports no applications. Keeps no state of its own; detect() only walks folders and may run on
// any thread. Given the engine's walk caches, it lists only folders that changed since an earlier scan.
// Given a walk gate, each cache is walked on its own within the gate's time limit: the models of one
// that does not answer are left out.
class MLXAdapter : public DetectionAdapter {
public:
    static QStringList defaultProcessHints();
    static constexpr int defaultMaxRecursionDepth = 6;
    static constexpr int defaultMaxSafetensorsPerModel = 64;
    // A configuration larger than this is not read.
    static constexpr qint64 maxConfigBytes = 4'000'000;

    // The layout must outlive the adapter.
    explicit MLXAdapter(const PlatformLayout& layout, QStringList processHints = defaultProcessHints(),
                        int maxRecursionDepth = defaultMaxRecursionDepth,
                        int maxSafetensorsPerModel = defaultMaxSafetensorsPerModel,
                        std::shared_ptr<WalkCaches> caches = {}, std::shared_ptr<FolderWalkGate> gate = {});

    Runtime runtime() const override { return Runtime::mlx; }
    AdapterResult detect(const QList<ProcessSample>& processes) const override;

    // ~/.cache/huggingface/hub, ~/.cache/mlx and ~/.mlx, in that order.
    QStringList roots() const;
    // The processes whose lower-cased path and name mention a hint, in the order given.
    QList<ProcessSample> mlxProcesses(const QList<ProcessSample>& processes) const;
    // The model folders under every root, each resolved place once, in the order found; of the revisions of
    // one Hugging Face repository only one: the revision its "main" reference names, else the first found.
    QStringList modelFolders() const;
    // The model folders below one root, depth first with the last-listed folder first.
    QStringList findModelFolders(const QString& root) const;
    // The model of one model folder, not loaded.
    DetectedModel modelFromFolder(const QString& folder) const;

    // The key that follows "mlx/" in a model's id, and the model's display name. In the Hugging Face
    // cache layout (models--org--name/snapshots/<revision>) both name the repository, org/name, so the
    // name reads well and the id survives a new revision.
    static QString folderKey(const QString& folder);
    static QString displayName(const QString& folder);

    // The folder's visible ".safetensors" files (links to files count), in name order.
    static QStringList safetensorsFiles(const QString& folder);
    // The sum of the sizes of the first weight files; a link counts with the size of the file it leads
    // to, as the Hugging Face cache keeps its weights in a blob store and links to them. Nothing when
    // no size could be read.
    std::optional<quint64> safetensorsSize(const QString& folder) const;

    // The JSON object in a file of at most maxConfigBytes; nothing otherwise.
    static std::optional<QJsonObject> readConfig(const QString& path);
    static std::optional<QString> architectureName(const QJsonObject& config);
    // "4-bit" from {"bits": 4} or from 4 itself.
    static std::optional<QString> quantizationLabel(const QJsonObject& config);
    // An integer from a JSON number (fraction dropped) or a decimal integer text.
    static std::optional<qint64> configInt(const QJsonValue& value);

private:
    // A model folder found below a root, with what tells it apart from the others.
    struct FoundFolder {
        QString folder;
        QString resolved;
        std::optional<QString> repository;
    };
    QList<FoundFolder> foundFolders(const QString& root) const;
    // Of the folders found below the roots in turn, the places of those that stand for a model: each
    // resolved place once, and of a repository's revisions the one its "main" reference names, else
    // the first.
    static QList<qsizetype> keptFolders(const QList<FoundFolder>& found);

    bool isModelFolder(folders::WalkFolder& folder, const folders::Listing& entries, const QString& path) const;
    // The names of the listed ".safetensors" entries that are files or links to files, in name order.
    static QList<QByteArray> weightFileNames(folders::WalkFolder& folder, const folders::Listing& entries);

    const PlatformLayout& layout_;
    QStringList processHints_;
    int maxRecursionDepth_;
    int maxSafetensorsPerModel_;
    std::shared_ptr<WalkCaches> caches_;
    std::shared_ptr<FolderWalkGate> gate_;
};

} // namespace tarnwell
