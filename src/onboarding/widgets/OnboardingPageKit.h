#pragma once

#include "onboarding/widgets/OnboardingBlocks.h"

#include <QBoxLayout>

namespace tarnwell::onboardingkit {

// The system font at a design size with letter spacing (tracking) in points.
QFont trackedFont(qreal points, QFont::Weight weight, qreal letterSpacing);

// A page's column: no spacing of its own; each element keeps its own space above it.
QVBoxLayout* column(QWidget* content);
// Adds `widget` `spaceAbove` below the previous element.
void addSpaced(QBoxLayout* layout, QWidget* widget, int spaceAbove, Qt::Alignment alignment = {});

// A row of a horizontal layout without margins, its parts `spacing` apart.
QHBoxLayout* row(QWidget* holder, int spacing, const QMargins& margins = {});

} // namespace tarnwell::onboardingkit
