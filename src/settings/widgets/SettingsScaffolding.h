#pragma once

#include "settings/SettingBinding.h"
#include "telemetry/analytics/AnalyticsTokens.h"
#include "ui/widgets/SwitchControl.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QVBoxLayout;
class QHBoxLayout;
class QLineEdit;
class QToolButton;

namespace tarnwell {

class AnalyticsTracking;
class SettingChangeReporter;

// The views every Settings pane is assembled from, so that all panes share one look: a scrolling
// container with the pane's title, titled sections each holding one card of rows divided by
// hairlines, plain rows with a control at their end, switch rows that report their changes, and
// footnotes. Colours come from the palette of the window the view sits in (paletteOf); the caller never
// passes one. Disabling a row greys its control only: the texts keep their colours.

// The palette role a text is drawn in.
enum class TextRole { text, text2, text3, warn, accent, ok };

// Plain text in a palette role, refreshed when the window's scheme changes. Every text of the panes is
// one of these, so outside text (paths, application names) is never read as markup.
class SettingsLabel : public QLabel {
    Q_OBJECT
public:
    SettingsLabel(const QString& text, TextRole role, qreal points, QFont::Weight weight = QFont::Normal,
                 bool wraps = false, QWidget* parent = nullptr);
    void setRole(TextRole role);
    TextRole role() const { return role_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColor();
    TextRole role_;
};

// The pane's body: a vertical scroll view whose column (at most 620 wide, 18 from every edge, at the
// leading edge) holds the header, then each item 20 apart.
class SettingsPaneContainer : public QScrollArea {
    Q_OBJECT
public:
    // An empty subtitle leaves its line out.
    SettingsPaneContainer(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    void addItem(QWidget* item);
    SettingsLabel* titleLabel() const { return title_; }
    SettingsLabel* subtitleLabel() const { return subtitle_; }
    QWidget* column() const { return column_; }

private:
    QWidget* column_;
    QVBoxLayout* items_;
    SettingsLabel* title_;
    SettingsLabel* subtitle_;
};

// The rows of one section on a rounded, sunken card. Every row that is shown gets a hairline above it
// except the first; a hidden row leaves neither a gap nor a hairline.
class SettingsCard : public QWidget {
    Q_OBJECT
public:
    explicit SettingsCard(QWidget* parent = nullptr);
    void addRow(QWidget* row);
    void insertRow(int index, QWidget* row);
    // The rows in order, shown or not.
    QList<QWidget*> rows() const;
    // How many hairlines the card draws now.
    int hairlineCount() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QList<QWidget*> shownRows() const;
    QVBoxLayout* rows_;
};

// A section: its title (when given) with an optional accessory right after it, then its card. An
// accessory without a title is not shown.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSection(const std::optional<QString>& title = std::nullopt,
                             QWidget* titleAccessory = nullptr, QWidget* parent = nullptr);
    SettingsCard* card() const { return card_; }
    void addRow(QWidget* row) { card_->addRow(row); }
    // Null without a title.
    SettingsLabel* titleLabel() const { return title_; }

private:
    SettingsCard* card_;
    SettingsLabel* title_ = nullptr;
};

// A row: the label over its caption (when there is one), then the trailing control.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(const QString& label, const std::optional<QString>& caption, bool emphasizeLabel,
                QWidget* trailing, QWidget* parent = nullptr);

    QString label() const { return label_->text(); }
    SettingsLabel* labelView() const { return label_; }
    // Null while the row has no caption.
    SettingsLabel* captionView() const { return caption_->isHidden() ? nullptr : caption_; }
    std::optional<QString> caption() const;
    // Replaces the caption; a warning caption is drawn in the warning colour.
    void setCaption(const std::optional<QString>& caption, bool warns = false);
    QWidget* trailing() const { return trailing_; }

private:
    SettingsLabel* label_;
    SettingsLabel* caption_;
    QWidget* trailing_;
};

