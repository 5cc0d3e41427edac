/*
 * Detects the Buzz application and the one model that its sharing file names. detect() finds the
 * process, reads the file and, when sharing is enabled and the process runs, asks two endpoints:
 * one for the serving status, the other for the model's details. It joins their answers with the
 * model's place in the local cache. The static decoders turn reply bodies into optional values, so
 * a missing or malformed reply costs its details and not the whole result. The adapter's own
 * methods reach the endpoints through loader_, which the constructor sets when the caller passes
 * none.
 */
#include "adapters/BuzzAdapter.h"

#include "adapters/AdapterRecords.h"
#include "adapters/BoundedReadFile.h"
#include "adapters/LoopbackJsonFetch.h"
#include "adapters/ModelReference.h"
#include "adapters/NumberText.h"
#include "adapters/TypedJsonReader.h"
#include "platform/PlatformLayout.h"

#include <QFileInfo>
#include <QJsonArray>

#include <cmath>
#include <future>

namespace tarnwell {

namespace {

// A settings file of two keys; anything this large is not one.
constexpr qint64 maxSharingFileBytes = 1024 * 1024;

// The status body's Booleans: true and false, and the numbers 1 and 0.
std::optional<bool> statusBool(const QJsonValue& value) {
    if (value.isBool())
        return value.toBool();
    if (value.isDouble() && (value.toDouble() == 1 || value.toDouble() == 0))
        return value.toDouble() == 1;
    return std::nullopt;
}

// The strings of an array of strings; nothing for anything else.
QStringList stringArray(const QJsonValue& value) {
    QStringList strings;
    if (!value.isArray())
        return strings;
    for (const QJsonValue element : value.toArray()) {
        // One element of another type discards the whole array, including the strings already
        // gathered.
        if (!element.isString())
            return {};
        strings.append(element.toString());
    }
    return strings;
}

// The pid in the first instance marked as Buzz's own. detect() compares it with the process it
// found before it calls a model loaded.
std::optional<qint32> selfPID(const QJsonValue& instances) {
    if (!instances.isArray())
        return std::nullopt;
    const QJsonArray array = instances.toArray();
    // One entry that is not an object makes the whole list unusable.
    if (!std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); }))
        return std::nullopt;
    for (const QJsonValue element : array) {
        const QJsonObject instance = element.toObject();
        // An absent or unreadable "is_self" gives an empty optional, which also differs from true,
        // so such an entry is passed over.
        if (instance.isEmpty() || statusBool(instance.value(QLatin1String("is_self"))) != true)
            continue;
        // The first entry that speaks for Buzz itself decides, whether or not its pid is usable.
        const QJsonValue pid = instance.value(QLatin1String("pid"));
        if (!pid.isDouble())
            return std::nullopt;
        const double number = pid.toDouble();
        // The range is checked before the cast because converting a double that does not fit
        // qint32 is undefined. 4312 passes; 0, 4312.5 and 2147483648 do not.
        if (!std::isfinite(number) || number <= 0 || number > 2147483647.0 || number != std::floor(number))
            return std::nullopt;
        return qint32(number);
    }
    return std::nullopt;
}

// An empty string counts as absent, so that detect() falls back to its own name or quantization
// instead of showing a blank.
std::optional<QString> nonEmptyString(const QJsonValue& value) {
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

// A count from a JSON number (a Boolean reads as 0 or 1) or a decimal number text.
std::optional<double> metadataNumber(const QJsonValue& value) {
    if (value.isBool())
        return value.toBool() ? 1.0 : 0.0;
    if (value.isDouble())
        return value.toDouble();
    if (value.isString())
        return parseDecimalNumber(value.toString());
    return std::nullopt;
}

// Scales a count and rounds it to a whole number: 7.5 with scale 1e9 gives 7500000000. Both
// callers pass a scale of at least 1, so the one upper check after scaling also bounds the value
// before it.
std::optional<qint64> wholeCount(std::optional<double> value, double scale) {
    // Between 0 and 2^63 before and after scaling; NaN fails the comparisons.
    if (!value || !(*value >= 0) || !(*value * scale < 9223372036854775808.0))
        return std::nullopt;
    return roundedToInt64(*value * scale);
}

} // namespace

// Also the folder name in sharingFilePath(), the id processes are matched by and the owner written
// into the model, so a change here affects all of them.
QString BuzzAdapter::bundleID() {
    return QStringLiteral("xyz.block.buzz.app");
}

QUrl BuzzAdapter::defaultBaseURL() {
    return QUrl(QStringLiteral("http://127.0.0.1:9337"));
}

QUrl BuzzAdapter::defaultStatusBaseURL() {
    return QUrl(QStringLiteral("http://127.0.0.1:3131"));
}

