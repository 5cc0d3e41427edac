#include "distribution/Appcast.h"

#include "distribution/VersionComparison.h"

#include <QXmlStreamReader>

namespace tarnwell {

namespace {

// Attributes are matched by their local name, so a feed may bind the appcast namespace to any prefix.
QString attribute(const QXmlStreamAttributes& attributes, QLatin1String localName) {
    for (const QXmlStreamAttribute& attribute : attributes)
        if (attribute.name() == localName)
            return attribute.value().toString().trimmed();
    return {};
}

struct RawItem {
    UpdateItem item;
    QString os;
};

std::optional<RawItem> readItem(QXmlStreamReader& reader) {
    RawItem raw;
    bool hasEnclosure = false;
    while (reader.readNextStartElement()) {
        const QStringView name = reader.name();
        if (name == QLatin1String("version")) {
            raw.item.version = reader.readElementText().trimmed();
        } else if (name == QLatin1String("shortVersionString")) {
            raw.item.displayVersion = reader.readElementText().trimmed();
        } else if (name == QLatin1String("enclosure")) {
            const QXmlStreamAttributes attributes = reader.attributes();
            hasEnclosure = true;
            raw.item.archiveUrl = QUrl(attribute(attributes, QLatin1String("url")), QUrl::StrictMode);
            raw.item.archiveLength = attribute(attributes, QLatin1String("length")).toLongLong();
            raw.item.edSignature = attribute(attributes, QLatin1String("edSignature"));
            raw.os = attribute(attributes, QLatin1String("os"));
            // Older feeds put the versions on the enclosure itself.
            if (raw.item.version.isEmpty())
                raw.item.version = attribute(attributes, QLatin1String("version"));
            if (raw.item.displayVersion.isEmpty())
                raw.item.displayVersion = attribute(attributes, QLatin1String("shortVersionString"));
            reader.skipCurrentElement();
        } else {
            reader.skipCurrentElement();
        }
    }
    if (!hasEnclosure || raw.item.version.isEmpty())
        return std::nullopt;
    if (raw.item.displayVersion.isEmpty())
        raw.item.displayVersion = raw.item.version;
    return raw;
}

} // namespace

std::optional<QList<UpdateItem>> Appcast::parse(const QByteArray& xml) {
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("rss"))
        return std::nullopt;
    QList<UpdateItem> items;
    bool sawChannel = false;
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("channel")) {
            reader.skipCurrentElement();
            continue;
        }
        sawChannel = true;
        while (reader.readNextStartElement()) {
            if (reader.name() != QLatin1String("item")) {
                reader.skipCurrentElement();
                continue;
            }
            const std::optional<RawItem> raw = readItem(reader);
            if (!raw)
                continue;
            const QUrl& url = raw->item.archiveUrl;
            const bool secure = url.isValid() &&
                                url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
                                !url.host().isEmpty();
            const bool forThisSystem =
                raw->os.isEmpty() || raw->os.compare(QLatin1String("linux"), Qt::CaseInsensitive) == 0;
            if (secure && forThisSystem)
                items.append(raw->item);
        }
    }
    if (reader.hasError() || !sawChannel)
        return std::nullopt;
    return items;
}

std::optional<UpdateItem> Appcast::bestUpdate(const QList<UpdateItem>& items, const QString& currentVersion) {
    std::optional<UpdateItem> best;
    for (const UpdateItem& item : items) {
        if (compareVersions(item.version, currentVersion) <= 0)
            continue;
        if (!best || compareVersions(item.version, best->version) > 0)
            best = item;
    }
    return best;
}

} // namespace tarnwell
