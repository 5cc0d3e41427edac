#pragma once

#include "screens/reclaim/ReclaimPlanner.h"

#include <QDialog>

class QVBoxLayout;

namespace tarnwell {

class ReclaimButton;

// The confirmation over the Reclaim Space screen: how many models will move, a note on their ratings, a
// warning about loaded ones, every candidate with its rating, owner, reasons, path and size, the bytes
// freed, Cancel and Move to Trash. It decides nothing: both buttons call back, and the screen closes it.
// It has no default button, so Return never confirms; Escape (or closing the window) rejects it, which
// the screen takes as closing without an answer.
class ReclaimConfirmationSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 460;
    static constexpr int listMaxHeight = 260;

    explicit ReclaimConfirmationSheet(QWidget* parent = nullptr);
    // Builds the content for these fields; called again whenever one changes.
    void setContent(const QList<ReclaimCandidate>& candidates, quint64 totalBytes, bool isWorking);

    QString titleText() const;
    std::optional<QString> summaryNote() const { return summaryNote_; }
    std::optional<QString> loadedWarning() const { return loadedWarning_; }
    QString freedText() const;
    ReclaimButton* cancelButton() const { return cancel_; }
    ReclaimButton* confirmButton() const { return confirm_; }
    int candidateLineCount() const { return lineCount_; }

Q_SIGNALS:
    void cancelPressed();
    void confirmPressed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeLine(const ReclaimCandidate& candidate, QWidget* parent);

    QVBoxLayout* body_;
    QWidget* content_ = nullptr;
    ReclaimButton* cancel_ = nullptr;
    ReclaimButton* confirm_ = nullptr;
    std::optional<QString> summaryNote_;
    std::optional<QString> loadedWarning_;
    QString title_;
    QString freed_;
    int lineCount_ = 0;
};

} // namespace tarnwell
