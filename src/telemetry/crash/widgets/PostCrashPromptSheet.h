#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace tarnwell {

// The sheet the main window shows after a crash: one question, four answers. Escape answers
// "Never" and Return "Send once"; closing the window by other means answers nothing, so the same
// crash is offered again next time. Each button runs exactly its one action, then the sheet closes.
class PostCrashPromptSheet : public QDialog {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onSendOnce;
        std::function<void()> onEnable;
        std::function<void()> onNotNow;
        std::function<void()> onNever;
    };

    explicit PostCrashPromptSheet(Actions actions, QWidget* parent = nullptr);

    QPushButton* neverButton() const { return never_; }
    QPushButton* notNowButton() const { return notNow_; }
    QPushButton* enableButton() const { return enable_; }
    QPushButton* sendOnceButton() const { return sendOnce_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void answer(const std::function<void()>& action);
    void applyColors();

    Actions actions_;
    QLabel* title_;
    QLabel* text_;
    QPushButton* never_;
    QPushButton* notNow_;
    QPushButton* enable_;
    QPushButton* sendOnce_;
};

} // namespace tarnwell
