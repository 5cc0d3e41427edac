#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace tarnwell {

// Gives a label (or any text widget) its palette colour for text.
inline void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace tarnwell
