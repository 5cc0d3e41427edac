#include "telemetry/crash/widgets/PostCrashPromptSheet.h"

#include "telemetry/crash/PostCrashPrompt.h"
#include "ui/Palette.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/TextColor.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwell {

PostCrashPromptSheet::PostCrashPromptSheet(Actions actions, QWidget* parent)
    : QDialog(parent), actions_(std::move(actions)) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(PostCrashPrompt::title());
    setFixedWidth(420);

    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(14);
    stack->setContentsMargins(20, 20, 20, 20);
    title_ = new QLabel(PostCrashPrompt::title());
    title_->setFont(designFont(15, QFont::DemiBold));
    text_ = new QLabel(PostCrashPrompt::text());
    text_->setFont(designFont(12.5));
    text_->setWordWrap(true);
    stack->addWidget(title_);
    stack->addWidget(text_);

    auto* row = new QHBoxLayout;
    never_ = new QPushButton(QStringLiteral("Never"));
    notNow_ = new QPushButton(QStringLiteral("Not now"));
    enable_ = new QPushButton(QStringLiteral("Turn on reports"));
    sendOnce_ = new QPushButton(QStringLiteral("Send once"));
    row->addWidget(never_);
    row->addStretch(1);
    row->addWidget(notNow_);
    row->addWidget(enable_);
    row->addWidget(sendOnce_);
    for (QPushButton* button : {never_, notNow_, enable_, sendOnce_}) {
        button->setFont(designFont(12.5));
        button->setAutoDefault(false);
    }
    // Return answers "Send once".
    sendOnce_->setDefault(true);
    stack->addLayout(row);

    connect(never_, &QPushButton::clicked, this, [this] { answer(actions_.onNever); });
    connect(notNow_, &QPushButton::clicked, this, [this] { answer(actions_.onNotNow); });
    connect(enable_, &QPushButton::clicked, this, [this] { answer(actions_.onEnable); });
    connect(sendOnce_, &QPushButton::clicked, this, [this] { answer(actions_.onSendOnce); });
    applyColors();
}

void PostCrashPromptSheet::answer(const std::function<void()>& action) {
    if (action)
        action();
    accept();
}

void PostCrashPromptSheet::keyPressEvent(QKeyEvent* event) {
    // QDialog would turn Escape into a plain rejection; here it is the "Never" answer.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        never_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PostCrashPromptSheet::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void PostCrashPromptSheet::applyColors() {
    const Palette& palette = paletteOf(this);
    setTextColor(title_, palette.text);
    setTextColor(text_, palette.text2);
}

} // namespace tarnwell
