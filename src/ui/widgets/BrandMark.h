#pragma once

#include <QColor>
#include <QIcon>
#include <QWidget>

class QPainter;

namespace tarnwell {

// Paints the product mark in one colour into `rect`, with the detail its pixel size calls for
// (the sweep only from 34 device pixels up).
void paintBrandMark(QPainter& painter, const QRectF& rect, const QColor& color, qreal devicePixelRatio);

// The tray's mark: drawn in black into `rect` for an icon of `pointSize` points at twice that many
// pixels, with the sweep exactly when `showsSweep` (the tray asks for it while a model is loaded).
// Returns false and draws nothing when the painter is not painting.
bool drawBrandMarkIcon(QPainter* painter, bool showsSweep, const QRectF& rect, qreal pointSize);

// The tray's status icon is 16 points; the mark in it is drawn at that point size at every pixel size.
inline constexpr qreal trayIconPointSize = 16;

// The tray icon: the mark at the sizes trays ask for, all drawn as the 16-point icon, in `color`
// (desktop trays do not tint icons, so the caller picks a colour that reads on the panel).
QIcon brandMarkTrayIcon(bool showsSweep, const QColor& color = Qt::black);

// The mark as a view, filling its rectangle in one colour.
class BrandMark : public QWidget {
    Q_OBJECT

public:
    explicit BrandMark(const QColor& color, QWidget* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

} // namespace tarnwell
