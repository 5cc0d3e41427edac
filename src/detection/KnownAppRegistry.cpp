/*
 * Turns a JSON list of known applications into a registry and matches it against running
 * applications and model owners to produce DetectedApp records. Decoding is all or nothing, and
 * `load` falls back to the bundled resource when the given file fails. `runningApps` looks an
 * application up by identifier first and by name second, then finds its process. `installedApps`
 * starts from the models' owners instead and skips those already in the list it is given. Lookups
 * walk the entries in file order, so that order settles which of several matching entries wins.
 */
#include "detection/KnownAppRegistry.h"

#include "detection/ApplicationWorkspace.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>

namespace tarnwell {

namespace {

// A key whose value is JSON null counts as absent.
QJsonValue member(const QJsonObject& object, const char* key) {
    // QJsonObject gives Undefined for a missing key, so after this mapping callers need only test
    // isUndefined() to cover both a missing key and a null.
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isNull() ? QJsonValue(QJsonValue::Undefined) : value;
}

// One element of another kind rejects the whole list: ["a", 1] gives nothing, while [] gives an
// empty list. Callers can thus tell a malformed list from an empty one.
std::optional<QStringList> stringList(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    QStringList result;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        result.append(element.toString());
    }
    return result;
}

// Reads an optional Boolean member into `target`; false when present with another kind.
bool readFlag(const QJsonObject& object, const char* key, bool& target) {
    // The result says whether the member is well formed, not what it holds. When it is absent,
    // `target` keeps the default it came with.
    const QJsonValue value = member(object, key);
    if (value.isUndefined())
        return true;
    if (!value.isBool())
        return false;
    target = value.toBool();
    return true;
}

// Fills only what the entry itself knows; the running state, process and location are left to the
// caller. `id` is the entry's identifier, which `runningApps` relies on to spot a second match of
// the same entry.
DetectedApp detectedApp(const KnownApp& known) {
    DetectedApp app;
    app.id = known.bundleID;
    app.bundleID = known.bundleID;
    app.name = known.name;
    app.runtimeKinds = known.runtimes;
    app.isProxy = known.proxiesOllama;
    return app;
}

} // namespace

