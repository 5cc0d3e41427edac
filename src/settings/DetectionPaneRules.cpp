#include "settings/DetectionPaneRules.h"

#include "preferences/AppPreferences.h"
#include "settings/SettingChangeReporter.h"
#include "telemetry/analytics/Analytics.h"

namespace tarnwell::detectionpane {

namespace {

QStringList without(QStringList list, const QString& entry) {
    list.removeAll(entry);
    return list;
}

} // namespace

QString sourceTitle(DetectionSource source) {
    switch (source) {
    case DetectionSource::ollama:
        return QStringLiteral("Ollama");
    case DetectionSource::lmStudio:
        return QStringLiteral("LM Studio");
    case DetectionSource::llamaCpp:
        return QStringLiteral("llama.cpp / GGUF");
    case DetectionSource::mlx:
        return QStringLiteral("MLX");
    case DetectionSource::coreML:
        return QStringLiteral("Core ML & ANE");
    case DetectionSource::whisperCpp:
        return QStringLiteral("whisper.cpp");
    case DetectionSource::dockerModelRunner:
        return QStringLiteral("Docker Model Runner");
    case DetectionSource::bundledInApp:
        return QStringLiteral("Bundled in-app models");
    case DetectionSource::heuristic:
        return QStringLiteral("Runtime-agnostic heuristic");
    }
    Q_UNREACHABLE();
}

QList<DetectionSource> offeredSources() {
    QList<DetectionSource> offered;
    for (const DetectionSource source : allCases<DetectionSource>()) {
        if (source != DetectionSource::coreML)
            offered.append(source);
    }
    return offered;
}

QString sizeTitle(MinModelSize size) {
    switch (size) {
    case MinModelSize::mb100:
        return QStringLiteral("100 MB");
    case MinModelSize::mb250:
        return QStringLiteral("250 MB");
    case MinModelSize::mb500:
        return QStringLiteral("500 MB");
    case MinModelSize::gb1:
        return QStringLiteral("1 GB");
    }
    Q_UNREACHABLE();
}

SettingBinding<bool> sourceBinding(AppPreferences& preferences, AnalyticsTracking& analytics,
                                   DetectionSource source) {
    return {
        [&preferences, source] { return preferences.enabledDetectionSources().contains(source); },
        [&preferences, &analytics, source](const bool& on) {
            DetectionSourceSet sources = preferences.enabledDetectionSources();
            if (on)
                sources.insert(source);
            else
                sources.remove(source);
            preferences.setEnabledDetectionSources(sources);
            analytics.track(AnalyticsEvent::settingChanged(AnalyticsToken("detection_source"),
                                                           AnalyticsSettingValue::choice(rawValue(source))));
        },
        [&preferences](const QObject* context, std::function<void()> handler) {
            return QObject::connect(&preferences, &AppPreferences::enabledDetectionSourcesChanged, context,
                                    [handler] { handler(); });
        },
    };
}

void addWatchedFolders(AppPreferences& preferences, const QStringList& chosenFolders) {
    for (const QString& folder : chosenFolders) {
        if (folder.isEmpty() || preferences.watchedFolderPaths().contains(folder))
            continue;
        preferences.setWatchedFolderPaths(preferences.watchedFolderPaths() << folder);
    }
}

void removeWatchedFolder(AppPreferences& preferences, const QString& path) {
    preferences.setWatchedFolderPaths(without(preferences.watchedFolderPaths(), path));
}

bool canAddIgnoredApplication(const QString& fieldText) {
    return !fieldText.trimmed().isEmpty();
}

bool addIgnoredApplication(AppPreferences& preferences, const QString& fieldText) {
    const QString entry = fieldText.trimmed();
    if (entry.isEmpty() || preferences.ignoredApplications().contains(entry))
        return false;
    preferences.setIgnoredApplications(preferences.ignoredApplications() << entry);
    return true;
}

void addChosenApplication(AppPreferences& preferences, const QString& identifier) {
    if (identifier.isEmpty() || preferences.ignoredApplications().contains(identifier))
        return;
    preferences.setIgnoredApplications(preferences.ignoredApplications() << identifier);
}

void removeIgnoredApplication(AppPreferences& preferences, const QString& entry) {
    preferences.setIgnoredApplications(without(preferences.ignoredApplications(), entry));
}

void reportValues(SettingChangeReporter& reporter, AppPreferences& preferences) {
    reporter.report<MinModelSize>(preferenceBinding(preferences, &AppPreferences::minModelSize,
                                                    &AppPreferences::setMinModelSize,
                                                    &AppPreferences::minModelSizeChanged),
                                  AnalyticsToken("min_model_size"), caseSetting<MinModelSize>);
}

} // namespace tarnwell::detectionpane
