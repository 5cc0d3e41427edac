#include "platform/linux/JsonFileUserDefaults.h"

#include "platform/linux/StoreFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

namespace tarnwell {

namespace {

// Tags of the stored form: {"bool": true}, {"int": "123"}, {"double": 1.5}, {"string": "..."},
// {"date": <milliseconds since 1970 as text>}, {"data": "<base64>"}, {"array": [...]}, {"dict": {...}}.
// Integers and dates travel as text so the full 64-bit range survives JSON's doubles.
const QLatin1String tagBool("bool"), tagInt("int"), tagDouble("double"), tagString("string"), tagDate("date"),
    tagData("data"), tagArray("array"), tagDict("dict");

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

JsonFileUserDefaults::JsonFileUserDefaults(QString filePath) : filePath_(std::move(filePath)) { load(); }

QString JsonFileUserDefaults::defaultFilePath(const QString& configDirectory) {
    return configDirectory + QStringLiteral("/Tarnwell/defaults.json");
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
    const storefiles::StoreFileRead read = storefiles::readStoreFile(filePath_);
    if (read.isMissing())
        return;
    if (read.isRead()) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(read.bytes, &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            const QJsonObject root = document.object();
            for (auto it = root.begin(); it != root.end(); ++it) {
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

bool JsonFileUserDefaults::save() {
    if (!writable_)
        return false;
    QJsonObject root;
    for (auto it = values_.cbegin(); it != values_.cend(); ++it)
        root.insert(it.key(), encode(it.value()));
    QDir().mkpath(QFileInfo(filePath_).absolutePath());
    return storefiles::replaceStoreFile(filePath_, QJsonDocument(root).toJson(QJsonDocument::Indented), 0600);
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
    save();
}

void JsonFileUserDefaults::remove(const QString& key) {
    QMutexLocker lock(&mutex_);
    if (values_.remove(key) > 0)
        save();
}

QStringList JsonFileUserDefaults::keys() const {
    QMutexLocker lock(&mutex_);
    return values_.keys();
}

} // namespace tarnwell
