#include "telemetry/diagnostics/LocalDiagnosticsStore.h"

#include "platform/Clock.h"
#include "platform/FileReplacement.h"
#include "platform/PlatformLayout.h"
#include "platform/linux/StoreFiles.h"
#include "telemetry/CrashPayloadScrubber.h"
#include "telemetry/diagnostics/ZipLibrary.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwell {

namespace {

QString systemError(const QString& what, int error) {
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

std::optional<QJsonObject> readMarkerObject(const QString& path) {
    const storefiles::StoreFileRead read = storefiles::readStoreFile(path);
    if (!read.isRead())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(read.bytes);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

void writeMarkerObject(const QString& path, const QJsonObject& object) {
    storefiles::replaceStoreFile(path, QJsonDocument(object).toJson(QJsonDocument::Indented), 0600);
}

// Opens the log for appending, creating it when missing, and locks it against the other processes that
// write it. The lock is taken on the file at the path, so after waiting for it the file is checked to be
// still the one at the path: another process may have rotated it meanwhile, and then the new log is
// opened. Returns -1 with errno set when the log cannot be had; ELOOP/EINVAL when something that is not a
// regular file (a link, a FIFO, a device) stands at its place.
int openLockedLog(const QByteArray& path) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int descriptor =
            ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (descriptor < 0)
            return -1;
        struct stat opened {};
        if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(descriptor);
            errno = EINVAL;
            return -1;
        }
        int locked = 0;
        while ((locked = ::flock(descriptor, LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat atPath {};
        if (locked == 0 && ::lstat(path.constData(), &atPath) == 0 && atPath.st_dev == opened.st_dev &&
            atPath.st_ino == opened.st_ino)
            return descriptor;
        ::close(descriptor);
        if (locked != 0)
            return -1;
    }
    errno = EAGAIN;
    return -1;
}

// Makes sure `path` is a folder of this user that no one else can enter, creating it when missing.
// A link, a folder of another user or anything that is not a folder is refused.
QString makePrivateFolder(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return systemError(QStringLiteral("Couldn't create the export folder"), errno);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0)
        return systemError(QStringLiteral("Couldn't read the export folder"), errno);
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
        return QStringLiteral("The export folder is not a private folder of this user.");
    if ((status.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return systemError(QStringLiteral("Couldn't protect the export folder"), errno);
    return {};
}

// Packs every regular file below `folder` into a new zip archive at `destination`, under a root
// folder of the same name. Links are not followed.
QString writeZip(const QString& folder, const QString& destination) {
    QString failure;
    const ZipLibrary* zip = ZipLibrary::load(&failure);
    if (!zip)
        return failure;
    int openError = 0;
    zip_t* archive = zip->open(QFile::encodeName(destination).constData(), ZIP_CREATE | ZIP_EXCL, &openError);
    if (!archive) {
        zip_error_t error;
        zip->errorInitWithCode(&error, openError);
        const QString description =
            QStringLiteral("Couldn't create the archive: ") + QString::fromUtf8(zip->errorText(&error));
        zip->errorFini(&error);
        return description;
    }
    const QString root = QFileInfo(folder).fileName();
    zip->dirAdd(archive, root.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (files.hasNext() && failure.isEmpty()) {
        const QString path = files.next();
        // The log may grow while it is packed: take its bytes once so the archive holds a consistent copy.
        // Only regular files of a sane size are taken; anything else that appeared here is left out.
        const storefiles::StoreFileRead read = storefiles::readStoreFile(path);
        if (!read.isRead())
            continue;
        const QByteArray& bytes = read.bytes;
        void* buffer = std::malloc(size_t(qMax<qsizetype>(bytes.size(), 1)));
        if (!buffer) {
            failure = QStringLiteral("Couldn't pack the diagnostics: out of memory");
            break;
        }
        std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
        zip_source_t* source = zip->sourceBuffer(archive, buffer, zip_uint64_t(bytes.size()), 1);
        if (!source) {
            std::free(buffer);
            failure =
                QStringLiteral("Couldn't pack the diagnostics: ") + QString::fromUtf8(zip->archiveErrorText(archive));
            break;
        }
        const QString name = root + QLatin1Char('/') + QDir(folder).relativeFilePath(path);
        if (zip->fileAdd(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) <
            0) {
            zip->sourceFree(source);
            failure =
                QStringLiteral("Couldn't pack the diagnostics: ") + QString::fromUtf8(zip->archiveErrorText(archive));
        }
    }
    if (!failure.isEmpty()) {
        zip->discard(archive);
        return failure;
    }
    if (zip->close(archive) != 0) {
        failure = QStringLiteral("Couldn't write the archive: ") + QString::fromUtf8(zip->archiveErrorText(archive));
        zip->discard(archive);
        return failure;
    }
    return {};
}

// One message is one line: a message (outside text may be in it) must not be able to start a line of its
// own that reads like ours, nor move the terminal of whoever reads the log. Control characters and the
// Unicode line and paragraph separators are written as escapes; everything else stays as it is.
QString escapedForLog(const QString& message) {
    QString escaped;
    escaped.reserve(message.size());
    for (const QChar character : message) {
        const char16_t code = character.unicode();
        if (code == u'\n')
            escaped += QLatin1String("\\n");
        else if (code == u'\r')
            escaped += QLatin1String("\\r");
        else if (code == u'\t')
            escaped += QLatin1String("\\t");
        else if (code < 0x20 || (code >= 0x7f && code <= 0x9f) || code == 0x2028 || code == 0x2029)
            escaped += QStringLiteral("\\u%1").arg(int(code), 4, 16, QLatin1Char('0'));
        else
            escaped += character;
    }
    return escaped;
}

} // namespace

LocalDiagnosticsStore::LocalDiagnosticsStore(const PlatformLayout& layout, const Clock& clock,
                                             BundleInfo bundle)
    : clock_(clock), bundle_(std::move(bundle)),
      directory_(layout.productSupportDirectory() + QStringLiteral("/Diagnostics")),
      exportDirectory_(layout.cachesDirectory() + QLatin1Char('/') + PlatformLayout::productName() +
                       QStringLiteral("/Exports")) {
    ensureDirectory();
    // Before anything can write a marker (the fatal-signal handler included), an unreadable one goes aside.
    crashMarkerWritable_ = freeCrashMarkerPlace();
}

bool LocalDiagnosticsStore::freeCrashMarkerPlace() const {
    const storefiles::StoreFileRead read = storefiles::readStoreFile(crashMarkerPath());
    if (read.isMissing() || (read.isRead() && QJsonDocument::fromJson(read.bytes).isObject()))
        return true;
    // Keep what could not be read (or whatever stands at the marker's place) beside it, as the other
    // stores do; when it cannot be moved, no marker is written over it.
    return !storefiles::setAside(crashMarkerPath(), QStringLiteral(".corrupt-") +
                                                        QString::number(clock_.now().toSecsSinceEpoch()))
                .isEmpty();
}

QString LocalDiagnosticsStore::logPath() const {
    return directory_ + QStringLiteral("/tarnwell.log");
}

QString LocalDiagnosticsStore::backupLogPath() const {
    return directory_ + QStringLiteral("/tarnwell.log.1");
}

QString LocalDiagnosticsStore::crashMarkerPath() const {
    return directory_ + QStringLiteral("/last-crash.json");
}

void LocalDiagnosticsStore::ensureDirectory() const {
    QDir().mkpath(directory_);
}

QString LocalDiagnosticsStore::formatDate(const QDateTime& date) {
    return date.toUTC().toString(Qt::ISODateWithMs);
}

std::optional<QDateTime> LocalDiagnosticsStore::parseDate(const QString& text) {
    // The internet form only: a full date, a time with optional fractions and an explicit offset.
    static const QRegularExpression internetDateTime(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d+)?(?:Z|[+-]\d{2}:\d{2})$)"),
        QRegularExpression::CaseInsensitiveOption);
    if (!internetDateTime.match(text).hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

void LocalDiagnosticsStore::log(const QString& message) {
    QByteArray line = formatDate(clock_.now()).toUtf8();
    line += "  ";
    line += escapedForLog(message).toUtf8();
    line += '\n';
    queue_.submit([this, line = std::move(line)] { append(line); });
}

void LocalDiagnosticsStore::drain() {
    queue_.drain();
}

void LocalDiagnosticsStore::append(const QByteArray& line) {
    ensureDirectory();
    const QByteArray path = QFile::encodeName(logPath());
    int descriptor = openLockedLog(path);
    if (descriptor < 0 && (errno == ELOOP || errno == EINVAL || errno == ENXIO || errno == EISDIR)) {
        // Not our log at its place (a link, a FIFO, a device): move it aside as it is, so nothing is
        // written through it, and start a log of our own.
        storefiles::setAside(logPath(), QStringLiteral(".corrupt-") + QString::number(clock_.now().toSecsSinceEpoch()));
        descriptor = openLockedLog(path);
    }
    if (descriptor < 0)
        return;
    storefiles::writeAll(descriptor, line);
    rotateIfNeeded(descriptor);
    // Closing releases the lock.
    ::close(descriptor);
}

void LocalDiagnosticsStore::rotateIfNeeded(int lockedLog) {
    // The size of the file now at the path, which the lock and the check in openLockedLog make the one
    // this descriptor names: a file another process has already rotated away is never rotated again.
    struct stat status {};
    if (::fstat(lockedLog, &status) != 0 || status.st_size <= maxLogBytes)
        return;
    // rename() replaces the old backup in one step. A fresh log is started only once the move has
    // succeeded, so a failed move never empties the live log: it keeps growing until the next try.
    const QByteArray log = QFile::encodeName(logPath());
    const QByteArray backup = QFile::encodeName(backupLogPath());
    if (std::rename(log.constData(), backup.constData()) != 0)
        return;
    const int fresh = ::open(log.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fresh >= 0)
        ::close(fresh);
}

void LocalDiagnosticsStore::writeCrashMarker(const QString& reason, const QDateTime& date,
                                             bool sentRemotely) {
    ensureDirectory();
    const QString scrubbed = CrashPayloadScrubber::scrub(reason);
    QJsonObject marker;
    marker.insert(QStringLiteral("reason"), scrubbed);
    marker.insert(QStringLiteral("date"), formatDate(date));
    marker.insert(QStringLiteral("appVersion"), bundle_.shortVersionOr(QStringLiteral("?")));
    marker.insert(QStringLiteral("build"), bundle_.buildNumberOr(QStringLiteral("?")));
    marker.insert(QStringLiteral("environment"), QStringLiteral("production"));
    marker.insert(QStringLiteral("sentRemotely"), sentRemotely);
    if (freeCrashMarkerPlace())
        writeMarkerObject(crashMarkerPath(), marker);
    log(QStringLiteral("crash-marker: ") + scrubbed);
}

std::optional<QJsonObject> LocalDiagnosticsStore::pendingCrashMarker(qint64 maxAgeSeconds) const {
    const auto marker = readMarkerObject(crashMarkerPath());
    if (!marker || marker->isEmpty())
        return std::nullopt;
    const QJsonValue dateValue = marker->value(QStringLiteral("date"));
    if (!dateValue.isString())
        return std::nullopt;
    const auto date = parseDate(dateValue.toString());
    if (!date)
        return std::nullopt;
    const qint64 ageMs = date->msecsTo(clock_.now());
    if (ageMs > maxAgeSeconds * 1000)
        return std::nullopt;
    const QJsonValue handled = marker->value(QStringLiteral("promptHandled"));
    if (handled.isBool() && handled.toBool())
        return std::nullopt;
    return marker;
}

void LocalDiagnosticsStore::markCrashPromptHandled() {
    auto marker = pendingCrashMarker();
    if (!marker)
        marker = readMarkerObject(crashMarkerPath());
    if (!marker)
        return;
    marker->insert(QStringLiteral("promptHandled"), true);
    writeMarkerObject(crashMarkerPath(), *marker);
}

DiagnosticsExport LocalDiagnosticsStore::exportDiagnostics() {
    ensureDirectory();
    // Lines logged before the export belong in it.
    drain();
    if (const QString failure = makePrivateFolder(exportDirectory_); !failure.isEmpty())
        return {{}, failure};
    const QString destination = exportDirectory_ + QStringLiteral("/Tarnwell-Diagnostics-") +
                                QString::number(clock_.now().toSecsSinceEpoch()) + QStringLiteral(".zip");
    const QByteArray native = QFile::encodeName(destination);
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        return {{}, systemError(QStringLiteral("Couldn't remove the earlier archive"), errno)};
    if (const QString failure = writeZip(directory_, destination); !failure.isEmpty())
        return {{}, failure};
    if (!QFileInfo::exists(destination))
        return {{}, systemError(QStringLiteral("The archive is missing"), ENOENT)};
    return {destination, {}};
}

QString diagnosticsArchiveDestination(const QString& chosen) {
    if (chosen.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
        return chosen;
    return chosen + QStringLiteral(".zip");
}

std::optional<QString> saveDiagnosticsExport(const QString& archive, const QString& destination) {
    const std::optional<QString> failure = replaceFileWithCopy(archive, destination);
    discardDiagnosticsExport(archive);
    return failure;
}

void discardDiagnosticsExport(const QString& archive) {
    // The archive is ours, made in our private folder; a failed removal is left for the next export of
    // the same second to replace.
    ::unlink(QFile::encodeName(archive).constData());
}

} // namespace tarnwell
