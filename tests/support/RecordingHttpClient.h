#pragma once

#include "platform/LoopbackHttp.h"

#include <QMap>
#include <QMutex>

namespace tarnwell::testing {

// Answers requests from a table keyed by URL path without touching the network, and records them.
// A path with no entry gets no answer.
class RecordingHttpClient : public LoopbackHttpClient {
public:
    std::optional<HttpResponse> send(const HttpRequest& request) override;

    void answer(const QString& path, int status, const QByteArray& body);
    void noAnswer(const QString& path);
    QList<HttpRequest> requests() const;

private:
    mutable QMutex mutex_;
    QMap<QString, HttpResponse> answers_;
    QList<HttpRequest> requests_;
};

} // namespace tarnwell::testing
