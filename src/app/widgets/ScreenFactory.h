#pragma once

#include "ui/Screen.h"
#include "ui/widgets/ScreenContent.h"

namespace tarnwell {

struct WindowServices;

// The body of a screen that is not built yet: the frame shows its title over an empty place.
class PlaceholderScreenContent : public ScreenContent {
    Q_OBJECT

public:
    using ScreenContent::ScreenContent;
};

// A new body for `screen`, starting from its initial state; the caller owns it. Each screen's case
// builds its own widget from the services it needs.
ScreenContent* makeScreenContent(Screen screen, const WindowServices& services);

} // namespace tarnwell
