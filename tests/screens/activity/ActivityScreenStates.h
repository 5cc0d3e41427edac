#pragma once

#include "screens/activity/widgets/ActivityScreen.h"
#include "telemetry/privacy/UrlOpener.h"
#include "watchers/MemoryGuardController.h"

#include "FanOutTestSupport.h"
#include "RecordingAnalytics.h"
#include "RecordingUrlOpener.h"
#include "ScreenTestSupport.h"

#include <QList>
#include <QUrl>

#include <memory>

namespace tarnwell::testing {

// An Activity screen over the live state with faked seams, a memory guard that says what the test puts
// in `guardScript`, an action service the test can hold, and recorded analytics and links.
struct ActivityScreenRig {
    ActivityScreenRig();
    ~ActivityScreenRig();

    // One sample of these models, applied and drawn.
    void sample(const QList<DetectedModel>& models);
    // One sample of these models, applied; the screen refreshes as the live state asks it to.
    void apply(const QList<DetectedModel>& models);

    LiveStateRig live;
    RecordingAnalytics analytics;
    RecordingActionService actions;
    RecordingUrlOpener urls;
    std::shared_ptr<ScriptedAssessor::Script> guardScript = std::make_shared<ScriptedAssessor::Script>();
    MemoryGuardController memoryGuard;
    std::unique_ptr<ActivityScreen> screen;
};

// The states the screenshots show.
enum class ActivityScreenState { nothingLoaded, oneLoadedWithInspector, paused };

// Builds the screen in a state, sized like the main window's content area.
std::unique_ptr<ActivityScreenRig> makeActivityScreenState(ActivityScreenState state);

} // namespace tarnwell::testing
