/*
 * Replaces the shown screen whenever the navigation's selection changes. The constructor shows the
 * current selection itself, as the signal tells only of later ones. No old screen is kept, so
 * coming back to one builds it afresh.
 */
#include "app/widgets/ScreenSwitch.h"

#include "app/ShellRules.h"
#include "app/widgets/ScreenFactory.h"
#include "app/widgets/ScreenScaffold.h"
#include "telemetry/analytics/Analytics.h"
#include "ui/AppNavigation.h"

#include <QVBoxLayout>

namespace tarnwell {

ScreenSwitch::ScreenSwitch(const WindowServices& services, QWidget* parent)
    : QWidget(parent), services_(services), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    connect(&services_.navigation, &AppNavigation::selectionChanged, this, &ScreenSwitch::showScreen);
    showScreen(services_.navigation.selection());
}

void ScreenSwitch::showScreen(Screen screen) {
    if (current_) {
        // Hidden first, so the old screen reports that it went away before the new one comes.
        current_->hide();
        layout_->removeWidget(current_);
        // Deferred, since the switch may come from a click inside the old screen, whose handler is
        // still running.
        current_->deleteLater();
    }
    screen_ = screen;
    content_ = makeScreenContent(screen, services_);
    // A placeholder draws no header, so it gets the common frame even where the screen's rule says
    // otherwise.
    const bool ownHeader =
        shell::drawsOwnHeader(screen) && !qobject_cast<PlaceholderScreenContent*>(content_.data());
    if (ownHeader)
        current_ = content_.data();
    else
        current_ = new ScreenScaffold(screen, content_, services_.analytics, services_.clock);
    layout_->addWidget(current_);
    current_->show();
}

} // namespace tarnwell
