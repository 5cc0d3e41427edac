#include "settings/widgets/FeedbackSection.h"

#include "settings/AboutPaneRules.h"
#include "settings/widgets/SettingsScaffolding.h"
#include "telemetry/analytics/Analytics.h"
#include "telemetry/analytics/AnalyticsEvent.h"
#include "ui/Palette.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SlimScrollBars.h"
#include "ui/widgets/SymbolImage.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tarnwell {

namespace {

// The message editor's field on its card: the control colour, outlined inside its edge, with the focus
// ring round the whole field while the editor in it has the keyboard.
class EditorField : public QWidget {
public:
    void setEditor(QWidget* editor) {
        editor_ = editor;
        editor->installEventFilter(this);
        connect(&KeyboardInteraction::instance(), &KeyboardInteraction::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == editor_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        const Palette& palette = paletteOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 7, 7);
        painter.fillPath(shape, palette.control);
        painter.setPen(QPen(palette.controlBorder, 0.5));
        painter.drawPath(shape);
        if (editor_ && showsFocusRing(editor_))
            paintFocusRing(painter, editor_, QRectF(rect()), 7, palette.sunken, palette.control);
    }

private:
    QWidget* editor_ = nullptr;
};

} // namespace

FeedbackSection::FeedbackSection(UrlOpener& opener, AnalyticsTracking& analytics, const BundleInfo& bundle,
                                 QWidget* parent)
    : QWidget(parent), opener_(opener), analytics_(analytics), bundle_(bundle) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(7);
    stack->addWidget(new SettingsLabel(QStringLiteral("Send feedback"), TextRole::text, 13, QFont::DemiBold));

    auto* card = new SunkenBlock;
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(14, 14, 14, 14);
    cardLayout->setSpacing(12);

    auto* emailBlock = new QVBoxLayout;
    emailBlock->setSpacing(5);
    emailBlock->addWidget(new SettingsLabel(QStringLiteral("Your email (optional)"), TextRole::text2, 12, QFont::Medium));
    email_ = new QLineEdit;
    email_->setFont(designFont(12.5));
    email_->setPlaceholderText(QStringLiteral("you@example.com"));
    email_->setAccessibleName(QStringLiteral("Your email (optional)"));
    emailBlock->addWidget(email_);
    emailBlock->addWidget(new SettingsLabel(QStringLiteral("So I can reply. Leave blank to stay anonymous."),
                                           TextRole::text3, 11, QFont::Normal, true));
    cardLayout->addLayout(emailBlock);

    auto* messageBlock = new QVBoxLayout;
    messageBlock->setSpacing(5);
    messageBlock->addWidget(new SettingsLabel(QStringLiteral("Message"), TextRole::text2, 12, QFont::Medium));
    auto* editorFrame = new EditorField;
    editorFrame->setMinimumHeight(110);
    auto* frameLayout = new QVBoxLayout(editorFrame);
    frameLayout->setContentsMargins(6, 6, 6, 6);
    message_ = new QPlainTextEdit;
    message_->setFont(designFont(12.5));
    message_->setFrameShape(QFrame::NoFrame);
    drawScrollBarsInPalette(message_);
    message_->setAccessibleName(QStringLiteral("Message"));
    message_->viewport()->setAutoFillBackground(false);
    message_->setTabChangesFocus(true);
    frameLayout->addWidget(message_);
    editorFrame->setEditor(message_);
    // Over the editor's top-leading corner; clicks go through to the editor.
    placeholder_ = new SettingsLabel(QStringLiteral("What's working, what's broken, what you'd love to see…"),
                                    TextRole::text3, 12.5, QFont::Normal, false, editorFrame);
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholder_->move(11, 14 - 4);
    messageBlock->addWidget(editorFrame);
    cardLayout->addLayout(messageBlock);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    confirmation_ = new QWidget;
    auto* confirmationLayout = new QHBoxLayout(confirmation_);
    confirmationLayout->setContentsMargins(0, 0, 0, 0);
    confirmationLayout->setSpacing(4);
    confirmationIcon_ = new QLabel;
    confirmationLayout->addWidget(confirmationIcon_);
    confirmationLayout->addWidget(new SettingsLabel(QStringLiteral("Opened your mail app"), TextRole::ok, 11.5));
    confirmation_->hide();
    actions->addWidget(confirmation_);
    actions->addStretch(1);
    send_ = new QPushButton(QStringLiteral("Send feedback"));
    send_->setFont(designFont(12.5, QFont::Medium));
    send_->setDefault(true);
    send_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    send_->setToolTip(QStringLiteral("Send feedback (Ctrl+Return)"));
    actions->addWidget(send_);
    cardLayout->addLayout(actions);
    stack->addWidget(card);

    stack->addWidget(new SettingsFootnote(QStringLiteral(
        "Opens your mail app with the message ready to send. Nothing leaves your computer until you press send there.")));

    // The editor would take Ctrl+Return as a line break; there it sends, as the button's shortcut does
    // everywhere else in the window.
    message_->installEventFilter(this);
    connect(message_, &QPlainTextEdit::textChanged, this, &FeedbackSection::refresh);
    connect(send_, &QPushButton::clicked, this, &FeedbackSection::send);
    refresh();
    applyColors();
}

void FeedbackSection::refresh() {
    const QString text = message_->toPlainText();
    // Hidden by the first character, even white space; sending needs more than white space.
    placeholder_->setVisible(text.isEmpty());
    placeholder_->adjustSize();
    send_->setEnabled(feedbackform::canSend(text));
}

void FeedbackSection::send() {
    if (!feedbackform::send(email_->text(), message_->toPlainText(), opener_, analytics_, bundle_))
        return;
    if (!confirmation_->isHidden())
        return;
    confirmation_->show();
    if (reducesMotion(this))
        return;
    auto* fade = new QGraphicsOpacityEffect(confirmation_);
    confirmation_->setGraphicsEffect(fade);
    auto* animation = new QPropertyAnimation(fade, "opacity", confirmation_);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(250);
    connect(animation, &QPropertyAnimation::finished, confirmation_, [this] { confirmation_->setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void FeedbackSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        analytics_.track(AnalyticsEvent::plain(AnalyticsEvent::Kind::feedbackOpened));
}

void FeedbackSection::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

bool FeedbackSection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == message_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers().testFlag(Qt::ControlModifier)) {
            if (event->type() == QEvent::ShortcutOverride) {
                // Handled here as a key press, not by the window's shortcut as well.
                event->accept();
                return true;
            }
            if (send_->isEnabled())
                send();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FeedbackSection::applyColors() {
    const Palette& palette = paletteOf(this);
    confirmationIcon_->setPixmap(
        symbolPixmap(QStringLiteral("checkmark.circle.fill"), 12, palette.ok, devicePixelRatioF()));
    QPalette editor = message_->palette();
    editor.setColor(QPalette::Text, palette.text);
    editor.setColor(QPalette::Base, Qt::transparent);
    message_->setPalette(editor);
}

} // namespace tarnwell
