#include "detection/OwnerGuesser.h"

#include "detection/ApplicationWorkspace.h"
#include "platform/Paths.h"

namespace tarnwell {

namespace {

QStringList components(const QString& path) {
    return paths::standardized(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

bool startsWith(const QStringList& list, const QStringList& prefix) {
    if (prefix.size() > list.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (list.at(i) != prefix.at(i))
            return false;
    }
    return true;
}

struct SharedCache {
    QStringList components;
    const char* label;
};

// Folders that several applications read models from, relative to the home folder.
const QList<SharedCache>& sharedCaches() {
    static const QList<SharedCache> caches{
        {{QStringLiteral(".cache"), QStringLiteral("huggingface")}, "Hugging Face cache"},
        {{QStringLiteral("Library"), QStringLiteral("Caches"), QStringLiteral("huggingface")},
         "Hugging Face cache"},
        {{QStringLiteral(".cache"), QStringLiteral("mlx")}, "MLX cache"},
        {{QStringLiteral(".mlx")}, "MLX cache"},
        {{QStringLiteral("models")}, "Shared models folder"},
        {{QStringLiteral("Documents"), QStringLiteral("models")}, "Shared models folder"},
    };
    return caches;
}

bool isTeamIdentifier(const QString& text) {
    if (text.size() != 10)
        return false;
    for (const QChar c : text) {
        if (!c.isUpper() && !c.isNumber())
            return false;
    }
    return true;
}

OwnerGuess guessOf(OwnerGuess::Source source, const InstalledApp& app) {
    return {source, app.bundleID, app.name};
}

} // namespace

OwnerGuesser::OwnerGuesser(const InstalledAppIndex& index, const QList<ProcessSample>& processes,
                           Folders folders, const ApplicationWorkspace* workspace,
                           std::optional<QString> selfBundleID)
    : index_(index), homeComponents_(components(folders.home)), workspace_(workspace),
      selfBundleID_(std::move(selfBundleID)) {
    for (const ProcessSample& process : processes) {
        if (!processes_.contains(process.id))
            processes_.insert(process.id, process);
    }
    if (!folders.applicationSupport.isEmpty()) {
        const QStringList support = components(folders.applicationSupport);
        const QStringList macSupport =
            homeComponents_ + QStringList{QStringLiteral("Library"), QStringLiteral("Application Support")};
        if (support.size() > homeComponents_.size() && startsWith(support, homeComponents_) &&
            support != macSupport)
            supportComponents_ = support.mid(homeComponents_.size());
    }
}

QStringList OwnerGuesser::groupContainerCandidates(const QString& folderName) {
    QStringList candidates{folderName};
    if (folderName.startsWith(QLatin1String("group.")))
        candidates.append(folderName.mid(6));
    // Split at the first dot that ends a piece, empty pieces dropped: "<team>.<identifier>".
    qsizetype start = 0;
    while (start < folderName.size() && folderName.at(start) == QLatin1Char('.'))
        ++start;
    const qsizetype dot = folderName.indexOf(QLatin1Char('.'), start);
    if (dot > start && dot + 1 < folderName.size()) {
        const QString team = folderName.mid(start, dot - start);
        if (isTeamIdentifier(team))
            candidates.append(folderName.mid(dot + 1));
    }
    return candidates;
}

std::optional<InstalledApp> OwnerGuesser::acceptable(std::optional<InstalledApp> app) const {
    if (!app)
        return std::nullopt;
    // The system's own applications and this program are never the owner of a user's model.
    const QString id = app->bundleID.toLower();
    if (id.startsWith(QLatin1String("com.apple.")) || (selfBundleID_ && id == selfBundleID_->toLower()))
        return std::nullopt;
    return app;
}

std::optional<InstalledApp> OwnerGuesser::appForPID(qint32 pid) const {
    const auto process = processes_.constFind(pid);
    if (process == processes_.cend())
        return std::nullopt;
    // The outermost application bundle on the executable's path, whether or not it is in the index.
    const QStringList parts = components(process->executablePath);
    for (qsizetype i = 0; i < parts.size() && !process->executablePath.isEmpty(); ++i) {
        if (parts.at(i).toLower().endsWith(QLatin1String(".app")))
            return acceptable(
                InstalledAppIndex::readBundle(QLatin1Char('/') + parts.mid(0, i + 1).join(QLatin1Char('/'))));
    }
    // Applications started from a desktop entry carry its id.
    if (process->bundleID && !process->bundleID->isEmpty())
        return acceptable(appForBundleID(*process->bundleID));
    return std::nullopt;
}

std::optional<InstalledApp> OwnerGuesser::appForBundleID(const QString& bundleID) const {
    if (auto app = index_.appForBundleID(bundleID))
        return app;
    if (!workspace_)
        return std::nullopt;
    if (const auto location = workspace_->applicationLocation(bundleID))
        return InstalledAppIndex::readApplication(*location);
    return std::nullopt;
}

std::optional<InstalledApp> OwnerGuesser::appForFolderName(const QString& folderName) const {
    return index_.appForName(folderName);
}

std::optional<OwnerGuess> OwnerGuesser::guessFromSupportFolder(const QStringList& rest) const {
    QStringList candidates{rest.at(0)};
    if (rest.size() >= 3)
        candidates.append(rest.at(1));
    for (const QString& candidate : std::as_const(candidates)) {
        if (candidate.toLower().startsWith(QLatin1String("com.apple.")))
            continue;
        if (candidate.contains(QLatin1Char('.'))) {
            if (const auto app = acceptable(appForBundleID(candidate)))
                return guessOf(OwnerGuess::Source::appSupportFolder, *app);
        }
        if (const auto app = acceptable(appForFolderName(candidate)))
            return guessOf(OwnerGuess::Source::appSupportFolder, *app);
    }
    return std::nullopt;
}

std::optional<OwnerGuess> OwnerGuesser::guessFromProcess(const DetectedModel& model) const {
    if (model.loadedByPID) {
        if (const auto app = appForPID(*model.loadedByPID))
            return guessOf(OwnerGuess::Source::runningProcess, *app);
    }
    return std::nullopt;
}

std::optional<OwnerGuess> OwnerGuesser::guess(const DetectedModel& model) const {
    if (auto found = guessFromProcess(model))
        return found;
    if (!model.diskPath)
        return std::nullopt;
    return guessFromPath(*model.diskPath);
}

std::optional<OwnerGuess> OwnerGuesser::guessFromPath(const QString& diskPath) const {
    // Path clues apply only to files strictly inside the home folder; components compare exactly.
    const QStringList path = components(diskPath);
    if (homeComponents_.size() >= path.size() || !startsWith(path, homeComponents_))
        return std::nullopt;
    const QStringList relative = path.mid(homeComponents_.size());

    if (relative.size() >= 4) {
        QStringList candidates;
        const QString& first = relative.at(0);
        const QString& second = relative.at(1);
        if (first == QLatin1String("Library") && second == QLatin1String("Containers"))
            candidates = {relative.at(2)};
        else if (first == QLatin1String("Library") && second == QLatin1String("Group Containers"))
            candidates = groupContainerCandidates(relative.at(2));
        // A Flatpak application's private data lives in ~/.var/app/<application id>.
        else if (first == QLatin1String(".var") && second == QLatin1String("app"))
            candidates = {relative.at(2)};
        for (const QString& candidate : std::as_const(candidates)) {
            if (const auto app = acceptable(appForBundleID(candidate)))
                return guessOf(OwnerGuess::Source::appContainer, *app);
        }
    }

    const QStringList macSupport{QStringLiteral("Library"), QStringLiteral("Application Support")};
    for (const QStringList* prefix : {&macSupport, &supportComponents_}) {
        if (prefix->isEmpty() || relative.size() < prefix->size() + 2 || !startsWith(relative, *prefix))
            continue;
        if (auto found = guessFromSupportFolder(relative.mid(prefix->size())))
            return found;
    }

    for (const SharedCache& cache : sharedCaches()) {
        if (relative.size() > cache.components.size() && startsWith(relative, cache.components))
            return OwnerGuess{OwnerGuess::Source::sharedCache, std::nullopt, QLatin1String(cache.label)};
    }
    return std::nullopt;
}

namespace {

// The part of an absolute path up to its last name, slash included, when that last name is a plain
// one: the path's clues are then those of every other path ending in a plain name in that folder.
// Nothing for a path whose standard form might drop or climb from its last name ("x/", "x/.", "x/..").
std::optional<QStringView> folderOfPlainName(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (!path.startsWith(QLatin1Char('/')) || slash < 0)
        return std::nullopt;
    const QStringView name = QStringView(path).sliced(slash + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    return QStringView(path).first(slash + 1);
}

} // namespace

QList<DetectedModel> OwnerGuesser::apply(QList<DetectedModel> models) const {
    // A scan's files are many and most share their folder with others: the path clues are worked out
    // once per folder. The keys are views into the models' own paths, which stay as they are meanwhile.
    QHash<QStringView, std::optional<OwnerGuess>> byFolder;
    for (DetectedModel& model : models) {
        if (model.ownerBundleID) {
            model.ownerGuess.reset();
            continue;
        }
        model.ownerGuess = guessFromProcess(model);
        if (model.ownerGuess || !model.diskPath)
            continue;
        const QString& path = *model.diskPath;
        const std::optional<QStringView> folder = folderOfPlainName(path);
        if (!folder) {
            model.ownerGuess = guessFromPath(path);
            continue;
        }
        auto known = byFolder.constFind(*folder);
        if (known == byFolder.constEnd())
            known = byFolder.insert(*folder, guessFromPath(path));
        model.ownerGuess = *known;
    }
    return models;
}

} // namespace tarnwell
