#pragma once

#include <QUrl>

namespace tarnwell {

// Hands a link (a mail message, a web page) to the desktop's default handler. The live form asks the
// desktop portal / xdg-open through QDesktopServices; nothing is ever run through a shell.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Whether a handler accepted the link.
    virtual bool open(const QUrl& url) = 0;
};

} // namespace tarnwell
