#pragma once

#include "adapters/LiveDetectionEngine.h"

#include "../detection/FakeApplicationWorkspace.h"
#include "../detection/FakeProcessSource.h"

#include <memory>

namespace tarnwell::testing {

// Options for the live engine that ask no server but the ones a test starts, read no GPU and see no
// processes.
inline LiveDetectionOptions quietDetectionOptions() {
    LiveDetectionOptions options;
    options.processSource = std::make_shared<FakeProcessSource>();
    options.workspace = std::make_shared<FakeApplicationWorkspace>();
    options.environment = QProcessEnvironment();
    options.ollamaBaseURL = std::nullopt;
    options.lmStudioBaseURL = std::nullopt;
    options.buzzBaseURL = std::nullopt;
    options.buzzStatusBaseURL = std::nullopt;
    options.readsGPU = false;
    return options;
}

} // namespace tarnwell::testing
