/*
 * Turns model names, digests and manifest files of an Ollama store into one another, and walks the
 * store's manifests folder. A name is first split into four checked parts, host, namespace, model
 * and tag, and both the path of its manifest and the test whether a manifest is its own build on
 * those parts. The walk goes the other way: it hands each entry to a callback with its place below
 * the manifests folder, from which the entry can tell the name to list. Apart from the constants
 * no state is kept between calls, so each answer about the disk holds only for the moment of its
 * look.
 */
#include "detection/OllamaStoreLayout.h"

#include "platform/FolderWalker.h"
#include "platform/Paths.h"
#include "platform/linux/FileDescriptor.h"
#include "platform/linux/RegularFileRead.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tarnwell::ollamastore {

namespace {

const QLatin1String digestPrefix("sha256:");
// The parts of a name Ollama leaves out: its registry and its library.
const char defaultHost[] = "registry.ollama.ai";
const char defaultNamespace[] = "library";
const QLatin1String blobPrefix("sha256-");

bool isHexDigits(QStringView text, qsizetype count) {
    return text.size() == count && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                      (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                      (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
           });
}

// One plain path component of a model name: letters, digits, "_", ".", ":" and "-", not beginning
// with a dot (so neither "." nor ".." nor anything hidden), no separators.
bool isNameComponent(const QString& text) {
    // An empty part is refused here because all_of below is true for an empty text. This is how a
    // name such as "model:" with nothing after the colon is turned down.
    if (text.isEmpty() || text.size() > 255 || text.front() == QLatin1Char('.') ||
        text.front() == QLatin1Char('-') || text.front() == QLatin1Char(':'))
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') ||
               c == QLatin1Char('.') || c == QLatin1Char(':') || c == QLatin1Char('-');
    });
}

struct FolderEntry {
    QByteArray name;
    ManifestEntry::Kind kind;
    bool isFolder;
};

// The entries of an open folder, sorted by their names' bytes; none when it cannot be listed.
std::optional<std::vector<FolderEntry>> listFolder(int folder) {
    std::vector<FolderEntry> entries;
    folderwalk::EntryReader reader(folder);
    for (std::span<const folderwalk::Entry> batch = reader.next(); !batch.empty(); batch = reader.next()) {
        for (const folderwalk::Entry& entry : batch) {
            const ManifestEntry::Kind kind = entry.kind == folderwalk::EntryKind::file   ? ManifestEntry::Kind::file
                                             : entry.kind == folderwalk::EntryKind::link ? ManifestEntry::Kind::link
                                                                                         : ManifestEntry::Kind::other;
            entries.push_back({QByteArray(entry.name, qsizetype(entry.length)), kind,
                               entry.kind == folderwalk::EntryKind::folder});
        }
    }
    // Entries read before a failure are dropped, so a half-read folder is never taken for a
    // complete one.
    if (reader.failed())
        return std::nullopt;
    // Sorting makes the order of visits independent of the order in which the file system returns
    // the entries.
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        return std::strcmp(a.name.constData(), b.name.constData()) < 0;
    });
    return entries;
}

// Goes depth first, calling `visit` for what is not a folder and for folders it cannot enter or
// list; a folder that is entered gets no visit of its own. `folder` has to stay open throughout,
// since each subfolder is opened relative to it.
void walkFolder(int folder, const ManifestEntry& self, const std::function<void(const ManifestEntry&)>& visit) {
    const std::optional<std::vector<FolderEntry>> entries = listFolder(folder);
    if (!entries) {
        ManifestEntry unlisted = self;
        unlisted.kind = ManifestEntry::Kind::unlistedFolder;
        visit(unlisted);
        return;
    }
    for (const FolderEntry& found : *entries) {
        ManifestEntry entry;
        const QString name = paths::fromNativeBytes(found.name);
        entry.path = self.path + QLatin1Char('/') + name;
        entry.place = self.place;
        entry.place.append(name);
        // Inherited from the parent, so everything below a hidden folder is unlisted too, yet
        // still visited. The raw bytes are tested because the decoded name may no longer show that
        // they were not valid UTF-8.
        entry.isListed = self.isListed && !found.name.startsWith('.') && found.name.isValidUtf8();
        if (!found.isFolder) {
            entry.kind = found.kind;
            visit(entry);
            continue;
        }
        // A folder with this many parts would hold entries with one more, so no visited place is
        // longer than maxManifestDepth. This also bounds the recursion and the descriptors it
        // holds open, one for each level.
        if (entry.place.size() >= maxManifestDepth) {
            entry.kind = ManifestEntry::Kind::tooDeep;
            visit(entry);
            continue;
        }
        // From its parent and not through a link: a folder swapped for one meanwhile is not entered.
        const FileDescriptor subfolder = folderwalk::openSubfolder(folder, found.name.constData());
        if (!subfolder.isOpen()) {
            // A folder removed since it was listed is passed over as if it had never been there;
            // any other failure is reported, so the caller knows that manifests may lie unseen
            // below it. errno must be read before another call can change it.
            if (errno != ENOENT) {
                entry.kind = ManifestEntry::Kind::unlistedFolder;
                visit(entry);
            }
            continue;
        }
        walkFolder(subfolder.get(), entry, visit);
    }
}

} // namespace

