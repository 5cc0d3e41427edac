#include "app/ScreenFactory.h"

#include "app/WindowServices.h"

namespace tarnwell {

ScreenContent* makeScreenContent(Screen screen, const WindowServices& services) {
    Q_UNUSED(services);
    switch (screen) {
    case Screen::activity:
    case Screen::applications:
    case Screen::models:
    case Screen::reclaimSpace:
    case Screen::reports:
    case Screen::settings:
        break;
    }
    return new PlaceholderScreenContent();
}

} // namespace tarnwell
