#pragma once

#include "detection/DetectionRecords.h"
#include "preferences/PreferenceEnums.h"

#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

namespace tarnwell {

class UserDefaults;

// The user's detection preferences as one scan sees them. Read afresh from the user defaults at the
// start of every scan (never through the preference store, which lives on the main thread), so a change
// takes effect at the next scan.
struct DetectionSettings {
    DetectionSourceSet enabledSources = DetectionSourceSet::all();
    // Extra folders for the GGUF file scanner, exactly as stored: no tilde expansion, no existence check.
    QStringList watchedFolders;
    // Lower-cased bundle identifiers, names or fragments of them to leave out.
    QSet<QString> ignoredApplications;
    quint64 minModelSizeBytes = 104'857'600;
    bool sampleGPUAndANE = true;

    friend bool operator==(const DetectionSettings&, const DetectionSettings&) = default;
};

// Reads the five keys; absent keys and values of the wrong kind fall back silently (every source, no
// folders, 100 MiB, nothing ignored, GPU sampling on).
DetectionSettings readSettings(const UserDefaults& defaults);

// The byte threshold of a minimum-size choice, counted in units of 1,024.
quint64 minModelSizeBytes(MinModelSize size);

// Whether any enabled source switches this runtime on (llama.cpp also through whisper.cpp and Docker
// Model Runner; unknown runtimes through the heuristic source).
bool isRuntimeEnabled(Runtime runtime, const DetectionSourceSet& sources);

using AdapterList = QList<std::shared_ptr<const DetectionAdapter>>;
// Makes a GGUF file scanner over its default folders followed by the given watched folders.
using GgufScannerFactory =
    std::function<std::shared_ptr<const DetectionAdapter>(const QStringList& watchedFolders)>;

// The adapters one scan asks: the network adapters whose runtime is enabled, in their order, then a GGUF
// scanner (when a factory is given) while the llama.cpp source itself is on.
AdapterList activeAdapters(const AdapterList& networkAdapters, const DetectionSettings& settings,
                           const GgufScannerFactory& makeGgufScanner);

// The models that pass the source, ignored-application and minimum-size tests, in their order.
QList<DetectedModel> filterModels(QList<DetectedModel> models, const DetectionSettings& settings);
// The applications that pass the ignored-application and source tests, in their order.
QList<DetectedApp> filterApps(const QList<DetectedApp>& apps, const DetectionSettings& settings);

} // namespace tarnwell
