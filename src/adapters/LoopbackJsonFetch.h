#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace tarnwell {

class LoopbackHttpClient;

// `base` with the components of `path` appended to its own path (`base` itself for an empty path)
// ("api/v0/models" on http://127.0.0.1:1234 addresses /api/v0/models there). Appended, never resolved as a
// reference, so a base with a path of its own keeps it.
QUrl appendingPath(const QUrl& base, const QString& path);

// One GET of `path` below `base` asking for JSON, bounded by `timeout`. The body when the server
// answers with a status from 200 to 299; nothing without a base, on any failure or other status.
std::optional<QByteArray> fetchJsonBody(LoopbackHttpClient& http, const std::optional<QUrl>& base,
                                        const QString& path, std::chrono::milliseconds timeout);

} // namespace tarnwell
