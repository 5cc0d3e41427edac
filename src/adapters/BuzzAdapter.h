#pragma once

#include "detection/DetectionRecords.h"

#include <QSet>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace tarnwell {

class LoopbackHttpClient;
class PlatformLayout;

// Reports Buzz, a desktop application that serves one shared model through llama.cpp: whether it
// runs, the model its sharing file names, that model's GGUF file in the Hugging Face caches, and
// whether Buzz serves it now. Its status interface and model list are asked, side by side, only while
// sharing is on and Buzz runs. At most one model and one application per scan; keeps no state.
class BuzzAdapter : public DetectionAdapter {
public:
    // Fetches one interface body; nothing on any failure.
    using EndpointLoader = std::function<std::optional<QByteArray>(const QUrl&)>;

    static QString bundleID();
    // 127.0.0.1, port 9337: the model list.
    static QUrl defaultBaseURL();
    // 127.0.0.1, port 3131: the status interface.
    static QUrl defaultStatusBaseURL();
    static constexpr std::chrono::milliseconds requestTimeout{1500};

    // The HTTP client and the layout must outlive the adapter. Without a base address neither
    // interface is asked (the status address goes with it). An empty loader means loadEndpoint().
    BuzzAdapter(LoopbackHttpClient& http, const PlatformLayout& layout,
                std::optional<QUrl> baseURL = defaultBaseURL(),
                std::optional<QUrl> statusBaseURL = defaultStatusBaseURL(), EndpointLoader loader = {});

    const std::optional<QUrl>& baseURL() const { return baseURL_; }
    const std::optional<QUrl>& statusBaseURL() const { return statusBaseURL_; }

    Runtime runtime() const override { return Runtime::llamaCpp; }
    AdapterResult detect(const QList<ProcessSample>& processes) const override;

    // What the sharing file says.
    struct SharingConfiguration {
        bool enabled = false;
        std::optional<QString> modelID;
    };
    // What the status interface says.
    struct ServingStatus {
        bool isHost = false;
        bool llamaReady = false;
        std::optional<QString> nodeState;
        QSet<QString> modelIDs;
        std::optional<qint32> selfPID;
    };
    // What the model list says of the shared model.
    struct EndpointModel {
        std::optional<QString> displayName;
        std::optional<QString> architecture;
        std::optional<qint64> contextLength;
        std::optional<qint64> parameterCount;
        std::optional<QString> quantization;
    };

    // <application support>/xyz.block.buzz.app/mesh-sharing.json
    QString sharingFilePath() const;
    std::optional<SharingConfiguration> readSharingConfiguration() const;
    // The heaviest process with Buzz's bundle identifier or executable.
    static std::optional<ProcessSample> findBuzzProcess(const QList<ProcessSample>& processes);
    std::optional<EndpointModel> fetchEndpointModel(const QString& modelID) const;
    std::optional<ServingStatus> fetchServingStatus() const;
    static std::optional<ServingStatus> decodeServingStatus(const QByteArray& body);
    static std::optional<EndpointModel> decodeEndpointModel(const QByteArray& body, const QString& modelID);
    static bool isServing(const QString& modelID, const ServingStatus& status);
    // One GET asking for JSON within the fixed time-out; the body of a 2xx answer.
    static std::optional<QByteArray> loadEndpoint(LoopbackHttpClient& http, const QUrl& url);

private:
    LoopbackHttpClient& http_;
    const PlatformLayout& layout_;
    std::optional<QUrl> baseURL_;
    std::optional<QUrl> statusBaseURL_;
    EndpointLoader loader_;
};

} // namespace tarnwell
