#pragma once

#include "screens/kit/widgets/ViewPieces.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QList>
#include <QWidget>

#include <optional>

class QScrollArea;
class QStackedLayout;

namespace tarnwell {

// The view pieces the inspectors share (the Activity inspector and the application detail pane): the
// pane, section headers with the badge that says where their figures come from, label and value rows,
// cards, paths and full-width action buttons.

// Whether a section shows figures read from the system or a runtime, or figures the program works out.
enum class MemoryFigureSource { measured, estimated };

// "Measured" or "Estimated".
QString memoryFigureSourceWord(MemoryFigureSource source);

// The frame every inspector stands in: 320 points wide over the full height, on the window colour with
// a hairline along its leading edge, showing either a short empty state (a symbol, a title and a
// sentence) or a scrolling view of what is selected.
class InspectorPane : public QWidget {
    Q_OBJECT

public:
    static constexpr int paneWidth = 320;

    InspectorPane(const QString& emptyTitle, const QString& emptyDetail, QWidget* parent = nullptr);

    bool showsEmptyState() const;
    // The view shown; null in the empty state.
    QWidget* shownView() const;

protected:
    void showEmptyState();
    // Shows `view` in place of the one before, at the same scroll position; showing the view already
    // shown only brings it back from the empty state. An old view is retired (retireWidget), since one of
    // its buttons may be what brought us here.
    void showView(QWidget* view);
    void paintEvent(QPaintEvent* event) override;

private:
    QStackedLayout* faces_;
    QWidget* emptyState_;
    QScrollArea* scroll_;
};

// The column an inspector's view lays its sections in: 18 points in from every side and 18 apart.
QVBoxLayout* makeInspectorColumn(QWidget* view);
// The selected item's name at the top of an inspector: large, bold, selectable to copy, the full name as
// tooltip, and wrapped within the width it gets so both ends of a long name stay readable. It wraps
// between words; a run with nowhere to break that is wider than a line (a file name joined by
// underscores) is broken where the line ends. The breaks are zero-width spaces in the shown text only:
// what is copied is the name as it is.
class InspectorTitle : public PaletteLabel {
    Q_OBJECT

public:
    explicit InspectorTitle(const QString& name, QWidget* parent = nullptr);
    QString name() const { return name_; }
    void setName(const QString& name);

    // A line of the name at any width: the breaks make the rest.
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString shownAt(int width) const;
    void showAt(int width);
    QString selectedName() const;

    QString name_;
};

InspectorTitle* makeInspectorTitle(const QString& name);

// Appends a vertical stack without margins to `parent` and returns it.
QVBoxLayout* addInspectorStack(QVBoxLayout* parent, int spacing);

// A section's title at the left and, at the right, the badge that says where its figures come from or
// a count of what it lists (or nothing).
class InspectorSectionHeader : public QWidget {
    Q_OBJECT

public:
    InspectorSectionHeader(const QString& title, MemoryFigureSource source, QWidget* parent = nullptr);
    explicit InspectorSectionHeader(const QString& title, std::optional<int> count = std::nullopt,
                                    QWidget* parent = nullptr);
    QString title() const;
    std::optional<MemoryFigureSource> source() const { return source_; }
    // The count as shown; absent when the header shows none.
    std::optional<QString> countText() const;

private:
    QHBoxLayout* beginRow(const QString& title);

    PaletteLabel* title_ = nullptr;
    PaletteLabel* count_ = nullptr;
    std::optional<MemoryFigureSource> source_;
};

// A label at the left and its value at the right.
class InspectorValueRow : public QWidget {
    Q_OBJECT

public:
    InspectorValueRow(const QString& label, const QString& value, QWidget* parent = nullptr);
    QString label() const;
    QString value() const;
    void setValue(const QString& value);

private:
    PaletteLabel* label_;
    PaletteLabel* value_;
};

// The card every inspector note stands on: a sunken rounded surface whose content is inset 12 points
// left and right and 10 top and bottom. Add the content to `row()`.
class InspectorCard : public RoundedSurface {
    Q_OBJECT

public:
    // `alignTop` lays the row out from the top (text that wraps); otherwise it is centred vertically.
    explicit InspectorCard(bool alignTop = false, QWidget* parent = nullptr);
    QHBoxLayout* row() const { return row_; }

private:
    QHBoxLayout* row_;
};

// A symbol and a sentence that wraps, on a card.
class InspectorNoteCard : public InspectorCard {
    Q_OBJECT

public:
    InspectorNoteCard(const QString& symbol, const QString& text, QWidget* parent = nullptr);
    QString symbol() const;
    QString text() const;
    void setContent(const QString& symbol, const QString& text);

private:
    SymbolIcon* icon_;
    PaletteLabel* text_;
};

// A file-system path in small monospaced type over at most two lines, shortened in the middle so that
// its start and its last component stay visible; the whole path is its tooltip. `selectable` lets the
// user select it to copy.
class InspectorPathText : public PaletteLabel {
    Q_OBJECT

public:
    explicit InspectorPathText(const QString& path, bool selectable = false, QWidget* parent = nullptr);
    QString path() const { return path_; }
    void setPath(const QString& path);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitToWidth(int width);

    QString path_;
};

// One full-width action button: a symbol and a title on the accent colour (primary) or on a sunken,
// outlined surface (secondary). Disabled buttons are drawn at 60 % opacity.
class InspectorActionButton : public QAbstractButton {
    Q_OBJECT

public:
    InspectorActionButton(const QString& symbol, const QString& title, bool isPrimary, QWidget* parent = nullptr);
    bool isPrimary() const { return isPrimary_; }
    QString symbol() const { return symbol_; }
    // Changes what the button shows in place, so a press on it survives the change.
    void setLook(const QString& symbol, const QString& title, bool isPrimary);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    bool isPrimary_;
};

} // namespace tarnwell
