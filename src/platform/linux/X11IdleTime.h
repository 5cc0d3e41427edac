#pragma once

#include <QByteArray>

#include <optional>

namespace tarnwell {

// Seconds since the last input on the X display named `display`, from the MIT-SCREEN-SAVER
// extension; absent when the display cannot be opened, lacks the extension, or the build has no
// X screen-saver library.
std::optional<double> x11IdleSeconds(const QByteArray& display);

} // namespace tarnwell
