#pragma once

#include "actions/LiveModelActionService.h"
#include "onboarding/widgets/OnboardingView.h"
#include "preferences/LaunchAtLogin.h"
#include "telemetry/privacy/UrlOpener.h"

#include "FanOutTestSupport.h"
#include "RecordingAnalytics.h"
#include "TemporaryHome.h"

#include <QList>
#include <QUrl>

#include <memory>

namespace tarnwell::testing {

class RecordingUrls : public UrlOpener {
public:
    bool open(const QUrl& url) override {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

class RecordingLog : public SystemLog {
public:
    void error(const QString&, const QString&, const QString& message) override { messages.append(message); }
    QStringList messages;
};

// The first-run flow over the live state with faked seams: scans the test hands in, settle waits on
// the fake clock, recorded events and links, and a temporary home whose model folders the permission
// page checks.
struct OnboardingRig {
    OnboardingRig();

    // One sample of this scan, captured now, applied to the end.
    void sample(EngineSnapshot snapshot);
    // Moves the clock on and fires the settle waits that fell due; how many fired.
    int advance(std::chrono::milliseconds by);
    OnboardingServices services();
    std::unique_ptr<OnboardingView> makeView(std::function<void()> onComplete);

    LiveStateRig live;
    RecordingAnalytics analytics;
    TemporaryHome home;
    RecordingLog log;
    std::unique_ptr<LaunchAtLogin> launchAtLogin;
    RecordingUrls urls;
    std::unique_ptr<FixedModelFolderRoots> roots;
    bool trayAvailable = true;
    QList<QPointer<FakeContinuousTimer>> timers;
};

// A scan with the given applications and models (ids only), captured at `capturedAt`.
EngineSnapshot scanOf(int apps, int models, const QDateTime& capturedAt);

} // namespace tarnwell::testing
