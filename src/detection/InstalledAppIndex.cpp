/*
 * Builds a lookup of installed applications from two kinds of source, application bundles with an
 * Info.plist and desktop entries, and answers by identifier or by a simplified name. A build walks
 * the bundle folders first and the desktop entry folders second, reads each candidate into an
 * InstalledApp and inserts it into two hashes. The first application to claim a key keeps it, so
 * the order of the folders is the order of precedence. Lookups put their argument through the same
 * key functions as the insertion, and those must change together. The remaining functions read or
 * locate a single application without an index.
 */
#include "detection/InstalledAppIndex.h"

#include "platform/PlatformLayout.h"
#include "platform/linux/RegularFileRead.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QXmlStreamReader>

namespace tarnwell {

namespace {

// Information lists and desktop entries are a few kilobytes; anything far larger is not one.
constexpr qint64 maximumDescriptionBytes = 1024 * 1024;
// Desktop entries may sit in sub-folders (their ids then join the folder names with "-").
constexpr int maximumDesktopEntryDepth = 3;

// Desktop entries are often links (into a Flatpak export, a package's folder): followed, but only a
// regular file at the end is read, so a FIFO placed under an entry's name never holds up a scan.
QByteArray readSmallFile(const QString& path) {
    return readRegularFile(path, maximumDescriptionBytes, LinkPolicy::follow).bytes;
}

// The string values of the top-level dictionary of an XML property list. The reader never loads
// external entities or DTDs, and it bounds the expansion of internal ones.
QHash<QString, QString> plistStrings(const QByteArray& xml) {
    // Walks the dictionary as a flat run of key and value elements, with `key` holding the name
    // still waiting for its value. A list in the binary format is not XML and gives an empty
    // result.
    QHash<QString, QString> strings;
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("plist"))
        return {};
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("dict"))
        return {};
    QString key;
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("key")) {
            key = reader.readElementText();
            continue;
        }
        // Values of other kinds are skipped whole, so the keys inside a nested dictionary never
        // mix with the top-level ones.
        if (reader.name() == QLatin1String("string") && !key.isNull())
            strings.insert(key, reader.readElementText());
        else
            reader.skipCurrentElement();
        // Each key serves one value only; a string that follows without a key of its own is
        // skipped.
        key = QString();
    }
    // An error met on the way discards the strings gathered before it too, so a damaged list gives
    // nothing rather than a part.
    if (reader.hasError())
        return {};
    return strings;
}

// The value escapes of desktop entries: \s \n \t \r \\.
QString unescapeDesktopValue(const QString& value) {
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept as it stands.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            result.append(c);
            continue;
        }
        // Taking the second character here keeps it from starting another escape: an escaped
        // backslash followed by "s" gives a backslash and an "s", not a space.
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            result.append(QLatin1Char(' '));
            break;
        case 'n':
            result.append(QLatin1Char('\n'));
            break;
        case 't':
            result.append(QLatin1Char('\t'));
            break;
        case 'r':
            result.append(QLatin1Char('\r'));
            break;
        default:
            // Covers the escaped backslash, and any other character as well, which loses its
            // backslash: "\;" becomes ";".
            result.append(next);
        }
    }
    return result;
}

// The unlocalised keys of the "[Desktop Entry]" group.
QHash<QString, QString> desktopEntryKeys(const QByteArray& contents) {
    QHash<QString, QString> keys;
    bool inMainGroup = false;
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // The next group ends the reading, so the Name of a desktop action cannot be taken for
            // the application's.
            if (inMainGroup)
                break;
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // Drops translations such as "Name[de]"; of a key given twice, the first value stays.
        if (key.contains(QLatin1Char('[')) || keys.contains(key))
            continue;
        // Trimmed before unescaping, so that a space written as "\s" at either end of the value
        // survives.
        keys.insert(key, unescapeDesktopValue(line.mid(equals + 1).trimmed()));
    }
    return keys;
}

// Looks in the folder and one level of sub-folders: with /Applications given, Utilities/X.app is
// found, but Suite/Tools/X.app is not. A bundle is never searched for further bundles, whether or
// not it could be read.
void addBundlesBelow(const QString& folder, int depth, QList<InstalledApp>& apps) {
    // Hidden entries are left out by the listing's default filter.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.suffix().toLower() == QLatin1String("app")) {
            if (auto app = InstalledAppIndex::readBundle(entry.filePath()))
                apps.append(*app);
        } else if (depth < 1 && entry.isDir() && !entry.isSymLink()) {
            addBundlesBelow(entry.filePath(), depth + 1, apps);
        }
    }
}

