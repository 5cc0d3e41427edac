#include "onboarding/widgets/OnboardingPageKit.h"

#include "ui/widgets/DesignFont.h"

namespace tarnwell::onboardingkit {

QFont trackedFont(qreal points, QFont::Weight weight, qreal letterSpacing) {
    QFont font = designFont(points, weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

QVBoxLayout* column(QWidget* content) {
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

void addSpaced(QBoxLayout* layout, QWidget* widget, int spaceAbove, Qt::Alignment alignment) {
    if (spaceAbove > 0)
        layout->addSpacing(spaceAbove);
    layout->addWidget(widget, 0, alignment);
}

QHBoxLayout* row(QWidget* holder, int spacing, const QMargins& margins) {
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace tarnwell::onboardingkit
