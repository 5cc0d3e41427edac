/*
 * Converts the enumerations of the detection records to and from stored text and dates to and from
 * seconds around a fixed origin, and sums what models take on disk. Writing an enumeration goes
 * through one switch; reading runs that same switch over a list of the cases until a text matches,
 * and the JSON functions wrap this pair. Between calls only constants and an atomic counter of
 * adapter revisions persist.
 */
#include "detection/DetectionRecords.h"

#include "platform/Paths.h"

#include <QSet>
#include <QTimeZone>

#include <atomic>
#include <cmath>
#include <limits>

namespace tarnwell {

namespace {

// Inverts `stored` by trying the listed cases in turn, so reading needs no second table of texts.
// The match is exact: for runtimes "core_ml" gives coreML, "Core_ML" gives nothing. A case missing
// from the list could be written but not read back.
template <typename Enum, size_t N>
std::optional<Enum> fromStored(const QString& text, const std::array<Enum, N>& cases,
                               QString (*stored)(Enum)) {
    for (const Enum value : cases) {
        if (stored(value) == text)
            return value;
    }
    return std::nullopt;
}

// Must hold each format storedValue can write, with the count kept in step: a count above the
// number of entries would fill the rest with gguf, the case of value zero.
constexpr std::array<ModelFormat, 6> kModelFormats = {ModelFormat::gguf, ModelFormat::safetensors,
                                                      ModelFormat::mlx,  ModelFormat::coreML,
                                                      ModelFormat::ggml, ModelFormat::unknown};

} // namespace

QDateTime distantPast() {
    static const QDateTime value(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return value;
}

QDateTime referenceDate() {
    static const QDateTime value(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return value;
}

// An invalid date gives 0, the same as the origin itself, because msecsTo() returns 0 for it.
double secondsSinceReferenceDate(const QDateTime& date) {
    return static_cast<double>(referenceDate().msecsTo(date)) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds) {
    if (!std::isfinite(seconds))
        return {};
    // Milliseconds are the date type's resolution; beyond about ±292 million years it cannot go.
    const double millis = std::round(seconds * 1000.0);
    // The bound lies just under 2^53, up to which a double holds whole numbers exactly, and well
    // inside qint64, so the cast below is defined. A product that overflowed to infinity is caught
    // here too.
    if (std::fabs(millis) > 9.0e15)
        return {};
    return referenceDate().addMSecs(static_cast<qint64>(millis));
}

const std::array<Runtime, 6>& allRuntimes() {
    static constexpr std::array<Runtime, 6> cases = {Runtime::ollama, Runtime::lmStudio, Runtime::llamaCpp,
                                                     Runtime::mlx,    Runtime::coreML,   Runtime::unknown};
    return cases;
}

QString displayName(Runtime runtime) {
    switch (runtime) {
    case Runtime::ollama:
        return QStringLiteral("Ollama");
    case Runtime::lmStudio:
        return QStringLiteral("LM Studio");
    case Runtime::llamaCpp:
        return QStringLiteral("llama.cpp");
    case Runtime::mlx:
        return QStringLiteral("MLX");
    case Runtime::coreML:
        return QStringLiteral("Core ML");
    case Runtime::unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

QString storedValue(Runtime runtime) {
    switch (runtime) {
    case Runtime::ollama:
        return QStringLiteral("ollama");
    case Runtime::lmStudio:
        return QStringLiteral("lm_studio");
    case Runtime::llamaCpp:
        return QStringLiteral("llama_cpp");
    case Runtime::mlx:
        return QStringLiteral("mlx");
    case Runtime::coreML:
        return QStringLiteral("core_ml");
    case Runtime::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString storedValue(ModelFormat format) {
    switch (format) {
    case ModelFormat::gguf:
        return QStringLiteral("gguf");
    case ModelFormat::safetensors:
        return QStringLiteral("safetensors");
    case ModelFormat::mlx:
        return QStringLiteral("mlx");
    case ModelFormat::coreML:
        return QStringLiteral("core_ml");
    case ModelFormat::ggml:
        return QStringLiteral("ggml");
    case ModelFormat::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

std::optional<Runtime> runtimeFromStoredValue(const QString& text) {
    return fromStored<Runtime>(text, allRuntimes(), &storedValue);
}

std::optional<ModelFormat> modelFormatFromStoredValue(const QString& text) {
    return fromStored<ModelFormat>(text, kModelFormats, &storedValue);
}

QJsonValue toJson(Runtime runtime) {
    return QJsonValue(storedValue(runtime));
}

QJsonValue toJson(ModelFormat format) {
    return QJsonValue(storedValue(format));
}

std::optional<Runtime> runtimeFromJson(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    return runtimeFromStoredValue(value.toString());
}

std::optional<ModelFormat> modelFormatFromJson(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    return modelFormatFromStoredValue(value.toString());
}

const std::array<OwnerGuess::Source, 4>& allOwnerGuessSources() {
    static constexpr std::array<OwnerGuess::Source, 4> cases = {
        OwnerGuess::Source::runningProcess, OwnerGuess::Source::appContainer,
        OwnerGuess::Source::appSupportFolder, OwnerGuess::Source::sharedCache};
    return cases;
}

QString storedValue(OwnerGuess::Source source) {
    switch (source) {
    case OwnerGuess::Source::runningProcess:
        return QStringLiteral("running_process");
    case OwnerGuess::Source::appContainer:
        return QStringLiteral("app_container");
    case OwnerGuess::Source::appSupportFolder:
        return QStringLiteral("app_support_folder");
    case OwnerGuess::Source::sharedCache:
        // Served by the last return, which here gives a real source, not an "unknown" one.
        break;
    }
    return QStringLiteral("shared_cache");
}

std::optional<OwnerGuess::Source> ownerGuessSourceFromStoredValue(const QString& text) {
    return fromStored<OwnerGuess::Source>(text, allOwnerGuessSources(), &storedValue);
}

namespace {

const DetectedModel& recordOf(const DetectedModel& model) {
    return model;
}
const DetectedModel& recordOf(const DetectedModel* model) {
    return *model;
}

// The first record met for a file supplies its size. A model without a path cannot be matched with
// another, so its size is always added.
template <typename Entry> quint64 totalOnDisk(const QList<Entry>& models) {
    QSet<FileIdentity> identities;
    QSet<QString> places;
    quint64 total = 0;
    for (const Entry& entry : models) {
        const DetectedModel& model = recordOf(entry);
        const quint64 size = model.diskSize.value_or(0);
        if (model.diskPath && !model.diskPath->isEmpty()) {
            // Both marks are taken, so a model the scan gathered no facts for still meets one that it did.
            bool counted = false;
            if (model.fileFacts && model.fileFacts->identity) {
                counted = identities.contains(*model.fileFacts->identity);
                identities.insert(*model.fileFacts->identity);
            }
            const QString path =
                model.fileFacts ? model.fileFacts->resolvedPath : paths::standardized(*model.diskPath);
            // Say A has inode 7 and path /m/a, B is a hard link to it at /m/b, and C has no facts
            // but the path /m/b. B is skipped by identity yet still records /m/b, so C is skipped
            // too and only A's size counts.
            counted = counted || places.contains(path);
            places.insert(path);
            if (counted)
                continue;
        }
        // Compares with the room left before adding, since the sum itself could wrap: with the
        // total 5 below the maximum, a size of 10 gives the maximum.
        total = size > std::numeric_limits<quint64>::max() - total ? std::numeric_limits<quint64>::max()
                                                                   : total + size;
    }
    return total;
}

} // namespace

quint64 onDiskTotal(const QList<DetectedModel>& models) {
    return totalOnDisk(models);
}

quint64 onDiskTotal(const QList<const DetectedModel*>& models) {
    return totalOnDisk(models);
}

// Takes only the models and walked files from the made result; applications, stores and revision
// stay as they are. Clearing makeLists makes a second call do nothing and releases what the
// function held.
void AdapterResult::makeListsIfLeftOut() {
    if (!makeLists)
        return;
    AdapterResult made = makeLists();
    models = std::move(made.models);
    walkedFiles = std::move(made.walkedFiles);
    makeLists = {};
}

// Counts up before returning, so the first revision is 1 and 0 stays free for "no lists held".
// Atomic because adapters may run at once on several threads.
quint64 newAdapterRevision() {
    static std::atomic<quint64> last{0};
    return ++last;
}

EngineSnapshot EngineSnapshot::empty() {
    EngineSnapshot snapshot;
    snapshot.capturedAt = distantPast();
    snapshot.monitoringStartedAt = distantPast();
    return snapshot;
}

} // namespace tarnwell