// A status address is kept only along with a base address. The test reads the member baseURL_, and
// members are initialised in the order of their declaration, so baseURL_ has to be declared before
// statusBaseURL_.
BuzzAdapter::BuzzAdapter(LoopbackHttpClient& http, const PlatformLayout& layout, std::optional<QUrl> baseURL,
                         std::optional<QUrl> statusBaseURL, EndpointLoader loader)
    : http_(http), layout_(layout), baseURL_(std::move(baseURL)),
      statusBaseURL_(baseURL_ ? std::move(statusBaseURL) : std::nullopt), loader_(std::move(loader)) {
    // The default loader holds a reference to the client, not a copy, so the client must outlive
    // this adapter and its copies.
    if (!loader_)
        loader_ = [&http](const QUrl& url) { return loadEndpoint(http, url); };
}

QString BuzzAdapter::sharingFilePath() const {
    return layout_.applicationSupportDirectory() + QLatin1Char('/') + bundleID() +
           QStringLiteral("/mesh-sharing.json");
}

std::optional<BuzzAdapter::SharingConfiguration> BuzzAdapter::readSharingConfiguration() const {
    const std::optional<QByteArray> bytes = readSmallFile(sharingFilePath(), maxSharingFileBytes);
    if (!bytes)
        return std::nullopt;
    const std::optional<QJsonObject> object = topLevelJsonObject(*bytes);
    if (!object)
        return std::nullopt;
    SharingConfiguration configuration;
    // Only a JSON true enables sharing. Unlike statusBool(), this does not take the number 1.
    configuration.enabled = object->value(QLatin1String("enabled")).toBool(false);
    const QJsonValue modelID = object->value(QLatin1String("modelId"));
    if (modelID.isString())
        configuration.modelID = modelID.toString();
    return configuration;
}

// A process matches by bundle id or by the end of its executable path. The path is lower-cased
// first, so the literal must stay lower-case.
std::optional<ProcessSample> BuzzAdapter::findBuzzProcess(const QList<ProcessSample>& processes) {
    return heaviestProcess(processes, [](const ProcessSample& process) {
        return (process.bundleID && process.bundleID->compare(bundleID(), Qt::CaseInsensitive) == 0) ||
               process.executablePath.toLower().endsWith(
                   QLatin1String("/buzz.app/contents/macos/buzz-desktop"));
    });
}

AdapterResult BuzzAdapter::detect(const QList<ProcessSample>& processes) const {
    const std::optional<ProcessSample> process = findBuzzProcess(processes);
    // Checked apart from the parsing: a sharing file that cannot be read as JSON still gets Buzz
    // listed below, though without a model.
    const bool sharingFileExists = QFileInfo::exists(sharingFilePath());
    const std::optional<SharingConfiguration> configuration = readSharingConfiguration();
    // A missing file, a missing model id and one of blanks alone all end as an empty string, which
    // skips the model part.
    const QString shared = configuration ? configuration->modelID.value_or(QString()).trimmed() : QString();

    AdapterResult result;
    if (!shared.isEmpty()) {
        std::optional<EndpointModel> endpointModel;
        std::optional<ServingStatus> status;
        // A non-empty shared implies that configuration has a value, so it can be dereferenced
        // here. With sharing off or no process, neither endpoint is contacted.
        const bool asked = configuration->enabled && process;
        if (asked) {
            // Both at once: a silent Buzz costs one time-out, not two.
            std::future<std::optional<ServingStatus>> statusRequest =
                std::async(std::launch::async, [this] { return fetchServingStatus(); });
            // Runs on this thread while the status request runs on another, so loader_ must allow
            // two calls at the same time.
            endpointModel = fetchEndpointModel(shared);
            status = statusRequest.get();
        }
        // Looked up whether or not the endpoints were asked, so a cached model is reported while
        // Buzz is closed too.
        const std::optional<CachedModelLocation> location =
            locateCachedModel(shared, layout_.homeDirectory());
        // Serving alone is not enough: the status must also name the process found above. If it
        // gives pid 500 and the process is 812, the model is not loaded.
        const bool loaded = asked && status && isServing(shared, *status) && status->selfPID &&
                            *status->selfPID == process->id;
        // An endpoint's description alone does not make a model: without a cached copy or proof of
        // loading, nothing is added.
        if (location || loaded) {
            DetectedModel model;
            model.id = QStringLiteral("buzz/") + shared;
            model.name = endpointModel && endpointModel->displayName ? *endpointModel->displayName : shared;
            model.runtime = Runtime::llamaCpp;
            model.format = ModelFormat::gguf;
            // The endpoint's quantization goes first; the one in the model reference is used only
            // when the endpoint gave none.
            if (endpointModel && endpointModel->quantization)
                model.quantization = endpointModel->quantization;
            else if (const std::optional<ModelReference> reference = parseModelReference(shared))
                model.quantization = reference->quantization;
            if (endpointModel) {
                model.parameterCount = endpointModel->parameterCount;
                model.architecture = endpointModel->architecture;
                model.contextLength = endpointModel->contextLength;
            }
            // A model that is loaded but not found in the cache is reported without path and size.
            if (location) {
                model.diskPath = location->path;
                model.diskSize = location->size;
            }
            model.isLoaded = loaded;
            model.ownerBundleID = bundleID();
            if (loaded)
                model.loadedByPID = process->id;
            result.models.append(std::move(model));
        }
    }

    // Any one sign is enough to list the application, so it can appear as not running, on the
    // strength of its file alone.
    if (process || sharingFileExists || !result.models.isEmpty()) {
        result.apps.append(runtimeApp(bundleID(), QStringLiteral("Buzz"), Runtime::llamaCpp,
                                      process.has_value(), process, result.models));
    }
    return result;
}

