#include "settings/widgets/SettingsScaffolding.h"

#include "settings/SettingChangeReporter.h"
#include "settings/SettingsTexts.h"
#include "ui/Palette.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SlimScrollBars.h"
#include "ui/widgets/SwitchControl.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnwell {

namespace {

QColor colorOf(const Palette& palette, TextRole role) {
    switch (role) {
    case TextRole::text:
        return palette.text;
    case TextRole::text2:
        return palette.text2;
    case TextRole::text3:
        return palette.text3;
    case TextRole::warn:
        return palette.warn;
    case TextRole::accent:
        return palette.accent;
    case TextRole::ok:
        return palette.ok;
    }
    Q_UNREACHABLE();
}

constexpr int paneColumnWidth = 620;
constexpr int paneMargin = 18;

} // namespace

SettingsLabel::SettingsLabel(const QString& text, TextRole role, qreal points, QFont::Weight weight, bool wraps,
                           QWidget* parent)
    : QLabel(parent), role_(role) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(designFont(points, weight));
    setWordWrap(wraps);
    applyColor();
}

void SettingsLabel::setRole(TextRole role) {
    role_ = role;
    applyColor();
}

void SettingsLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyColor();
}

void SettingsLabel::applyColor() {
    // Every colour group alike: a disabled row keeps its text colours.
    const QColor color = colorOf(paletteOf(this), role_);
    QPalette own = palette();
    bool changed = false;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        if (own.color(group, QPalette::WindowText) != color) {
            own.setColor(group, QPalette::WindowText, color);
            own.setColor(group, QPalette::Text, color);
            changed = true;
        }
    }
    if (changed)
        setPalette(own);
}

SettingsPaneContainer::SettingsPaneContainer(const QString& title, const QString& subtitle, QWidget* parent)
    : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    drawScrollBarsInPalette(this);
    // The keyboard scrolls a long pane; the pane shows when it has it.
    markFocusOf(this);
    viewport()->setAutoFillBackground(false);

    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(paneMargin, paneMargin, paneMargin, paneMargin);
    pageLayout->setSpacing(0);
    column_ = new QWidget;
    column_->setMaximumWidth(paneColumnWidth);
    items_ = new QVBoxLayout(column_);
    items_->setContentsMargins(0, 0, 0, 0);
    items_->setSpacing(20);
    pageLayout->addWidget(column_, 1, Qt::AlignTop);
    pageLayout->addStretch(0);

    auto* header = new QWidget;
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(2);
    title_ = new SettingsLabel(title, TextRole::text, 22, QFont::Bold);
    QFont titleFont = title_->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.48);
    title_->setFont(titleFont);
    subtitle_ = new SettingsLabel(subtitle, TextRole::text2, 12.5, QFont::Normal, true);
    subtitle_->setVisible(!subtitle.isEmpty());
    headerLayout->addWidget(title_);
    headerLayout->addWidget(subtitle_);
    items_->addWidget(header);
    items_->addStretch(1);
    setWidget(page);
}

void SettingsPaneContainer::addItem(QWidget* item) {
    // Before the closing stretch, which keeps the items at the top.
    items_->insertWidget(items_->count() - 1, item);
}

SettingsCard::SettingsCard(QWidget* parent) : QWidget(parent) {
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
}

void SettingsCard::addRow(QWidget* row) {
    rows_->addWidget(row);
}

void SettingsCard::insertRow(int index, QWidget* row) {
    rows_->insertWidget(index, row);
}

QList<QWidget*> SettingsCard::rows() const {
    QList<QWidget*> rows;
    for (int i = 0; i < rows_->count(); ++i) {
        if (QWidget* row = rows_->itemAt(i)->widget())
            rows.append(row);
    }
    return rows;
}

QList<QWidget*> SettingsCard::shownRows() const {
    QList<QWidget*> shown;
    for (QWidget* row : rows()) {
        if (!row->isHidden())
            shown.append(row);
    }
    return shown;
}

int SettingsCard::hairlineCount() const {
    return qMax(0, int(shownRows().size()) - 1);
}

bool SettingsCard::event(QEvent* event) {
    // A row shown or hidden moves the hairlines.
    if (event->type() == QEvent::LayoutRequest)
        update();
    return QWidget::event(event);
}

void SettingsCard::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(shape, palette.sunken);
    const QList<QWidget*> shown = shownRows();
    for (qsizetype i = 1; i < shown.size(); ++i)
        painter.fillRect(QRectF(0, shown[i]->geometry().top(), width(), 0.5), palette.separator2);
}

SettingsSection::SettingsSection(const std::optional<QString>& title, QWidget* titleAccessory, QWidget* parent)
    : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(7);
    if (title) {
        auto* header = new QHBoxLayout;
        header->setSpacing(8);
        title_ = new SettingsLabel(*title, TextRole::text, 13, QFont::DemiBold);
        header->addWidget(title_);
        if (titleAccessory)
            header->addWidget(titleAccessory);
        header->addStretch(1);
        stack->addLayout(header);
    } else if (titleAccessory) {
        titleAccessory->setParent(this);
        titleAccessory->hide();
    }
    card_ = new SettingsCard;
    stack->addWidget(card_);
}