// The prefix must be in lower case, while the 64 digits may be in either case. Without the prefix
// the text passes only if `prefixOptional` is set and it is exactly 64 digits.
bool isDigest(QStringView text, bool prefixOptional) {
    if (text.startsWith(digestPrefix))
        return isHexDigits(text.mid(digestPrefix.size()), 64);
    return prefixOptional && isHexDigits(text, 64);
}

std::optional<QString> blobFileName(const QString& digest) {
    // The prefix is required here because the line below cuts its length off the front; bare
    // digits would lose their first seven.
    if (!isDigest(digest, false))
        return std::nullopt;
    return QString(blobPrefix) + digest.mid(digestPrefix.size());
}

std::optional<QString> digestOfBlobFileName(QStringView fileName) {
    if (!fileName.startsWith(blobPrefix) || !isHexDigits(fileName.mid(blobPrefix.size()), 64))
        return std::nullopt;
    return QString(digestPrefix) + fileName.mid(blobPrefix.size()).toString();
}

ManifestRead readManifest(const QString& path) {
    const RegularFileRead read = readRegularFile(path, maxManifestBytes, LinkPolicy::refuse);
    ManifestRead result;
    if (read.isMissing())
        return result;
    // Set ahead of the checks so that each early return below reports a file that is there but
    // gives no manifest: unreadable, not JSON, or JSON whose top level is not an object.
    result.state = ManifestRead::State::unusable;
    if (!read.isRead())
        return result;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(read.bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return result;
    result.state = ManifestRead::State::manifest;
    result.object = document.object();
    return result;
}

bool namesDigest(const QJsonObject& manifest, const QString& digest) {
    QJsonArray parts = manifest.value(QLatin1String("layers")).toArray();
    // The config is a blob of the manifest like the layers, so it joins the copied list and one
    // search covers both. A part that is not an object, or has no digest, reads as an empty text.
    parts.append(manifest.value(QLatin1String("config")));
    return std::any_of(parts.begin(), parts.end(), [&](const QJsonValue& part) {
        return part.toObject().value(QLatin1String("digest")).toString().compare(digest, Qt::CaseInsensitive) == 0;
    });
}

std::optional<QString> weightsDigest(const QJsonObject& manifest) {
    const QJsonArray layers = manifest.value(QLatin1String("layers")).toArray();
    for (const QJsonValue layer : layers) {
        const QJsonObject object = layer.toObject();
        if (object.value(QLatin1String("mediaType")).toString() !=
            QLatin1String("application/vnd.ollama.image.model"))
            continue;
        const QString digest = object.value(QLatin1String("digest")).toString();
        // The first layer of this media type decides: if its digest is malformed there is no
        // answer, and later layers are not tried.
        if (!isDigest(digest, false))
            return std::nullopt;
        return digest;
    }
    return std::nullopt;
}

std::optional<QStringList> manifestPlace(const QString& modelName) {
    // [host/][namespace/]model[:tag], with Ollama's defaults for the parts left out.
    QStringList parts = modelName.split(QLatin1Char('/'));
    const QString last = parts.takeLast();
    // Only the last part is searched for a tag, so a port in the host stays with the host.
    // "me/foo:7b" gives the default host, "me", "foo" and "7b"; "foo" alone gives "library" and
    // "latest" as well.
    const qsizetype colon = last.lastIndexOf(QLatin1Char(':'));
    const QString model = colon < 0 ? last : last.left(colon);
    const QString tag = colon < 0 ? QStringLiteral("latest") : last.mid(colon + 1);
    if (parts.size() > 2)
        return std::nullopt;
    const QString host = parts.size() == 2 ? parts.at(0) : QString(QLatin1String(defaultHost));
    const QString space = parts.isEmpty() ? QString(QLatin1String(defaultNamespace)) : parts.last();
    const QStringList place{host, space, model, tag};
    // Checked after the defaults are filled in, so empty parts, as in "a//b", are refused instead
    // of being replaced by a default.
    if (!std::all_of(place.begin(), place.end(), isNameComponent))
        return std::nullopt;
    return place;
}

std::optional<QString> manifestPath(const QString& modelName, const QString& storeFolder) {
    const std::optional<QStringList> place = manifestPlace(modelName);
    if (!place)
        return std::nullopt;
    const QString manifests = storeFolder + QStringLiteral("/manifests");
    const QString path = paths::standardized(manifests + QLatin1Char('/') + place->join(QLatin1Char('/')));
    // A second guard besides the check of the parts: the path is compared in standard form, so a
    // result outside the manifests folder is never returned.
    if (!paths::isStrictlyInside(path, manifests))
        return std::nullopt;
    return path;
}

// The defaults are filled in before comparing, so "foo" matches the place registry.ollama.ai,
// library, foo, latest. A place that does not have four parts matches no name.
bool isManifestOf(const QStringList& place, const QString& modelName, Qt::CaseSensitivity sensitivity) {
    const std::optional<QStringList> wanted = manifestPlace(modelName);
    if (!wanted || wanted->size() != place.size())
        return false;
    for (qsizetype i = 0; i < place.size(); ++i) {
        if (place.at(i).compare(wanted->at(i), sensitivity) != 0)
            return false;
    }
    return true;
}

// Needs at least two parts, as the last two are read unchecked. With four parts, a host other than
// the default keeps its namespace in the name even if that is "library"; with the default host,
// "me", "foo", "7b" gives "me/foo:7b". For any other number of parts only the last two are shown.
QString listedName(const QStringList& place) {
    const qsizetype size = place.size();
    const QString& folderName = place.at(size - 2);
    const QString& fileName = place.at(size - 1);
    QString name;
    // Ollama shortens a name by the parts that are its defaults, as its own listing does.
    if (size == 4 && place.at(0).compare(QLatin1String(defaultHost), Qt::CaseInsensitive) != 0) {
        name.reserve(place.at(0).size() + place.at(1).size() + folderName.size() + fileName.size() + 3);
        name.append(place.at(0)).append(QLatin1Char('/')).append(place.at(1)).append(QLatin1Char('/'));
    } else if (size == 4 && place.at(1).compare(QLatin1String(defaultNamespace), Qt::CaseInsensitive) != 0) {
        name.reserve(place.at(1).size() + folderName.size() + fileName.size() + 2);
        name.append(place.at(1)).append(QLatin1Char('/'));
    } else {
        name.reserve(folderName.size() + fileName.size() + 1);
    }
    return name.append(folderName).append(QLatin1Char(':')).append(fileName);
}

std::optional<QString> ManifestEntry::listedModelName() const {
    if (kind != Kind::file || !isListed || place.size() < 2)
        return std::nullopt;
    return listedName(place);
}

ManifestsFolder walkManifests(const QString& storeFolder, ManifestsLink manifestsLink,
                              const std::function<void(const ManifestEntry&)>& visit) {
    const FileDescriptor store = folderwalk::openFolder(paths::nativeBytes(storeFolder).constData());
    if (!store.isOpen())
        return errno == ENOENT ? ManifestsFolder::missing : ManifestsFolder::unusable;
    // Opened from the store's descriptor, so it belongs to the store just opened even if the path
    // is changed meanwhile. `manifestsLink` governs this one folder; links below it are visited as
    // links and not entered.
    const FileDescriptor manifests = folderwalk::openSubfolder(
        store.get(), "manifests", manifestsLink == ManifestsLink::refuse ? LinkPolicy::refuse : LinkPolicy::follow);
    if (!manifests.isOpen())
        return errno == ENOENT ? ManifestsFolder::missing : ManifestsFolder::unusable;
    ManifestEntry root;
    root.path = storeFolder + QStringLiteral("/manifests");
    root.isListed = true;
    walkFolder(manifests.get(), root, visit);
    // Returned even if the manifests folder or one below it could not be listed: that is told only
    // through `visit`, with an empty place if it is the manifests folder itself.
    return ManifestsFolder::walked;
}

} // namespace tarnwell::ollamastore
