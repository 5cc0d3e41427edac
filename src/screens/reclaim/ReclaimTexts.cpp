/*
 * Turns plan figures, ratings and move outcomes into the sentences, symbols and palette roles the
 * views show. The functions keep no state and depend only on their arguments, so a view can call
 * them again on each refresh. Wording that counts models goes mostly through countedModels(), and
 * sizes go through formatMemoryBytes(). Functions that return an optional use an empty one to say
 * that the line should not be shown, which is different from an empty text.
 */
#include "screens/reclaim/ReclaimTexts.h"

#include "ui/SharedTexts.h"

#include <algorithm>

namespace tarnwell::reclaimtexts {

// Only exactly 1 takes the singular, so 0 gives "0 models".
QString countedModels(qint64 count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" model") : QStringLiteral(" models"));
}

// The colours are pointers to members of Palette, not colour values, so the caller picks the
// palette they are read from.
BadgeStyle badgeStyle(ReclaimSafetyStatus status) {
    switch (status) {
    case ReclaimSafetyStatus::safe:
        return {QStringLiteral("Safe"), &Palette::ok, &Palette::okDot, 0.18};
    case ReclaimSafetyStatus::review:
        return {QStringLiteral("Review"), &Palette::warn, &Palette::warnDot, 0.18};
    case ReclaimSafetyStatus::protected_:
        return {QStringLiteral("Protected"), &Palette::danger, &Palette::dangerDot, 0.16};
    // Leaves the switch for the return below it, which also catches a value outside the enum. With
    // no default label, the compiler can warn when a new status is added without a badge.
    case ReclaimSafetyStatus::unknown:
        break;
    }
    return {QStringLiteral("Unknown"), &Palette::text3, &Palette::text3, 0.12};
}

// Only the first reason is spoken, so the order of the reasons decides what a screen reader user
// hears.
QString badgeAccessibleLabel(const ReclaimConfidence& confidence, bool compact) {
    const QString label = badgeStyle(confidence.status).label;
    if (compact)
        return label;
    return label + QStringLiteral(". ") +
           (confidence.reasons.isEmpty() ? QStringLiteral("No detail yet") : confidence.reasons.first());
}

QString reasonsText(const ReclaimConfidence& confidence, int maxLines) {
    // The clamp matters because mid() takes a length of -1 as "to the end", so a negative limit
    // would show every reason instead of none. A limit above the number of reasons returns them
    // all.
    return confidence.reasons.mid(0, std::max(0, maxLines)).join(QStringLiteral(" \u00b7 "));
}

QString groupSummary(const ReclaimGroup& group) {
    return countedModels(group.candidates.size()) + QStringLiteral(" \u00b7 ") +
           formatMemoryBytes(group.totalBytes());
}

std::optional<PaletteRole> rowFill(bool isSelected, bool isHovering) {
    if (isSelected)
        return &Palette::selection;
    if (isHovering)
        return &Palette::tint;
    return std::nullopt;
}

// An unknown size is written as zero bytes, the same text as a real zero. sizeRole() makes the
// same substitution and mutes both, so the two should change together.
QString sizeText(const DetectedModel& model) {
    return formatMemoryBytes(model.diskSize.value_or(0));
}

PaletteRole sizeRole(const DetectedModel& model) {
    return model.diskSize.value_or(0) > 0 ? &Palette::text : &Palette::text3;
}

QString selectionSummary(qint64 selectedCount, quint64 selectedBytes) {
    return countedModels(selectedCount) + QStringLiteral(" selected \u00b7 frees ") + formatMemoryBytes(selectedBytes);
}

QString moveTitle(qint64 selectedCount) {
    return QStringLiteral("Move ") + countedModels(selectedCount) + QStringLiteral(" to Trash");
}

// The flag has to agree with what ReclaimScreenController::toggleAll() will do.
// FooterState::allSelected fits: it is true when there are candidates and all of them are
// selected, which is when the click clears.
QString toggleAllTitle(bool allSelected) {
    return allSelected ? QStringLiteral("Deselect all") : QStringLiteral("Select all");
}

// One failure is enough to leave the checkmark: three models trashed and one failed gives
// "info.circle". outcomeRole() uses the same test, so symbol and colour change together.
QString outcomeSymbol(const TrashOutcome& outcome) {
    return outcome.failures.isEmpty() ? QStringLiteral("checkmark.circle") : QStringLiteral("info.circle");
}

PaletteRole outcomeRole(const TrashOutcome& outcome) {
    return outcome.failures.isEmpty() ? &Palette::text2 : &Palette::text3;
}

QString sheetTitle(qint64 count) {
    return QStringLiteral("Move ") + countedModels(count) + QStringLiteral(" to the Trash?");
}

