#pragma once

#include "adapters/LMStudioModelStore.h"
#include "detection/DetectionRecords.h"

#include <QUrl>

#include <chrono>
#include <optional>

namespace tarnwell {

class LoopbackHttpClient;
class PlatformLayout;

// Reports LM Studio's models and LM Studio itself. The models come from the first source that answers:
// the native interface "api/v0/models" (every downloaded model, with its state), else the OpenAI-style
// "v1/models" (the loaded ones), else the model index on disk, else a walk of the model folders. An
// answered interface decides which models exist, also with an empty list; the index only lends paths
// and sizes. Always reports exactly one application. Keeps no state; detect() waits for at most two
// request time-outs, one after the other, and then, given a walk gate, for LM Studio's files within the
// gate's time limit: the server's models in a folder that does not answer come without their files.
class LMStudioAdapter : public DetectionAdapter {
public:
    // 127.0.0.1, port 1234: LM Studio's server on the loopback interface.
    static QUrl defaultBaseURL();
    static constexpr std::chrono::milliseconds defaultRequestTimeout{1500};
    static QString defaultBundleID();

    // The HTTP client and the layout must outlive the adapter. Without a base address no request is made.
    // The walks of the model folders reuse what `walkCaches` keeps, when given.
    LMStudioAdapter(LoopbackHttpClient& http, const PlatformLayout& layout,
                    std::optional<QUrl> baseURL = defaultBaseURL(),
                    std::chrono::milliseconds requestTimeout = defaultRequestTimeout,
                    QString bundleID = defaultBundleID(), std::shared_ptr<WalkCaches> walkCaches = {},
                    std::shared_ptr<FolderWalkGate> folderWalks = {});

    const std::optional<QUrl>& baseURL() const { return baseURL_; }
    std::chrono::milliseconds requestTimeout() const { return requestTimeout_; }
    const QString& bundleID() const { return bundleID_; }

    Runtime runtime() const override { return Runtime::lmStudio; }
    AdapterResult detect(const QList<ProcessSample>& processes) const override;

    // Every downloaded model; nothing when "api/v0/models" gave no readable answer.
    std::optional<QList<DetectedModel>> fetchNativeModels() const;
    // The loaded models; nothing when "v1/models" gave no readable answer.
    std::optional<QList<DetectedModel>> fetchOpenAIModels() const;
    // MLX when any of the native entry's type, architecture or compatibility type mentions mlx.
    static ModelFormat nativeFormat(const std::optional<QString>& type, const std::optional<QString>& arch,
                                    const std::optional<QString>& compatibilityType);
    // The heaviest process whose path or name mentions "lm studio", "lmstudio" or "lms".
    static std::optional<ProcessSample> lmStudioProcess(const QList<ProcessSample>& processes);
    // LM Studio as an application: running when an interface answered or its process was found.
    DetectedApp describeApp(const std::optional<ProcessSample>& process, bool answered,
                            const QList<DetectedModel>& models) const;
    // Gives the process to the one loaded model; nothing changes with none or several loaded.
    static void attachLoadedPID(QList<DetectedModel>& models, std::optional<qint32> pid);

private:
    LoopbackHttpClient& http_;
    LMStudioModelStore store_;
    std::optional<QUrl> baseURL_;
    std::chrono::milliseconds requestTimeout_;
    QString bundleID_;
    std::shared_ptr<FolderWalkGate> folderWalks_;
};

} // namespace tarnwell
