#include "platform/linux/BlockingNetworkRequest.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace tarnwell {

std::optional<HttpResponse> performBlockingRequest(const HttpRequest& request, ProxyUse proxy) {
    // A manager of our own per request: nothing is shared between threads or kept between requests.
    QNetworkAccessManager manager;
    if (proxy == ProxyUse::none)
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

    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(networkRequest, request.method, request.body));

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

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (tooLarge || !deadline.isActive() || !status.isValid())
        return std::nullopt;
    const auto error = reply->error();
    if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        return std::nullopt;
    HttpResponse response;
    response.status = status.toInt();
    response.body = reply->readAll();
    if (response.body.size() > request.maxBodyBytes)
        return std::nullopt;
    return response;
}

} // namespace tarnwell
