#include "platform/linux/BlockingNetworkRequest.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace tarnwell {

namespace {
// What the network thread may read ahead of us.
constexpr qint64 readBufferBytes = 64 * 1024;
} // namespace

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
    // A small read buffer makes the network thread stop reading from the socket once it holds this much
    // that we have not taken, so a server that floods cannot push more than the cap and a buffer into
    // memory before the check below sees it.
    reply->setReadBufferSize(qBound<qint64>(1, request.maxBodyBytes + 1, readBufferBytes));

    QEventLoop loop;
    QByteArray body;
    bool tooLarge = false;
    const auto refuse = [&] {
        tooLarge = true;
        reply->abort();
    };
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A body announced over the cap is refused before any of it is read.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > request.maxBodyBytes)
            refuse();
    });
    // The cap is checked on the bytes themselves as they arrive, whatever the headers said.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        if (tooLarge)
            return;
        body += reply->read(request.maxBodyBytes + 1 - body.size());
        if (body.size() > request.maxBodyBytes)
            refuse();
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
    body += reply->read(request.maxBodyBytes + 1 - body.size());
    if (body.size() > request.maxBodyBytes || reply->bytesAvailable() > 0)
        return std::nullopt;
    HttpResponse response;
    response.status = status.toInt();
    response.body = std::move(body);
    return response;
}

} // namespace tarnwell
