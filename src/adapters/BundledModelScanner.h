#pragma once

#include "adapters/FolderEntries.h"
#include "detection/DetectionCollaborators.h"
#include "detection/KnownAppRegistry.h"

#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarnwell {

class FolderWalkGate;
class PlatformLayout;
struct WalkCaches;

// Finds the models that applications carry in their own folders, where no runtime reports them: under
// each known application that carries models, the folders its registry entry lists (ids "bundled/");
// and in every top-level folder of the application-support folder that no known application claims
// and that belongs to no system service (ids "app-support/", no owner). Model files are never opened.
// A value: every call walks afresh and keeps nothing of its own; any thread. Given the engine's walk
// caches, it lists only folders that changed since an earlier scan. Given a walk gate, each place an
// application keeps models, and the application-support folder, is walked on its own within the gate's
// time limit: the models of one that does not answer are left out.
class BundledModelScanner : public BundledModelSource {
public:
    // What one walk collects and how.
    struct ScanTarget {
        // Every model id is this, "/" and a file or folder name.
        QString idPrefix;
        std::optional<QString> ownerBundleID;
        // The owning application's runtimes; the first is the fallback.
        QList<Runtime> runtimes;
        // Lower-case extensions of the files taken as models.
        QSet<QString> fileExtensions;
        // Also take "ggml-*.bin" files.
        bool matchesGGMLBin = false;
        // Standard-form folders that are not entered.
        QSet<QString> skipPaths;
        // A folder of ".safetensors" files is one model rather than one model per file.
        bool groupsSafetensorsByFolder = false;
    };

    static constexpr int defaultMaxRecursionDepth = 6;

    // Folders `exclusions` skips are never entered by the unclaimed scan (the data folder's stores of
    // other programs, the desktop's trash among them).
    BundledModelScanner(KnownAppRegistry registry, QString homeDirectory, QString applicationSupportDirectory,
                        folders::WalkExclusions exclusions = {},
                        int maxRecursionDepth = defaultMaxRecursionDepth,
                        std::shared_ptr<WalkCaches> caches = {}, std::shared_ptr<FolderWalkGate> gate = {});
    // The registry over the layout's home and application-support folders, with the exclusions the GGUF
    // scanner's walk of that folder uses too.
    static BundledModelScanner withLayout(KnownAppRegistry registry, const PlatformLayout& layout,
                                          std::shared_ptr<WalkCaches> caches = {},
                                          std::shared_ptr<FolderWalkGate> gate = {});

    QList<DetectedModel> scan() const override;
    QList<DetectedModel> scanUnclaimed() const override;

    // The folders a registry subpath names below the home folder; "*" is any one visible folder.
    QStringList expandSubpath(const QString& subpath) const;
    static ScanTarget knownAppTarget(const KnownApp& app);
    static ScanTarget unclaimedTarget(const QString& folderName, QSet<QString> claimedFolders);

    // Application-support folders of system services, never searched (compared lower-cased).
    static const QStringList& ignoredSupportFolderNames();

    static ModelFormat formatForExtension(const QString& fileName);
    static Runtime runtimeForItem(const QString& path, const ScanTarget& target);
    // The folder holds a "config.json" object with a member "quantization".
    static bool configDeclaresQuantization(const QString& folder);
    // Two or more Core ML packages, or one beside a "config.json" or a vocabulary file.
    static bool isCoreMLModelFolder(const folders::Listing& entries);
    // "whisper-large-v3-turbo" reads "Whisper Large v3 Turbo".
    static QString prettyModelName(const QString& folderName);
    // The logical size of a file, or of every regular file inside a folder.
    static std::optional<quint64> itemSize(const QString& path);
    // A GGUF file's name (when the header has one), quantization, parameter count, architecture and
    // context length from its header, as the GGUF scanner reports them; unchanged when the header
    // cannot be read.
    void fillFromGGUFHeader(DetectedModel& model) const;

private:
    struct Walk;
    QList<DetectedModel> walkUnclaimed() const;
    void walkTarget(const QString& folder, const ScanTarget& target, int depth, Walk& walk) const;
    void walkTarget(folders::WalkFolder& open, const QString& folder, const ScanTarget& target, int depth,
                    Walk& walk) const;
    QSet<QString> claimedFolders() const;
    folders::ListingCache* listings() const;
    bool skipsFolder(folders::WalkFolder& parent, const folders::Listing::Entry& entry,
                     const QString& standardPath) const;
    static std::optional<quint64> itemSize(const QString& path, folders::ListingCache* listings);

    KnownAppRegistry registry_;
    QString home_;
    QString applicationSupport_;
    folders::WalkExclusions exclusions_;
    int maxRecursionDepth_;
    std::shared_ptr<WalkCaches> caches_;
    std::shared_ptr<FolderWalkGate> gate_;
};

} // namespace tarnwell
