#pragma once

#include "distribution/UpdateFramework.h"

namespace tarnwell::testing {

// An update framework that keeps its settings and counts the checks asked of it; the test plays the
// framework's findings through `delegate`.
class FakeUpdateFramework : public UpdateFramework {
public:
    explicit FakeUpdateFramework(UpdateFrameworkDelegate& delegate) : delegate(delegate) {}
    void setAutomaticallyChecksForUpdates(bool on) override { automaticChecks = on; }
    bool automaticallyChecksForUpdates() const override { return automaticChecks; }
    void setUpdateCheckInterval(qint64 seconds) override { interval = seconds; }
    qint64 updateCheckInterval() const override { return interval; }
    void setAutomaticallyDownloadsUpdates(bool on) override { automaticDownloads = on; }
    bool automaticallyDownloadsUpdates() const override { return automaticDownloads; }
    void checkForUpdates() override { ++checks; }

    void found(const QString& version) { delegate.didFindValidUpdate({version, version, {}, 0, {}}); }
    void downloading(const QString& version) { delegate.willDownloadUpdate({version, version, {}, 0, {}}); }

    UpdateFrameworkDelegate& delegate;
    bool automaticChecks = false;
    qint64 interval = 3600;
    bool automaticDownloads = false;
    int checks = 0;
};

} // namespace tarnwell::testing
