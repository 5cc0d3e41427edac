#pragma once

#include "telemetry/privacy/UrlOpener.h"

#include <QList>
#include <QUrl>

namespace tarnwell::testing {

// Records the links handed to it instead of opening them.
class RecordingUrlOpener : public UrlOpener {
public:
    bool open(const QUrl& url) override {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

} // namespace tarnwell::testing
