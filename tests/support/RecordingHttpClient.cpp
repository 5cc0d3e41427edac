#include "RecordingHttpClient.h"

#include <QMutexLocker>

namespace tarnwell::testing {

std::optional<HttpResponse> RecordingHttpClient::send(const HttpRequest& request) {
    QMutexLocker lock(&mutex_);
    requests_.append(request);
    const auto found = answers_.constFind(request.url.path());
    if (found == answers_.cend())
        return std::nullopt;
    return *found;
}

void RecordingHttpClient::answer(const QString& path, int status, const QByteArray& body) {
    QMutexLocker lock(&mutex_);
    answers_.insert(path, HttpResponse{status, body});
}

void RecordingHttpClient::noAnswer(const QString& path) {
    QMutexLocker lock(&mutex_);
    answers_.remove(path);
}

QList<HttpRequest> RecordingHttpClient::requests() const {
    QMutexLocker lock(&mutex_);
    return requests_;
}

} // namespace tarnwell::testing
