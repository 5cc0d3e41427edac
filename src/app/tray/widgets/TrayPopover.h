#pragma once

#include "app/tray/PopoverModel.h"
#include "ui/widgets/KeyedWidgets.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QRect>
#include <QWidget>

#include <optional>

class QLabel;
class QVariantAnimation;
class QVBoxLayout;

namespace tarnwell {

class MemoryAmountLabel;
class PopoverSymbol;

// A borderless button that hosts a layout of its own; the whole area is clickable and tinted while the
// pointer is over it. The popover's commands, banner, toggle and row names are made of it.
class PopoverPlainButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PopoverPlainButton(QWidget* parent = nullptr);
    // Mouse events fall through the children to the button.
    void adoptChildren();
    // A background of its own, under the hover tint.
    void setFill(const QColor& fill);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
};

// The small rounded "Unload" or "Quit" button of a row.
class PopoverActionButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PopoverActionButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One line of text shortened with an ellipsis to the width it gets, for outside text (names). A new
// text cross-fades in over the old one in 0.18 s, unless the desktop asks for reduced motion.
class ElidingText : public QWidget {
    Q_OBJECT

public:
    static constexpr int crossFadeMilliseconds = 180;

    ElidingText(const QString& text, const QFont& font, const QColor& color, Qt::TextElideMode mode,
                QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString& text);
    void setColor(const QColor& color);
    // The text being faded out, while a cross-fade runs.
    std::optional<QString> fadingText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QString previous_;
    QColor color_;
    Qt::TextElideMode mode_;
    QVariantAnimation* fade_ = nullptr;
};

// The window that drops from the tray icon: a frameless popup 260 points wide that reads the popover
// model and sends each click to it. Clicking outside closes it, as any popup, and so does a command that
// brings the window up (PopoverModel::choiceMade). Placed by
// PopoverPlacement from the tray icon's rectangle, once its content is laid out at its real size, and
// placed again from the same anchor whenever that size changes.
//
// Its pieces are built once and updated in place when the model changes; a loaded model's row is kept
// by its id for as long as the model is listed, so a click on it that spans a sample still lands.
class TrayPopover : public QWidget {
    Q_OBJECT

public:
    static constexpr int popoverWidth = 260;

    explicit TrayPopover(PopoverModel& model, QWidget* parent = nullptr);

    // Shows the popover hanging from `trayIcon` (the cursor stands in for an empty rectangle).
    void popUp(const QRect& trayIcon);
    // True for a short while after the popover closed: the click on the tray icon that closed it
    // must not open it again.
    bool justClosed() const;

    // Brings the pieces up to date now instead of on the next turn of the event loop (for pictures and
    // tests).
    void refreshNow();
    // The row of a listed model; null when the model is not listed.
    QWidget* row(const QString& modelID) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();
    void place();
    void buildSummary();
    void buildUpdateBanner();
    void buildRows();
    void buildPauseToggle();
    void buildCommands();
    void showSummary(const PopoverState& state);
    void showUpdateBanner(const PopoverState& state);
    void showRows(const PopoverState& state);
    void showPauseToggle(const PopoverState& state);
    void showCommands(const PopoverState& state);
    // Adds `piece` and the divider under it; returns the divider.
    QWidget* addPiece(QWidget* piece);

    PopoverModel& model_;
    QVBoxLayout* column_;
    bool refreshPending_ = false;
    std::optional<PopoverState> shown_;
    bool shownDark_ = false;
    QRect anchor_;
    QPoint cursorAtOpen_;
    QElapsedTimer closedAt_;

    QWidget* summary_ = nullptr;
    QWidget* summaryDivider_ = nullptr;
    QLabel* summaryCaption_ = nullptr;
    QWidget* loadedLine_ = nullptr;
    MemoryAmountLabel* memoryHeld_ = nullptr;
    QLabel* loadedBeside_ = nullptr;
    QLabel* loadedAlone_ = nullptr;

    PopoverPlainButton* banner_ = nullptr;
    QWidget* bannerDivider_ = nullptr;
    PopoverSymbol* bannerSymbol_ = nullptr;
    QLabel* bannerTitle_ = nullptr;
    ElidingText* bannerSubtitle_ = nullptr;
    PopoverSymbol* bannerChevron_ = nullptr;

    QWidget* rows_ = nullptr;
    QWidget* rowsDivider_ = nullptr;
    std::optional<KeyedWidgetList> rowList_;
    QLabel* more_ = nullptr;

    PopoverPlainButton* pause_ = nullptr;
    QWidget* pauseDivider_ = nullptr;
    PopoverSymbol* pauseSymbol_ = nullptr;
    QLabel* pauseText_ = nullptr;

    std::optional<KeyedWidgetList> commandList_;
};

} // namespace tarnwell
