#include "app/tray/TrayStatus.h"

#include "ui/SharedTexts.h"

#include <algorithm>

namespace tarnwell {

std::optional<TrayStatusText> trayStatusText(int loadedCount, std::optional<quint64> memoryHeld,
                                             const std::optional<QString>& topOwnerAppName,
                                             MenuBarDisplayMode mode) {
    if (loadedCount == 0)
        return std::nullopt;
    switch (mode) {
    case MenuBarDisplayMode::iconOnly:
        return std::nullopt;
    case MenuBarDisplayMode::iconAndTopApp:
        if (topOwnerAppName && !topOwnerAppName->isEmpty())
            return TrayStatusText{*topOwnerAppName, false};
        break;
    case MenuBarDisplayMode::iconAndMemory:
    case MenuBarDisplayMode::iconAndGraph:
        break;
    }
    if (!memoryHeld)
        return TrayStatusText{QString(), true};
    return TrayStatusText{formatMemoryBytes(memoryHeld), false};
}

QString trayToolTip(const std::optional<TrayStatusText>& status) {
    const QString product = QStringLiteral("Tarnwell");
    if (!status)
        return product;
    // The ellipsis stands where the menu's busy indicator would turn.
    return product + QStringLiteral(" · ") + (status->isMeasuring ? QStringLiteral("…") : status->text);
}

AttentionDot attentionDot(MemoryGuardState guardState, qint64 attentionCount) {
    if (guardState >= MemoryGuardState::warning)
        return AttentionDot::red;
    if (attentionCount >= 1)
        return AttentionDot::orange;
    return AttentionDot::none;
}

QPoint PopoverPlacement::topLeft(const QRect& trayIcon, const QPoint& cursor, const QSize& popover,
                                 const QRect& available) {
    const QRect anchor = trayIcon.isEmpty() ? QRect(cursor, QSize(1, 1)) : trayIcon;
    const int availableRight = available.x() + available.width();
    const int availableBottom = available.y() + available.height();

    const int desired = anchor.x() + anchor.width() / 2 - popover.width() / 2;
    const int lower = available.x() + margin;
    const int upper = std::max(lower, availableRight - popover.width() - margin);
    const int x = std::min(upper, std::max(desired, lower));

    const int anchorMiddle = anchor.y() + anchor.height() / 2;
    const bool hangsBelow = anchorMiddle < available.y() + available.height() / 2;
    int y = hangsBelow ? std::max(available.y(), anchor.y() + anchor.height()) + gap
                       : std::min(availableBottom, anchor.y()) - gap - popover.height();
    // Inside the available area; a popover taller than it keeps its top visible.
    y = std::max(available.y(), std::min(y, availableBottom - popover.height()));
    return {x, y};
}

} // namespace tarnwell
