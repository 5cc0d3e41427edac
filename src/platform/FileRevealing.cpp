#include "platform/FileRevealing.h"

#include <QtConcurrent/QtConcurrentRun>

namespace tarnwell {

void revealWithoutWaiting(FileRevealing& revealer, const QString& path) {
    (void)QtConcurrent::run([&revealer, path] { revealer.reveal(path); });
}

} // namespace tarnwell
