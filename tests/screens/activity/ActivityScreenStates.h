#pragma once

#include "screens/activity/widgets/ActivityScreen.h"
#include "screens/activity/widgets/ApplicationsScreen.h"
#include "telemetry/UrlOpener.h"
#include "watchers/MemoryGuardController.h"

#include "FanOutTestSupport.h"
#include "RecordingAnalytics.h"

#include <QImage>
#include <QList>
#include <QUrl>

#include <memory>

namespace tarnwell::testing {

// Records the links handed to it instead of opening them.
class RecordingUrlOpener : public UrlOpener {
public:
    bool open(const QUrl& url) override {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

// An Activity screen over the live state with faked seams, a memory guard that says what the test puts
// in `guardScript`, an action service the test can hold, and recorded analytics and links.
struct ActivityScreenRig {
    ActivityScreenRig();
    ~ActivityScreenRig();

    // One sample of these models, applied and drawn.
    void sample(const QList<DetectedModel>& models);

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

// An Applications screen over the live state with faked seams and recorded analytics.
struct ApplicationsScreenRig {
    ApplicationsScreenRig();
    ~ApplicationsScreenRig();

    // One sample of these applications and models, applied and drawn.
    void sample(const QList<DetectedApp>& apps, const QList<DetectedModel>& models);

    LiveStateRig live;
    RecordingAnalytics analytics;
    std::unique_ptr<ApplicationsScreen> screen;
};

// A scan of five applications, each in another state: Ollama running with a model loaded, a proxy in
// front of it, LM Studio stopped, a dictation app installed, and Jan idle.
struct ApplicationsScan {
    QList<DetectedApp> apps;
    QList<DetectedModel> models;
};
ApplicationsScan sampleApplicationsScan();
inline const QString sampleOllamaID = QStringLiteral("com.ollama.ollama");

// The screen after one sample of that scan, with Ollama selected.
std::unique_ptr<ApplicationsScreenRig> makeApplicationsScreenWithSelection();

// The screen under a stand-in for the shell's header (title, subtitle, accessory), as an image.
QImage renderWithHeader(ScreenContent& screen, int height = 720, const QString& title = QStringLiteral("Activity"),
                        ColorScheme scheme = ColorScheme::light);

} // namespace tarnwell::testing
