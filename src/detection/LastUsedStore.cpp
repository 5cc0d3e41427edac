#include "detection/LastUsedStore.h"

#include "platform/Clock.h"
#include "platform/PlatformLayout.h"
#include "platform/linux/StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tarnwell {

namespace {

// A folder only this user can enter: a real folder (not a link), owned by us, closed to others.
bool isPrivateFolder(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Where the record goes when the support folder cannot be had. The shared temporary folder is open to
// every user, so a fixed name there could be taken or linked elsewhere by someone else first. The
// session's runtime folder is private by contract (checked all the same); without one, a fresh folder
// with an unguessable name, created closed to others, takes its place.
QString privateFallbackFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime))
        return runtime;
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/Tarnwell-XXXXXX"));
    if (::mkdtemp(pattern.data()) != nullptr)
        return QFile::decodeName(pattern);
    return {};
}

std::optional<QHash<QString, QDateTime>> datesFromJson(const QJsonObject& object) {
    QHash<QString, QDateTime> dates;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isDouble())
            return std::nullopt;
        const QDateTime date = dateFromReferenceSeconds(it.value().toDouble());
        if (!date.isValid())
            return std::nullopt;
        dates.insert(it.key(), date);
    }
    return dates;
}

QJsonObject datesToJson(const QHash<QString, QDateTime>& dates) {
    // Inserted in the order the object keeps its keys, so each entry goes in at its end: one inserted
    // anywhere else moves every entry after it, and a record holds an entry for each model of a home,
    // tens of thousands in a large one.
    std::vector<QHash<QString, QDateTime>::const_iterator> entries;
    entries.reserve(std::size_t(dates.size()));
    for (auto it = dates.cbegin(); it != dates.cend(); ++it)
        entries.push_back(it);
    std::sort(entries.begin(), entries.end(),
              [](const auto& left, const auto& right) { return left.key() < right.key(); });
    QJsonObject object;
    for (const auto& entry : entries)
        object.insert(entry.key(), secondsSinceReferenceDate(entry.value()));
    return object;
}

} // namespace

QString LastUsedStore::defaultFilePath(const PlatformLayout& layout) {
    return layout.productSupportDirectory() + QLatin1Char('/') + fileName();
}

LastUsedStore::LastUsedStore(const PlatformLayout& layout, const Clock& clock) : clock_(clock) {
    QString base = layout.applicationSupportDirectory();
    if (!QDir().mkpath(base)) {
        if (const QString fallback = privateFallbackFolder(); !fallback.isEmpty())
            base = fallback;
    }
    const QString folder = base + QLatin1Char('/') + PlatformLayout::productName();
    // A failure here only makes later writes fail, which they do quietly.
    QDir().mkpath(folder);
    filePath_ = folder + QLatin1Char('/') + fileName();
    load();
}

