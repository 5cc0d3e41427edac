#pragma once

#include "screens/activity/ActivityPresentation.h"

#include <QAbstractButton>
#include <QWidget>

class QProgressBar;

namespace tarnwell {

class InfoTipButton;
class MemoryAmountLabel;
class PaletteLabel;
class StatusDot;
class SymbolIcon;

// The five tiles under the Activity header: models loaded, memory held, size on disk, GPU use and
// thermal state.
class ActivitySummaryStrip : public QWidget {
    Q_OBJECT

public:
    explicit ActivitySummaryStrip(QWidget* parent = nullptr);

    void setValues(const ActivityStripValues& values);
    const ActivityStripValues& values() const { return values_; }

    // What the tiles show now, for tests and accessibility.
    QString loadedText() const;
    const MemoryAmountLabel* memoryLabel() const { return memory_; }
    const MemoryAmountLabel* diskLabel() const { return disk_; }
    QString gpuTitle() const;
    QString gpuText() const;
    bool gpuShowsProgress() const;
    QString thermalText() const;
    QColor thermalDotColor() const;

private:
    void apply();

    ActivityStripValues values_;
    PaletteLabel* loaded_;
    MemoryAmountLabel* memory_;
    MemoryAmountLabel* disk_;
    PaletteLabel* gpuTitle_;
    PaletteLabel* gpuValue_;
    QProgressBar* gpuProgress_;
    StatusDot* thermalDot_;
    PaletteLabel* thermalName_;
};

// The status line at the foot of the Activity screen: freshness and cadence (or paused) at the left,
// memory pressure and swap at the right.
class ActivityStatusFooter : public QWidget {
    Q_OBJECT

public:
    explicit ActivityStatusFooter(QWidget* parent = nullptr);

    void setContent(const StatusFooterContent& content);
    const StatusFooterContent& content() const { return content_; }
    // The texts shown, left to right.
    QStringList visibleTexts() const;
    bool showsSwapTip() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();

    StatusFooterContent content_;
    QWidget* pausedGroup_;
    QWidget* liveGroup_;
    PaletteLabel* age_;
    PaletteLabel* cadence_;
    StatusDot* pressureDot_;
    PaletteLabel* pressure_;
    QWidget* swapGroup_;
    PaletteLabel* swap_;
    InfoTipButton* swapTip_;
};

// The header's control that pauses and resumes live sampling.
class PauseSamplingButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PauseSamplingButton(QWidget* parent = nullptr);
    bool showsPaused() const { return isPaused_; }
    void setPaused(bool paused);
    QString symbol() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isPaused_ = false;
};

} // namespace tarnwell
