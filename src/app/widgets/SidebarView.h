#pragma once

#include "app/SidebarModel.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QLabel;

namespace tarnwell {

class InfoTipButton;
class MemoryGauge;

// One button of the sidebar: a symbol, a title and an optional trailing count or capsule, with the
// hover fill, the accent background of the selected item and the pressed dimming.
class NavItemButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind { navigation, settings };

    NavItemButton(Kind kind, QString symbol, QString title, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void setCount(std::optional<qsizetype> count);
    std::optional<qsizetype> count() const { return count_; }
    void setCapsuleText(std::optional<QString> text);
    std::optional<QString> capsuleText() const { return capsule_; }
    bool isHovering() const { return hovering_; }
    // The width that shows the title and the trailing value whole, with this capsule in place of the
    // item's own.
    int naturalWidth(const std::optional<QString>& capsule) const;
    // The title as drawn at the current width.
    QString shownTitle() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Kind kind_;
    QString symbol_;
    bool selected_ = false;
    bool hovering_ = false;
    std::optional<qsizetype> count_;
    std::optional<QString> capsule_;
};

// The left column of the main window: the brand row, the screens in two sections with their live
// figures, the memory gauge and the Settings button. Thin over SidebarModel.
//
// It is 228 points wide; where the desktop's font is wider than the design's, it grows to show every
// title beside its figure whole, never narrowing again, so a new sample does not move the screens.
class SidebarView : public QWidget {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 228;

    explicit SidebarView(SidebarModel& model, QWidget* parent = nullptr);

    NavItemButton* itemButton(Screen screen) const;
    NavItemButton* settingsButton() const { return settings_; }
    QLabel* gaugeFigure() const { return figure_; }
    QLabel* gaugeDetail() const { return detail_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyColors();
    void fitWidth();

    SidebarModel& model_;
    QList<QLabel*> sectionLabels_;
    QList<NavItemButton*> items_;
    QLabel* brandName_;
    QLabel* caption_;
    QLabel* figure_;
    QLabel* detail_;
    QWidget* spinner_;
    MemoryGauge* bar_;
    NavItemButton* settings_;
};

} // namespace tarnwell
