#include "app/ActivationToken.h"

#include <QtGlobal>

namespace tarnwell {

QByteArray plainActivationToken(const QByteArray& token) {
    if (token.isEmpty() || token.size() > 256)
        return {};
    for (const char c : token) {
        if (c < 0x21 || c > 0x7e || c == '"' || c == '\\')
            return {};
    }
    return token;
}

QByteArray launchActivationToken() {
    const QByteArray wayland = plainActivationToken(qgetenv("XDG_ACTIVATION_TOKEN"));
    return wayland.isEmpty() ? plainActivationToken(qgetenv("DESKTOP_STARTUP_ID")) : wayland;
}

std::optional<unsigned long> startupTimestamp(const QByteArray& token) {
    const qsizetype at = token.lastIndexOf("_TIME");
    if (at < 0)
        return std::nullopt;
    const QByteArray digits = token.mid(at + 5);
    if (digits.isEmpty() || digits.size() > 10)
        return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    bool ok = false;
    const qulonglong time = digits.toULongLong(&ok);
    // X server times are 32 bits.
    if (!ok || time > 0xffffffffull)
        return std::nullopt;
    return static_cast<unsigned long>(time);
}

} // namespace tarnwell
