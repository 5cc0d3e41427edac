#pragma once

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QRect>
#include <QWidget>

class QVBoxLayout;

namespace tarnwell {

class PopoverModel;
struct PopoverRow;
struct PopoverState;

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

// One line of text shortened with an ellipsis to the width it gets, for outside text (names).
class ElidingText : public QWidget {
    Q_OBJECT

public:
    ElidingText(const QString& text, const QFont& font, const QColor& color, Qt::TextElideMode mode,
                QWidget* parent = nullptr);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
    Qt::TextElideMode mode_;
};

// The window that drops from the tray icon: a frameless popup 260 points wide that reads the popover
// model, rebuilds its pieces whenever the model changes, and sends each click to it. Clicking outside
// closes it, as any popup. Placed by PopoverPlacement from the tray icon's rectangle.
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

    // Builds the pieces now instead of on the next turn of the event loop (for pictures and tests).
    void rebuildNow();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void place();
    QWidget* buildSummary(const PopoverState& state);
    QWidget* buildUpdateBanner(const PopoverState& state);
    QWidget* buildRows(const PopoverState& state);
    QWidget* buildRow(const PopoverRow& row);
    QWidget* buildPauseToggle(const PopoverState& state);
    QWidget* buildCommands(const PopoverState& state);
    QWidget* divider();

    PopoverModel& model_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    bool rebuildPending_ = false;
    QRect anchor_;
    QPoint cursorAtOpen_;
    QElapsedTimer closedAt_;
};

} // namespace tarnwell
