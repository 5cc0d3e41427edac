#pragma once

#include "platform/LoopbackHttp.h"

namespace tarnwell {

// QNetworkAccessManager per request, no proxy, no cache, no cookies, no redirects.
class LiveLoopbackHttpClient : public LoopbackHttpClient {
public:
    std::optional<HttpResponse> send(const HttpRequest& request) override;
};

} // namespace tarnwell
