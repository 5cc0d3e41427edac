#pragma once

#include "screens/reports/ReportsChartGeometry.h"
#include "ui/SoftShadow.h"

#include <QColor>
#include <QWidget>

#include <optional>

namespace tarnwell {

// One memory history drawn as a line over a filled area, with its scale label on top, the time axis
// below and a hover scrub that marks the nearest sample. A pure view of the values it is given; its
// only state is the pointer's position while it hovers over the plot.
class ReportsMemoryChart : public QWidget {
    Q_OBJECT

public:
    struct Colors {
        QColor line;
        QColor fill;
        QColor guide;
        QColor label;
        QColor muted;
    };

    explicit ReportsMemoryChart(QWidget* parent = nullptr);

    void setHistory(QList<MemorySample> samples, MemoryHistoryBuilder::Presentation presentation);
    void setColors(const Colors& colors);

    // The plot's rectangle inside the widget (between the scale label and the axis row).
    QRectF plotRect() const;
    ReportsChartGeometry geometryForPlot() const;
    std::optional<double> hoverX() const { return hoverX_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void paintPlot(QPainter& painter, const ReportsChartGeometry& geometry) const;
    void paintScrub(QPainter& painter, const ReportsChartGeometry& geometry) const;
    void paintAxis(QPainter& painter, const ReportsChartGeometry& geometry) const;

    QList<MemorySample> samples_;
    MemoryHistoryBuilder::Presentation presentation_ = MemoryHistoryBuilder::Presentation::waiting;
    Colors colors_;
    std::optional<double> hoverX_;
    mutable SoftShadow readoutShadow_;
    mutable QSizeF readoutShadowSize_;
    mutable qreal readoutShadowRatio_ = 0;
};

} // namespace tarnwell
