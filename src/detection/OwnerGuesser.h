#pragma once

#include "detection/DetectionRecords.h"
#include "detection/InstalledAppIndex.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwell {

class ApplicationWorkspace;

// Guesses the owning application of models that no runtime or application claims, from four clues
// tried in order: the running process that holds the model, an application container holding its file,
// an application-support folder holding its file, a shared cache folder. Made for one scan, then only
// read.
class OwnerGuesser {
public:
    struct Folders {
        QString home;
        // This user's application-support folder when it is not the home folder's
        // "Library/Application Support" (on Linux $XDG_DATA_HOME); both are searched.
        QString applicationSupport;
    };

    // `index` and `workspace` must outlive the guesser; `workspace` may be null (no look-up beyond the
    // index). `selfBundleID` is this program's own identifier, whose folders and processes never count
    // as an owner.
    OwnerGuesser(const InstalledAppIndex& index, const QList<ProcessSample>& processes, Folders folders,
                 const ApplicationWorkspace* workspace, std::optional<QString> selfBundleID);

    // The same models in the same order with ownerGuess replaced: absent for a model that has an
    // ownerBundleID, otherwise the first clue's guess or absent; each the same as guess() gives it.
    QList<DetectedModel> apply(QList<DetectedModel> models) const;

    // The guess for one model without owner.
    std::optional<OwnerGuess> guess(const DetectedModel& model) const;

    // The identifiers a group container's folder name may stand for: the name itself, the name without
    // "group.", and the part after a ten-character team identifier.
    static QStringList groupContainerCandidates(const QString& folderName);

private:
    std::optional<InstalledApp> acceptable(std::optional<InstalledApp> app) const;
    std::optional<InstalledApp> appForPID(qint32 pid) const;
    std::optional<InstalledApp> appForBundleID(const QString& bundleID) const;
    std::optional<InstalledApp> appForFolderName(const QString& folderName) const;
    std::optional<OwnerGuess> guessFromSupportFolder(const QStringList& rest) const;
    // The running-process clue alone.
    std::optional<OwnerGuess> guessFromProcess(const DetectedModel& model) const;
    // The clues a path gives (container, support folder, shared cache). They never read the path's
    // last name, only that it is there.
    std::optional<OwnerGuess> guessFromPath(const QString& path) const;

    const InstalledAppIndex& index_;
    // The scan's processes by id; should one id occur twice, the first reading counts.
    QHash<qint32, ProcessSample> processes_;
    QStringList homeComponents_;
    // Components of the extra application-support folder below the home folder; empty when none.
    QStringList supportComponents_;
    const ApplicationWorkspace* workspace_;
    std::optional<QString> selfBundleID_;
};

} // namespace tarnwell
