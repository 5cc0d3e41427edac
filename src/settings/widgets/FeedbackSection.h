#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tarnwell {

class AnalyticsTracking;
class SettingsLabel;
class UrlOpener;
struct BundleInfo;

// The feedback form at the foot of the About pane: an optional reply address and a message, sent as a
// new message in the user's own mail application (nothing is transmitted from here). Its texts and
// confirmation live only while it is on screen; each showing sends "feedback_opened", each send that
// opened a message "feedback_submitted".
class FeedbackSection : public QWidget {
    Q_OBJECT
public:
    FeedbackSection(UrlOpener& opener, AnalyticsTracking& analytics, const BundleInfo& bundle,
                    QWidget* parent = nullptr);

    QLineEdit* emailField() const { return email_; }
    QPlainTextEdit* messageEditor() const { return message_; }
    SettingsLabel* placeholder() const { return placeholder_; }
    QPushButton* sendButton() const { return send_; }
    // "Opened your mail app", once a message was opened.
    QWidget* confirmation() const { return confirmation_; }

    void send();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void applyColors();

    UrlOpener& opener_;
    AnalyticsTracking& analytics_;
    const BundleInfo& bundle_;
    QLineEdit* email_;
    QPlainTextEdit* message_;
    SettingsLabel* placeholder_;
    QPushButton* send_;
    QWidget* confirmation_;
    QLabel* confirmationIcon_;
};

} // namespace tarnwell
