#include "platform/linux/JsonFileUserDefaults.h"

#include "platform/linux/StoreFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwell {

namespace {

// Tags of the stored form: {"bool": true}, {"int": "123"}, {"double": 1.5}, {"string": "..."},
// {"date": <milliseconds since 1970 as text>}, {"data": "<base64>"}, {"array": [...]}, {"dict": {...}}.
// Integers and dates travel as text so the full 64-bit range survives JSON's doubles.
// A large data value stands in the file as {"file": "<name>"}: its bytes are the file of that name in the
// values folder, a name the key alone decides.
const QLatin1String tagBool("bool"), tagInt("int"), tagDouble("double"), tagString("string"), tagDate("date"),
    tagData("data"), tagArray("array"), tagDict("dict"), tagFile("file");

std::optional<qlonglong> integerFromText(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    bool ok = false;
    const qlonglong number = value.toString().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

} // namespace

JsonFileUserDefaults::JsonFileUserDefaults(QString filePath)
    : filePath_(std::move(filePath)), writer_(QStringLiteral("tarnwell.defaults.writer")) {
    load();
    moveLargeValuesOut();
}

JsonFileUserDefaults::~JsonFileUserDefaults() {
    flush();
}

QString JsonFileUserDefaults::defaultFilePath(const QString& configDirectory) {
    return configDirectory + QStringLiteral("/Tarnwell/defaults.json");
}

QString JsonFileUserDefaults::valuesFolder() const {
    const QFileInfo file(filePath_);
    return file.absolutePath() + QLatin1Char('/') + file.completeBaseName() + QStringLiteral(".values");
}

QString JsonFileUserDefaults::ownFileName(const QString& key) {
    // Percent-encoding leaves letters, digits and "-._~", so no name holds a "/" and, with the suffix,
    // none is "." or "..".
    return QString::fromLatin1(key.toUtf8().toPercentEncoding()) + QStringLiteral(".value");
}

QString JsonFileUserDefaults::ownFilePath(const QString& key) const {
    return valuesFolder() + QLatin1Char('/') + ownFileName(key);
}

bool JsonFileUserDefaults::belongsInOwnFile(const QVariant& value) {
    return value.typeId() == QMetaType::QByteArray && value.toByteArray().size() >= ownFileBytes;
}

QString JsonFileUserDefaults::setAsidePath() const {
    QMutexLocker lock(&mutex_);
    return setAsidePath_;
}

QJsonValue JsonFileUserDefaults::encode(const QVariant& value) {
    QJsonObject tagged;
    switch (value.typeId()) {
    case QMetaType::Bool:
        tagged.insert(tagBool, value.toBool());
        break;
    case QMetaType::LongLong:
        tagged.insert(tagInt, QString::number(value.toLongLong()));
        break;
    case QMetaType::Double:
        tagged.insert(tagDouble, value.toDouble());
        break;
    case QMetaType::QString:
        tagged.insert(tagString, value.toString());
        break;
    case QMetaType::QDateTime:
        tagged.insert(tagDate, QString::number(value.toDateTime().toMSecsSinceEpoch()));
        break;
    case QMetaType::QByteArray:
        tagged.insert(tagData, QString::fromLatin1(value.toByteArray().toBase64()));
        break;
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& element : value.toList())
            array.append(encode(element));
        tagged.insert(tagArray, array);
        break;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), encode(it.value()));
        tagged.insert(tagDict, object);
        break;
    }
    default:
        return QJsonValue(QJsonValue::Undefined);
    }
    return tagged;
}

std::optional<QVariant> JsonFileUserDefaults::decode(const QJsonValue& taggedValue) {
    if (!taggedValue.isObject())
        return std::nullopt;
    const QJsonObject tagged = taggedValue.toObject();
    if (tagged.size() != 1)
        return std::nullopt;
    const QString tag = tagged.begin().key();
    const QJsonValue payload = tagged.begin().value();
    if (tag == tagBool && payload.isBool())
        return QVariant(payload.toBool());
    if (tag == tagInt) {
        if (const auto number = integerFromText(payload))
            return QVariant(*number);
        return std::nullopt;
    }
    if (tag == tagDouble && payload.isDouble())
        return QVariant(payload.toDouble());
    if (tag == tagString && payload.isString())
        return QVariant(payload.toString());
    if (tag == tagDate) {
        if (const auto milliseconds = integerFromText(payload))
            return QVariant(QDateTime::fromMSecsSinceEpoch(*milliseconds, Qt::UTC));
        return std::nullopt;
    }
    if (tag == tagData && payload.isString()) {
        const auto decoded = QByteArray::fromBase64Encoding(payload.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return QVariant(*decoded);
    }
    if (tag == tagArray && payload.isArray()) {
        QVariantList list;
        for (const QJsonValue& element : payload.toArray()) {
            const auto decoded = decode(element);
            if (!decoded)
                return std::nullopt;
            list.append(*decoded);
        }
        return QVariant(list);
    }
    if (tag == tagDict && payload.isObject()) {
        QVariantMap map;
        const QJsonObject object = payload.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const auto decoded = decode(it.value());
            if (!decoded)
                return std::nullopt;
            map.insert(it.key(), *decoded);
        }
        return QVariant(map);
    }
    return std::nullopt;
}

