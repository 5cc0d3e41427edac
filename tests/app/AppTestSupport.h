#pragma once

#include "app/widgets/TarnwellApp.h"
#include "platform/UserDefaults.h"
#include "telemetry/analytics/SecretStore.h"

#include "../adapters/QuietDetectionOptions.h"
#include "TemporaryHome.h"

#include <memory>

namespace tarnwell::testing {

// The real application objects over a throw-away home: preferences in memory, no keychain, and an
// engine that sees nothing of the computer's (quieten(), and no system root).
inline AppServices::Options appOptions(const TemporaryHome& home, std::unique_ptr<UserDefaults> defaults = {},
                                       BundleInfo bundle = {}) {
    AppServices::Options options;
    options.layout = &home.layout();
    options.defaults = defaults ? std::move(defaults) : std::make_unique<InMemoryUserDefaults>();
    options.secrets = std::make_unique<NoSecretStore>();
    options.bundle = std::move(bundle);
    // Unloads go nowhere.
    options.ollamaBaseURL = QUrl();
    options.adjustDetection = quieten;
    return options;
}

} // namespace tarnwell::testing
