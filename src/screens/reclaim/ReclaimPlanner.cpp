#include "screens/reclaim/ReclaimPlanner.h"

#include "detection/LastUsedStore.h"
#include "detection/StoreOwnership.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "preferences/PreferenceDecoding.h"
#include "preferences/PreferenceKeys.h"
#include "screens/kit/DuplicateKey.h"
#include "screens/kit/ModelRow.h"
#include "ui/SharedTexts.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <vector>

namespace tarnwell {

namespace {

quint64 saturatingAdd(quint64 a, quint64 b) {
    return a > std::numeric_limits<quint64>::max() - b ? std::numeric_limits<quint64>::max() : a + b;
}

quint64 sizeOf(const DetectedModel& model) {
    return model.diskSize.value_or(0);
}

// Why the model's files are another user's, or none: from the scan's facts, else asked of `ownership`.
std::optional<QString> otherUsersReason(const DetectedModel& model, const StoreOwnershipCheck& ownership) {
    // The scan has looked at the file already; asking again would touch the disk on the caller's thread,
    // the main thread of every screen.
    if (model.fileFacts)
        return model.fileFacts->otherUsersStoreReason;
    if (ownership && model.diskPath)
        return ownership(*model.diskPath);
    return std::nullopt;
}

// Plain string order: Unicode code points of the composed form, not the user's locale.
bool codePointLess(const QString& a, const QString& b) {
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

QCollator nameCollator() {
    QCollator collator; // the user's locale
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// The bytes that leave when exactly the candidates of `groups` whose ids are in `going` go. A file several
// models name (Ollama tags of one blob, hard links) stays until the last of them goes: it counts once,
// when all of them go.
quint64 freedBytes(const QSet<QString>& going, const QList<ReclaimGroup>& groups) {
    quint64 total = 0;
    // Each shared file by the lowest id naming it, which every one of its candidates knows.
    QSet<QString> sharedFilesCounted;
    for (const ReclaimGroup& group : groups) {
        for (const ReclaimCandidate& candidate : group.candidates) {
            if (!going.contains(candidate.id))
                continue;
            if (!candidate.sharesFileWith.isEmpty()) {
                const bool allGo = std::all_of(candidate.sharesFileWith.begin(), candidate.sharesFileWith.end(),
                                               [&](const QString& id) { return going.contains(id); });
                const QString& file = std::min(candidate.id, candidate.sharesFileWith.first());
                if (!allGo || sharedFilesCounted.contains(file))
                    continue;
                sharedFilesCounted.insert(file);
            }
            total = saturatingAdd(total, sizeOf(candidate.model));
        }
    }
    return total;
}

// The bytes that leave when every candidate of `groups` goes. Without a shared file that is
// the plain sum, which thousands of candidates reach without a set of their ids.
quint64 allCandidatesBytes(const QList<ReclaimGroup>& groups) {
    quint64 total = 0;
    for (const ReclaimGroup& group : groups) {
        for (const ReclaimCandidate& candidate : group.candidates) {
            if (!candidate.sharesFileWith.isEmpty())
                return freedBytes(ReclaimPlanner::allCandidateIDs(groups), groups);
            total = saturatingAdd(total, sizeOf(candidate.model));
        }
    }
    return total;
}

} // namespace

quint64 ReclaimGroup::totalBytes() const {
    return allCandidatesBytes({*this});
}

StoreOwnershipCheck liveStoreOwnershipCheck() {
    return [](const QString& path) { return otherUsersStoreReason(path); };
}

namespace ReclaimPlanner {

qint64 unusedThresholdDays(const UserDefaults& defaults) {
    return readInteger(defaults, prefkeys::unusedThresholdDays,
                       defaultUnusedThresholdDays);
}

QSet<QString> protectedModelIDs(const UserDefaults& defaults) {
    const QStringList ids = readStringList(defaults, prefkeys::protectedModelIDs);
    return QSet<QString>(ids.begin(), ids.end());
}

bool candidateOrder(const ReclaimCandidate& a, const ReclaimCandidate& b, const QCollator& collator) {
    const quint64 left = sizeOf(a.model);
    const quint64 right = sizeOf(b.model);
    if (left != right)
        return left > right;
    const int names = collator.compare(a.model.name, b.model.name);
    if (names != 0)
        return names < 0;
    return codePointLess(a.id, b.id);
}

bool candidateOrder(const ReclaimCandidate& a, const ReclaimCandidate& b) {
    return candidateOrder(a, b, nameCollator());
}

QSet<QString> duplicateNonKeeperIDs(const QList<DetectedModel>& models) {
    QSet<QString> nonKeepers;
    for (const QList<DetectedModel>& group : duplicateGroups(models)) {
        const DetectedModel* keeper = &group.first();
        for (qsizetype i = 1; i < group.size(); ++i) {
            const DetectedModel& member = group[i];
            const QDateTime memberDate = member.lastUsed.value_or(distantPast());
            const QDateTime keeperDate = keeper->lastUsed.value_or(distantPast());
            if (memberDate > keeperDate || (memberDate == keeperDate && codePointLess(member.id, keeper->id)))
                keeper = &member;
        }
        for (const DetectedModel& member : group) {
            if (member.id != keeper->id)
                nonKeepers.insert(member.id);
        }
    }
    return nonKeepers;
}

QString candidateDetail(const DetectedModel& model, ReclaimGroupKind kind, std::optional<int> observationDays,
                        const QDateTime& now) {
    QStringList parts{displayName(model.runtime)};
    switch (kind) {
    case ReclaimGroupKind::neverRun:
        parts.append(observationDays ? notObservedInUsePhrase(*observationDays)
                                     : QStringLiteral("not observed in use during monitoring"));
        break;
    case ReclaimGroupKind::staleUnused:
        if (model.lastUsed)
            parts.append(QStringLiteral("last observed ") + relativeDateText(*model.lastUsed, now));
        break;
    case ReclaimGroupKind::duplicates:
        parts.append(QStringLiteral("duplicate copy"));
        break;
    }
    if (model.isLoaded)
        parts.append(QStringLiteral("loaded now"));
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" \u00b7 "));
}

QHash<QString, SharedFile> fileSharers(const QList<DetectedModel>& models) {
    // The models naming one file are joined into one set, through either mark: a model the scan gathered
    // no facts for still meets one that it did, as in onDiskTotal. -1 for a model without a file.
    std::vector<qsizetype> joinedTo(std::size_t(models.size()), -1);
    const auto setOf = [&joinedTo](qsizetype index) {
        while (joinedTo[std::size_t(index)] != index) {
            // Halving the way up keeps it short however many names one file has.
            joinedTo[std::size_t(index)] = joinedTo[std::size_t(joinedTo[std::size_t(index)])];
            index = joinedTo[std::size_t(index)];
        }
        return index;
    };
    QHash<FileIdentity, qsizetype> byIdentity;
    QHash<QString, qsizetype> byPlace;
    const auto placeOf = [&models](qsizetype index) {
        const DetectedModel& model = models.at(index);
        return model.fileFacts ? model.fileFacts->resolvedPath : paths::standardized(model.diskPath.value_or(QString()));
    };
    // Two models with an identity at one place have one identity: places are looked at only where some
    // model has none (a file gone since the scan, a list without facts).
    const bool byPlaceToo = std::any_of(models.cbegin(), models.cend(), [](const DetectedModel& model) {
        return model.diskPath && !model.diskPath->isEmpty() && !(model.fileFacts && model.fileFacts->identity);
    });
    bool anyShared = false;
    // Joins `index` to the set of the first model met with `mark`, or makes it that model.
    const auto meet = [&](auto& firstWith, const auto& mark, qsizetype index) {
        const auto known = firstWith.constFind(mark);
        if (known == firstWith.constEnd()) {
            firstWith.insert(mark, index);
            return;
        }
        const qsizetype mine = setOf(index);
        const qsizetype theirs = setOf(*known);
        joinedTo[std::size_t(std::max(mine, theirs))] = std::min(mine, theirs);
        anyShared = true;
    };
    for (qsizetype index = 0; index < models.size(); ++index) {
        const DetectedModel& model = models.at(index);
        if (!model.diskPath || model.diskPath->isEmpty())
            continue;
        joinedTo[std::size_t(index)] = index;
        if (model.fileFacts && model.fileFacts->identity)
            meet(byIdentity, *model.fileFacts->identity, index);
        if (byPlaceToo)
            meet(byPlace, placeOf(index), index);
    }
    QHash<QString, SharedFile> sharers;
    if (!anyShared)
        return sharers;
    std::vector<qsizetype> setSizes(std::size_t(models.size()), 0);
    for (qsizetype index = 0; index < models.size(); ++index) {
        if (joinedTo[std::size_t(index)] >= 0)
            ++setSizes[std::size_t(setOf(index))];
    }
    // Only the files with several names: most have one.
    QHash<qsizetype, QList<qsizetype>> members;
    for (qsizetype index = 0; index < models.size(); ++index) {
        if (joinedTo[std::size_t(index)] >= 0 && setSizes[std::size_t(setOf(index))] >= 2)
            members[setOf(index)].append(index);
    }
    for (const QList<qsizetype>& set : std::as_const(members)) {
        QList<QString> places;
        for (const qsizetype index : set)
            places.append(placeOf(index));
        for (qsizetype member = 0; member < set.size(); ++member) {
            const qsizetype index = set.at(member);
            SharedFile shared;
            for (qsizetype otherMember = 0; otherMember < set.size(); ++otherMember) {
                const qsizetype other = set.at(otherMember);
                if (other == index)
                    continue;
                shared.others.append(models.at(other).id);
                shared.tagsOfOneBlob = shared.tagsOfOneBlob && places.at(otherMember) == places.at(member) &&
                                       models.at(other).runtime == Runtime::ollama &&
                                       models.at(index).runtime == Runtime::ollama;
            }
            shared.others.sort();
            sharers.insert(models.at(index).id, std::move(shared));
        }
    }
    return sharers;
}

QList<ReclaimGroup> groups(const QList<DetectedModel>& models, const QList<DetectedApp>& apps,
                           const QDateTime& now, qint64 thresholdDays, std::optional<int> observationDays,
                           const UserDefaults& defaults, const StoreOwnershipCheck& ownership) {
    return plan(models, apps, now, thresholdDays, observationDays, defaults, ownership).groups;
}

Plan plan(const QList<DetectedModel>& models, const QList<DetectedApp>& apps, const QDateTime& now,
          qint64 thresholdDays, std::optional<int> observationDays, const UserDefaults& defaults,
          const StoreOwnershipCheck& ownership) {
    QList<DetectedModel> onDisk;
    for (const DetectedModel& model : models) {
        if (model.diskPath)
            onDisk.append(model);
    }
    const OwnerNames ownerNames = ModelRow::ownerNamesByBundleID(apps);
    // Copies are judged among the models on disk only, other users' included: the user's copy of a model
    // the system service keeps too is still a copy.
    const QSet<QString> nonKeepers = duplicateNonKeeperIDs(onDisk);
    const QHash<QString, SharedFile> sharers = fileSharers(onDisk);
    const double thresholdSeconds = double(thresholdDays) * 86'400.0;

    QList<DetectedModel> buckets[allReclaimGroupKinds.size()];
    QList<DetectedModel> theirs;
    QSet<QString> theirReasons;
    for (const DetectedModel& model : std::as_const(onDisk)) {
        std::optional<ReclaimGroupKind> kind;
        if (!model.lastUsed)
            kind = ReclaimGroupKind::neverRun;
        else if (double(model.lastUsed->msecsTo(now)) / 1000.0 >= thresholdSeconds)
            kind = ReclaimGroupKind::staleUnused;
        else if (nonKeepers.contains(model.id))
            kind = ReclaimGroupKind::duplicates;
        if (!kind)
            continue;
        // Another user's files are listed elsewhere but never planned: Tarnwell won't move them.
        if (const std::optional<QString> reason = otherUsersReason(model, ownership)) {
            theirs.append(model);
            theirReasons.insert(*reason);
            continue;
        }
        buckets[int(*kind)].append(model);
    }

    const QSet<QString> protectedIDs = protectedModelIDs(defaults);
    const QCollator collator = nameCollator();
    Plan made{{}, {int(theirs.size()), int(theirReasons.size()), onDiskTotal(theirs)}};
    for (const ReclaimGroupKind kind : allReclaimGroupKinds) {
        const QList<DetectedModel>& bucket = buckets[int(kind)];
        if (bucket.isEmpty())
            continue;
        ReclaimGroup group{kind, {}, thresholdDays};
        // Exactly as many as the bucket: the plan is kept while it stands, and a list grown one
        // candidate at a time keeps room for as many again.
        group.candidates.reserve(bucket.size());
        for (const DetectedModel& model : bucket) {
            const ModelDependencyEdge edge = ModelDependencyEdge::make(model, apps);
            const SharedFile shared = sharers.value(model.id);
            ReclaimStoreFacts facts;
            facts.sharesWeightsWithAnotherModel = !shared.others.isEmpty() && shared.tagsOfOneBlob;
            facts.isAnotherNameOfAListedFile = !shared.others.isEmpty() && !shared.tagsOfOneBlob;
            ReclaimCandidate candidate;
            candidate.id = model.id;
            candidate.model = model;
            candidate.ownerAppName = model.ownerBundleID && ownerNames.contains(*model.ownerBundleID)
                                         ? std::optional<QString>(ownerNames.value(*model.ownerBundleID))
                                         : edge.ownerAppName;
            candidate.kind = kind;
            candidate.detail = candidateDetail(model, kind, observationDays, now);
            candidate.confidence = ReclaimConfidence::evaluate(model, kind, apps, observationDays, protectedIDs,
                                                               edge, now, facts);
            candidate.sharesFileWith = shared.others;
            group.candidates.append(std::move(candidate));
        }
        std::stable_sort(group.candidates.begin(), group.candidates.end(),
                         [&](const ReclaimCandidate& a, const ReclaimCandidate& b) {
                             return candidateOrder(a, b, collator);
                         });
        made.groups.append(std::move(group));
    }
    return made;
}

quint64 reclaimableBytes(const QList<ReclaimGroup>& groups) {
    return allCandidatesBytes(groups);
}

quint64 onDiskBytes(const QList<DetectedModel>& models) {
    return onDiskTotal(models);
}

int candidateCount(const QList<ReclaimGroup>& groups) {
    qsizetype count = 0;
    for (const ReclaimGroup& group : groups)
        count += group.candidates.size();
    return int(std::min<qsizetype>(count, std::numeric_limits<int>::max()));
}

QSet<QString> defaultSelection(const QList<ReclaimGroup>& groups) {
    QSet<QString> ids;
    for (const ReclaimGroup& group : groups) {
        for (const ReclaimCandidate& candidate : group.candidates) {
            if (!candidate.model.isLoaded && candidate.confidence.status != ReclaimSafetyStatus::protected_)
                ids.insert(candidate.id);
        }
    }
    return ids;
}

QList<ReclaimCandidate> selectedCandidates(const QSet<QString>& selection, const QList<ReclaimGroup>& groups) {
    // Every selected candidate in one group, and all of that group's: its own list, shared rather than
    // copied (Select all over thousands of candidates of one kind).
    qsizetype total = 0;
    const ReclaimGroup* whole = nullptr;
    bool onlyWholeGroups = true;
    for (const ReclaimGroup& group : groups) {
        const auto count = std::count_if(group.candidates.cbegin(), group.candidates.cend(),
                                         [&](const ReclaimCandidate& candidate) { return selection.contains(candidate.id); });
        if (count == 0)
            continue;
        total += count;
        onlyWholeGroups = onlyWholeGroups && !whole && count == group.candidates.size();
        whole = &group;
    }
    if (whole && onlyWholeGroups)
        return whole->candidates;
    QList<ReclaimCandidate> selected;
    // Room for all at once: growing a list of thousands of candidates step by step copies them over and over.
    selected.reserve(total);
    for (const ReclaimGroup& group : groups) {
        for (const ReclaimCandidate& candidate : group.candidates) {
            if (selection.contains(candidate.id))
                selected.append(candidate);
        }
    }
    return selected;
}

quint64 selectedBytes(const QSet<QString>& selection, const QList<ReclaimGroup>& groups) {
    return freedBytes(selection, groups);
}

QSet<QString> allCandidateIDs(const QList<ReclaimGroup>& groups) {
    QSet<QString> ids;
    for (const ReclaimGroup& group : groups) {
        for (const ReclaimCandidate& candidate : group.candidates)
            ids.insert(candidate.id);
    }
    return ids;
}

std::optional<AnalyticsConfidence> weakest(const QList<ReclaimCandidate>& candidates) {
    std::optional<AnalyticsConfidence> result;
    for (const ReclaimCandidate& candidate : candidates) {
        const AnalyticsConfidence mapped = analyticsConfidence(candidate.confidence.status);
        // The enumeration runs from the strongest (high) to the weakest (low).
        if (!result || int(mapped) > int(*result))
            result = mapped;
    }
    return result;
}

} // namespace ReclaimPlanner

std::optional<quint64> reclaimableBytes(const EngineSnapshot& snapshot, const UserDefaults& defaults,
                                        const QDateTime& now) {
    if (snapshot.isPlaceholder())
        return std::nullopt;
    return ReclaimPlanner::reclaimableBytes(ReclaimPlanner::groups(
        snapshot.models, snapshot.apps, now, ReclaimPlanner::unusedThresholdDays(defaults), std::nullopt, defaults));
}

} // namespace tarnwell
