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

// The manifests of an Ollama store that name one weights blob.
struct OllamaBlobUsers {
    // The manifests of the model itself (its name, in any of the forms Ollama writes it).
    QStringList ownManifests;
    // The manifests of other models, which would break if the blob went.
    QStringList otherManifests;
};

// For a blob "<store>/blobs/sha256-<digest>" of an Ollama store (one with a "manifests" folder beside
// "blobs"), the manifests that name it, split by whether they belong to the model called `modelName`
// ("llama3:8b", "user/model:tag", "host/namespace/model:tag"; no tag means "latest"). None when `path`
// is not such a blob. Links are never followed and only small regular files are read.
std::optional<OllamaBlobUsers> ollamaBlobUsers(const QString& path, const QString& modelName);

// The bytes that leave the disk when the file or folder at `path` goes: the sizes of the regular files
// in it (links not followed) whose every hard link lies inside it. A link itself frees nothing.
quint64 bytesLeavingWith(const QString& path);

} // namespace tarnwell