SettingsRow::SettingsRow(const QString& label, const std::optional<QString>& caption, bool emphasizeLabel,
                         QWidget* trailing, QWidget* parent)
    : QWidget(parent), trailing_(trailing) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 11, 14, 11);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    label_ = new SettingsLabel(label, TextRole::text, 13.5, emphasizeLabel ? QFont::DemiBold : QFont::Normal, true);
    caption_ = new SettingsLabel(caption.value_or(QString()), TextRole::text2, 11.5, QFont::Normal, true);
    caption_->setVisible(caption.has_value());
    texts->addWidget(label_);
    texts->addWidget(caption_);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    if (trailing_)
        row->addWidget(trailing_, 0, Qt::AlignVCenter | Qt::AlignRight);
    setAccessibleName(label);
}

std::optional<QString> SettingsRow::caption() const {
    if (caption_->isHidden())
        return std::nullopt;
    return caption_->text();
}

void SettingsRow::setCaption(const std::optional<QString>& caption, bool warns) {
    caption_->setText(caption.value_or(QString()));
    caption_->setRole(warns ? TextRole::warn : TextRole::text2);
    caption_->setVisible(caption.has_value());
}

SettingsToggleRow::SettingsToggleRow(const QString& label, const std::optional<QString>& caption,
                                     bool emphasizeLabel, SettingBinding<bool> isOn,
                                     std::optional<AnalyticsToken> analyticsKey, AnalyticsTracking& analytics,
                                     std::function<void(bool)> onChange, QWidget* parent)
    : SettingsRow(label, caption, emphasizeLabel, new SwitchControl, parent), isOn_(std::move(isOn)) {
    switch_ = static_cast<SwitchControl*>(trailing());
    switch_->setAccessibleName(label);
    refresh();
    // The switch follows the value first, so a change callback finds it up to date.
    isOn_.observe(this, [this] { refresh(); });
    auto* reporter = new SettingChangeReporter(this, analytics);
    std::function<void(const bool&)> followUp;
    if (onChange)
        followUp = [onChange = std::move(onChange)](const bool& value) { onChange(value); };
    reporter->report<bool>(isOn_, std::move(analyticsKey), booleanSetting, std::move(followUp));
    connect(switch_, &QAbstractButton::toggled, this, [this](bool checked) {
        isOn_.set(checked);
        // A value the binding did not take shows as it stands.
        refresh();
    });
}

void SettingsToggleRow::refresh() {
    const QSignalBlocker blocker(switch_);
    switch_->setChecked(isOn_.get());
    switch_->update();
}

SunkenBlock::SunkenBlock(QWidget* parent) : QWidget(parent) {}

void SunkenBlock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(shape, paletteOf(this).sunken);
}

SettingsFootnote::SettingsFootnote(const QString& text, bool warn, QWidget* parent)
    : SettingsLabel(text, warn ? TextRole::warn : TextRole::text3, 11.5, QFont::Normal, true, parent) {}

