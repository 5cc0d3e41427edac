#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

// What an Ollama store looks like on disk, for the listing of its models and for moving one of them to
// the Trash alike, so the two always agree on which files a model is: "<store>/blobs/sha256-<digest>"
// holds the layers, "<store>/manifests/<host>/<namespace>/<model>/<tag>" names a tag's layers by digest.
namespace tarnwell::ollamastore {

// Manifests are a few hundred bytes; anything past this is not one.
inline constexpr qint64 maxManifestBytes = 1024 * 1024;
// How many names deep below "manifests" a manifest may lie: Ollama writes them four deep; the walk looks
// a little deeper, and a folder further down counts as one it could not list.
inline constexpr int maxManifestDepth = 6;

// A digest as Ollama writes it: "sha256:" and 64 hexadecimal digits, or, with `prefixOptional`, the
// digits alone.
bool isDigest(QStringView text, bool prefixOptional);
// The name of a digest's file in the blobs folder ("sha256-<digits>"); none for text that is not a digest
// with its prefix.
std::optional<QString> blobFileName(const QString& digest);
// The digest ("sha256:<digits>") a file of the blobs folder holds, by its name; none for any other name.
std::optional<QString> digestOfBlobFileName(QStringView fileName);

// A manifest as read from its file: not a link (Ollama would follow it to a file we cannot vouch for),
// not waited on, at most maxManifestBytes.
struct ManifestRead {
    enum class State { missing, manifest, unusable };
    State state = State::missing;
    // The manifest when it is one: a JSON object.
    QJsonObject object;
};
ManifestRead readManifest(const QString& path);
// Whether the manifest names `digest` ("sha256:<digits>", in any case) as its config or one of its layers.
bool namesDigest(const QJsonObject& manifest, const QString& digest);
// The digest of the manifest's weights layer; none when it has none or the first one's is not a digest.
std::optional<QString> weightsDigest(const QJsonObject& manifest);

// The place of a model's manifest below "manifests", [host, namespace, model, tag], from its name as
// Ollama takes it ("llama3", "llama3:8b", "user/model:tag", "host/namespace/model:tag"; Ollama's
// registry, the "library" namespace and the tag "latest" for the parts left out). None for a name of any
// other shape, or whose parts are not plain names (letters, digits, "_", ".", ":" and "-", not starting
// with ".", "-" or ":").
std::optional<QStringList> manifestPlace(const QString& modelName);
// The manifest file of `modelName` in the store at `storeFolder`, when manifestPlace gives it one.
std::optional<QString> manifestPath(const QString& modelName, const QString& storeFolder);
// Whether the manifest at `place` below "manifests" is the one of the model named `modelName`, as Ollama
// compares names: without regard to case, unless told otherwise.
bool isManifestOf(const QStringList& place, const QString& modelName,
                  Qt::CaseSensitivity sensitivity = Qt::CaseInsensitive);
// The name the listing gives the model of a manifest file found at `place` below "manifests" (at least
// two names), as Ollama names it: for Ollama's own layout [host, namespace, model, tag], "model:tag",
// with the namespace before it ("namespace/model:tag") when that is not "library", and the host and the
// namespace ("host/namespace/model:tag") when the host is not Ollama's registry, "registry.ollama.ai"
// (both compared without regard to case); for a file at any other depth its folder's name, ":" and its
// own. So the library's "llama3:latest" and "hf.co/user/llama3:latest" are two names, as they are to the
// server.
QString listedName(const QStringList& place);

// One entry met below a store's "manifests" folder by walkManifests.
struct ManifestEntry {
    enum class Kind {
        // A regular file.
        file,
        // A symbolic link, not followed.
        link,
        // Something else that is not a folder: a FIFO, a device, a socket.
        other,
        // A folder that could not be opened or listed, or that a link or another entry took the place of
        // while the walk went in.
        unlistedFolder,
        // A folder deeper than any manifest is looked for.
        tooDeep,
    };
    Kind kind = Kind::file;
    QString path;
    // The names from "manifests" down to the entry (by their bytes, see paths::fromNativeBytes).
    QStringList place;
    // Every name on the way is plain text (UTF-8) and none is hidden: the listing's manifests.
    bool isListed = false;

    // The name the listing gives the entry's model: a listed regular file at least two names below
    // "manifests".
    std::optional<QString> listedModelName() const;
};

// What a store's "manifests" folder turned out to be.
enum class ManifestsFolder {
    // A folder, walked.
    walked,
    // Nothing there.
    missing,
    // Something that cannot be walked: not a folder, a folder that cannot be opened, or, when links are
    // refused, a link.
    unusable,
};

// Whether the walk goes through a "manifests" folder that is a link.
enum class ManifestsLink { follow, refuse };

// Every entry below "<storeFolder>/manifests" that is not a folder it walked into, depth first, each
// folder's entries in the order of their names' bytes, hidden ones included. A link at the store folder
// itself is followed (a store moved elsewhere and linked back); below "manifests" links are never
// followed, and every folder is opened from its parent, so a folder swapped for a link halfway cannot
// lead the walk elsewhere.
ManifestsFolder walkManifests(const QString& storeFolder, ManifestsLink manifestsLink,
                              const std::function<void(const ManifestEntry&)>& visit);

} // namespace tarnwell::ollamastore
