#pragma once

#include "screens/kit/widgets/ViewPieces.h"
#include "screens/reclaim/ReclaimScreenController.h"
#include "screens/reclaim/ReclaimTexts.h"
#include "ui/widgets/KeyedWidgets.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

class QAbstractScrollArea;
class QVBoxLayout;

namespace tarnwell {

// The pieces of the Reclaim Space screen. They show what the screen's rules give them and call back;
// none keeps state beyond a row's hover and which rows the candidate list has built.

// A rounded surface in a palette colour at an opacity, optionally outlined 0.5 wide in controlBorder at
// half opacity.
class ReclaimSurface : public QWidget {
    Q_OBJECT

public:
    ReclaimSurface(qreal radius, PaletteRole fill, qreal opacity = 1.0, bool outlined = false,
                   QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    PaletteRole fill_;
    qreal opacity_;
    bool outlined_;
};

// Plain text on at most `maxLines` lines: wrapped at words (or anywhere, for paths), the last line cut
// with an ellipsis. It keeps its natural height; an empty text takes no space.
class ClampedText : public QWidget {
    Q_OBJECT

public:
    ClampedText(const QString& text, const QFont& font, PaletteRole role, int maxLines,
                Qt::TextElideMode elide = Qt::ElideRight, bool wrapAnywhere = false, QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString& text);
    // The lines as drawn at `width`.
    QStringList shownLines(int width) const;
    // Adds "Copy" to the context menu, which copies the whole text, cut or not. The menu pops up beside
    // the text without a loop of its own, so the text may change or go while it is open.
    void setCopyable(bool copyable);

    // One line is one height whatever the width; only wrapping text depends on it.
    bool hasHeightForWidth() const override { return maxLines_ > 1; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString text_;
    PaletteRole role_;
    int maxLines_;
    Qt::TextElideMode elide_;
    bool wrapAnywhere_;
    bool copyable_ = false;
};

// The coloured pill with a rating's label.
class ReclaimConfidenceBadge : public CapsuleBadge {
    Q_OBJECT

public:
    ReclaimConfidenceBadge(const ReclaimConfidence& confidence, bool compact, QWidget* parent = nullptr);
    void setConfidence(const ReclaimConfidence& confidence, bool compact);
};

// A rating's first reasons on at most `maxLines` lines; nothing at all without reasons.
class ReclaimConfidenceReasons : public ClampedText {
    Q_OBJECT

public:
    ReclaimConfidenceReasons(const ReclaimConfidence& confidence, int maxLines, QWidget* parent = nullptr);
    void setConfidence(const ReclaimConfidence& confidence);

private:
    int reasonLines_;
};

// A text button drawn without a bezel on a rounded rectangle: the accent-filled primary (white label,
// optional symbol, half opacity while disabled) or the sunken, outlined secondary.
class ReclaimButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Style { primary, secondary };
    ReclaimButton(Style style, const QString& title, const QString& symbol = {}, int horizontalPadding = 14,
                  QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style style_;
    QString symbol_;
    int horizontalPadding_;
};

// One candidate: check mark, name with its badge and Loaded tag, detail, first reason and size. A click
// anywhere on it, or Space while it has the keyboard, toggles the candidate it shows now (a row is
// moved to another candidate as the list scrolls).
class ReclaimCandidateRow : public QWidget {
    Q_OBJECT

public:
    ReclaimCandidateRow(const ReclaimCandidate& candidate, bool isSelected, std::function<void(const QString& id)> toggle,
                        QWidget* parent = nullptr);
    const ReclaimCandidate& candidate() const { return candidate_; }
    void setCandidate(const ReclaimCandidate& candidate, bool isSelected);
    bool isSelected() const { return isSelected_; }
    void setSelected(bool selected);
    bool isHovering() const { return isHovering_; }
    bool showsLoadedTag() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ReclaimCandidate candidate_;
    bool isSelected_;
    bool isHovering_ = false;
    std::function<void(const QString& id)> toggle_;
    QWidget* checkMark_;
    LineText* name_;
    ReclaimConfidenceBadge* badge_;
    CapsuleBadge* loadedTag_;
    LineText* detail_;
    ReclaimConfidenceReasons* reasons_;
    LineText* size_;
};

// Long lists build rows only for what is in view or near it. These pieces are shared by the lists that do.

// Whether the user holds something in `widget`: the keyboard, a press, the pointer, or a window (a menu)
// open over it. Such a row stays built.
bool isHeldByUser(QWidget* widget);

// The rows in `view` or within a view's height (at least 200 points) of it, by where each row starts
// (`tops`, the whole height last).
QSet<qsizetype> rowsNearView(const QList<int>& tops, const QRect& view);

// A list's built rows handed out to the rows wanted now. Made from the rows built before: a row whose item
// stays and is wanted or held (a held row's index joins the wanted ones) keeps its item; a held row whose
// item left the list is retired, with what is open over it, and nothing takes its place under the user;
// the rest are spare, for other items.
template <typename Row>
class ReusableRows {
public:
    ReusableRows(const QHash<QString, Row*>& built, const QHash<QString, qsizetype>& indexOfID,
                 QSet<qsizetype> wanted) {
        for (auto it = built.cbegin(); it != built.cend(); ++it) {
            Row* row = it.value();
            const auto index = indexOfID.constFind(it.key());
            const bool held = isHeldByUser(row);
            if (index != indexOfID.cend() && (wanted.contains(*index) || held)) {
                kept_.insert(it.key(), row);
                wanted.insert(*index);
            } else if (index == indexOfID.cend() && held) {
                retireWidget(row);
            } else {
                spare_.append(row);
            }
        }
        order_ = wanted.values();
        std::sort(order_.begin(), order_.end());
    }

