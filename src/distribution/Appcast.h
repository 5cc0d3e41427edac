#pragma once

#include "distribution/UpdateFramework.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace tarnwell {

// The signed-appcast feed: an RSS document whose items each carry an enclosure with the archive's
// address, length and Ed25519 signature, and version texts in the appcast namespace
// ("version", "shortVersionString", "edSignature", "os").
class Appcast {
public:
    // The usable items of the feed: those with an https archive address, a version and, when an
    // operating system is named, "linux". Nothing when the document does not parse as RSS.
    static std::optional<QList<UpdateItem>> parse(const QByteArray& xml);
    // The newest item whose version is strictly above the running one; never an older or equal one.
    static std::optional<UpdateItem> bestUpdate(const QList<UpdateItem>& items,
                                                const QString& currentVersion);
};

} // namespace tarnwell
