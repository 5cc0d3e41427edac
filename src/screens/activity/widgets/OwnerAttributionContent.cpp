#include "screens/activity/widgets/OwnerAttributionContent.h"

#include "screens/kit/OwnerAttribution.h"
#include "screens/kit/widgets/ViewPieces.h"
#include "telemetry/privacy/UrlOpener.h"
#include "ui/widgets/DesignFont.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwell {

OwnerAttributionContent::OwnerAttributionContent(const std::optional<QString>& ownerAppName,
                                                 const DetectedModel& model, UrlOpener& urlOpener,
                                                 const QString& homePath, QWidget* parent)
    : QWidget(parent), model_(model), urlOpener_(urlOpener), homePath_(homePath) {
    const OwnerAttribution content = OwnerAttribution::of(ownerAppName, model);
    guess_ = content.supportGuess;
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    for (const OwnerAttribution::Line& line : content.lines) {
        const OwnerAttribution::LineLook look = OwnerAttribution::lookOf(line.style);
        stack->addWidget(new PaletteLabel(line.text, designFont(look.points, look.weight), look.color, true));
    }
    if (content.supportButtonTitle) {
        stack->addSpacing(2);
        supportButton_ = new QPushButton(*content.supportButtonTitle);
        supportButton_->setFont(designFont(12));
        connect(supportButton_, &QPushButton::clicked, this, &OwnerAttributionContent::requestSupport);
        stack->addWidget(supportButton_, 0, Qt::AlignLeft);
    }
}

QStringList OwnerAttributionContent::lineTexts() const {
    QStringList texts;
    for (const PaletteLabel* label : findChildren<PaletteLabel*>(Qt::FindDirectChildrenOnly))
        texts.append(label->text());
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
