#pragma once

#include "platform/LoopbackHttp.h"

namespace tarnwell {

// One plain HTTP/1.1 exchange per request over a socket of its own (exchangeWithLoopbackServer): no
// proxy, cache, cookies or redirects; one deadline over the whole exchange; the body cap checked as the
// bytes arrive.
class LiveLoopbackHttpClient : public LoopbackHttpClient {
public:
    std::optional<HttpResponse> send(const HttpRequest& request) override;
};

} // namespace tarnwell
