#pragma once

#include "ui/Palette.h"

#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace tarnwell {

// The Activity inspector's memory sections: the estimated split drawn as bars and the recent course of
// a model's memory as a sparkline.

// A capsule track filled from the leading edge by a fraction of its width.
class BreakdownBar : public QWidget {
    Q_OBJECT

public:
    BreakdownBar(PaletteRole color, double fraction, QWidget* parent = nullptr);
    double fraction() const { return fraction_; }
    // The width of the fill at the current size.
    qreal fillWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PaletteRole color_;
    double fraction_;
};

// The recent course of a model's memory as a line over a shaded area, without axes.
class MemorySparkline : public QWidget {
    Q_OBJECT

public:
    MemorySparkline(const QList<quint64>& samples, PaletteRole lineColor, qreal fillOpacity, QWidget* parent = nullptr);
    const QList<quint64>& samples() const { return samples_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<quint64> samples_;
    PaletteRole lineColor_;
    qreal fillOpacity_;
};

// Section builders: each appends its children to the caller's vertical stack.
struct MemoryBreakdown;
// Total, the estimated split with its bars, and the note that the split is an estimate.
void addMemoryBreakdownSection(QVBoxLayout* stack, const MemoryBreakdown& breakdown);
// The sparkline of the samples with the latest figure, or the note that history is still filling in.
void addRecentMemorySection(QVBoxLayout* stack, const QList<quint64>& samples);

} // namespace tarnwell
