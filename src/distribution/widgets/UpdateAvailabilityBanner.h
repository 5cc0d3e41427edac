#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace tarnwell {

class UpdaterController;

// The card that shows a pending update with its button; hidden while nothing is pending. The Settings
// screen's General and About panes embed it.
class UpdateAvailabilityBanner : public QWidget {
    Q_OBJECT
public:
    explicit UpdateAvailabilityBanner(UpdaterController& updater, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* button() const { return button_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyColors();

    UpdaterController& updater_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* status_;
    QPushButton* button_;
};

} // namespace tarnwell
