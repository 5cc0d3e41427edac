#pragma once

#include <QString>

#include <optional>

namespace tarnwell {

// A Hugging Face model reference: owner/name, optionally "@revision" and ":quantization", optionally
// behind "hf://". Every part keeps the input's characters and case.
struct ModelReference {
    // owner/name: exactly one "/" with text on both sides.
    QString repository;
    // Never empty; "main" when the reference names none.
    QString revision;
    // Never empty when present.
    std::optional<QString> quantization;

    friend bool operator==(const ModelReference&, const ModelReference&) = default;
};

// The parts of a reference; nothing for text that is not one (another scheme, blanks inside, a second
// "@" or ":", an empty part, a repository without exactly two parts).
std::optional<ModelReference> parseModelReference(const QString& text);

// Whether two texts name one model: equal parts when both parse, else exactly equal texts.
bool referencesMatch(const QString& a, const QString& b);

// A model's GGUF file in a Hugging Face cache.
struct CachedModelLocation {
    // The file as found in its snapshot folder: standard form, links not resolved.
    QString path;
    // The size of the file the path leads to.
    std::optional<quint64> size;

    friend bool operator==(const CachedModelLocation&, const CachedModelLocation&) = default;
};

// The GGUF file of the referenced model in the caches under the home folder (Library/Caches, then
// .cache), the file whose name holds the reference's quantization first. The file must really lie
// inside the repository's own cache folder; a link that leads elsewhere is refused. Nothing for a
// repository whose name ends in "-layers": its files are parts of a split model.
std::optional<CachedModelLocation> locateCachedModel(const QString& text, const QString& homeDirectory);

// The candidate when, links resolved, it is a readable regular file inside `modelFolder`.
std::optional<CachedModelLocation> verifiedDiskLocation(const QString& candidate, const QString& modelFolder);

// True when file `a` is tried before file `b`: a file whose name contains the lower-cased `hint`
// before one whose name does not, else in plain path order.
bool snapshotFileOrder(const QString& a, const QString& b, const std::optional<QString>& hint);

} // namespace tarnwell
