/*
 * Maps a memory guard assessment to the shared banner's title, symbol, fallback icon and colour.
 * Both the constructor and later updates go through setAssessment, so the stored assessment and
 * what is drawn change together.
 */
#include "watchers/widgets/MemoryGuardWarningBanner.h"

namespace tarnwell {

MemoryGuardWarningBanner::MemoryGuardWarningBanner(const MemoryGuardAssessment& assessment, QWidget* parent)
    : WarningBanner(parent) {
    setAccessibleName(QStringLiteral("Memory guard warning"));
    setAssessment(assessment);
}

// The empty title for watching makes the base banner hide its title label, leaving the summary
// alone.
QString MemoryGuardWarningBanner::titleFor(MemoryGuardState state) {
    switch (state) {
    case MemoryGuardState::watching:
        return {};
    case MemoryGuardState::growing:
        return QStringLiteral("Memory is climbing");
    case MemoryGuardState::warning:
        return QStringLiteral("Memory keeps growing");
    case MemoryGuardState::critical:
        return QStringLiteral("Memory growth looks risky");
    }
    // Reached only by a value outside the enum, which is treated like watching.
    return {};
}

QString MemoryGuardWarningBanner::symbolFor(MemoryGuardState state) {
    return state == MemoryGuardState::critical ? QStringLiteral("exclamationmark.triangle.fill")
                                               : QStringLiteral("chart.line.uptrend.xyaxis");
}

void MemoryGuardWarningBanner::setAssessment(const MemoryGuardAssessment& assessment) {
    assessment_ = assessment;
    const bool critical = assessment.state == MemoryGuardState::critical;
    // Only critical gets the danger colour; growing and warning share warnDot and differ by title.
    // The one role tints both symbol and border.
    const ColorRole role = critical ? &Palette::danger : &Palette::warnDot;
    setContent(symbolFor(assessment.state),
               critical ? QStringLiteral("dialog-warning-symbolic") : QStringLiteral("go-up-symbolic"), role,
               role, titleFor(assessment.state), assessment.summary());
}

} // namespace tarnwell
