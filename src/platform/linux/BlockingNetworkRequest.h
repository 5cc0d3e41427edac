#pragma once

#include "platform/LoopbackHttp.h"

namespace tarnwell {

enum class ProxyUse { none, system };

// One HTTP exchange on the calling thread, through a QNetworkAccessManager of its own: no cache,
// no cookies, redirects never followed (a 3xx comes back as the answer), a deadline over the whole
// exchange and a cap on the body. No answer when the connection fails, the deadline passes or the body
// is over its cap; a status of the server's own (4xx, 5xx) is an answer. Callers check the address.
std::optional<HttpResponse> performBlockingRequest(const HttpRequest& request, ProxyUse proxy);

} // namespace tarnwell
