#pragma once

#include "adapters/FolderListing.h"
#include "detection/DetectionRecords.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tarnwell {

class FolderWalkGate;
struct WalkCaches;

// LM Studio's models on disk: its model index, which maps every identifier LM Studio uses for a model
// to the model's file or folder, and a walk of its two model folders for when neither the server nor
// the index names any model. Reads the disk on every call; the walks reuse the listings of unchanged
// folders from the caches they are given and keep nothing themselves. Any thread.
class LMStudioModelStore {
public:
    // Where one indexed model lies.
    struct Location {
        // The model's GGUF file, or the folder of a model of another format; absolute, standard form.
        QString path;
        std::optional<quint64> sizeBytes;
        ModelFormat format = ModelFormat::unknown;
        QString defaultIdentifier;
        // An alternative variant of another entry: lends its identifiers but is no model of its own.
        bool isAltVariant = false;

        friend bool operator==(const Location&, const Location&) = default;
    };
    struct LocationIndex {
        // Every identifier of every usable entry; an identifier belongs to the entry whose default it is.
        QHash<QString, Location> byIdentifier;
        // The usable entries in file order, alternative variants included.
        QList<Location> indexed;
    };
    // A GGUF file or an MLX model's folder that a walk of a model folder found, with its size.
    struct Found {
        QString path;
        std::optional<quint64> size;
    };
    // What the walk of one model folder found.
    struct FolderFinds {
        QString folder;
        QList<Found> ggufFiles;
        QList<Found> mlxFolders;
    };
    // Where a path LM Studio names lies now: its place on disk, or nothing when it is gone; not known at
    // all when its folder did not answer.
    struct Place {
        bool known = true;
        std::optional<QString> path;
    };
    using Placer = std::function<Place(const QString& path)>;
    // The place of each indexed path looked at, nothing for one that is gone.
    using Places = QHash<QString, std::optional<QString>>;
    // A path's place in `places`: not known when it was not looked at.
    static Place placeIn(const Places& places, const QString& path);
    // The walks of the model folders that answered, in order.
    struct Walks {
        QList<FolderFinds> folders;
        bool everyFolderAnswered = true;
    };

    // `caches`, when given, are shared with the other walks of the scan (see WalkCaches).
    explicit LMStudioModelStore(QString homeDirectory, std::shared_ptr<WalkCaches> caches = {});

    // ~/.lmstudio/.internal/model-index-cache.json
    QString indexFilePath() const;
    // ~/.lmstudio/models, then ~/.cache/lm-studio/models.
    QStringList modelFolders() const;

    // The index file's locations; both empty when the file is missing or any part of it is malformed.
    LocationIndex readModelIndex() const;
    // The same from the file's bytes. Nothing when the document breaks the format.
    static std::optional<LocationIndex> decodeModelIndex(const QByteArray& json,
                                                         const QString& homeDirectory);
    // The format an index entry names: gguf, safetensors and mlx map to gguf or mlx; an entry without
    // a recognisable format is a GGUF file when its identifier ends with ".gguf", else an MLX folder.
    static ModelFormat indexFormat(const std::optional<QString>& format,
                                   const QString& indexedModelIdentifier);
    // A folder named by the index may become a model's path, and a model's path may be moved to the
    // trash: only an absolute path without NUL or ".." that is neither the root nor the home folder.
    static bool isAcceptableIndexFolder(const QString& path, const QString& homeDirectory);

    // One model per indexed location, alternative variants and second spellings of a path left out.
    static QList<DetectedModel> modelsFromIndex(const QList<Location>& locations);
    // The GGUF files and MLX model folders of both model folders, each id once.
    QList<DetectedModel> scanModelFolders() const;
    // The same from walks made already, in their order.
    static QList<DetectedModel> modelsFromFolders(const QList<FolderFinds>& folders);
    // The GGUF files and MLX model folders below one model folder.
    FolderFinds walkModelFolder(const QString& folder) const;


    // LM Studio's files a scan looks at, each folder on its own through `gate` (when given), so one that
    // does not answer holds up nothing else: the index, empty when its folder does not answer; the places
    // of the indexed paths, looked at under the model folder they lie in, or together under the folder
    // the others share; the walks of the model folders.
    LocationIndex readModelIndex(FolderWalkGate* gate) const;
    Places placeIndexed(const LocationIndex& index, FolderWalkGate* gate) const;
    Walks walkModelFolders(FolderWalkGate* gate) const;

    // The location of an identifier, or of its last "/"-separated part.
    static std::optional<Location> lookupLocation(const QString& identifier,
                                                  const QHash<QString, Location>& byIdentifier);
    // The model with its file and size from the index when it has none; nothing when the model is not
    // loaded and its file is gone (a loaded one loses a path that no longer exists).
    static std::optional<DetectedModel> resolveOnDisk(DetectedModel model,
                                                      const QHash<QString, Location>& byIdentifier);
    // The same with the places looked up by `placeOf`: a model whose own file's place is not known is
    // left out; one that would take its file from the index stays without a file.
    static std::optional<DetectedModel> resolveOnDisk(DetectedModel model, const QHash<QString, Location>& byIdentifier,
                                                      const Placer& placeOf);

    // The models the server named that still have no file (LM Studio keeps no index, or its index
    // lacks them), each given the one GGUF file or MLX folder of the model folders that its identifier
    // names: the file's own path below a model folder, or the key LM Studio derives from the file or
    // its repository folder (lower case, without the quantization and the "-GGUF" ending), narrowed by
    // the model's quantization when several files share the key. A model that names no file, or several
    // alike, stays without one; a file already some model's is given to no other.
    QList<DetectedModel> locateInModelFolders(QList<DetectedModel> models) const;
    // The same in walks made already.
    static QList<DetectedModel> locateInModelFolders(QList<DetectedModel> models, const QList<FolderFinds>& folders);
    // The key LM Studio's identifiers and file names are compared by: lower case, without a
    // quantization ending ("-Q4_K_M", ".q8_0", "-4bit", "-f16") and without "-gguf" or "-mlx".
    static QString modelKey(const QString& name);

    // The walk's pieces, exposed for tests.
    static QStringList ggufFiles(const QString& folder);
    static QStringList mlxModelFolders(const QString& folder);
    static std::optional<quint64> folderFilesSize(const QString& folder);

private:
    folders::ListingCache* listingCache() const;

    QString home_;
    std::shared_ptr<WalkCaches> caches_;
};

} // namespace tarnwell
