/*
 * Turns the user's preferences into one settings value and applies it at both ends of a scan.
 * readSettings alone reads the preferences; the other functions work from what they are handed.
 * The enabled sources count twice through isRuntimeEnabled: first to choose the adapters that run,
 * then to drop models and applications of runtimes that are switched off.
 */
#include "detection/DetectionSettings.h"

#include "platform/UserDefaults.h"
#include "preferences/PreferenceDecoding.h"
#include "preferences/PreferenceKeys.h"

#include <algorithm>

namespace tarnwell {

namespace {

// True when any candidate, lower-cased, equals or contains an ignored entry.
bool isIgnored(const QSet<QString>& ignored, std::initializer_list<const QString*> candidates) {
    for (const QString* candidate : candidates) {
        if (!candidate)
            continue;
        // Only the candidate is lower-cased here; the entries already are, by readSettings, and
        // one with a capital could not match. The entry "studio" thus ignores "LM Studio".
        const QString lower = candidate->toLower();
        for (const QString& entry : ignored) {
            if (lower.contains(entry))
                return true;
        }
    }
    return false;
}

} // namespace

DetectionSettings readSettings(const UserDefaults& defaults) {
    DetectionSettings settings;
    settings.enabledSources = readEnabledSources(defaults);
    settings.watchedFolders = readStringList(defaults, prefkeys::watchedFolderPaths);
    settings.minModelSizeBytes = minModelSizeBytes(readMinModelSize(defaults));
    for (const QString& entry : readStringList(defaults, prefkeys::ignoredApplications)) {
        // An empty entry would be contained in every name and hide everything; it ignores nothing.
        if (!entry.isEmpty())
            settings.ignoredApplications.insert(entry.toLower());
    }
    settings.sampleGPUAndANE = readBoolean(defaults, prefkeys::sampleGPUAndANE, true);
    return settings;
}

quint64 minModelSizeBytes(MinModelSize size) {
    constexpr quint64 mebibyte = 1024ULL * 1024ULL;
    switch (size) {
    // Leaves for the last return, so a value outside the enumeration also gets 100 MiB, or
    // 104,857,600 bytes.
    case MinModelSize::mb100:
        break;
    case MinModelSize::mb250:
        return 250 * mebibyte;
    case MinModelSize::mb500:
        return 500 * mebibyte;
    case MinModelSize::gb1:
        return 1024 * mebibyte;
    }
    return 100 * mebibyte;
}

bool isRuntimeEnabled(Runtime runtime, const DetectionSourceSet& sources) {
    switch (runtime) {
    case Runtime::ollama:
        return sources.contains(DetectionSource::ollama);
    case Runtime::lmStudio:
        return sources.contains(DetectionSource::lmStudio);
    // Three sources share this runtime, so any one of them keeps all llamaCpp models and
    // applications, whichever source they came from.
    case Runtime::llamaCpp:
        return sources.contains(DetectionSource::llamaCpp) || sources.contains(DetectionSource::whisperCpp) ||
               sources.contains(DetectionSource::dockerModelRunner);
    case Runtime::mlx:
        return sources.contains(DetectionSource::mlx);
    case Runtime::coreML:
        return sources.contains(DetectionSource::coreML);
    case Runtime::unknown:
        break;
    }
    return sources.contains(DetectionSource::heuristic);
}

AdapterList activeAdapters(const AdapterList& networkAdapters, const DetectionSettings& settings,
                           const GgufScannerFactory& makeGgufScanner) {
    AdapterList active;
    for (const auto& adapter : networkAdapters) {
        if (adapter && isRuntimeEnabled(adapter->runtime(), settings.enabledSources))
            active.append(adapter);
    }
    // Asks for the source itself, not isRuntimeEnabled, which would also be true with only
    // whisperCpp or dockerModelRunner on. The scanner goes last, after the network adapters in
    // their given order.
    if (settings.enabledSources.contains(DetectionSource::llamaCpp) && makeGgufScanner) {
        if (auto scanner = makeGgufScanner(settings.watchedFolders))
            active.append(std::move(scanner));
    }
    return active;
}

QList<DetectedModel> filterModels(QList<DetectedModel> models, const DetectionSettings& settings) {
    // In place: a scan's models are many and large, and most pass.
    models.removeIf([&settings](const DetectedModel& model) {
        if (!isRuntimeEnabled(model.runtime, settings.enabledSources))
            return true;
        // Looks at the claimed owner and the model's own name; a guessed owner does not count.
        if (!settings.ignoredApplications.isEmpty() &&
            isIgnored(settings.ignoredApplications,
                      {model.ownerBundleID ? &*model.ownerBundleID : nullptr, &model.name}))
            return true;
        // A loaded model stays whatever its size, and so does one of unknown size. With a minimum
        // of 100 MiB, an unloaded model of 40 MiB goes and one of exactly 100 MiB stays.
        return !model.isLoaded && model.diskSize && *model.diskSize < settings.minModelSizeBytes;
    });
    return models;
}

QList<DetectedApp> filterApps(const QList<DetectedApp>& apps, const DetectionSettings& settings) {
    QList<DetectedApp> passing;
    passing.reserve(apps.size());
    for (const DetectedApp& app : apps) {
        if (!settings.ignoredApplications.isEmpty() &&
            isIgnored(settings.ignoredApplications, {app.bundleID ? &*app.bundleID : nullptr, &app.name}))
            continue;
        // One enabled runtime is enough. An application that lists no runtimes is dropped, since
        // any_of is false for an empty list.
        const bool enabled =
            std::any_of(app.runtimeKinds.cbegin(), app.runtimeKinds.cend(),
                        [&](Runtime runtime) { return isRuntimeEnabled(runtime, settings.enabledSources); });
        if (enabled)
            passing.append(app);
    }
    return passing;
}

} // namespace tarnwell
