/*
 * Stacks a header over a screen's body and keeps the header's text and colours current. The
 * constructor builds the labels, takes in the body and its accessory, then sets subtitle and
 * colours once itself. After that the body's signal leads to refreshSubtitle, and palette or
 * parent changes lead to applyColors. The background needs no such update, as each paint looks its
 * colour up again.
 */
#include "app/widgets/ScreenScaffold.h"

#include "app/ShellRules.h"
#include "telemetry/analytics/ScreenTracking.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/ScreenContent.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tarnwell {

ScreenScaffold::ScreenScaffold(Screen screen, ScreenContent* content, AnalyticsTracking& analytics,
                               const Clock& clock, QWidget* parent)
    : QWidget(parent), screen_(screen), content_(content) {
    setObjectName(QStringLiteral("screenScaffold"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(18, 13, 18, 11);
    header->setSpacing(12);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    title_ = new QLabel(title(screen), this);
    title_->setTextFormat(Qt::PlainText);
    QFont titleFont = designFont(20, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.44);
    title_->setFont(titleFont);
    subtitle_ = new QLabel(this);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setFont(designFont(12));
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    header->addLayout(texts);
    header->addStretch(1);
    // Null for a body without one: the header then ends in the empty stretch.
    accessory_ = content_->headerAccessory();
    if (accessory_) {
        header->addWidget(accessory_, 0, Qt::AlignVCenter);
        // A content keeps its accessory out of sight until a frame takes it in.
        accessory_->show();
    }
    // Only here does the header join this widget's layout, so this is where Qt makes the frame the
    // accessory's parent.
    column->addLayout(header);
    column->addWidget(content_, 1);

    connect(content_, &ScreenContent::subtitleOverrideChanged, this, &ScreenScaffold::refreshSubtitle);
    refreshSubtitle();
    applyColors();
    ScreenTracking::trackScreen(this, shell::analyticsScreen(screen), analytics, clock);
}

void ScreenScaffold::refreshSubtitle() {
    // An empty override is still an override.
    subtitle_->setText(content_->subtitleOverride().value_or(subtitle(screen_)));
}

void ScreenScaffold::applyColors() {
    const Palette& palette = paletteOf(this);
    // A copy with one role changed, WindowText, which QLabel draws plain text with; the other
    // roles stay as they were.
    QPalette titleColors = title_->palette();
    titleColors.setColor(QPalette::WindowText, palette.text);
    title_->setPalette(titleColors);
    QPalette subtitleColors = subtitle_->palette();
    subtitleColors.setColor(QPalette::WindowText, palette.text2);
    subtitle_->setPalette(subtitleColors);
}

void ScreenScaffold::changeEvent(QEvent* event) {
    // The labels hold fixed colours in palettes of their own, so these must be set anew. That
    // sends a change event to the labels, not to this frame, so it does not loop.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyColors();
    QWidget::changeEvent(event);
}

void ScreenScaffold::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), paletteOf(this).window);
}

} // namespace tarnwell
