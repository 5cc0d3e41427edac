#pragma once

#include <QPixmap>
#include <QWidget>

#include <optional>

class QPainter;

namespace tarnwell {

// The application's icon tile: a rounded square with the brand gradient and the white mark on it.
class BrandIcon : public QWidget {
    Q_OBJECT

public:
    // Without a corner radius the corners are 0.225 of the size.
    explicit BrandIcon(qreal size, std::optional<qreal> cornerRadius = std::nullopt,
                       QWidget* parent = nullptr);

    qreal tileSize() const { return size_; }
    qreal cornerRadius() const;

    // The tile as an image, for the window icon and the About pane.
    static QPixmap pixmap(qreal size, std::optional<qreal> cornerRadius, qreal devicePixelRatio);
    static void paint(QPainter& painter, const QRectF& rect, qreal cornerRadius, qreal devicePixelRatio);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
    std::optional<qreal> cornerRadius_;
};

} // namespace tarnwell
