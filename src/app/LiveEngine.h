#pragma once

#include "actions/LiveModelActionService.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tarnwell {

class Clock;
class DetectionEngine;
class LastUsedStore;
class LoopbackHttpClient;
struct LiveDetectionOptions;
class PlatformLayout;
class UserDefaults;

// The application's detection engine (the library's live engine) sharing the application's HTTP client
// and last-used record, which Settings clears, asking Ollama at `ollamaBaseURL`, looking for Ollama's
// system service below `systemRoot` (LiveDetectionOptions::systemRoot) and writing its lines (an
// abandoned scan, a store it cannot read, said once) to the diagnostics log through `diagnosticsLog`,
// which may be called after the engine is gone (by a scan left running). `adjust`, when given, changes
// the live parts before the engine is built (tests stand in for the process table and the like).
// `defaults`, `clock` and `layout` must outlive it.
std::unique_ptr<DetectionEngine> makeAppDetectionEngine(const UserDefaults& defaults, const Clock& clock,
                                                        const PlatformLayout& layout,
                                                        std::shared_ptr<LoopbackHttpClient> http,
                                                        std::shared_ptr<LastUsedStore> lastUse,
                                                        const QUrl& ollamaBaseURL,
                                                        const std::optional<QString>& systemRoot,
                                                        std::function<void(const QString&)> diagnosticsLog = {},
                                                        const std::function<void(LiveDetectionOptions&)>& adjust = {});

// The folders the action service may move items out of: the runtimes' default folders, `scannedFolders`
// (the folders the model-file search walks, whose finds Reclaim Space offers) and the user's custom and
// watched folders, read from the user defaults on every call (from any thread).
class LiveModelFolderRoots : public ModelFolderRoots {
public:
    LiveModelFolderRoots(const UserDefaults& defaults, QString homeDirectory, QStringList scannedFolders = {});
    QStringList modelRoots() const override;

private:
    const UserDefaults& defaults_;
    QString homeDirectory_;
    QStringList scannedFolders_;
};

} // namespace tarnwell
