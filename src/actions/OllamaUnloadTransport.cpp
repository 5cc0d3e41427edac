#include "actions/OllamaUnloadTransport.h"

#include "platform/LoopbackHttp.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace tarnwell {

OllamaUnloadTransport::OllamaUnloadTransport(std::shared_ptr<LoopbackHttpClient> http,
                                             std::optional<QUrl> baseURL, double requestTimeout)
    : http_(std::move(http)), baseURL_(std::move(baseURL)), requestTimeout_(requestTimeout) {}

QByteArray OllamaUnloadTransport::generateRequestBody(const QString& modelName) {
    const QJsonObject body{{QStringLiteral("model"), modelName},
                           {QStringLiteral("prompt"), QString()},
                           {QStringLiteral("keep_alive"), 0}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

bool OllamaUnloadTransport::unload(const QString& modelName) {
    if (!http_ || !baseURL_ || !baseURL_->isValid())
        return false;
    const QUrl url = baseURL_->resolved(QUrl(QStringLiteral("/api/generate")));
    if (!url.isValid() || url.isRelative())
        return false;

    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = generateRequestBody(modelName);
    request.headers = {{"Content-Type", "application/json"}};
    const double timeout = std::isfinite(requestTimeout_) && requestTimeout_ > 0 ? requestTimeout_ : 0;
    request.timeout = std::chrono::milliseconds(qint64(std::llround(timeout * 1000)));
    // The answer's body is never read; a small cap keeps a chatty server from costing anything.
    request.maxBodyBytes = 1024 * 1024;
    const std::optional<HttpResponse> response = http_->send(request);
    return response && response->status == 200;
}

} // namespace tarnwell
