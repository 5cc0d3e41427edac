#include "distribution/widgets/UpdateAvailabilityBanner.h"

#include "distribution/UpdaterController.h"
#include "ui/Palette.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SymbolImage.h"
#include "ui/widgets/TextColor.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwell {

UpdateAvailabilityBanner::UpdateAvailabilityBanner(UpdaterController& updater, QWidget* parent)
    : QWidget(parent), updater_(updater) {
    auto* row = new QHBoxLayout(this);
    row->setSpacing(12);
    row->setContentsMargins(14, 12, 14, 12);
    icon_ = new QLabel;
    icon_->setFixedSize(22, 22);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel;
    title_->setFont(designFont(13, QFont::DemiBold));
    status_ = new QLabel;
    status_->setFont(designFont(11.5));
    status_->setWordWrap(true);
    // Both carry the version named by the update feed: outside text, never markup.
    title_->setTextFormat(Qt::PlainText);
    status_->setTextFormat(Qt::PlainText);
    texts->addWidget(title_);
    texts->addWidget(status_);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    button_ = new QPushButton;
    button_->setFont(designFont(11));
    row->addWidget(button_, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    connect(button_, &QPushButton::clicked, &updater_, &UpdaterController::checkForUpdates);
    connect(&updater_, &UpdaterController::updatePhaseChanged, this, &UpdateAvailabilityBanner::refresh);
    connect(&updater_, &UpdaterController::availableVersionChanged, this, &UpdateAvailabilityBanner::refresh);
    connect(&updater_, &UpdaterController::isConfiguredChanged, this, &UpdateAvailabilityBanner::refresh);
    refresh();
    applyColors();
}

void UpdateAvailabilityBanner::refresh() {
    const UpdatePhase phase = updater_.updatePhase();
    setVisible(phase != UpdatePhase::none);
    title_->setText(UpdaterController::bannerTitle(updater_.availableVersion()));
    status_->setText(UpdaterController::statusText(phase, updater_.availableVersion()));
    button_->setText(phase == UpdatePhase::readyToInstall ? QStringLiteral("Restart to update")
                                                          : QStringLiteral("Download update"));
    button_->setEnabled(updater_.isConfigured());
    setAccessibleName(title_->text() + QStringLiteral(". ") + status_->text());
}

void UpdateAvailabilityBanner::applyColors() {
    const Palette& palette = paletteOf(this);
    icon_->setPixmap(
        symbolPixmap(QStringLiteral("arrow.down.circle.fill"), 18, palette.accent, devicePixelRatioF()));
    setTextColor(title_, palette.text);
    setTextColor(status_, palette.text2);
    update();
}

void UpdateAvailabilityBanner::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void UpdateAvailabilityBanner::paintEvent(QPaintEvent*) {
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    QColor fill = palette.accent;
    fill.setAlphaF(0.1f);
    painter.fillPath(shape, fill);
    QColor border = palette.accent;
    border.setAlphaF(0.28f);
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);
}

} // namespace tarnwell
