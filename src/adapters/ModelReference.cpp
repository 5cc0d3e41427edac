/*
 * Parses model references and finds the GGUF file they stand for in the local caches.
 * locateCachedModel() derives a folder name from the repository, gathers the GGUF entries below
 * its snapshots, sorts them with snapshotFileOrder() and returns the first that
 * verifiedDiskLocation() accepts. A cache root without an acceptable file passes the search on to
 * the next. The quantization influences the order of candidates, while the revision matters only
 * when references are compared.
 */
#include "adapters/ModelReference.h"

#include "adapters/FolderEntries.h"
#include "adapters/FolderListing.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnwell {

namespace {

bool containsSpace(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

} // namespace

std::optional<ModelReference> parseModelReference(const QString& text) {
    QString rest = text.trimmed();
    const QLatin1String scheme("hf://");
    if (rest.startsWith(scheme))
        rest = rest.mid(scheme.size());
    else if (rest.contains(QLatin1String("://")))
        return std::nullopt;
    if (rest.isEmpty() || containsSpace(rest))
        return std::nullopt;
    // With at most one of each mark, the branches below need only know which are present and which
    // comes first.
    if (rest.count(QLatin1Char('@')) > 1 || rest.count(QLatin1Char(':')) > 1)
        return std::nullopt;

    // The two suffixes may come in either order. In "org/name:Q4@dev" the colon is at 8 and the
    // "@" at 11, so the quantization is the 2 characters from 9; "org/name@dev:Q4" yields the same
    // parts.
    const qsizetype at = rest.indexOf(QLatin1Char('@'));
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    ModelReference reference;
    reference.revision = QStringLiteral("main");
    if (at < 0 && colon < 0) {
        reference.repository = rest;
    } else if (at < 0) {
        reference.repository = rest.left(colon);
        reference.quantization = rest.mid(colon + 1);
    } else if (colon < 0) {
        reference.repository = rest.left(at);
        reference.revision = rest.mid(at + 1);
    } else if (colon < at) {
        reference.repository = rest.left(colon);
        reference.quantization = rest.mid(colon + 1, at - colon - 1);
        reference.revision = rest.mid(at + 1);
    } else {
        reference.repository = rest.left(at);
        reference.revision = rest.mid(at + 1, colon - at - 1);
        reference.quantization = rest.mid(colon + 1);
    }

    // Empty pieces are kept by this split, so "org//name" has three and is refused instead of
    // passing as "org/name".
    const QStringList pieces = reference.repository.split(QLatin1Char('/'));
    if (pieces.size() != 2 || pieces.at(0).isEmpty() || pieces.at(1).isEmpty())
        return std::nullopt;
    // A mark with nothing behind it, as in "org/name:", is refused, not read as if the part were
    // absent.
    if (reference.revision.isEmpty() || (reference.quantization && reference.quantization->isEmpty()))
        return std::nullopt;
    return reference;
}

bool referencesMatch(const QString& a, const QString& b) {
    const std::optional<ModelReference> first = parseModelReference(a);
    const std::optional<ModelReference> second = parseModelReference(b);
    if (first && second)
        return *first == *second;
    return a == b;
}

// Serves as the comparator of std::sort, so it must stay a strict ordering: equal paths have to
// give false. Only the file name is lower-cased here, so the hint must arrive in lower case. With
// the hint "q4", /s/z-Q4.gguf comes before /s/a-Q8.gguf.
bool snapshotFileOrder(const QString& a, const QString& b, const std::optional<QString>& hint) {
    if (hint) {
        const bool aHas = QFileInfo(a).fileName().toLower().contains(*hint);
        const bool bHas = QFileInfo(b).fileName().toLower().contains(*hint);
        if (aHas != bHas)
            return aHas;
    }
    return a < b;
}

std::optional<CachedModelLocation> verifiedDiskLocation(const QString& candidate,
                                                        const QString& modelFolder) {
    // By the bytes of the names, so a file whose name is not text is found where it is.
    const std::optional<QString> file = paths::realPath(candidate);
    if (!file)
        return std::nullopt;
    QString folder = paths::resolved(modelFolder);
    // Without the closing slash, a file in models--org--name2 would pass as lying inside
    // models--org--name.
    if (!folder.endsWith(QLatin1Char('/')))
        folder.append(QLatin1Char('/'));
    // Snapshot entries are links into the folder's own blob store; one that leads elsewhere is refused.
    if (!file->startsWith(folder))
        return std::nullopt;
    const QByteArray fileBytes = paths::nativeBytes(*file);
    struct stat status {};
    // The links are already resolved, so lstat() describes the file itself, and a path that has
    // become a link since then is refused as not regular.
    if (::lstat(fileBytes.constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
        ::access(fileBytes.constData(), R_OK) != 0)
        return std::nullopt;
    return CachedModelLocation{paths::standardized(candidate), quint64(status.st_size)};
}

std::optional<CachedModelLocation> locateCachedModel(const QString& text, const QString& homeDirectory) {
    const std::optional<ModelReference> reference = parseModelReference(text);
    if (!reference)
        return std::nullopt;
    const QStringList pieces = reference->repository.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty() || pieces.last().toLower().endsWith(QLatin1String("-layers")))
        return std::nullopt;
    // One plain folder name: the text comes from another program's settings.
    const QString folderName = QStringLiteral("models--") + pieces.join(QStringLiteral("--"));
    // A null character would end the path early in a system call, which would then act on a
    // different name.
    if (folderName.contains(QChar(0)))
        return std::nullopt;
    std::optional<QString> hint;
    if (reference->quantization)
        hint = reference->quantization->toLower();

    for (const QString& root : {homeDirectory + QStringLiteral("/Library/Caches/huggingface/hub"),
                                homeDirectory + QStringLiteral("/.cache/huggingface/hub")}) {
        const QString modelFolder = paths::standardized(root + QLatin1Char('/') + folderName);
        // In standard form the model folder must be a direct child of the root; otherwise this
        // root is passed over.
        if (QFileInfo(modelFolder).path() != paths::standardized(root))
            continue;
        QStringList candidates;
        const QString snapshots = modelFolder + QStringLiteral("/snapshots");
        // Every entry named like a model file, of whatever kind: snapshots hold links into the blobs.
        if (std::optional<folders::WalkFolder> folder = folders::WalkFolder::openRoot(snapshots)) {
            folders::walkVisibleEntries(*folder, snapshots, nullptr, folders::EntrySelection::all, [&](const folders::WalkStep& step) {
                if (folders::hasExtension(step.entry.name, "gguf"))
                    candidates.append(step.path);
                return true;
            });
        }
        // The hint ranks candidates but excludes none: when only a Q8 file is cached, a reference
        // asking for Q4 still gets it.
        std::sort(candidates.begin(), candidates.end(),
                  [&](const QString& a, const QString& b) { return snapshotFileOrder(a, b, hint); });
        for (const QString& candidate : std::as_const(candidates)) {
            if (std::optional<CachedModelLocation> location = verifiedDiskLocation(candidate, modelFolder))
                return location;
        }
    }
    return std::nullopt;
}

} // namespace tarnwell
