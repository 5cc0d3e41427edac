#include "telemetry/privacy/widgets/DesktopUrlOpener.h"

#include <QDesktopServices>

namespace tarnwell {

bool DesktopUrlOpener::open(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

} // namespace tarnwell
