#pragma once

#include "ui/Palette.h"

#include <QLabel>
#include <QWidget>

#include <functional>

namespace tarnwell {

// Small painted pieces the screens share. Each reads its colours from the window's palette when it
// paints, so a change of scheme needs nothing more than a repaint.

// A filled circle in one palette colour, optionally faded.
class StatusDot : public QWidget {
    Q_OBJECT

public:
    StatusDot(int diameter, PaletteRole role, qreal opacity = 1.0, QWidget* parent = nullptr);
    void setRole(PaletteRole role, qreal opacity = 1.0);
    PaletteRole role() const { return role_; }
    qreal opacity() const { return opacity_; }
    QColor color() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PaletteRole role_;
    qreal opacity_;
};

// One line of plain text in a palette colour, cut with an ellipsis where the width runs out (in the
// middle for model names, so both ends stay readable; at the end for the rest).
class LineText : public QWidget {
    Q_OBJECT

public:
    LineText(const QString& text, const QFont& font, PaletteRole role, Qt::TextElideMode elide = Qt::ElideRight,
             QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString& text);
    void setRole(PaletteRole role);
    PaletteRole role() const { return role_; }
    // The text as drawn at the current width.
    QString shownText() const;
    Qt::TextElideMode elideMode() const { return elide_; }
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    PaletteRole role_;
    Qt::TextElideMode elide_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

// A short text on a capsule: the quantization badge and the figure-source badges.
class CapsuleBadge : public QWidget {
    Q_OBJECT

public:
    CapsuleBadge(const QString& text, const QFont& font, PaletteRole textRole, PaletteRole fillRole,
                 qreal fillOpacity, int horizontalInset, int verticalInset, QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString& text);
    void setStyle(PaletteRole textRole, PaletteRole fillRole, qreal fillOpacity);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    PaletteRole textRole_;
    PaletteRole fillRole_;
    qreal fillOpacity_;
    int horizontalInset_;
    int verticalInset_;
};

// A surface of rounded rectangle in a palette colour (the cards, the tiles); lays nothing out itself.
class RoundedSurface : public QWidget {
    Q_OBJECT

public:
    RoundedSurface(qreal radius, PaletteRole fill, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    PaletteRole fill_;
};

// A plain-text label in a palette colour that keeps that colour across scheme changes.
class PaletteLabel : public QLabel {
    Q_OBJECT

public:
    PaletteLabel(const QString& text, const QFont& font, PaletteRole role, bool wraps = false,
                 QWidget* parent = nullptr);
    void setRole(PaletteRole role);
    PaletteRole role() const { return role_; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyColor();
    PaletteRole role_;
};

// Makes a wrapping label exactly as tall as its lines at the width it gets, its text from the top, so
// nothing it stands beside (a symbol level with its first line) is thrown off by spare height above or
// below the text.
void fitLabelToItsLines(QLabel* label);

// A symbol of the design's vocabulary in a palette colour.
class SymbolIcon : public QWidget {
    Q_OBJECT

public:
    SymbolIcon(const QString& symbol, int size, PaletteRole role, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol, PaletteRole role);
    QString symbol() const { return symbol_; }
    PaletteRole role() const { return role_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    int size_;
    PaletteRole role_;
};

// Whether a view's hide event comes from its window closing (to the tray), rather than from the window
// being minimised or the view alone being hidden: the window is no longer visible by then.
bool isWindowClosing(const QWidget* view);

// Holds a view's refreshes back while it is hidden after having been on screen (its window closed to the
// tray): the samples in between cost it nothing, and the one refresh due runs when it is shown again. A
// view that was never shown (one built for a test, or not on screen yet) refreshes as asked, so what it
// holds is up to date whenever it is read. A child of the view.
class HeldWhileHidden : public QObject {
public:
    HeldWhileHidden(QWidget* view, std::function<void()> refresh);
    // Refreshes now, or once the view is shown again.
    void request();
    bool isHolding() const { return isHolding_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> refresh_;
    bool isHolding_ = false;
    bool isDue_ = false;
};

// Runs a screen's refresh once on the next turn of the event loop, however many changes of the live state
// ask for it before then; held back while the screen is hidden after having been shown (HeldWhileHidden).
// A refresh that runs directly in between calls done(), which drops the pending one. Lives as a member of
// `context`.
class CoalescedRefresh {
public:
    CoalescedRefresh(QObject* context, std::function<void()> refresh);
    ~CoalescedRefresh();
    CoalescedRefresh(const CoalescedRefresh&) = delete;
    CoalescedRefresh& operator=(const CoalescedRefresh&) = delete;

    void schedule();
    void done() { isPending_ = false; }

private:
    void scheduleNow();

    QObject* context_;
    std::function<void()> refresh_;
    HeldWhileHidden* held_ = nullptr;
    bool isPending_ = false;
};

// What a list pane shows when it has nothing to list: a symbol above a sentence, centred in the pane.
QWidget* makeListEmptyState(const QString& symbol, const QString& text);

} // namespace tarnwell
