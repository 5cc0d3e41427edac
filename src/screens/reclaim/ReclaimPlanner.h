#pragma once

#include "screens/reclaim/ReclaimSafety.h"

#include <QCollator>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace tarnwell {

class UserDefaults;

// One model proposed for the Trash.
struct ReclaimCandidate {
    QString id;
    DetectedModel model;
    std::optional<QString> ownerAppName;
    ReclaimGroupKind kind = ReclaimGroupKind::neverRun;
    // The line under the model's name ("Ollama · not observed in use yet · loaded now").
    QString detail;
    ReclaimConfidence confidence;
    // The other models of the scan whose file this one's is (Ollama tags of one blob, another name of a
    // hard-linked file; sorted by id). Moving this model leaves the file in place until the last of them
    // goes, so byte counts take the file once, and only when all of them go.
    QStringList sharesFileWith;

    friend bool operator==(const ReclaimCandidate&, const ReclaimCandidate&) = default;
};

// The candidates of one kind, never empty, largest first.
struct ReclaimGroup {
    ReclaimGroupKind kind = ReclaimGroupKind::neverRun;
    QList<ReclaimCandidate> candidates;
    // The unused threshold the plan was made with; the same in every group of one plan.
    qint64 thresholdDays = 0;

    QString id() const { return rawValue(kind); }
    // The bytes that moving the whole group frees: the candidates' sizes on disk, an unknown size counting
    // 0 and a shared file once, only when every model naming it is in the group; saturates instead of
    // wrapping.
    quint64 totalBytes() const;

    friend bool operator==(const ReclaimGroup&, const ReclaimGroup&) = default;
};

// Whose files lie at a path: the reason another user's store is never offered, or none. Planning takes
// it from the facts the scan gathered for the model, and asks this only of a model without them (live:
// the file system through otherUsersStoreReason; tests pass their own). Such a model is no candidate:
// Tarnwell won't move it, so no figure, count or selection of the plan takes it in, and the screen
// tells of it apart (OtherUsersModels).
using StoreOwnershipCheck = std::function<std::optional<QString>(const QString& path)>;
StoreOwnershipCheck liveStoreOwnershipCheck();

// The reclaim planner: which models on disk could go to the Trash, in which group, with which rating.
// It keeps no state: every call plans afresh from its arguments and the two user-default keys, so the
// screen and the sidebar see a new scan or a changed setting at their next redraw. Byte sums saturate.
namespace ReclaimPlanner {

inline constexpr qint64 defaultUnusedThresholdDays = 90;

// The models that would be candidates but whose files belong to other users, which the plan leaves out.
struct OtherUsersModels {
    int count = 0;
    // How many users they belong to, as their reasons (which name the user) tell them apart.
    int ownerCount = 0;
    // What they take on disk, a file several of them name counted once.
    quint64 bytes = 0;

    friend bool operator==(const OtherUsersModels&, const OtherUsersModels&) = default;
};

struct Plan {
    QList<ReclaimGroup> groups;
    OtherUsersModels otherUsers;
};

// "pref.storage.unusedThresholdDays", 90 when absent or not an integer; no range applied.
qint64 unusedThresholdDays(const UserDefaults& defaults);
// "pref.storage.protectedModelIDs", empty when absent or not a list of strings.
QSet<QString> protectedModelIDs(const UserDefaults& defaults);

// The plan: the groups in kind order, only kinds with candidates; models of other users' stores are
// none. `observationDays` is the whole days since monitoring began, absent while unknown (and for the
// sidebar). Reads the protected ids once.
QList<ReclaimGroup> groups(const QList<DetectedModel>& models, const QList<DetectedApp>& apps,
                           const QDateTime& now, qint64 thresholdDays, std::optional<int> observationDays,
                           const UserDefaults& defaults,
                           const StoreOwnershipCheck& ownership = liveStoreOwnershipCheck());
// The same plan with the models it leaves out as other users'; `ownership` is asked once a model.
Plan plan(const QList<DetectedModel>& models, const QList<DetectedApp>& apps, const QDateTime& now,
          qint64 thresholdDays, std::optional<int> observationDays, const UserDefaults& defaults,
          const StoreOwnershipCheck& ownership = liveStoreOwnershipCheck());

// Larger size on disk first, then the name (case-insensitive, in the user's locale), then the id.
bool candidateOrder(const ReclaimCandidate& a, const ReclaimCandidate& b, const QCollator& collator);
bool candidateOrder(const ReclaimCandidate& a, const ReclaimCandidate& b);

// The ids of every duplicate that is not its group's keeper (the most recently used copy, then the
// lowest id).
QSet<QString> duplicateNonKeeperIDs(const QList<DetectedModel>& models);

// The runtime's label, the kind's part and "loaded now", joined with " · ".
QString candidateDetail(const DetectedModel& model, ReclaimGroupKind kind, std::optional<int> observationDays,
                        const QDateTime& now);

// The other models of a list that name a model's file.
struct SharedFile {
    // Their ids, sorted.
    QStringList others;
    // This model and all of them are Ollama tags naming one blob at one place, rather than names of one
    // file at several places (a hard link) or in several runtimes.
    bool tagsOfOneBlob = true;
};
// For each model of `models` whose file another model of the list names too, whatever their runtimes:
// one file is the same identity in the scan's facts (device and inode), else the same place. From the
// facts the scan gathered; the disk is never asked.
QHash<QString, SharedFile> fileSharers(const QList<DetectedModel>& models);

// The bytes that moving every candidate frees, and those of the selected ones: sizes on disk, a file
// several models name counted once and only when every model naming it goes (see
// ReclaimCandidate::sharesFileWith), so the figures match what leaves the disk.
quint64 reclaimableBytes(const QList<ReclaimGroup>& groups);
// Every model's size on disk, each file once (onDiskTotal).
quint64 onDiskBytes(const QList<DetectedModel>& models);
int candidateCount(const QList<ReclaimGroup>& groups);
// The candidates neither loaded nor protected.
QSet<QString> defaultSelection(const QList<ReclaimGroup>& groups);
// The selected candidates in group order, then candidate order; ids of no candidate are ignored.
QList<ReclaimCandidate> selectedCandidates(const QSet<QString>& selection, const QList<ReclaimGroup>& groups);
quint64 selectedBytes(const QSet<QString>& selection, const QList<ReclaimGroup>& groups);
QSet<QString> allCandidateIDs(const QList<ReclaimGroup>& groups);

// The weakest analytics confidence over the candidates; none for an empty list.
std::optional<AnalyticsConfidence> weakest(const QList<ReclaimCandidate>& candidates);

} // namespace ReclaimPlanner

// The reclaimable total the sidebar shows beside Reclaim Space: the plan of `snapshot` with no
// observation window and the threshold from `defaults`. None before the first scan.
std::optional<quint64> reclaimableBytes(const EngineSnapshot& snapshot, const UserDefaults& defaults,
                                        const QDateTime& now);

} // namespace tarnwell
