#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwell {

// How the runtimes lay out their stores, as far as moving a model to the Trash must know it, so a move
// takes what the model really stands for and nothing another model still needs.

// The repository folder ".../models--org--name" when `path` is one of its Hugging Face snapshots
// (".../models--org--name/snapshots/<revision>"). A snapshot holds only links into the repository's
// "blobs" folder, so moving it alone would free nothing.
std::optional<QString> huggingFaceRepositoryOf(const QString& path);

// The manifests of an Ollama store that bear on one weights blob.
struct OllamaBlobUsers {
    // The model's own manifests, found by its name (in any of the forms Ollama writes it, or as the
    // listing named it from the manifest) whatever they hold: moving the model moves them.
    QStringList ownManifests;
    // The other entries below "manifests" that name the blob, or may: a manifest that is a link, that
    // cannot be read or is not a manifest counts as naming every blob, because Ollama may still find the
    // blob through it, and so does a folder on the way that is a link, cannot be listed or is not a
    // folder ("manifests" itself included). A "blobs" that is a link (or no folder) is here too: another
    // store's manifests may name what it leads to. While any is left the blob stays.
    QStringList otherManifests;
};

// For a blob "<store>/blobs/sha256-<digest>" of an Ollama store (one with something at "manifests" beside
// "blobs", or a "blobs" that is a link), its users as above for the model called `modelName`
// ("llama3:8b", "user/model:tag", "host/namespace/model:tag"; no tag means "latest"), `path` taken as
// listed, its folders not resolved. None when `path` is not such a blob. Links below the store are never
// followed and only small regular files are read, without waiting on anything else.
std::optional<OllamaBlobUsers> ollamaBlobUsers(const QString& path, const QString& modelName);

// The bytes that leave the disk when the file or folder at `path` goes: the sizes of the regular files
// in it (links not followed) whose every hard link lies inside it. A link itself frees nothing.
quint64 bytesLeavingWith(const QString& path);
// The same for the files and folders at `paths` going together: a file whose hard links all lie among them
// counts once.
quint64 bytesLeavingWith(const QStringList& paths);

} // namespace tarnwell
