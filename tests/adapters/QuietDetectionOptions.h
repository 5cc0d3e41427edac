#pragma once

#include "adapters/LiveDetectionEngine.h"

#include "../detection/FakeApplicationWorkspace.h"
#include "../detection/FakeProcessSource.h"

#include <memory>

namespace tarnwell::testing {

// Makes the live engine's options ask no server but the ones a test starts, read no GPU and see no
// processes, no desktop applications and no OLLAMA_MODELS of the computer's (nor, with no system root,
// its Ollama service).
inline void quieten(LiveDetectionOptions& options) {
    options.processSource = std::make_shared<FakeProcessSource>();
    options.workspace = std::make_shared<FakeApplicationWorkspace>();
    options.environment = QProcessEnvironment();
    options.ollamaBaseURL = std::nullopt;
    options.lmStudioBaseURL = std::nullopt;
    options.buzzBaseURL = std::nullopt;
    options.buzzStatusBaseURL = std::nullopt;
    options.readsGPU = false;
}

inline LiveDetectionOptions quietDetectionOptions() {
    LiveDetectionOptions options;
    quieten(options);
    return options;
}

} // namespace tarnwell::testing
