#pragma once

#include "screens/applications/widgets/ApplicationsScreen.h"

#include "FanOutTestSupport.h"
#include "RecordingAnalytics.h"
#include "ScreenTestSupport.h"

#include <QList>

#include <memory>

namespace tarnwell::testing {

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

} // namespace tarnwell::testing