std::optional<BuzzAdapter::ServingStatus> BuzzAdapter::fetchServingStatus() const {
    if (!statusBaseURL_)
        return std::nullopt;
    const std::optional<QByteArray> body =
        loader_(appendingPath(*statusBaseURL_, QStringLiteral("api/status")));
    return body ? decodeServingStatus(*body) : std::nullopt;
}

std::optional<BuzzAdapter::ServingStatus> BuzzAdapter::decodeServingStatus(const QByteArray& body) {
    const std::optional<QJsonObject> top = topLevelJsonObject(body);
    if (!top)
        return std::nullopt;
    const QJsonValue inner = top->value(QLatin1String("status"));
    // The fields may sit inside a "status" object or at the top level. A "status" of another type,
    // such as a string, selects the top level.
    const QJsonObject object = inner.isObject() ? inner.toObject() : *top;
    ServingStatus status;
    // Missing or unreadable flags become false, which makes isServing() answer no.
    status.isHost = statusBool(object.value(QLatin1String("is_host"))).value_or(false);
    status.llamaReady = statusBool(object.value(QLatin1String("llama_ready"))).value_or(false);
    const QJsonValue nodeState = object.value(QLatin1String("node_state"));
    if (nodeState.isString())
        status.nodeState = nodeState.toString();
    // Each array is judged on its own, so a malformed one adds nothing and leaves the ids of the
    // other in place.
    for (const QString& id : stringArray(object.value(QLatin1String("hosted_models"))) +
                                 stringArray(object.value(QLatin1String("serving_models"))))
        status.modelIDs.insert(id);
    status.selfPID = selfPID(object.value(QLatin1String("local_instances")));
    return status;
}

std::optional<BuzzAdapter::EndpointModel> BuzzAdapter::fetchEndpointModel(const QString& modelID) const {
    if (!baseURL_)
        return std::nullopt;
    const std::optional<QByteArray> body = loader_(appendingPath(*baseURL_, QStringLiteral("v1/models")));
    return body ? decodeEndpointModel(*body, modelID) : std::nullopt;
}

// Describes the first entry whose id matches the wanted reference; later matches are ignored. An
// empty list or one without a match gives nothing.
std::optional<BuzzAdapter::EndpointModel> BuzzAdapter::decodeEndpointModel(const QByteArray& body,
                                                                           const QString& modelID) {
    const std::optional<QJsonObject> top = topLevelJsonObject(body);
    if (!top)
        return std::nullopt;
    const QJsonValue data = top->value(QLatin1String("data"));
    if (!data.isArray())
        return std::nullopt;
    const QJsonArray entries = data.toArray();
    // One entry that is not an object rejects the whole reply, even if another entry would match.
    if (!std::all_of(entries.begin(), entries.end(), [](const QJsonValue& v) { return v.isObject(); }))
        return std::nullopt;
    for (const QJsonValue element : entries) {
        const QJsonObject entry = element.toObject();
        const QJsonValue id = entry.value(QLatin1String("id"));
        if (!id.isString() || !referencesMatch(modelID, id.toString()))
            continue;
        EndpointModel model;
        model.displayName = nonEmptyString(entry.value(QLatin1String("display_name")));
        const QJsonValue metadata = entry.value(QLatin1String("metadata"));
        // Without a metadata object the entry still counts, and the result carries at most a
        // display name.
        if (metadata.isObject()) {
            const QJsonObject fields = metadata.toObject();
            model.architecture = nonEmptyString(fields.value(QLatin1String("architecture")));
            model.quantization = nonEmptyString(fields.value(QLatin1String("quant")));
            model.contextLength =
                wholeCount(metadataNumber(fields.value(QLatin1String("context_length"))), 1);
            // The field counts in units of 1e9: both the number 7 and the text "7" become
            // 7000000000.
            model.parameterCount =
                wholeCount(metadataNumber(fields.value(QLatin1String("parameter_count_b"))), 1e9);
        }
        return model;
    }
    return std::nullopt;
}

// Needs a host, a ready llama, a node state of "serving" in any letter case and a matching id. An
// absent state or an empty id set means no.
bool BuzzAdapter::isServing(const QString& modelID, const ServingStatus& status) {
    if (!status.isHost || !status.llamaReady || !status.nodeState ||
        status.nodeState->toLower() != QLatin1String("serving"))
        return false;
    return std::any_of(status.modelIDs.begin(), status.modelIDs.end(),
                       [&](const QString& id) { return referencesMatch(modelID, id); });
}

std::optional<QByteArray> BuzzAdapter::loadEndpoint(LoopbackHttpClient& http, const QUrl& url) {
    // The address is whole already: an empty path appends nothing.
    return fetchJsonBody(http, url, QString(), requestTimeout);
}

} // namespace tarnwell