void JsonFileUserDefaults::load() {
    const storefiles::StoreFileRead read = storefiles::readStoreFile(filePath_, maximumFileBytes);
    if (read.isMissing())
        return;
    if (read.isRead()) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(read.bytes, &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            const QJsonObject root = document.object();
            for (auto it = root.begin(); it != root.end(); ++it) {
                const QJsonObject tagged = it.value().toObject();
                if (tagged.size() == 1 && tagged.contains(tagFile)) {
                    // Only the name this key's value is written under counts; anything else in the entry
                    // (an edit pointing elsewhere) leaves the key unread, like a value of the wrong kind.
                    if (tagged.value(tagFile).toString() != ownFileName(it.key()))
                        continue;
                    const storefiles::StoreFileRead own =
                        storefiles::readStoreFile(ownFilePath(it.key()), maximumFileBytes);
                    if (own.isRead()) {
                        values_.insert(it.key(), QVariant(own.bytes));
                        ownFileKeys_.insert(it.key());
                    }
                    continue;
                }
                // One unreadable entry costs only that entry, like a value of the wrong kind would.
                if (const auto decoded = decode(it.value()))
                    values_.insert(it.key(), *decoded);
            }
            return;
        }
    }
    // Keep the unreadable file (or whatever stands at its place) for the user to recover rather than
    // writing over it later. When it cannot be moved, nothing is ever written over it: changes stay in
    // memory for this run.
    setAsidePath_ = storefiles::setAside(
        filePath_, QStringLiteral(".corrupt-") + QString::number(QDateTime::currentSecsSinceEpoch()));
    if (setAsidePath_.isEmpty())
        writable_ = false;
}

void JsonFileUserDefaults::moveLargeValuesOut() {
    QMutexLocker lock(&mutex_);
    if (!writable_)
        return;
    bool moved = false;
    for (auto it = values_.cbegin(); it != values_.cend(); ++it) {
        if (ownFileKeys_.contains(it.key()) || !belongsInOwnFile(it.value()))
            continue;
        // The value's own file first, then the preference file that names it: a crash in between leaves
        // the old preference file, which still holds the value itself.
        if (writeOwnFile(it.key(), ++lastSequence_, it.value().toByteArray())) {
            ownFileKeys_.insert(it.key());
            moved = true;
        }
    }
    if (moved)
        save();
}

bool JsonFileUserDefaults::save() {
    if (!writable_)
        return false;
    QJsonObject root;
    for (auto it = values_.cbegin(); it != values_.cend(); ++it) {
        if (ownFileKeys_.contains(it.key()))
            root.insert(it.key(), QJsonObject{{tagFile, ownFileName(it.key())}});
        else
            root.insert(it.key(), encode(it.value()));
    }
    QDir().mkpath(QFileInfo(filePath_).absolutePath());
    return storefiles::replaceStoreFile(filePath_, QJsonDocument(root).toJson(QJsonDocument::Indented), 0600);
}

bool JsonFileUserDefaults::writeOwnFile(const QString& key, quint64 sequence, const QByteArray& bytes) {
    QMutexLocker lock(&ownFilesMutex_);
    if (writtenSequence_.value(key) >= sequence)
        return true;
    // The folder is made by us, mode 0700; a link or anything else at its place is not written into.
    const QString folder = valuesFolder();
    const QByteArray nativeFolder = QFile::encodeName(folder);
    QDir().mkpath(QFileInfo(filePath_).absolutePath());
    if (::mkdir(nativeFolder.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat status {};
    if (::lstat(nativeFolder.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    if (!storefiles::replaceStoreFile(folder + QLatin1Char('/') + ownFileName(key), bytes, 0600))
        return false;
    writtenSequence_.insert(key, sequence);
    return true;
}

void JsonFileUserDefaults::removeOwnFile(const QString& key, quint64 sequence) {
    QMutexLocker lock(&ownFilesMutex_);
    writtenSequence_.insert(key, sequence);
    ::unlink(QFile::encodeName(ownFilePath(key)).constData());
}

void JsonFileUserDefaults::writePending() {
    for (;;) {
        QHash<QString, PendingWrite> batch;
        {
            QMutexLocker lock(&mutex_);
            if (pending_.isEmpty()) {
                writerScheduled_ = false;
                return;
            }
            batch.swap(pending_);
        }
        for (auto it = batch.cbegin(); it != batch.cend(); ++it)
            writeOwnFile(it.key(), it->sequence, it->bytes);
    }
}

void JsonFileUserDefaults::flush() {
    writer_.drain();
}

QVariant JsonFileUserDefaults::value(const QString& key) const {
    QMutexLocker lock(&mutex_);
    return values_.value(key);
}

void JsonFileUserDefaults::setValue(const QString& key, const QVariant& value) {
    const QVariant stored = normalised(value);
    if (!stored.isValid())
        return;
    QMutexLocker lock(&mutex_);
    values_.insert(key, stored);
    const quint64 sequence = ++lastSequence_;
    if (!writable_)
        return;
    if (belongsInOwnFile(stored)) {
        if (ownFileKeys_.contains(key)) {
            // The preference file already names the value's file: only that file changes, on the writer.
            pending_.insert(key, PendingWrite{sequence, stored.toByteArray()});
            if (!writerScheduled_) {
                writerScheduled_ = true;
                writer_.submit([this] { writePending(); });
            }
            return;
        }
        // The first large value of the key: its file must be there before the preference file names it.
        if (writeOwnFile(key, sequence, stored.toByteArray()))
            ownFileKeys_.insert(key);
        save();
        return;
    }
    const bool hadOwnFile = ownFileKeys_.remove(key);
    pending_.remove(key);
    save();
    if (hadOwnFile)
        removeOwnFile(key, sequence);
}

void JsonFileUserDefaults::remove(const QString& key) {
    QMutexLocker lock(&mutex_);
    if (values_.remove(key) == 0)
        return;
    const quint64 sequence = ++lastSequence_;
    const bool hadOwnFile = ownFileKeys_.remove(key);
    pending_.remove(key);
    save();
    if (hadOwnFile)
        removeOwnFile(key, sequence);
}

QStringList JsonFileUserDefaults::keys() const {
    QMutexLocker lock(&mutex_);
    return values_.keys();
}

} // namespace tarnwell
