#pragma once

#include "platform/LoopbackHttp.h"

namespace tarnwell {

// One plain HTTP/1.1 exchange with a server on this machine, on the calling thread over a socket of its
// own: no proxy, cache, cookies or compression, redirects never followed (a 3xx comes back as the
// answer), "Connection: close". One deadline covers connecting, sending, reading and closing, and the
// body cap is checked as the bytes arrive (an announced length over the cap is refused before reading
// any of it), so a server that floods or trickles costs at most the deadline and the cap. Bodies may come
// with a length, chunked, or until the server closes. No answer when the host is not a loopback address,
// the connection fails, the deadline passes, the answer is malformed or the body is over its cap.
//
// Qt's network access manager cannot promise this: its HTTP thread keeps reading a server that floods,
// never sees the abort, and its teardown then blocks for seconds.
std::optional<HttpResponse> exchangeWithLoopbackServer(const HttpRequest& request);

} // namespace tarnwell