    // The indices of the rows wanted, in order.
    const QList<qsizetype>& order() const { return order_; }
    // The row for the item `id`: its own, else a spare one, else one `make` builds.
    template <typename Make>
    Row* rowFor(const QString& id, Make make) {
        if (Row* row = kept_.value(id))
            return row;
        rearranged_ = true;
        Row* row = spare_.isEmpty() ? make() : spare_.takeLast();
        kept_.insert(id, row);
        return row;
    }
    // Retires the spare rows no item took and hands over the built rows by item.
    QHash<QString, Row*> finish() {
        rearranged_ = rearranged_ || !spare_.isEmpty();
        for (Row* row : std::as_const(spare_))
            retireWidget(row);
        spare_.clear();
        return kept_;
    }
    // Whether a row was built, moved to another item or retired.
    bool rearranged() const { return rearranged_; }

private:
    QHash<QString, Row*> kept_;
    QList<Row*> spare_;
    QList<qsizetype> order_;
    bool rearranged_ = false;
};

// The candidates of one group, one row each, as tall as all of them; only the rows in view of the
// scroll area around it, or near it, are built, so a group of ten thousand models costs a few dozen
// widgets. A row keeps its candidate across updates while that candidate stays, as does the row that
// has the keyboard or the mouse. Tab and Shift+Tab walk the candidates in order, building the next row.
class ReclaimCandidateList : public QWidget {
    Q_OBJECT

public:
    ReclaimCandidateList(std::function<void(const QString& id)> toggle, QWidget* parent = nullptr);
    // Shows `candidates` in this order, each ticked when in `selection`.
    void setCandidates(const QList<ReclaimCandidate>& candidates, const QSet<QString>& selection);
    void setSelection(const QSet<QString>& selection);
    qsizetype candidateCount() const { return candidates_.size(); }
    // Where the candidate `id` stands in the list, or -1.
    qsizetype indexOf(const QString& id) const { return indexOfID_.value(id, -1); }
    // The rows built now, in the candidates' order.
    QList<ReclaimCandidateRow*> rows() const;
    // Builds the row of `id` if it is not built, scrolls the list to it and returns it; null for an id
    // the list does not show.
    ReclaimCandidateRow* revealRow(const QString& id);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    int rowHeight(const ReclaimCandidate& candidate);
    void watchScrollArea();
    // Builds the rows in view or near it (and `alsoIndex`), moves rows that left it to candidates that
    // came into it, retires the rest.
    void updateShownRows(std::optional<qsizetype> alsoIndex = std::nullopt);
    ReclaimCandidateRow* rowForIndex(qsizetype index);
    void scrollTo(QWidget* row);

