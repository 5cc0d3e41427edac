#pragma once

#include <QString>

namespace tarnwell {

// Removes what may identify the user or their models from any text that can leave the machine:
// paths under the user's and the system's private folders (and "~/...") become "[path]", then model
// file names (by extension) and words that begin with a model family name become "[model]".
// The first stage of the analytics property scrubber, of every crash-report payload and of the reasons
// the diagnostics log keeps, so it sits below all three folders. Pure and callable from any thread; the
// patterns are compiled once.
class CrashPayloadScrubber {
public:
    static QString scrub(const QString& text);
    static QString scrubPaths(const QString& text);
    static QString scrubModels(const QString& text);

    static bool containsPath(const QString& text);
    static bool containsModel(const QString& text);
};

} // namespace tarnwell
