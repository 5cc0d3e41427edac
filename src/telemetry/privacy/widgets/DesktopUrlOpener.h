#pragma once

#include "telemetry/privacy/UrlOpener.h"

namespace tarnwell {

// Opens links with the desktop's default handler (the portal or xdg-open, through QDesktopServices).
class DesktopUrlOpener : public UrlOpener {
public:
    bool open(const QUrl& url) override;
};

} // namespace tarnwell