    std::function<void(const QString& id)> toggle_;
    QList<ReclaimCandidate> candidates_;
    QHash<QString, qsizetype> indexOfID_;
    // Where each row starts, and the whole height last.
    QList<int> tops_;
    QSet<QString> selection_;
    QHash<QString, ReclaimCandidateRow*> built_;
    // Row heights by whether the candidate has a reason line, measured on a row built for the purpose.
    QHash<bool, int> heightWithReasons_;
    int minimumWidth_ = -1;
    QPointer<QAbstractScrollArea> scrollArea_;
    QList<QPointer<QWidget>> watched_;
};

// One group: its title and "2 models · 5 GB" over one row per candidate.
class ReclaimGroupSection : public QWidget {
    Q_OBJECT

public:
    ReclaimGroupSection(const ReclaimGroup& group, const QSet<QString>& selection,
                        std::function<void(const QString&)> toggle, QWidget* parent = nullptr);
    void setGroup(const ReclaimGroup& group, const QSet<QString>& selection);
    void setSelection(const QSet<QString>& selection);
    // The rows built now (those in view or near it), in the candidates' order.
    QList<ReclaimCandidateRow*> rows() const { return list_->rows(); }
    ReclaimCandidateList* candidateList() const { return list_; }

private:
    PaletteLabel* title_;
    PaletteLabel* summary_;
    ReclaimCandidateList* list_;
};

// "You can safely free", the reclaimable bytes, the models across, the Safe count and the models of
// other users' stores that the figures leave out.
class ReclaimHero : public QWidget {
    Q_OBJECT

public:
    explicit ReclaimHero(QWidget* parent = nullptr);
    void setFigures(quint64 reclaimable, quint64 onDisk, int candidateCount,
                    const QList<ReclaimGroup>& groups, const ReclaimPlanner::OtherUsersModels& otherUsers);
    QString bytesText() const { return bytes_->text(); }
    QString acrossText() const { return across_->text(); }
    QString otherUsersText() const { return otherUsers_->text(); }

private:
    PaletteLabel* bytes_;
    ClampedText* across_;
    ClampedText* safe_;
    ClampedText* otherUsers_;
};

// Two fixed notes on how the screen works.
class ReclaimPreviewNote : public ReclaimSurface {
    Q_OBJECT

public:
    explicit ReclaimPreviewNote(QWidget* parent = nullptr);
};

// One card per group, side by side: symbol and title, bytes, count and Safe count.
class ReclaimSummaryRow : public QWidget {
    Q_OBJECT

public:
    explicit ReclaimSummaryRow(QWidget* parent = nullptr);
    void setGroups(const QList<ReclaimGroup>& groups);

private:
    std::unique_ptr<KeyedWidgetList> cards_;
};

// The bar along the bottom: the last move's result, the selection's count and bytes, Select all and
// Move to Trash.
class ReclaimFooter : public QWidget {
    Q_OBJECT

public:
    explicit ReclaimFooter(QWidget* parent = nullptr);
    void setState(const ReclaimScreenController::FooterState& state, bool isWorking,
                  const std::optional<TrashOutcome>& lastOutcome);
    QString summaryText() const;
    QString outcomeText() const;
    ReclaimButton* toggleAllButton() const { return toggleAll_; }
    ReclaimButton* moveButton() const { return move_; }

Q_SIGNALS:
    void toggleAllPressed();
    void moveToTrashPressed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* outcomeLine_;
    SymbolIcon* outcomeIcon_;
    PaletteLabel* outcome_;
    PaletteLabel* summary_;
    ReclaimButton* toggleAll_;
    ReclaimButton* move_;
};

} // namespace tarnwell
