#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace tarnwell {

// The placeholder a screen shows while its data is still being scanned: a symbol inside two rings
// that grow and fade half a period apart, and a caption below, centred in all the space it gets.
// When the user asked for less motion the rings are left out and the symbol stays still.
class ScanningIndicator : public QWidget {
    Q_OBJECT

public:
    ScanningIndicator(const QString& text, const QString& symbolName, QWidget* parent = nullptr);

    QString text() const { return text_; }
    QString symbolName() const { return symbol_; }

    // Started when the indicator comes on screen; rings and pulse run while it is shown.
    bool isAnimating() const { return isAnimating_; }
    bool showsRings() const;
    bool isRunningAnimations() const { return frameTimer_.isActive(); }

    // The rings' scale and opacity and the symbol's opacity `elapsedMs` after the animations started.
    struct Frame {
        qreal ringScale[2];
        qreal ringOpacity[2];
        qreal symbolOpacity;
    };
    Frame frameAt(qint64 elapsedMs) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateAnimations();

    QString text_;
    QString symbol_;
    bool isAnimating_ = false;
    QElapsedTimer clock_;
    QTimer frameTimer_;
};

} // namespace tarnwell