// Collects the entries of one folder and its sub-folders, up to three levels down. `idPrefix`
// grows by a folder name at each level, so a/b/x.desktop gets the id "a-b-x". `seenIDs` has to be
// shared by all folders of a search, since it is what lets an earlier folder override a later one.
void addDesktopEntryFilesBelow(const QString& folder, const QString& idPrefix, int depth, QSet<QString>& seenIDs,
                               QList<InstalledAppIndex::DesktopEntryFile>& files) {
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            if (depth < maximumDesktopEntryDepth && !entry.isSymLink())
                addDesktopEntryFilesBelow(entry.filePath(), idPrefix + entry.fileName() + QLatin1Char('-'),
                                          depth + 1, seenIDs, files);
            continue;
        }
        if (!entry.fileName().endsWith(QLatin1String(".desktop")))
            continue;
        // 8 is the length of ".desktop".
        const QString id = idPrefix + entry.fileName().chopped(8);
        // The first folder in order of precedence that holds an id decides it, also when its entry is
        // hidden (that is how a user removes a system application).
        if (seenIDs.contains(id))
            continue;
        seenIDs.insert(id);
        files.append({id, entry.filePath()});
    }
}

} // namespace

// The machine-wide folder comes first, so its copy wins when the same bundle identifier is also in
// the home folder.
QStringList InstalledAppIndex::bundleFolders(const QString& homeDirectory) {
    return {QStringLiteral("/Applications"), homeDirectory + QStringLiteral("/Applications")};
}

// The user's own folders come before the system's, so a user's entry overrides a system entry with
// the same id. The order of this list decides that for every function that takes it.
QStringList InstalledAppIndex::desktopEntryFolders(const PlatformLayout& layout) {
    const QString dataHome = layout.applicationSupportDirectory();
    QStringList dataFolders{dataHome, dataHome + QStringLiteral("/flatpak/exports/share")};
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    dataFolders += dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    dataFolders.append(QStringLiteral("/var/lib/flatpak/exports/share"));

    QStringList result;
    for (const QString& folder : std::as_const(dataFolders)) {
        if (!QDir::isAbsolutePath(folder))
            continue;
        // Cleaning the path first makes "/usr/share/" and "/usr/share" compare equal, so a folder
        // listed twice is searched once, at its earliest place.
        const QString applications = QDir::cleanPath(folder + QStringLiteral("/applications"));
        if (!result.contains(applications))
            result.append(applications);
    }
    return result;
}

InstalledAppIndex InstalledAppIndex::build(const QStringList& bundleFolders,
                                           const QStringList& desktopEntryFolders) {
    QList<InstalledApp> apps;
    for (const QString& folder : bundleFolders)
        addBundlesBelow(folder, 0, apps);
    for (const DesktopEntryFile& file : desktopEntryFiles(desktopEntryFolders)) {
        // An entry that gives no application is dropped here, after its id has already shut out
        // the same id in later folders.
        if (auto app = readDesktopEntry(file.path, file.desktopID))
            apps.append(*app);
    }
    InstalledAppIndex index;
    for (const InstalledApp& app : std::as_const(apps))
        index.insert(app);
    return index;
}

InstalledAppIndex InstalledAppIndex::build(const PlatformLayout& layout) {
    return build(bundleFolders(layout.homeDirectory()), desktopEntryFolders(layout));
}

// An index of another class counts as different. The comparison goes by content, not by the order
// in which applications were inserted.
bool InstalledAppIndex::sameAs(const Index& other) const {
    const auto* index = dynamic_cast<const InstalledAppIndex*>(&other);
    return index && byBundleID_ == index->byBundleID_ && byName_ == index->byName_;
}

// The identifier and each name are claimed separately: an application whose identifier is already
// taken can still be found by a name that is free. An alias counts as much as a proper name, so an
// earlier application's alias holds its key against a later application's name.
void InstalledAppIndex::insert(const InstalledApp& app) {
    const QString idKey = app.bundleID.toLower();
    if (!byBundleID_.contains(idKey))
        byBundleID_.insert(idKey, app);
    QStringList names{app.name};
    names += app.aliases;
    for (const QString& name : std::as_const(names)) {
        const QString key = nameKey(name);
        if (isUsableNameKey(key) && !byName_.contains(key))
            byName_.insert(key, app);
    }
}

std::optional<InstalledApp> InstalledAppIndex::appForBundleID(const QString& bundleID) const {
    const auto found = byBundleID_.constFind(bundleID.toLower());
    if (found == byBundleID_.cend())
        return std::nullopt;
    return *found;
}

// Matches whole keys, not parts of them: "LM Studio" and "lm-studio" both become "lmstudio" and
// meet, while "studio" alone does not find it.
std::optional<InstalledApp> InstalledAppIndex::appForName(const QString& name) const {
    const QString key = nameKey(name);
    if (!isUsableNameKey(key))
        return std::nullopt;
    const auto found = byName_.constFind(key);
    if (found == byName_.cend())
        return std::nullopt;
    return *found;
}

// Lower-cases the text and keeps only letters, digits and combining marks, so spacing and
// punctuation do not matter in a comparison.
QString InstalledAppIndex::nameKey(const QString& text) {
    QString key;
    const QString lower = text.toLower();
    key.reserve(lower.size());
    // By code point, so letters outside the basic plane (stored as surrogate pairs) are kept.
    for (const char32_t c : lower.toUcs4()) {
        if (QChar::isLetterOrNumber(c) || QChar::isMark(c))
            key.append(QChar::fromUcs4(c));
    }
    return key;
}

