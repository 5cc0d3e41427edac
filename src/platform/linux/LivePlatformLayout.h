#pragma once

#include "platform/PlatformLayout.h"

namespace tarnwell {

// The running user's layout from the XDG base-directory variables, with their documented defaults.
class LivePlatformLayout : public PlatformLayout {
public:
    QString homeDirectory() const override;
    QString applicationSupportDirectory() const override;
    QString cachesDirectory() const override;
    QString configDirectory() const override;
    static const LivePlatformLayout& shared();
};

} // namespace tarnwell
