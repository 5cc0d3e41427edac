#pragma once

#include <QString>

namespace tarnwell {

// Shows a file or folder in the desktop's file manager. Never opens the item itself, since opening a
// file runs whatever handles its type. Blocking; callable from any thread.
class FileRevealing {
public:
    virtual ~FileRevealing() = default;
    // True when a file manager was asked to show the item (or, failing that, its folder).
    virtual bool reveal(const QString& path) = 0;
};

} // namespace tarnwell
