#pragma once

#include "onboarding/OnboardingGlyphGeometry.h"
#include "onboarding/OnboardingPresentation.h"
#include "ui/Palette.h"
#include "ui/SoftShadow.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

#include <optional>

class QTextLayout;

namespace tarnwell {

// The small views every onboarding page is made of. They keep no state of their own, take their
// colours from the palette of the window they sit in (paletteOf; the flow marks its page area light)
// and draw in the desktop's font at the design's sizes.

// A palette role, read when painting so a change of scheme needs no bookkeeping.
using PaletteRole = QColor Palette::*;

// Plain text (never markup) that wraps, with extra space between lines, held to `maxWidth` and placed
// at the leading edge or centred within the width it gets.
class OnboardingText : public QWidget {
    Q_OBJECT
public:
    OnboardingText(const QString& text, const QFont& font, PaletteRole role, Qt::Alignment alignment = Qt::AlignLeft,
                   qreal lineSpacing = 0, int maxWidth = QWIDGETSIZE_MAX, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    void setRole(PaletteRole role);
    PaletteRole role() const { return role_; }
    // A colour of its own instead of a role (a fixed colour or one with opacity).
    void setColor(const QColor& color);
    int maxTextWidth() const { return maxWidth_; }
    // The width the lines are laid out in for a given widget width.
    int textWidth(int widgetWidth) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal layoutLines(qreal width, QTextLayout& layout) const;

    QString text_;
    PaletteRole role_;
    std::optional<QColor> color_;
    Qt::Alignment alignment_;
    qreal lineSpacing_;
    int maxWidth_;
};

// The explanation paragraphs of the welcome and empty-state pages: 14, line spacing 3, text2, at most
// 390 wide and centred within that width.
OnboardingText* onboardingBodyText(const QString& text, QWidget* parent = nullptr);

// The card that holds a page: its content laid out at 460 wide, 34 around it, on a rounded window
// surface with a hairline border and a soft shadow below. The widget is larger than the card by the
// shadow's reach; cardRect() is the card itself (528 wide).
class OnboardingCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 460;
    static constexpr int padding = 34;
    static constexpr qreal cornerRadius = 14;
    static constexpr int width = contentWidth + 2 * padding;
    // How far the shadow reaches past the card on each side.
    static const QMargins shadowMargins;

    explicit OnboardingCard(QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return content_; }
    QRect cardRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_;
    SoftShadow shadow_;
    // The card the shadow was made for.
    QRectF shadowCard_;
};

// The three buttons: their look is their label alone, with no platform chrome, and none answers to
// Return or Escape (no default or cancel action).
enum class OnboardingButtonKind { primary, secondary, tertiary };

// A chromeless button that marks its focus only while the user is on the keyboard (showsFocusRing), so
// the main button of a page, which takes focus when the page appears, does not look selected to a user
// of the pointer. Space and Return press the focused button (the page has no default button, so Return
// reaches only the one with focus).
class OnboardingPlainButton : public QAbstractButton {
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;
    bool showsFocus() const;
    // What the button is drawn on, under its focus ring where it draws no fill of its own: the card
    // unless set.
    void setSurface(PaletteRole surface) { surface_ = surface; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Strokes the focus ring around `shape` while the button shows focus, on its own `fill` (none when
    // invalid) as drawn at the painter's opacity over the surface.
    void paintFocus(QPainter& painter, const QRectF& shape, qreal radius, const QColor& fill = {});

private:
    PaletteRole surface_ = &Palette::window;
};

class OnboardingButton : public OnboardingPlainButton {
    Q_OBJECT
public:
    OnboardingButton(OnboardingButtonKind kind, const QString& title, QWidget* parent = nullptr);
    OnboardingButtonKind kind() const { return kind_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OnboardingButtonKind kind_;
};

// A button drawn as its title only ("Skip setup", "Continue"), with room around it for the focus ring.
class OnboardingTextButton : public OnboardingPlainButton {
    Q_OBJECT
public:
    // The room on each side of the title.
    static constexpr int ringRoom = 4;

    OnboardingTextButton(const QString& title, const QFont& font, PaletteRole role, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PaletteRole role_;
};

// An indeterminate circular progress indicator that turns while shown (still when the user asked for
// less motion).
class OnboardingSpinner : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingSpinner(int diameter, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int diameter_;
    int step_ = 0;
    QTimer timer_;
};

// An indeterminate progress bar across its width, tinted with the accent.
class OnboardingProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingProgressBar(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {200, 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int step_ = 0;
    QTimer timer_;
};

// How far one check of the first scan has come, in a 15 × 15 frame: a check mark, a small spinner or a
// middle dot.
class OnboardingCheckIcon : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingCheckIcon(OnboardingCheckState state, QWidget* parent = nullptr);
    OnboardingCheckState state() const { return state_; }
    void setState(OnboardingCheckState state);
    QSize sizeHint() const override { return {15, 15}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OnboardingCheckState state_;
    OnboardingSpinner* spinner_;
};

// The brand glyph: a dot and two quarter arcs, stroked on a transparent square.
class OnboardingTarnwellGlyph : public QWidget {
    Q_OBJECT
public:
    // `stroke` is a palette role, or a fixed colour when `fixed` is given.
    OnboardingTarnwellGlyph(int size, PaletteRole stroke, qreal lineWidth, std::optional<QColor> fixed = {},
                            QWidget* parent = nullptr);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int size_;
    PaletteRole stroke_;
    qreal lineWidth_;
    std::optional<QColor> fixed_;
};

// A symbol centred in a frame, in a palette role or a fixed colour, moved down by `dropBy`.
class OnboardingSymbol : public QWidget {
    Q_OBJECT
public:
    OnboardingSymbol(const QString& symbolName, int pixelSize, QSize frame, PaletteRole role,
                     std::optional<QColor> fixed = {}, qreal dropBy = 0, QWidget* parent = nullptr);
    QString symbolName() const { return name_; }
    void setSymbol(const QString& symbolName, PaletteRole role, std::optional<QColor> fixed = {});
    QSize sizeHint() const override { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    int pixelSize_;
    QSize frame_;
    PaletteRole role_;
    std::optional<QColor> fixed_;
    qreal dropBy_;
};

// The permission page's check or cross: a bold mark of `points` centred in a frame, moved down by
// `dropBy`, in a palette role or a fixed colour.
class OnboardingMark : public QWidget {
    Q_OBJECT
public:
    OnboardingMark(OnboardingMarkGeometry::Kind kind, qreal points, QSize frame, PaletteRole role,
                   std::optional<QColor> fixed = {}, qreal dropBy = 0, QWidget* parent = nullptr);
    OnboardingMarkGeometry::Kind kind() const { return kind_; }
    QSize sizeHint() const override { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OnboardingMarkGeometry::Kind kind_;
    qreal points_;
    QSize frame_;
    PaletteRole role_;
    std::optional<QColor> fixed_;
    qreal dropBy_;
};

// A rounded surface (radius 10) holding a layout, filled with a palette role or a colour of its own.
class OnboardingPanel : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingPanel(PaletteRole fill, QWidget* parent = nullptr);
    void setFill(PaletteRole fill, qreal opacity = 1);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PaletteRole fill_;
    qreal opacity_ = 1;
};

} // namespace tarnwell
