#pragma once

#include "adapters/BuzzAdapter.h"
#include "adapters/LMStudioAdapter.h"
#include "adapters/OllamaAdapter.h"
#include "adapters/OllamaServerFacts.h"
#include "detection/ApplicationWorkspace.h"
#include "detection/DetectionEngine.h"
#include "detection/FolderWalkGate.h"
#include "detection/KnownAppRegistry.h"
#include "detection/ProcessSource.h"

#include <QProcessEnvironment>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tarnwell {

class Clock;
class LastUsedStore;
class LoopbackHttpClient;
class PlatformLayout;
class UserDefaults;
struct WalkCaches;

// What the live engine may be given in place of this machine's own: tests and tools replace a few seams
// and keep the rest. Every member left as it is takes the live form, but `systemRoot`.
struct LiveDetectionOptions {
    // The process table; absent: /proc.
    std::shared_ptr<const ProcessSource> processSource;
    // The HTTP client of the network adapters; absent: a LiveLoopbackHttpClient.
    std::shared_ptr<LoopbackHttpClient> http;
    // The desktop's applications; absent: the user's desktop entries.
    std::shared_ptr<const ApplicationWorkspace> workspace;
    // The record of when models were last seen in use; absent: a store of its own. The application
    // passes the one Settings clears, so a cleared record is not written back by the next scan.
    std::shared_ptr<LastUsedStore> lastUse;
    // The known applications; absent: the bundled list (or its built-in fallback).
    std::optional<KnownAppRegistry> registry;
    // The environment Ollama's store is looked up in (OLLAMA_MODELS); absent: this process's, the
    // folder's name by its bytes.
    std::optional<QProcessEnvironment> environment;
    // Where this machine's places outside the home are: Ollama's system service is looked for below it
    // as below "/" (its store in the known applications' systemModelFolders, its unit files, and the
    // process table its server is found in, by the socket that listens at Ollama's address). Absent:
    // nowhere, so the engine sees no system service, and no server process but what `ollamaServer`
    // tells. The one exception to the live default: the application's start-up gives "/", tests their
    // temporary home or nothing.
    std::optional<QString> systemRoot;
    // What is known of the Ollama server that runs and of its system service (whose process, which
    // user's store); absent: this machine's below `systemRoot` (its /proc, the password database, its
    // unit files; systemctl only below "/"), or, without a root, nothing at all.
    std::shared_ptr<const OllamaServerFacts> ollamaServer;
    // Where the engine's lines for the diagnostics log go (an abandoned scan; said once, another user's
    // store that cannot be read, a folder that does not answer); absent: nowhere. The application passes the diagnostics log.
    std::function<void(const QString& line)> diagnosticsLog;
    // Where the runtimes' servers listen; an absent address is never asked.
    std::optional<QUrl> ollamaBaseURL = OllamaAdapter::defaultBaseURL();
    std::optional<QUrl> lmStudioBaseURL = LMStudioAdapter::defaultBaseURL();
    std::optional<QUrl> buzzBaseURL = BuzzAdapter::defaultBaseURL();
    std::optional<QUrl> buzzStatusBaseURL = BuzzAdapter::defaultStatusBaseURL();
    // Whether the GPU's utilisation is read; tests without a GPU leave it off.
    bool readsGPU = true;
    // What the walks keep between scans; absent: caches of the engine's own. Tests pass theirs to
    // count what was read again.
    std::shared_ptr<WalkCaches> walkCaches;
    // How long a folder's walk may take before the folder counts as not answering.
    std::chrono::milliseconds walkTimeLimit = FolderWalkGate::defaultTimeLimit;
};

// The collaborators of the one detection engine of the application, over the user's folders in
// `layout`: the known applications (the bundled list), the last-used store, the scanner of models
// inside applications and of unclaimed data folders, their live state, owner guessing with this program
// never the owner, the network adapters in their fixed order (Ollama, LM Studio, Buzz, MLX), a GGUF
// scanner for every scan that wants one, the process table and the GPU reading. The walks of the GGUF
// scanner, the MLX adapter, LM Studio's model folders and the scanner of models inside applications share
// one WalkCaches, and every walk of model folders (Ollama's stores too) one FolderWalkGate.
// `layout` and `clock` must outlive the engine built over these parts.
DetectionEngine::Parts makeLiveDetectionParts(const Clock& clock, const PlatformLayout& layout,
                                              LiveDetectionOptions options = {});

// The application's detection engine: makeLiveDetectionParts() over `defaults`, `clock` and `layout`,
// which must all outlive it. Built once at start-up; the sampling loop holds it as its SnapshotSource.
std::unique_ptr<DetectionEngine> makeLiveDetectionEngine(const UserDefaults& defaults, const Clock& clock,
                                                         const PlatformLayout& layout,
                                                         LiveDetectionOptions options = {});

// The identifier this program goes by on the desktop; never guessed as a model's owner.
QString ownApplicationIdentifier();

} // namespace tarnwell