// A row whose control is a switch bound to a value. Flipping the switch writes through the binding;
// whenever the value then changes while the row is on screen, whatever changed it, the row sends
// "setting_changed" with `analyticsKey` (when given) and the new value, and then calls `onChange`
// (when given). The value found when the row comes on screen is no change.
class SettingsToggleRow : public SettingsRow {
    Q_OBJECT
public:
    SettingsToggleRow(const QString& label, const std::optional<QString>& caption, bool emphasizeLabel,
                      SettingBinding<bool> isOn, std::optional<AnalyticsToken> analyticsKey,
                      AnalyticsTracking& analytics, std::function<void(bool)> onChange = {},
                      QWidget* parent = nullptr);

    SwitchControl* switchControl() const { return switch_; }
    bool isOn() const { return switch_->isChecked(); }

private:
    void refresh();

    SwitchControl* switch_;
    SettingBinding<bool> isOn_;
};

// A block that stands beside the cards (a summary, the identity card, a form): its children on a
// rounded rectangle of radius 10 in the sunken colour.
class SunkenBlock : public QWidget {
    Q_OBJECT
public:
    explicit SunkenBlock(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A note under a section, in the tertiary colour or, for a warning, the warning colour.
class SettingsFootnote : public SettingsLabel {
    Q_OBJECT
public:
    explicit SettingsFootnote(const QString& text, bool warn = false, QWidget* parent = nullptr);
};

// A stepper that shows the value it is given as it is, also outside its range (a spin box would clamp
// it silently): its text beside two arrows, each step asking for the next value (steppedValue).
class SettingsStepper : public QWidget {
    Q_OBJECT
public:
    SettingsStepper(qint64 lower, qint64 upper, std::function<QString(qint64)> format,
                    QWidget* parent = nullptr);
    void setValue(qint64 value);
    qint64 value() const { return value_; }
    // What the stepper shows for its value ("16 GB").
    QString text() const { return format_(value_); }
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }
    // Presses an arrow: +1 up, -1 down.
    void step(int direction);

    // Shows the number in a field the user may type into, `unit` after it. A typed figure counts when
    // the field loses focus or on Return, clamped to the range (typedStepperValue); anything else puts
    // the shown value back.
    void makeEditable(const QString& unit);
    QLineEdit* field() const { return field_; }

Q_SIGNALS:
    // The value the user stepped to (not yet shown: the owner stores it and sets it back).
    void stepped(qint64 value);

private:
    void commitTyped();

    qint64 lower_;
    qint64 upper_;
    qint64 value_ = 0;
    std::function<QString(qint64)> format_;
    SettingsLabel* text_;
    QLineEdit* field_ = nullptr;
    QToolButton* up_;
    QToolButton* down_;
};

// A segmented picker: one segment per choice, the selected one filled with the accent and titled in
// white; none selected at index -1.
// From the keyboard it is one Tab stop, as an exclusive group of the desktop's toggle buttons is: Left
// and Right choose the neighbouring segment at once (no wrapping at the ends), and Space or Return
// choose the first segment while none is chosen. The focus ring goes round the whole picker.
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedPicker(const QStringList& titles, QWidget* parent = nullptr);
    void setCurrentIndex(int index);
    int currentIndex() const { return current_; }
    int count() const { return int(titles_.size()); }
    QString title(int index) const { return titles_.value(index); }
    // Chooses a segment as a click does.
    void activate(int index);
    QSize sizeHint() const override;

Q_SIGNALS:
    void activated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int segmentAt(const QPoint& point) const;
    QStringList titles_;
    int current_ = -1;
};

// A drop-down of `titles` in the panes' font, as wide as its longest title, named `accessibleName` for
// assistive technology.
QComboBox* settingsPicker(const QString& accessibleName, const QStringList& titles = {});
// "Coming soon": the trailing text of a row whose feature arrives later.
SettingsLabel* comingSoonLabel();
// A strip of controls inside a card (a row of buttons), inset 14 left and right and 10 top and bottom.
QWidget* cardStrip(const QList<QWidget*>& items, QHBoxLayout** layout = nullptr);
// A push button in the small control size, its title at least 10 points in from either side of its frame.
QAbstractButton* smallButton(const QString& title);

} // namespace tarnwell
