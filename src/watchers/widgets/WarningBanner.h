#pragma once

#include "ui/Palette.h"

#include <QWidget>

class QLabel;

namespace tarnwell {

// The strip the main window shows above its screens for a standing warning: a tinted symbol, a title
// and a sentence that wraps over as many lines as it needs, on a sunken rounded card with a faint border
// in the warning's colour. No buttons. The budget and memory-guard banners are made of it.
class WarningBanner : public QWidget {
    Q_OBJECT

public:
    // Which colour of the palette a part is drawn in.
    using ColorRole = QColor Palette::*;

    explicit WarningBanner(QWidget* parent = nullptr);

    QString symbolName() const { return symbol_; }
    QString title() const;
    QString detail() const;
    // The colours of the current palette.
    QColor symbolColor() const;
    QColor borderColor() const;

protected:
    // `fallbackIcon` is a theme icon name drawn when the icon theme has nothing for the symbol.
    void setContent(const QString& symbol, const QString& fallbackIcon, ColorRole symbolRole,
                    ColorRole borderRole, const QString& title, const QString& detail);

    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refreshColors();

    QLabel* icon_;
    QLabel* title_;
    QLabel* detail_;
    QString symbol_;
    QString fallbackIcon_;
    ColorRole symbolRole_ = &Palette::warnDot;
    ColorRole borderRole_ = &Palette::warnDot;
};

} // namespace tarnwell
