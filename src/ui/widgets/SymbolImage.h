#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace tarnwell {

// The views name their small icons in the system-symbol vocabulary of the design ("trash",
// "info.circle"). On the desktop these become the icon theme's monochrome symbolic icons, tinted in
// the colour asked for; the few the themes have in no fitting form are drawn here. A name without a
// counterpart is tried as a theme icon name as it stands.

// The theme icon name used for a symbol name.
QString themeIconNameForSymbol(const QString& symbolName);

// The symbol `logicalSize` pixels square at `devicePixelRatio`, filled with `color`; a null pixmap
// when neither the current icon theme nor the installed Adwaita theme has it.
QPixmap symbolPixmap(const QString& symbolName, int logicalSize, const QColor& color, qreal devicePixelRatio);

} // namespace tarnwell
