#pragma once

#include "settings/widgets/SettingsServices.h"
#include "ui/Screen.h"
#include "ui/widgets/ScreenContent.h"

#include <QAbstractButton>

class QVBoxLayout;

namespace tarnwell {

class SettingsSelection;

// One row of the Settings sidebar: the pane's symbol and title, filled while selected, and on the
// General row a dot while an update is pending.
class SettingsPaneRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsPaneRow(SettingsPane pane, QWidget* parent = nullptr);
    SettingsPane pane() const { return pane_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void setShowsBadge(bool shows);
    bool showsBadge() const { return badge_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsPane pane_;
    bool selected_ = false;
    bool badge_ = false;
};

// "Done": leaves Settings for the screen shown before.
class SettingsDoneButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsDoneButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The Settings screen: its own sidebar (Done, the title, one row per pane) and, beside it past a
// hairline, the selected pane, built anew whenever the selection changes so a pane's own state lasts
// only while it is shown. The screen draws its own header, so the shell hosts it without the common
// frame; it tracks itself as the "settings" screen.
class SettingsScreen : public ScreenContent {
    Q_OBJECT
public:
    explicit SettingsScreen(const SettingsServices& services, QWidget* parent = nullptr);

    SettingsPane selection() const;
    QWidget* currentPane() const { return pane_; }
    QAbstractButton* doneButton() const { return done_; }
    SettingsPaneRow* paneRow(SettingsPane pane) const;

    // The view of one pane.
    static QWidget* buildPane(SettingsPane pane, const SettingsServices& services);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showPane(SettingsPane pane);
    void refreshRows();

    SettingsServices services_;
    SettingsSelection* selection_;
    QAbstractButton* done_;
    QList<SettingsPaneRow*> rows_;
    QVBoxLayout* paneArea_;
    QWidget* pane_ = nullptr;
};

} // namespace tarnwell
