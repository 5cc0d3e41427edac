#pragma once

#include "actions/ModelActions.h"
#include "screens/reclaim/ReclaimPlanner.h"
#include "ui/Palette.h"

#include <QString>

#include <optional>

namespace tarnwell {

// The texts and colour choices of the Reclaim Space screen's pieces: the confidence badge and reasons,
// the group sections and rows, the footer, the confirmation sheet, the hero, the summary cards and the
// notes. The views only place what these return.
namespace reclaimtexts {

inline const QString filesMoveNote =
    QStringLiteral("Files move to the Trash. Nothing is removed until you confirm.");
inline const QString heroLead = QStringLiteral("You can safely free");
inline const QString previewNote =
    QStringLiteral("Full preview \u2014 select any combination and move to the Trash yourself.");
inline const QString protectNote =
    QStringLiteral("Protect models \u2014 per-model protection rules are coming soon.");
inline const QString emptyTitle = QStringLiteral("Nothing to reclaim");
inline const QString emptyMessage =
    QStringLiteral("Every model on disk was observed recently. Nothing looks unused.");
inline const QString cancelTitle = QStringLiteral("Cancel");
inline const QString confirmTitle = QStringLiteral("Move to Trash");
inline const QString loadedTag = QStringLiteral("Loaded");

// "1 model", "3 models".
QString countedModels(qint64 count);

// The badge of a rating: its label and colours.
struct BadgeStyle {
    QString label;
    PaletteRole text = &Palette::text3;
    PaletteRole fill = &Palette::text3;
    qreal fillOpacity = 0.12;
};
BadgeStyle badgeStyle(ReclaimSafetyStatus status);
// The label alone when compact, else "Safe. " and the first reason ("No detail yet" without one).
QString badgeAccessibleLabel(const ReclaimConfidence& confidence, bool compact);
// The first `maxLines` reasons joined with " · "; empty when there are none.
QString reasonsText(const ReclaimConfidence& confidence, int maxLines);

// "2 models · 5.2 GB".
QString groupSummary(const ReclaimGroup& group);
// The row's fill: selection when selected, else tint while hovered, else none.
std::optional<PaletteRole> rowFill(bool isSelected, bool isHovering);
// The size at the end of a row and a sheet line; text3 when the size is unknown or zero.
QString sizeText(const DetectedModel& model);
PaletteRole sizeRole(const DetectedModel& model);

// The footer.
QString selectionSummary(qint64 selectedCount, quint64 selectedBytes);
QString moveTitle(qint64 selectedCount);
QString toggleAllTitle(bool allSelected);
QString outcomeSymbol(const TrashOutcome& outcome);
PaletteRole outcomeRole(const TrashOutcome& outcome);

// The confirmation sheet.
QString sheetTitle(qint64 count);
// The sentence that sums up the ratings of the selected candidates; none when every one is safe.
std::optional<QString> reclaimConfidenceSummary(const QList<ReclaimCandidate>& candidates);
// "2 of these are loaded in memory right now. …"; none when no candidate is loaded.
std::optional<QString> loadedWarning(const QList<ReclaimCandidate>& candidates);
QString ownerLine(const ReclaimCandidate& candidate);
std::optional<QString> alsoUsedLine(const ReclaimCandidate& candidate);
QString pathText(const DetectedModel& model);
QString freedText(quint64 totalBytes);

// The hero and the summary cards.
QString heroBytes(quint64 bytes);
QString acrossText(qint64 candidateCount, quint64 onDisk);
int safeCount(const QList<ReclaimCandidate>& candidates);
int safeCount(const QList<ReclaimGroup>& groups);
std::optional<QString> heroSafeText(int safeCount);
// The line under the hero's figures, and under the empty state, that tells of the models of other
// users' stores, which no figure counts ("2 models (801.4 MB) belong to another user, …"); none without.
std::optional<QString> otherUsersText(const ReclaimPlanner::OtherUsersModels& others);
QString cardCountText(const ReclaimGroup& group);
std::optional<QString> cardSafeText(const ReclaimGroup& group);

} // namespace reclaimtexts

} // namespace tarnwell
