#pragma once

#include "detection/DetectionRecords.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwell {

class ApplicationWorkspace;
struct RunningApplication;

// How well a known-application entry is established; carried along, never consulted by detection.
enum class KnownAppConfidence { verified, bestGuess, unknown };

QString storedValue(KnownAppConfidence confidence);
std::optional<KnownAppConfidence> knownAppConfidenceFromStoredValue(const QString& text);

// One application known to run, serve or carry AI models.
struct KnownApp {
    QString bundleID;
    // The display name; also the text that name matching uses.
    QString name;
    QList<Runtime> runtimes;
    // Carries models of its own; only such entries are searched for models inside applications.
    bool bundledModels = false;
    // Folders where it keeps models, relative to the home folder; a component "*" is any one folder.
    QStringList modelSubpaths;
    // Serves models through Ollama's server; becomes the detected application's isProxy.
    bool proxiesOllama = false;
    KnownAppConfidence confidence = KnownAppConfidence::unknown;
    // The application's desktop-file ids on Linux (without ".desktop"), where they differ from
    // `bundleID`: a running or installed application with one of them is this entry.
    QStringList desktopFileIDs;
    // Absolute folders outside the home where a system service of the application keeps models as a user
    // of its own (Ollama's service: /usr/share/ollama/.ollama/models). Listed, never offered for the
    // Trash (see StoreOwnership.h).
    QStringList systemModelFolders;

    friend bool operator==(const KnownApp&, const KnownApp&) = default;

    // All seven keys, the runtimes as their stored values, and "desktopFileIDs" and
    // "systemModelFolders" when they hold any.
    QJsonObject toJson() const;
    // One entry of the resource; absent when the object breaks a rule of the format.
    static std::optional<KnownApp> fromJson(const QJsonValue& value);
};

// The known model-hosting applications, in order: every lookup takes the first matching entry.
// A value, built once and then only read.
class KnownAppRegistry {
public:
    KnownAppRegistry() = default;
    explicit KnownAppRegistry(QList<KnownApp> apps) : apps_(std::move(apps)) {}

    // The resource the application bundles (":/KnownApps.json").
    static QString resourcePath();
    // The registry from the file at `path` when it is present, readable and decodes as a whole (an
    // empty array gives an empty registry); otherwise the bundled resource's; an empty registry when
    // that cannot be read either. The resource is the only list of known applications.
    static KnownAppRegistry load(const QString& path = resourcePath());
    // The whole file as a list of entries; absent when the file or any one entry is malformed.
    static std::optional<QList<KnownApp>> decode(const QByteArray& json);

    const QList<KnownApp>& apps() const { return apps_; }

    // One record per known application that runs now; a later running application matching the same
    // entry replaces the earlier record.
    QList<DetectedApp> runningApps(const QList<ProcessSample>& processes,
                                   const ApplicationWorkspace& workspace) const;
    // One record per installed known application that some model names as owner and `apps` lacks, not
    // running, in ascending order of the lower-cased identifier.
    QList<DetectedApp> installedApps(const QList<DetectedModel>& models, const QList<DetectedApp>& apps,
                                     const ApplicationWorkspace& workspace) const;
    // The first entry whose identifier, or one of whose desktop-file ids, equals `bundleID`, ignoring case.
    std::optional<KnownApp> appForBundleID(const QString& bundleID) const;
    // The first entry whose name contains, or is contained in, `name` (ignoring case); an entry named
    // "buzz" only matches that exact name.
    std::optional<KnownApp> appMatchingName(const QString& name) const;
    // The process of a running known application: its own when positive, else the first process with the
    // entry's identifier, else the first whose path and name mention the entry's name.
    static std::optional<qint32> processID(const KnownApp& entry, const RunningApplication& running,
                                           const QList<ProcessSample>& processes);

private:
    QList<KnownApp> apps_;
};

} // namespace tarnwell