void LastUsedStore::load() {
    // Anything but a regular file of ours at the place (a link, a FIFO, a device) counts as unreadable:
    // it is not followed or read.
    const storefiles::StoreFileRead read = storefiles::readStoreFile(filePath_);
    if (read.isMissing()) {
        monitoringStartedAt_ = clock_.now();
        return;
    }
    if (!read.isRead()) {
        setAsideUnreadableRecord();
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(read.bytes);
    const QJsonObject object = document.object();

    // The current form: the window's start and both maps.
    const QJsonValue started = object.value(QLatin1String("monitoringStartedAt"));
    const QJsonValue lastUsed = object.value(QLatin1String("lastUsed"));
    const QJsonValue firstSeen = object.value(QLatin1String("firstSeen"));
    if (document.isObject() && started.isDouble() && lastUsed.isObject() && firstSeen.isObject()) {
        const QDateTime start = dateFromReferenceSeconds(started.toDouble());
        const auto lastUsedDates = datesFromJson(lastUsed.toObject());
        const auto firstSeenDates = datesFromJson(firstSeen.toObject());
        if (start.isValid() && lastUsedDates && firstSeenDates) {
            monitoringStartedAt_ = start;
            timestamps_ = *lastUsedDates;
            firstSeen_ = *firstSeenDates;
            return;
        }
    }

    // The older form: the last-used map alone. It takes the current form at the next save.
    if (document.isObject()) {
        if (const auto dates = datesFromJson(object)) {
            timestamps_ = *dates;
            QDateTime earliest;
            for (const QDateTime& date : *dates) {
                if (!earliest.isValid() || date < earliest)
                    earliest = date;
            }
            if (!earliest.isValid())
                earliest = QFileInfo(filePath_).birthTime().toUTC();
            monitoringStartedAt_ = earliest.isValid() ? earliest : clock_.now();
            return;
        }
    }

    // Neither form.
    setAsideUnreadableRecord();
}

void LastUsedStore::setAsideUnreadableRecord() {
    // Keep what could not be read (or whatever stands at the record's place) for the user to recover, as
    // the preferences do, and start afresh. When it cannot be moved, nothing is written over it: this
    // run's record stays in memory.
    monitoringStartedAt_ = clock_.now();
    setAsidePath_ = storefiles::setAside(
        filePath_, QStringLiteral(".corrupt-") + QString::number(clock_.now().toSecsSinceEpoch()));
    writable_ = !setAsidePath_.isEmpty();
}

QString LastUsedStore::setAsidePath() const {
    QMutexLocker lock(&mutex_);
    return setAsidePath_;
}

bool LastUsedStore::save() const {
    if (!writable_)
        return false;
    QJsonObject payload;
    payload.insert(QLatin1String("monitoringStartedAt"), secondsSinceReferenceDate(monitoringStartedAt_));
    payload.insert(QLatin1String("lastUsed"), datesToJson(timestamps_));
    payload.insert(QLatin1String("firstSeen"), datesToJson(firstSeen_));
    return storefiles::replaceStoreFile(filePath_, QJsonDocument(payload).toJson(QJsonDocument::Compact), 0600);
}

QList<DetectedModel> LastUsedStore::annotate(QList<DetectedModel> models, const QDateTime& time) {
    QMutexLocker lock(&mutex_);
    bool changed = false;
    QSet<QString> loaded;
    // A scan's models are many: each id is looked up once in each record. A first sighting is only ever
    // added, so the date found or added here is the one the model carries.
    for (DetectedModel& model : models) {
        auto seen = firstSeen_.find(model.id);
        if (seen == firstSeen_.end()) {
            seen = firstSeen_.insert(model.id, time);
            changed = true;
        }
        model.firstSeen = *seen;
        if (model.isLoaded)
            loaded.insert(model.id);
    }
    for (const QString& id : std::as_const(loaded)) {
        if (!activeLoadedIDs_.contains(id)) {
            timestamps_.insert(id, time);
            changed = true;
        }
    }
    if (changed || loaded != activeLoadedIDs_)
        ++revision_;
    activeLoadedIDs_ = loaded;
    if (changed)
        save();

    for (DetectedModel& model : models) {
        const auto used = timestamps_.constFind(model.id);
        model.lastUsed = used == timestamps_.cend() ? std::nullopt : std::optional<QDateTime>(*used);
    }
    return models;
}

QDateTime LastUsedStore::monitoringStartedAt() const {
    QMutexLocker lock(&mutex_);
    return monitoringStartedAt_;
}

std::optional<quint64> LastUsedStore::revision() const {
    QMutexLocker lock(&mutex_);
    return revision_;
}

QString LastUsedStore::filePath() const {
    return filePath_;
}

bool LastUsedStore::clear(QString* failure) {
    QMutexLocker lock(&mutex_);
    timestamps_.clear();
    firstSeen_.clear();
    activeLoadedIDs_.clear();
    ++revision_;
    monitoringStartedAt_ = clock_.now();
    // The entry itself goes, a link included; lstat, because a dangling link would pass for absent.
    const QByteArray native = QFile::encodeName(filePath_);
    const bool removed = ::unlink(native.constData()) == 0;
    const int removeError = errno;
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0) {
        // Whatever could not be set aside is gone now: the next save has the place to itself.
        writable_ = true;
        return true;
    }
    if (failure)
        *failure = QString::fromLocal8Bit(std::strerror(removed ? EEXIST : removeError));
    return false;
}

QString notObservedInUsePhrase(int days) {
    if (days == 1)
        return QStringLiteral("not observed in use during 1 day of monitoring");
    if (days == 0)
        return QStringLiteral("not observed in use yet");
    return QStringLiteral("not observed in use during %1 days of monitoring").arg(days);
}

QString notObservedInUseSummary(int count, int days) {
    const QString verb = count == 1 ? QStringLiteral("was") : QStringLiteral("were");
    QString ending;
    if (days == 0)
        ending = QStringLiteral(" not observed in use yet.");
    else if (days == 1)
        ending = QStringLiteral(" not observed in use during 1 day of monitoring.");
    else
        ending = QStringLiteral(" not observed in use during %1 days of monitoring.").arg(days);
    return QString::number(count) + QStringLiteral(" of those models ") + verb + ending;
}

} // namespace tarnwell
