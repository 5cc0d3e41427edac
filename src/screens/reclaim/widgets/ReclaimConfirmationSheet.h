#pragma once

#include "screens/reclaim/ReclaimPlanner.h"

#include <QDialog>

#include <optional>

class QScrollArea;

namespace tarnwell {

class CandidateLineList;
class PaletteLabel;
class ReclaimButton;

// The confirmation over the Reclaim Space screen: how many models will move, a note on their ratings, a
// warning about loaded ones, every candidate with its rating, owner, reasons, path and size, the bytes
// freed, Cancel and Move to Trash. It decides nothing: both buttons call back, and the screen closes it.
// It has no default button, so Return never confirms; Escape (or closing the window) rejects it, which
// the screen takes as closing without an answer.
//
// Its pieces are built once and updated in place, each candidate's line kept by the candidate's id, so
// a new sample while the sheet is open keeps the list's scroll position, the focus, a menu open on a
// path and a press on a button. Lines are built only for the candidates in view or near it.
class ReclaimConfirmationSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 460;
    static constexpr int listMaxHeight = 260;

    explicit ReclaimConfirmationSheet(QWidget* parent = nullptr);
    // Shows these fields; called again whenever one changes, and changes only what differs.
    void setContent(const QList<ReclaimCandidate>& candidates, quint64 totalBytes, bool isWorking);

    QString titleText() const;
    std::optional<QString> summaryNote() const { return summaryNote_; }
    std::optional<QString> loadedWarning() const { return loadedWarning_; }
    QString freedText() const;
    ReclaimButton* cancelButton() const { return cancel_; }
    ReclaimButton* confirmButton() const { return confirm_; }
    // How many candidates are listed.
    int candidateLineCount() const;
    // The line of a candidate; null when the candidate is not listed or its line is not built (lines are
    // built for the candidates in view or near it).
    QWidget* candidateLine(const QString& id) const;
    QScrollArea* candidateList() const { return scroll_; }

Q_SIGNALS:
    void cancelPressed();
    void confirmPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fitListHeight();

    PaletteLabel* title_;
    QWidget* summaryBox_;
    PaletteLabel* summaryText_;
    QWidget* loadedBox_;
    PaletteLabel* loadedText_;
    QScrollArea* scroll_;
    CandidateLineList* lines_;
    PaletteLabel* freed_;
    ReclaimButton* cancel_;
    ReclaimButton* confirm_;
    std::optional<QString> summaryNote_;
    std::optional<QString> loadedWarning_;
};

} // namespace tarnwell
