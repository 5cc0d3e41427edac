#pragma once

#include "ui/Palette.h"

#include <QAbstractButton>
#include <QPointer>

class QLabel;

namespace tarnwell {

class InfoTipPopup;

// A small info symbol that opens a pop-up with an explanation in plain text. Clicking it again,
// clicking elsewhere or pressing Escape closes the pop-up.
class InfoTipButton : public QAbstractButton {
    Q_OBJECT

public:
    InfoTipButton(const QString& text, const QString& accessibilityLabel, QWidget* parent = nullptr);
    ~InfoTipButton() override;

    QString tipText() const { return text_; }
    bool isPresented() const { return presented_; }
    void setPresented(bool presented);
    // The open pop-up, or null while closed.
    QWidget* popup() const;

    QSize sizeHint() const override { return {16, 16}; }
    // The surface the symbol is drawn on, under its focus ring; the window unless set.
    void setSurface(PaletteRole surface) { surface_ = surface; }

Q_SIGNALS:
    void presentedChanged(bool presented);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void popupClosed();

    QString text_;
    bool presented_ = false;
    PaletteRole surface_ = &Palette::window;
    QPointer<InfoTipPopup> popup_;
};

} // namespace tarnwell