SettingsStepper::SettingsStepper(qint64 lower, qint64 upper, std::function<QString(qint64)> format,
                                 QWidget* parent)
    : QWidget(parent), lower_(lower), upper_(upper), format_(std::move(format)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    text_ = new SettingsLabel(QString(), TextRole::text, 12.5);
    row->addWidget(text_);
    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    up_ = new QToolButton;
    down_ = new QToolButton;
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    up_->setAccessibleName(QStringLiteral("Increment"));
    down_->setAccessibleName(QStringLiteral("Decrement"));
    for (QToolButton* arrow : {up_, down_}) {
        arrow->setFixedSize(18, 11);
        arrow->setAutoRepeat(true);
        arrows->addWidget(arrow);
    }
    row->addLayout(arrows);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(up_, &QToolButton::clicked, this, [this] { step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
}

void SettingsStepper::setValue(qint64 value) {
    value_ = value;
    // Editable, the label beside the field only names the unit.
    if (field_)
        field_->setText(QString::number(value));
    else
        text_->setText(format_(value));
    up_->setEnabled(steppedValue(value, 1, lower_, upper_).has_value());
    down_->setEnabled(steppedValue(value, -1, lower_, upper_).has_value());
}

void SettingsStepper::step(int direction) {
    if (const auto next = steppedValue(value_, direction, lower_, upper_))
        Q_EMIT stepped(*next);
}

void SettingsStepper::makeEditable(const QString& unit) {
    if (field_)
        return;
    auto* row = static_cast<QHBoxLayout*>(layout());
    field_ = new QLineEdit(QString::number(value_));
    field_->setAccessibleName(accessibleName());
    field_->setFont(designFont(12.5));
    field_->setAlignment(Qt::AlignRight);
    // Digits only, as many as the largest value has (and one more, to show a stored value above it).
    const int digits = int(QString::number(upper_).size()) + 1;
    field_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\s*\\d{0,%1}\\s*").arg(digits)), field_));
    field_->setFixedWidth(QFontMetrics(field_->font()).horizontalAdvance(QString(digits, QLatin1Char('0'))) + 14);
    row->insertWidget(0, field_);
    text_->setText(unit);
    // Return and leaving the field both finish an edit.
    connect(field_, &QLineEdit::editingFinished, this, &SettingsStepper::commitTyped);
}

void SettingsStepper::commitTyped() {
    const std::optional<qint64> typed = typedStepperValue(field_->text(), lower_, upper_);
    if (typed && *typed != value_)
        Q_EMIT stepped(*typed);
    // The owner has stored and set back a changed value by now; anything else shows the value again.
    setValue(value_);
}

SegmentedPicker::SegmentedPicker(const QStringList& titles, QWidget* parent) : QWidget(parent), titles_(titles) {
    setFont(designFont(12));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void SegmentedPicker::setCurrentIndex(int index) {
    current_ = (index >= 0 && index < count()) ? index : -1;
    update();
}

void SegmentedPicker::activate(int index) {
    if (index < 0 || index >= count() || !isEnabled())
        return;
    Q_EMIT activated(index);
}

QSize SegmentedPicker::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = 0;
    for (const QString& title : titles_)
        width = qMax(width, metrics.horizontalAdvance(title));
    return {int(titles_.size()) * (width + 20) + 4, metrics.height() + 10};
}

int SegmentedPicker::segmentAt(const QPoint& point) const {
    if (titles_.isEmpty() || !rect().contains(point))
        return -1;
    return qBound(0, point.x() * int(titles_.size()) / qMax(1, width()), int(titles_.size()) - 1);
}

void SegmentedPicker::mousePressEvent(QMouseEvent* event) {
    activate(segmentAt(event->position().toPoint()));
}

void SegmentedPicker::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // The segments are drawn from the left in their order whatever the layout direction.
        const int step = event->key() == Qt::Key_Left ? -1 : 1;
        const int next = current_ < 0 ? (step > 0 ? 0 : count() - 1) : current_ + step;
        if (next >= 0 && next < count() && next != current_)
            activate(next);
        event->accept();
        return;
    }
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (current_ < 0)
            activate(0);
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void SegmentedPicker::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette.controlBorder, 1));
    painter.setBrush(palette.control);
    painter.drawRoundedRect(frame, 6, 6);
    const qreal segment = frame.width() / qMax(1, count());
    for (int i = 0; i < count(); ++i) {
        const QRectF cell(frame.left() + i * segment, frame.top(), segment, frame.height());
        if (i == current_) {
            // Filled with the accent, as the desktop's segmented controls fill the chosen one: the
            // selection tint is too near the face to tell which is chosen. Inset past the focus ring,
            // so the ring keeps the face behind it.
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette.accent);
            painter.drawRoundedRect(cell.adjusted(3, 3, -3, -3), 4, 4);
        } else if (i > 0 && i - 1 != current_) {
            painter.setPen(QPen(palette.separator2, 1));
            painter.drawLine(QPointF(cell.left(), cell.top() + 5), QPointF(cell.left(), cell.bottom() - 5));
        }
        painter.setPen(i == current_ ? QColor(Qt::white) : palette.text);
        QFont font = this->font();
        font.setWeight(i == current_ ? QFont::Medium : QFont::Normal);
        painter.setFont(font);
        painter.drawText(cell, Qt::AlignCenter, titles_[i]);
    }
    if (showsFocusRing(this))
        paintFocusRing(painter, this, QRectF(rect()), 6.5, palette.sunken, palette.control);
}

QComboBox* settingsPicker(const QString& accessibleName, const QStringList& titles) {
    auto* box = new QComboBox;
    box->setFont(designFont(12));
    box->setAccessibleName(accessibleName);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->addItems(titles);
    return box;
}

SettingsLabel* comingSoonLabel() {
    return new SettingsLabel(QStringLiteral("Coming soon"), TextRole::text3, 11.5);
}

QWidget* cardStrip(const QList<QWidget*>& items, QHBoxLayout** layout) {
    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(8);
    for (QWidget* item : items)
        row->addWidget(item, 0, Qt::AlignVCenter);
    row->addStretch(1);
    if (layout)
        *layout = row;
    return strip;
}

namespace {

// Space between a small button's title and each side of its frame.
constexpr int smallButtonPadding = 10;

// The style pads a title only up to its minimum width, so a longer title ("Check for updates…") would
// touch the frame; this one keeps the padding whatever the title, also after it changes.
class SmallPushButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override { return padded(QPushButton::sizeHint()); }
    QSize minimumSizeHint() const override { return padded(QPushButton::minimumSizeHint()); }

private:
    QSize padded(QSize hint) const {
        const int width = fontMetrics().horizontalAdvance(text()) + 2 * smallButtonPadding;
        return {std::max(hint.width(), width), hint.height()};
    }
};

} // namespace

QAbstractButton* smallButton(const QString& title) {
    auto* button = new SmallPushButton(title);
    button->setFont(designFont(11.5));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

} // namespace tarnwell
