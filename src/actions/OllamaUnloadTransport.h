#pragma once

#include "actions/ModelActions.h"

#include <QUrl>

#include <memory>
#include <optional>

namespace tarnwell {

class LoopbackHttpClient;

// Unloads an Ollama model by asking the server to generate nothing and keep the model for no time:
// POST /api/generate {"model": name, "prompt": "", "keep_alive": 0}. Only a 200 answer counts.
class OllamaUnloadTransport : public RuntimeUnloadTransport {
public:
    static QUrl defaultBaseURL() { return QUrl(QStringLiteral("http://127.0.0.1:11434")); }
    static constexpr double defaultRequestTimeout = 1.5;

    OllamaUnloadTransport(std::shared_ptr<LoopbackHttpClient> http,
                          std::optional<QUrl> baseURL = defaultBaseURL(),
                          double requestTimeout = defaultRequestTimeout);

    bool unload(const QString& modelName) override;

    // The request body, built as JSON.
    static QByteArray generateRequestBody(const QString& modelName);

    const std::optional<QUrl>& baseURL() const { return baseURL_; }
    double requestTimeout() const { return requestTimeout_; }

private:
    std::shared_ptr<LoopbackHttpClient> http_;
    std::optional<QUrl> baseURL_;
    double requestTimeout_;
};

} // namespace tarnwell
