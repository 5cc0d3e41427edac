#include "screens/activity/widgets/OwnerAttributionContent.h"

#include "screens/kit/OwnerAttribution.h"
#include "screens/kit/widgets/ViewPieces.h"
#include "telemetry/privacy/UrlOpener.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/KeyedWidgets.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwell {

OwnerAttributionContent::OwnerAttributionContent(const std::optional<QString>& ownerAppName,
                                                 const DetectedModel& model, UrlOpener& urlOpener,
                                                 const QString& homePath, QWidget* parent)
    : QWidget(parent), stack_(new QVBoxLayout(this)), model_(model),
      content_(OwnerAttribution::of(ownerAppName, model)), urlOpener_(urlOpener), homePath_(homePath) {
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(6);
    build();
}

void OwnerAttributionContent::setContent(const std::optional<QString>& ownerAppName, const DetectedModel& model) {
    // The support request is made from the latest facts, whatever the lines say.
    model_ = model;
    OwnerAttribution content = OwnerAttribution::of(ownerAppName, model);
    if (content == content_)
        return;
    content_ = std::move(content);
    while (QLayoutItem* item = stack_->takeAt(0)) {
        retireWidget(item->widget());
        delete item;
    }
    supportButton_ = nullptr;
    build();
}

void OwnerAttributionContent::build() {
    guess_ = content_.supportGuess;
    for (const OwnerAttribution::Line& line : content_.lines) {
        const OwnerAttribution::LineLook look = OwnerAttribution::lookOf(line.style);
        stack_->addWidget(new PaletteLabel(line.text, designFont(look.points, look.weight), look.color, true));
    }
    if (content_.supportButtonTitle) {
        stack_->addSpacing(2);
        supportButton_ = new QPushButton(*content_.supportButtonTitle);
        supportButton_->setFont(designFont(12));
        connect(supportButton_, &QPushButton::clicked, this, &OwnerAttributionContent::requestSupport);
        stack_->addWidget(supportButton_, 0, Qt::AlignLeft);
    }
}

QStringList OwnerAttributionContent::lineTexts() const {
    QStringList texts;
    for (int i = 0; i < stack_->count(); ++i) {
        if (const auto* label = qobject_cast<const PaletteLabel*>(stack_->itemAt(i)->widget()))
            texts.append(label->text());
    }
    return texts;
}

void OwnerAttributionContent::requestSupport() {
    if (!guess_)
        return;
    // Nothing is recorded and a handler that refuses the link is not reported: the mail is the user's.
    if (const std::optional<QUrl> url = supportRequestURL(*guess_, model_, homePath_))
        urlOpener_.open(*url);
}

} // namespace tarnwell
