/*
 * Builds the onboarding view on fakes and lets a test drive it step by step. A test makes the view
 * from the rig's services, hands in scans with sample(), and moves time with advance(), which
 * fires timers the view obtained through the rig's factory. Fake clock, timer list and tray flag
 * are shared between the rig and those services, so the rig must outlive every view it makes.
 */
#include "OnboardingTestSupport.h"

#include <QCoreApplication>

namespace tarnwell::testing {

OnboardingRig::OnboardingRig() {
    launchAtLogin = std::make_unique<LaunchAtLogin>(home.layout(), QStringLiteral("/usr/bin/tarnwell"), log);
    // Two of the roots are created, while the LM Studio one is only a path, so the probe also
    // meets a folder that was never made.
    roots = std::make_unique<FixedModelFolderRoots>(
        QStringList{home.makeFolder(QStringLiteral(".ollama/models")), home.path(QStringLiteral(".lmstudio/models")),
                    home.makeFolder(QStringLiteral(".cache/huggingface"))});
}

void OnboardingRig::sample(EngineSnapshot snapshot) {
    // The sample is started before its snapshot is delivered, then the loop spins until it has
    // been applied. A start time set by the caller is kept; the capture time is always
    // overwritten.
    QFuture<void> done = live.activity.sampleOnce();
    snapshot.capturedAt = live.clock.now();
    if (!snapshot.monitoringStartedAt.isValid())
        snapshot.monitoringStartedAt = snapshot.capturedAt;
    live.source.deliver(snapshot);
    spinUntil([&] { return done.isFinished(); });
}

int OnboardingRig::advance(std::chrono::milliseconds by) {
    live.clock.advance(by);
    int fired = 0;
    // Iterates over a copy, because firing a timer can create another and append to the list.
    // Newcomers wait for the next advance, and timers already destroyed show up as null.
    const auto pending = timers;
    for (const QPointer<FakeContinuousTimer>& timer : pending) {
        if (timer && timer->fireIfDue())
            ++fired;
    }
    QCoreApplication::processEvents();
    return fired;
}

OnboardingServices OnboardingRig::services() {
    OnboardingServices made{live.activity, live.prefs, analytics.tracking(), live.clock, *launchAtLogin, urls,
                            *roots, home.layout()};
    // Reads the flag at each call, so a test can change it after the view exists.
    made.isTrayAvailable = [this] { return trayAvailable; };
    made.makeTimer = [this](QObject* parent) -> ContinuousTimer* {
        auto* timer = new FakeContinuousTimer(live.clock);
        // The parent owns the timer; the rig only keeps a guarded pointer to it.
        timer->setParent(parent);
        timers.append(timer);
        return timer;
    };
    // The probe answers at once, on the calling thread, so a press shows its list straight away.
    made.probeFolders = [](QStringList paths, QObject*, std::function<void(QList<FolderAccess>)> done) {
        done(probeFolderAccess(paths));
    };
    return made;
}

std::unique_ptr<OnboardingView> OnboardingRig::makeView(std::function<void()> onComplete) {
    auto view = std::make_unique<OnboardingView>(services(), std::move(onComplete));
    view->resize(1100, 720);
    return view;
}

EngineSnapshot scanOf(int apps, int models, const QDateTime& capturedAt) {
    EngineSnapshot snapshot;
    // Ids count from 0, so two applications become app.0 and app.1, and the same counts always
    // give the same ids.
    for (int index = 0; index < apps; ++index) {
        DetectedApp app;
        app.id = QStringLiteral("app.%1").arg(index);
        app.bundleID = app.id;
        app.name = QStringLiteral("App %1").arg(index);
        snapshot.apps.append(app);
    }
    for (int index = 0; index < models; ++index)
        snapshot.models.append(makeModel(QStringLiteral("ollama/model-%1").arg(index), Runtime::ollama, false));
    snapshot.capturedAt = capturedAt;
    snapshot.monitoringStartedAt = capturedAt;
    return snapshot;
}

} // namespace tarnwell::testing
