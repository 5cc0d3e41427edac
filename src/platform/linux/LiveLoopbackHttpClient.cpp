#include "platform/linux/LiveLoopbackHttpClient.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace tarnwell {

std::optional<HttpResponse> LiveLoopbackHttpClient::send(const HttpRequest& request) {
    if (!request.url.isValid() || request.url.scheme() != QLatin1String("http") ||
        !isLoopbackHost(request.url.host()))
        return std::nullopt;

    // A manager of our own per request: nothing is shared between threads or kept between requests.
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    manager.setCookieJar(nullptr);
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);

    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    networkRequest.setTransferTimeout(int(request.timeout.count()));
    for (const auto& [name, headerValue] : request.headers)
        networkRequest.setRawHeader(name, headerValue);

    std::unique_ptr<QNetworkReply> reply(
        manager.sendCustomRequest(networkRequest, request.method, request.body));

    QEventLoop loop;
    bool tooLarge = false;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
        if (received > request.maxBodyBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    // The transfer time-out above restarts on every byte; this one bounds the whole exchange.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { reply->abort(); });
    deadline.start(int(request.timeout.count()));
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (tooLarge || !deadline.isActive())
        return std::nullopt;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid())
        return std::nullopt;
    const int status = statusAttribute.toInt();
    if (status >= 300 && status < 400)
        return std::nullopt;
    // A status such as 404 or 500 is an answer; transport failures are not.
    const auto error = reply->error();
    if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        return std::nullopt;
    HttpResponse response;
    response.status = status;
    response.body = reply->readAll();
    if (response.body.size() > request.maxBodyBytes)
        return std::nullopt;
    return response;
}

} // namespace tarnwell
