#pragma once

#include "preferences/PreferenceEnums.h"
#include "watchers/MemoryGuard.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

namespace tarnwell {

// What the tray icon stands for. Desktop trays draw no text beside an icon, so the display mode's
// text goes into the tooltip; the mark and the attention dot are drawn into the icon itself.

// The text the display mode asks for beside the icon: absent when nothing is shown (no model loaded,
// or the icon-only mode). `isMeasuring` stands for the memory label's busy indicator while a loaded
// model has no figure yet; `text` is then empty.
struct TrayStatusText {
    QString text;
    bool isMeasuring = false;

    friend bool operator==(const TrayStatusText&, const TrayStatusText&) = default;
};

std::optional<TrayStatusText> trayStatusText(int loadedCount, std::optional<quint64> memoryHeld,
                                             const std::optional<QString>& topOwnerAppName,
                                             MenuBarDisplayMode mode);

// The tooltip of the tray icon: the product name, then the status text when there is one.
QString trayToolTip(const std::optional<TrayStatusText>& status);

enum class AttentionDot { none, red, orange };

// Red while the memory guard warns or is critical, else orange while alerts wait unseen, else none.
AttentionDot attentionDot(MemoryGuardState guardState, qint64 attentionCount);

// Where the popover's top-left corner goes. It hangs `gap` below a tray icon in the upper half of the
// screen and `gap` above one in the lower half, centred on the icon and kept `margin` inside the
// available area on both sides (a popover too wide for that keeps the left margin) and inside it
// vertically. Where the tray reports no geometry (an empty rectangle), the cursor stands for the icon.
struct PopoverPlacement {
    static constexpr int gap = 5;
    static constexpr int margin = 8;

    static QPoint topLeft(const QRect& trayIcon, const QPoint& cursor, const QSize& popover,
                          const QRect& available);
};

} // namespace tarnwell
