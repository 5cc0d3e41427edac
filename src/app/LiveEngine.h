#pragma once

#include "watchers/LiveModelActionService.h"

#include <memory>

namespace tarnwell {

class Clock;
class DetectionEngine;
class LastUsedStore;
class LoopbackHttpClient;
class PlatformLayout;
class UserDefaults;

// The detection engine of this machine with every adapter and collaborator: the live process table and
// GPU reading, Ollama, LM Studio, Buzz and MLX, the GGUF scanner, the known applications, the models
// applications carry and their live state, owner guesses (never naming Tarnwell itself) and the
// last-used record. Everything passed in must outlive the engine.
std::unique_ptr<DetectionEngine> makeLiveDetectionEngine(const UserDefaults& defaults, const Clock& clock,
                                                         const PlatformLayout& layout, LoopbackHttpClient& http,
                                                         std::shared_ptr<LastUsedStore> lastUse);

// The folders the action service may move items out of: the runtimes' default folders and the user's
// custom and watched folders, read from the user defaults on every call (from any thread).
class LiveModelFolderRoots : public ModelFolderRoots {
public:
    LiveModelFolderRoots(const UserDefaults& defaults, QString homeDirectory);
    QStringList modelRoots() const override;

private:
    const UserDefaults& defaults_;
    QString homeDirectory_;
};

} // namespace tarnwell
