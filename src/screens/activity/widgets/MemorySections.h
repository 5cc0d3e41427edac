#pragma once

#include "screens/activity/MemoryBreakdown.h"
#include "ui/Palette.h"

#include <QList>
#include <QWidget>


namespace tarnwell {

// The Activity inspector's memory sections: the estimated split drawn as bars and the recent course of
// a model's memory as a sparkline.

// A capsule track filled from the leading edge by a fraction of its width.
class BreakdownBar : public QWidget {
    Q_OBJECT

public:
    BreakdownBar(PaletteRole color, double fraction, QWidget* parent = nullptr);
    double fraction() const { return fraction_; }
    void setFraction(double fraction);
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
    void setSamples(const QList<quint64>& samples);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<quint64> samples_;
    PaletteRole lineColor_;
    qreal fillOpacity_;
};

class InspectorValueRow;
class PaletteLabel;

// The memory section: the measured total, the estimated split with its bars, and the note that the split
// is an estimate. Updated in place as the figures change.
class MemoryBreakdownSection : public QWidget {
    Q_OBJECT

public:
    explicit MemoryBreakdownSection(QWidget* parent = nullptr);
    void setBreakdown(const MemoryBreakdown& breakdown);
    const MemoryBreakdown& breakdown() const { return breakdown_; }

private:
    struct Part {
        InspectorValueRow* row;
        BreakdownBar* bar;
    };
    MemoryBreakdown breakdown_;
    InspectorValueRow* total_;
    QList<Part> parts_;
};

// The recent course of the model's memory as a sparkline with the latest figure, or the note that history
// is still filling in. Updated in place with every sample.
class RecentMemorySection : public QWidget {
    Q_OBJECT

public:
    explicit RecentMemorySection(QWidget* parent = nullptr);
    void setSamples(const QList<quint64>& samples);
    MemorySparkline* sparkline() const { return sparkline_; }

private:
    PaletteLabel* notEnough_;
    QWidget* chart_;
    MemorySparkline* sparkline_;
    PaletteLabel* caption_;
};

} // namespace tarnwell