// Asks for at least three characters of a key made by nameKey(). "C++" shrinks to "c" and is
// refused, "Go 2" becomes "go2" and passes. Counting stops at three, however long the key is.
bool InstalledAppIndex::isUsableNameKey(const QString& key) {
    // Counted in characters as the reader sees them: a letter with a combining mark is one.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, key);
    int characters = 0;
    while (characters < 3 && graphemes.toNextBoundary() > 0)
        ++characters;
    return characters >= 3;
}

// Tells the two kinds apart by the path: an existing file ending in ".desktop" is read as an
// entry, with its file name as the id; everything else is tried as a bundle.
std::optional<InstalledApp> InstalledAppIndex::readApplication(const QString& location) {
    if (location.endsWith(QLatin1String(".desktop")) && QFileInfo(location).isFile())
        return readDesktopEntry(location, QFileInfo(location).fileName().chopped(8));
    return readBundle(location);
}

std::optional<InstalledApp> InstalledAppIndex::readBundle(const QString& bundlePath) {
    const QFileInfo bundle(bundlePath);
    if (!bundle.isDir())
        return std::nullopt;
    const QHash<QString, QString> info =
        plistStrings(readSmallFile(bundlePath + QStringLiteral("/Contents/Info.plist")));
    const QString bundleID = info.value(QStringLiteral("CFBundleIdentifier"));
    // The identifier is the one value a bundle must give; the name can fall back on the file name.
    if (bundleID.isEmpty())
        return std::nullopt;
    const auto text = [&](const char* key) -> std::optional<QString> {
        const auto found = info.constFind(QLatin1String(key));
        return found == info.cend() ? std::nullopt : std::optional<QString>(*found);
    };
    const std::optional<QString> bundleName = text("CFBundleName");
    const std::optional<QString> displayName = text("CFBundleDisplayName");
    const QString fileName = bundle.completeBaseName();

    InstalledApp app;
    app.bundleID = bundleID;
    app.name = displayName.value_or(bundleName.value_or(fileName));
    // The names not chosen become aliases, so the application is also found by them. With the
    // display name "Foo Studio" and the file Foo.app, "Foo" is an alias.
    for (const std::optional<QString>& alias : {std::optional<QString>(fileName), bundleName}) {
        if (alias && *alias != app.name)
            app.aliases.append(*alias);
    }
    return app;
}

QList<InstalledAppIndex::DesktopEntryFile> InstalledAppIndex::desktopEntryFiles(const QStringList& folders) {
    QList<DesktopEntryFile> files;
    QSet<QString> seenIDs;
    for (const QString& folder : folders)
        addDesktopEntryFilesBelow(folder, QString(), 0, seenIDs, files);
    return files;
}

// Gives the keys as read, without the checks on Type and Hidden that readDesktopEntry() makes.
QHash<QString, QString> InstalledAppIndex::desktopEntryValues(const QString& path) {
    return desktopEntryKeys(readSmallFile(path));
}

std::optional<InstalledApp> InstalledAppIndex::readDesktopEntry(const QString& path,
                                                                const QString& desktopID) {
    if (desktopID.isEmpty())
        return std::nullopt;
    const QHash<QString, QString> keys = desktopEntryKeys(readSmallFile(path));
    if (keys.value(QStringLiteral("Type")) != QLatin1String("Application") ||
        keys.value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return std::nullopt;
    const QString name = keys.value(QStringLiteral("Name"));
    if (name.isEmpty())
        return std::nullopt;
    InstalledApp app;
    app.bundleID = desktopID;
    app.name = name;
    // Makes the id searchable through appForName() as well: "org.example.Foo" is found under
    // "orgexamplefoo".
    if (desktopID != name)
        app.aliases.append(desktopID);
    return app;
}

std::optional<QString> InstalledAppIndex::desktopEntryPath(const QString& desktopID,
                                                           const QStringList& folders) {
    // The id becomes part of a path below, so one with a slash or a leading dot, such as "../x",
    // is turned away before any folder is looked at.
    if (desktopID.isEmpty() || desktopID.contains(QLatin1Char('/')) || desktopID.startsWith(QLatin1Char('.')))
        return std::nullopt;
    const QString fileName = desktopID + QStringLiteral(".desktop");
    // Both spellings are tried in one folder before the next, which keeps the folders' precedence.
    for (const QString& folder : folders) {
        const QString direct = folder + QLatin1Char('/') + fileName;
        if (QFileInfo(direct).isFile())
            return direct;
        // "vendor-app.desktop" may also be "vendor/app.desktop".
        const qsizetype dash = desktopID.indexOf(QLatin1Char('-'));
        // Splits at the first dash only: "vendor-my-app" is looked for as vendor/my-app.desktop. A
        // dash at the very start would leave no folder name, so it is not split.
        if (dash > 0) {
            const QString nested =
                folder + QLatin1Char('/') + desktopID.left(dash) + QLatin1Char('/') + fileName.mid(dash + 1);
            if (QFileInfo(nested).isFile())
                return nested;
        }
    }
    return std::nullopt;
}

} // namespace tarnwell
