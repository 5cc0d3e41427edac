#include "adapters/LMStudioAdapter.h"

#include "adapters/AdapterRecords.h"
#include "adapters/LoopbackJsonFetch.h"
#include "adapters/TypedJsonReader.h"
#include "platform/PlatformLayout.h"

#include <algorithm>

namespace tarnwell {

namespace {

DetectedModel serverModel(const QString& id) {
    DetectedModel model;
    model.id = QStringLiteral("lm_studio/") + id;
    model.name = id;
    model.runtime = Runtime::lmStudio;
    return model;
}

std::optional<QString> nonEmpty(const std::optional<QString>& text) {
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

QUrl LMStudioAdapter::defaultBaseURL() {
    return QUrl(QStringLiteral("http://127.0.0.1:1234"));
}

QString LMStudioAdapter::defaultBundleID() {
    return QStringLiteral("ai.elementlabs.lmstudio");
}

LMStudioAdapter::LMStudioAdapter(LoopbackHttpClient& http, const PlatformLayout& layout,
                                 std::optional<QUrl> baseURL, std::chrono::milliseconds requestTimeout,
                                 QString bundleID, std::shared_ptr<WalkCaches> walkCaches,
                                 std::shared_ptr<FolderWalkGate> folderWalks)
    : http_(http), store_(layout.homeDirectory(), std::move(walkCaches)), baseURL_(std::move(baseURL)),
      requestTimeout_(requestTimeout), bundleID_(std::move(bundleID)), folderWalks_(std::move(folderWalks)) {}

AdapterResult LMStudioAdapter::detect(const QList<ProcessSample>& processes) const {
    bool answered = false;
    // The second request only when the first was not answered; never both at once.
    std::optional<QList<DetectedModel>> listed = fetchNativeModels();
    if (!listed)
        listed = fetchOpenAIModels();

    // The index is read on every scan, whatever the server said: it lends paths and sizes. Its places
    // and the model folders are looked at folder by folder: what lies in one that does not answer is not
    // known, and the server's models there come without their files.
    const LMStudioModelStore::LocationIndex index = store_.readModelIndex(folderWalks_.get());
    LMStudioModelStore::Places places = store_.placeIndexed(index, folderWalks_.get());
    std::optional<LMStudioModelStore::Walks> walks;
    const auto walked = [&]() -> const LMStudioModelStore::Walks& {
        if (!walks)
            walks = store_.walkModelFolders(folderWalks_.get());
        return *walks;
    };
    QList<DetectedModel> models;
    if (listed) {
        answered = true;
        models = std::move(*listed);
    } else {
        // Only places looked at: telling two spellings of one place apart reads the disk there.
        QList<LMStudioModelStore::Location> known = index.indexed;
        known.removeIf([&places](const LMStudioModelStore::Location& location) { return !places.contains(location.path); });
        models = LMStudioModelStore::modelsFromIndex(known);
        if (models.isEmpty()) {
            models = LMStudioModelStore::modelsFromFolders(walked().folders);
            // Found just now on their walks.
            for (const DetectedModel& model : std::as_const(models))
                places.insert(*model.diskPath, *model.diskPath);
        }
    }

    AdapterResult result;
    const auto placeOf = [&places](const QString& path) { return LMStudioModelStore::placeIn(places, path); };
    for (DetectedModel& model : models) {
        std::optional<DetectedModel> onDisk =
            LMStudioModelStore::resolveOnDisk(std::move(model), index.byIdentifier, placeOf);
        if (!onDisk)
            continue;
        onDisk->ownerBundleID = bundleID_;
        result.models.append(std::move(*onDisk));
    }
    // Without its index LM Studio still keeps the files in its model folders: the server's record of a
    // file is the one to show, with the file, not a second record the file scan makes of it. While a
    // folder does not answer, a name could match a file of the other that it does not name.
    const bool anyWithout = std::any_of(result.models.cbegin(), result.models.cend(),
                                        [](const DetectedModel& model) { return !model.diskPath; });
    if (anyWithout && walked().everyFolderAnswered)
        result.models = LMStudioModelStore::locateInModelFolders(std::move(result.models), walked().folders);
    const std::optional<ProcessSample> process = lmStudioProcess(processes);
    const DetectedApp app = describeApp(process, answered, result.models);
    attachLoadedPID(result.models, app.pid);
    result.apps.append(app);
    return result;
}

namespace {

// The models of one of LM Studio's lists: "data" holds one object per model, each with an "id".
// `readEntry` reads the rest of an entry into the model; one bad entry spoils the whole answer.
template <typename ReadEntry>
std::optional<QList<DetectedModel>> fetchModelList(LoopbackHttpClient& http, const std::optional<QUrl>& base,
                                                   const QString& path, std::chrono::milliseconds timeout,
                                                   ReadEntry readEntry) {
    const std::optional<QByteArray> body = fetchJsonBody(http, base, path, timeout);
    const std::optional<QJsonObject> object = body ? topLevelJsonObject(*body) : std::nullopt;
    if (!object)
        return std::nullopt;
    TypedJsonReader reader;
    QList<DetectedModel> models;
    for (const QJsonObject& entry : reader.requiredObjects(*object, QLatin1String("data"))) {
        DetectedModel model = serverModel(reader.requiredString(entry, QLatin1String("id")));
        reader.optionalString(entry, QLatin1String("object"));
        readEntry(reader, entry, model);
        models.append(std::move(model));
    }
    if (!reader.ok())
        return std::nullopt;
    return models;
}

} // namespace

std::optional<QList<DetectedModel>> LMStudioAdapter::fetchNativeModels() const {
    return fetchModelList(
        http_, baseURL_, QStringLiteral("api/v0/models"), requestTimeout_,
        [](TypedJsonReader& reader, const QJsonObject& entry, DetectedModel& model) {
            const std::optional<QString> type = reader.optionalString(entry, QLatin1String("type"));
            reader.optionalString(entry, QLatin1String("publisher"));
            const std::optional<QString> arch = reader.optionalString(entry, QLatin1String("arch"));
            const std::optional<QString> compatibility =
                reader.optionalString(entry, QLatin1String("compatibility_type"));
            model.quantization = nonEmpty(reader.optionalString(entry, QLatin1String("quantization")));
            const std::optional<QString> state = reader.optionalString(entry, QLatin1String("state"));
            model.contextLength = reader.optionalInteger(entry, QLatin1String("max_context_length"));
            reader.optionalInteger(entry, QLatin1String("loaded_context_length"));
            model.format = nativeFormat(type, arch, compatibility);
            model.architecture = nonEmpty(arch);
            model.isLoaded = state && state->toLower() == QLatin1String("loaded");
        });
}

std::optional<QList<DetectedModel>> LMStudioAdapter::fetchOpenAIModels() const {
    return fetchModelList(http_, baseURL_, QStringLiteral("v1/models"), requestTimeout_,
                          [](TypedJsonReader& reader, const QJsonObject& entry, DetectedModel& model) {
                              reader.optionalString(entry, QLatin1String("owned_by"));
                              // This interface lists what is loaded, and only GGUF models.
                              model.format = ModelFormat::gguf;
                              model.isLoaded = true;
                          });
}

ModelFormat LMStudioAdapter::nativeFormat(const std::optional<QString>& type,
                                          const std::optional<QString>& arch,
                                          const std::optional<QString>& compatibilityType) {
    for (const std::optional<QString>& field : {type, arch, compatibilityType}) {
        if (field && field->toLower().contains(QLatin1String("mlx")))
            return ModelFormat::mlx;
    }
    return ModelFormat::gguf;
}

std::optional<ProcessSample> LMStudioAdapter::lmStudioProcess(const QList<ProcessSample>& processes) {
    static const QLatin1String hints[] = {QLatin1String("lm studio"), QLatin1String("lmstudio"),
                                          QLatin1String("lms")};
    const auto mentions = [](const QString& text) {
        const QString lowered = text.toLower();
        return std::any_of(std::begin(hints), std::end(hints),
                           [&](QLatin1String hint) { return lowered.contains(hint); });
    };
    return heaviestProcess(processes, [&](const ProcessSample& process) {
        return mentions(process.executablePath) || mentions(process.name);
    });
}

DetectedApp LMStudioAdapter::describeApp(const std::optional<ProcessSample>& process, bool answered,
                                         const QList<DetectedModel>& models) const {
    return runtimeApp(bundleID_, QStringLiteral("LM Studio"), Runtime::lmStudio,
                      answered || process.has_value(), process, models);
}

void LMStudioAdapter::attachLoadedPID(QList<DetectedModel>& models, std::optional<qint32> pid) {
    if (!pid)
        return;
    DetectedModel* loaded = nullptr;
    for (DetectedModel& model : models) {
        if (!model.isLoaded)
            continue;
        if (loaded)
            return;
        loaded = &model;
    }
    if (loaded)
        loaded->loadedByPID = pid;
}

} // namespace tarnwell