QString storedValue(KnownAppConfidence confidence) {
    switch (confidence) {
    case KnownAppConfidence::verified:
        return QStringLiteral("verified");
    case KnownAppConfidence::bestGuess:
        return QStringLiteral("best_guess");
    case KnownAppConfidence::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// Tries each value's stored text, so the spellings live in `storedValue` alone. A new enumerator
// must also join this list, or its text will be refused here and the file holding it will not
// decode. Case counts.
std::optional<KnownAppConfidence> knownAppConfidenceFromStoredValue(const QString& text) {
    for (const auto confidence :
         {KnownAppConfidence::verified, KnownAppConfidence::bestGuess, KnownAppConfidence::unknown}) {
        if (storedValue(confidence) == text)
            return confidence;
    }
    return std::nullopt;
}

QJsonObject KnownApp::toJson() const {
    QJsonArray runtimeValues;
    for (const Runtime runtime : runtimes)
        runtimeValues.append(storedValue(runtime));
    QJsonObject object{
        {QStringLiteral("bundleID"), bundleID},
        {QStringLiteral("name"), name},
        {QStringLiteral("runtimes"), runtimeValues},
        {QStringLiteral("bundledModels"), bundledModels},
        {QStringLiteral("modelSubpaths"), QJsonArray::fromStringList(modelSubpaths)},
        {QStringLiteral("proxiesOllama"), proxiesOllama},
        {QStringLiteral("confidence"), storedValue(confidence)},
    };
    if (!desktopFileIDs.isEmpty())
        object.insert(QStringLiteral("desktopFileIDs"), QJsonArray::fromStringList(desktopFileIDs));
    if (!systemModelFolders.isEmpty())
        object.insert(QStringLiteral("systemModelFolders"), QJsonArray::fromStringList(systemModelFolders));
    return object;
}

std::optional<KnownApp> KnownApp::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue bundleID = member(object, "bundleID");
    const QJsonValue name = member(object, "name");
    // Only these two members are required, and they need only be strings: an empty name passes,
    // which is why name matching guards against it.
    if (!bundleID.isString() || !name.isString())
        return std::nullopt;
    KnownApp app;
    app.bundleID = bundleID.toString();
    app.name = name.toString();

    if (const QJsonValue runtimes = member(object, "runtimes"); !runtimes.isUndefined()) {
        const auto texts = stringList(runtimes);
        if (!texts)
            return std::nullopt;
        // Lenient on purpose: a runtime this version does not know becomes unknown.
        for (const QString& text : *texts)
            app.runtimes.append(runtimeFromStoredValue(text).value_or(Runtime::unknown));
    }
    if (const QJsonValue subpaths = member(object, "modelSubpaths"); !subpaths.isUndefined()) {
        const auto texts = stringList(subpaths);
        if (!texts)
            return std::nullopt;
        app.modelSubpaths = *texts;
    }
    // Each key is paired with the field it fills, so both lists follow one rule: absent leaves the
    // field empty, malformed rejects the entry.
    for (const auto& [key, target] : {std::pair{"desktopFileIDs", &app.desktopFileIDs},
                                      std::pair{"systemModelFolders", &app.systemModelFolders}}) {
        const QJsonValue value = member(object, key);
        if (value.isUndefined())
            continue;
        const auto texts = stringList(value);
        if (!texts)
            return std::nullopt;
        *target = *texts;
    }
    if (!readFlag(object, "bundledModels", app.bundledModels) ||
        !readFlag(object, "proxiesOllama", app.proxiesOllama))
        return std::nullopt;
    // Stricter than the runtimes above: a text that is not one of the three stored values rejects
    // the entry instead of becoming unknown. An absent member keeps the default.
    if (const QJsonValue confidence = member(object, "confidence"); !confidence.isUndefined()) {
        const auto decoded =
            confidence.isString() ? knownAppConfidenceFromStoredValue(confidence.toString()) : std::nullopt;
        if (!decoded)
            return std::nullopt;
        app.confidence = *decoded;
    }
    return app;
}

QString KnownAppRegistry::resourcePath() {
    return QStringLiteral(":/KnownApps.json");
}

std::optional<QList<KnownApp>> KnownAppRegistry::decode(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<KnownApp> apps;
    for (const QJsonValue& value : document.array()) {
        const auto app = KnownApp::fromJson(value);
        // A single bad entry discards those already read, so `load` moves on to its fallback
        // rather than working with part of a list.
        if (!app)
            return std::nullopt;
        apps.append(*app);
    }
    return apps;
}

namespace {

// The entries of the file at `path`; absent when it cannot be opened or does not decode.
std::optional<QList<KnownApp>> readApps(const QString& path) {
    // QFile opens ":/" resource paths as well as files on disk, so `load` can use this for both.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return KnownAppRegistry::decode(file.readAll());
}

} // namespace

KnownAppRegistry KnownAppRegistry::load(const QString& path) {
    if (auto apps = readApps(path))
        return KnownAppRegistry(std::move(*apps));
    // When `path` is already the resource, a second attempt would only repeat the same failed
    // read.
    if (path != resourcePath()) {
        if (auto shipped = readApps(resourcePath()))
            return KnownAppRegistry(std::move(*shipped));
    }
    return KnownAppRegistry();
}

// Both kinds of identifier are tested on one entry before the next is looked at, so a desktop-file
// id of an earlier entry wins over the main identifier of a later one.
std::optional<KnownApp> KnownAppRegistry::appForBundleID(const QString& bundleID) const {
    const QString wanted = bundleID.toLower();
    for (const KnownApp& app : apps_) {
        if (app.bundleID.toLower() == wanted)
            return app;
        const bool byDesktopFile = std::any_of(app.desktopFileIDs.cbegin(), app.desktopFileIDs.cend(),
                                               [&](const QString& id) { return id.toLower() == wanted; });
        if (byDesktopFile)
            return app;
    }
    return std::nullopt;
}

std::optional<KnownApp> KnownAppRegistry::appMatchingName(const QString& name) const {
    const QString given = name.toLower();
    // Every string contains the empty one, so without this check an application with no name could
    // match an entry it has nothing to do with.
    if (given.isEmpty())
        return std::nullopt;
    for (const KnownApp& app : apps_) {
        const QString known = app.name.toLower();
        // "buzz" is too common a word to match inside other names (an application called Buzz Studio
        // is not Buzz).
        if (known == QLatin1String("buzz")) {
            if (given == known)
                return app;
            continue;
        }
        // An entry with an empty name would otherwise match every application.
        if (!known.isEmpty() && (given.contains(known) || known.contains(given)))
            return app;
    }
    return std::nullopt;
}

std::optional<qint32> KnownAppRegistry::processID(const KnownApp& entry, const RunningApplication& running,
                                                  const QList<ProcessSample>& processes) {
    // Zero or a negative number means the workspace could not name a process, so the sample list
    // is searched instead, by identifier before the looser text search.
    if (running.pid > 0)
        return running.pid;
    for (const ProcessSample& process : processes) {
        if (process.bundleID == entry.bundleID)
            return process.id;
    }
    const QString name = entry.name.toLower();
    for (const ProcessSample& process : processes) {
        // The space keeps the end of the path and the start of the name from running together into
        // a match that neither holds. An entry "Ollama" is found in "/usr/bin/ollama ollama".
        const QString haystack = process.executablePath.toLower() + QLatin1Char(' ') + process.name.toLower();
        if (haystack.contains(name))
            return process.id;
    }
    return std::nullopt;
}

QList<DetectedApp> KnownAppRegistry::runningApps(const QList<ProcessSample>& processes,
                                                 const ApplicationWorkspace& workspace) const {
    QList<DetectedApp> result;
    for (const RunningApplication& running : workspace.runningApplications(processes)) {
        std::optional<KnownApp> known;
        // The identifier is the more exact evidence, so the name is tried only when there is no
        // identifier or no entry has it.
        if (running.bundleID)
            known = appForBundleID(*running.bundleID);
        if (!known && !running.localizedName.isEmpty())
            known = appMatchingName(running.localizedName);
        if (!known)
            continue;
        DetectedApp app = detectedApp(*known);
        app.isRunning = true;
        // This may stay absent when no process fits; the application is still recorded as running.
        app.pid = processID(*known, running, processes);
        app.installURL = running.bundleLocation;
        // A later match overwrites the record where it stands, so the order of first appearance is
        // kept: matches A, B, A give the second A, then B.
        const auto same = std::find_if(result.begin(), result.end(),
                                       [&](const DetectedApp& existing) { return existing.id == app.id; });
        if (same != result.end())
            *same = app;
        else
            result.append(app);
    }
    return result;
}

QList<DetectedApp> KnownAppRegistry::installedApps(const QList<DetectedModel>& models,
                                                   const QList<DetectedApp>& apps,
                                                   const ApplicationWorkspace& workspace) const {
    QSet<QString> present;
    for (const DetectedApp& app : apps) {
        if (app.bundleID)
            present.insert(app.bundleID->toLower());
    }
    // Identifiers are lower-cased on both sides before comparing, and the set reduces many models
    // of one owner to a single look-up.
    QSet<QString> owners;
    for (const DetectedModel& model : models) {
        if (model.ownerBundleID)
            owners.insert(model.ownerBundleID->toLower());
    }
    QStringList missing;
    for (const QString& owner : std::as_const(owners)) {
        if (!present.contains(owner))
            missing.append(owner);
    }
    // QSet iterates in no dependable order, so sorting is what keeps the result the same from one
    // scan to the next.
    std::sort(missing.begin(), missing.end());

    QList<DetectedApp> result;
    for (const QString& owner : std::as_const(missing)) {
        const auto known = appForBundleID(owner);
        if (!known)
            continue;
        // On Linux the desktop knows an application by its desktop-file id, which seldom is the
        // identifier the entry goes by.
        std::optional<QString> location = workspace.applicationLocation(known->bundleID);
        for (const QString& id : known->desktopFileIDs) {
            // Testing before each look-up lets the entry's own identifier win when it was found,
            // and otherwise stops at the first desktop-file id that has a location.
            if (location)
                break;
            location = workspace.applicationLocation(id);
        }
        // A model may name an owner that is no longer installed; without a location it gets no
        // record.
        if (!location)
            continue;
        DetectedApp app = detectedApp(*known);
        app.installURL = location;
        result.append(app);
    }
    return result;
}

} // namespace tarnwell