// Counts the ratings first, then returns the sentence of the first rule that fits, most cautious
// first. The order of the checks is the priority: one protected, two review and three safe
// candidates give only the sentence about the protected one.
std::optional<QString> reclaimConfidenceSummary(const QList<ReclaimCandidate>& candidates) {
    qint64 safe = 0, review = 0, protectedCount = 0, unknown = 0;
    for (const ReclaimCandidate& candidate : candidates) {
        switch (candidate.confidence.status) {
        case ReclaimSafetyStatus::safe:
            ++safe;
            break;
        case ReclaimSafetyStatus::review:
            ++review;
            break;
        case ReclaimSafetyStatus::protected_:
            ++protectedCount;
            break;
        case ReclaimSafetyStatus::unknown:
            ++unknown;
            break;
        }
    }
    const qint64 total = candidates.size();
    // Must come before the check for all unknown, since with no candidates unknown and total are
    // both 0 and would match.
    if (total == 0)
        return std::nullopt;
    if (protectedCount >= 1)
        return QString::number(protectedCount) + QStringLiteral(" selected model") +
               (protectedCount == 1 ? QStringLiteral(" is") : QStringLiteral("s are")) +
               QStringLiteral(" marked Protected. Unselect them or review carefully before moving to the Trash.");
    if (review >= 1 && safe >= 1)
        return QString::number(review) + QStringLiteral(" selected for Review alongside ") + QString::number(safe) +
               QStringLiteral(" marked Safe. Check each row before confirming.");
    // No candidate is protected or safe here, but some may be unknown: one review and two unknown
    // give "1 selected model needs Review", with the unknown ones left unmentioned.
    if (review >= 1)
        return QString::number(review) + QStringLiteral(" selected model") +
               (review == 1 ? QStringLiteral(" needs") : QStringLiteral("s need")) +
               QStringLiteral(" Review \u2014 loaded, shared, or near the unused threshold.");
    // Reached only without protected or review candidates, so this is a mix of unknown and safe.
    // Only the unknown ones are counted in the text.
    if (unknown >= 1 && safe >= 1)
        return QString::number(unknown) +
               QStringLiteral(" selected with Unknown confidence. Tarnwell needs more observation before calling "
                              "them safe.");
    if (unknown == total)
        return QStringLiteral("Confidence is still pending for these models. You can preview everything and move "
                              "to the Trash manually when ready.");
    // What is left is a selection in which every candidate is safe, which needs no remark.
    return std::nullopt;
}

std::optional<QString> loadedWarning(const QList<ReclaimCandidate>& candidates) {
    const auto loaded = std::count_if(candidates.begin(), candidates.end(),
                                      [](const ReclaimCandidate& candidate) { return candidate.model.isLoaded; });
    if (loaded < 1)
        return std::nullopt;
    return QString::number(loaded) +
           QStringLiteral(" of these are loaded in memory right now. Quitting or unloading them first is safer.");
}

QString ownerLine(const ReclaimCandidate& candidate) {
    // A missing name and an empty one are treated alike, so the line never ends after "Used by ".
    if (candidate.ownerAppName && !candidate.ownerAppName->isEmpty())
        return QStringLiteral("Used by ") + *candidate.ownerAppName;
    return QStringLiteral("No owning app identified");
}

std::optional<QString> alsoUsedLine(const ReclaimCandidate& candidate) {
    if (candidate.confidence.dependentAppNames.isEmpty())
        return std::nullopt;
    return QStringLiteral("Also used by ") + candidate.confidence.dependentAppNames.join(QStringLiteral(", "));
}

// Only a missing path gets the replacement text; a path that is present is returned as it is.
QString pathText(const DetectedModel& model) {
    return model.diskPath ? *model.diskPath : QStringLiteral("Path unknown");
}

QString freedText(quint64 totalBytes) {
    return formatMemoryBytes(totalBytes) + QStringLiteral(" will be freed");
}

QString heroBytes(quint64 bytes) {
    return formatMemoryBytes(bytes);
}

// The two figures cover different sets: the count is of candidates, while onDisk is the total they
// are compared with. A count of 3 starts the line with "Across 3 models, from ".
QString acrossText(qint64 candidateCount, quint64 onDisk) {
    return QStringLiteral("Across ") + countedModels(candidateCount) + QStringLiteral(", from ") +
           formatMemoryBytes(onDisk) + QStringLiteral(" of models on this computer.");
}

int safeCount(const QList<ReclaimCandidate>& candidates) {
    return int(std::count_if(candidates.begin(), candidates.end(), [](const ReclaimCandidate& candidate) {
        return candidate.confidence.status == ReclaimSafetyStatus::safe;
    }));
}

// Adds up the groups one by one without looking for repeats, so a candidate listed in two groups
// would count twice.
int safeCount(const QList<ReclaimGroup>& groups) {
    int count = 0;
    for (const ReclaimGroup& group : groups)
        count += safeCount(group.candidates);
    return count;
}

// With none marked safe the line is left out, so the hero does not read "0 models marked Safe".
std::optional<QString> heroSafeText(int safe) {
    if (safe < 1)
        return std::nullopt;
    return countedModels(safe) + QStringLiteral(" marked Safe based on Tarnwell's observation window.");
}

std::optional<QString> otherUsersText(const ReclaimPlanner::OtherUsersModels& others) {
    if (others.count < 1)
        return std::nullopt;
    // The number of models picks the verb and the pronoun, while the number of owners separately
    // picks "another user" or "other users". One model of unknown size gives "1 model belongs to
    // another user" and ends with "it"; two models of two owners give "belong to other users" and
    // "them".
    const bool one = others.count == 1;
    // Sizes nobody knows say nothing.
    const QString size = others.bytes > 0
                             ? QStringLiteral(" (") + formatMemoryBytes(others.bytes) + QLatin1Char(')')
                             : QString();
    return countedModels(others.count) + size +
           (one ? QStringLiteral(" belongs to ") : QStringLiteral(" belong to ")) +
           (others.ownerCount > 1 ? QStringLiteral("other users") : QStringLiteral("another user")) +
           QStringLiteral(", so Tarnwell won\u2019t move ") +
           (one ? QStringLiteral("it") : QStringLiteral("them")) + QStringLiteral(" to the Trash.");
}

QString cardCountText(const ReclaimGroup& group) {
    return countedModels(group.candidates.size());
}

// Leaves out the word "models", unlike heroSafeText(): three safe candidates give "3 marked Safe",
// and none gives no line.
std::optional<QString> cardSafeText(const ReclaimGroup& group) {
    const int safe = safeCount(group.candidates);
    if (safe < 1)
        return std::nullopt;
    return QString::number(safe) + QStringLiteral(" marked Safe");
}

} // namespace tarnwell::reclaimtexts
