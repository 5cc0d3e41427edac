#pragma once

#include <QMutex>

#include <chrono>
#include <optional>

namespace tarnwell {

// When to hand the memory that large releases freed back to the system. A sample that changes a list of
// thousands of models frees the last list and much that was made of it, on several threads and not all
// at once; at the next sample it has all been freed, and it is handed back then. Handing it back makes
// the next scan fault its pages in again (after every sample, about a sixth of the application's CPU), so
// in a busy stretch (a home whose every sample makes a new list) it is handed back at most once per
// `minimumGap`, at the first sample past it. Times are monotonic. Thread-safe: releases are let go of on
// workers.
class FreedMemoryPacer {
public:
    static constexpr std::chrono::seconds minimumGap{60};

    // A large list was let go of. `atOnce`: what it freed goes back at the next sample, past the gap or
    // not: a release that is no part of a busy stretch (the window closed) is not held back a minute.
    void released(bool atOnce = false);
    // A sample at `now`: whether to hand back what the releases since the last hand-back freed.
    bool due(std::chrono::nanoseconds now);

private:
    QMutex mutex_;
    std::optional<std::chrono::nanoseconds> lastHandedBack_;
    bool released_ = false;
    bool atOnce_ = false;
};

} // namespace tarnwell
