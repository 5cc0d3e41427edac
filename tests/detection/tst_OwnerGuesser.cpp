/*
 * Checks how the application behind a model file is guessed: first from the process that has the
 * model loaded, then from where the file lies in the home folder. The fixture writes application
 * bundles and a desktop entry into a temporary home, builds the index from them and makes up the
 * list of running processes. Its guesser() joins these into an OwnerGuesser, which the tests ask
 * about one model with guess() or about a list with apply(). The fixture hands over its workspace
 * by address, so it has to stay alive as long as the guesser is used.
 */
#include "detection/OwnerGuesser.h"

#include "AppBundles.h"
#include "FakeApplicationWorkspace.h"
#include "TemporaryHome.h"

#include <QtTest/QtTest>

using namespace tarnwell;

namespace {

using Source = OwnerGuess::Source;

// These ids are looked up in the fixture's own process list and not in the system. They have to
// differ from one another and from 999, which a row below uses for a process missing from that
// list.
constexpr qint32 bundledServerPID = 100;
constexpr qint32 nestedPID = 101;
constexpr qint32 systemPID = 102;
constexpr qint32 selfPID = 103;
constexpr qint32 desktopPID = 104;
constexpr qint32 unknownPID = 105;

// Used both for the Tarnwell bundle and as the guesser's own identifier. The two have to agree, or
// the row about this program would find an ordinary application.
const QString selfID = QStringLiteral("com.tarnwell.app");

// A home with a few installed applications, some only known to the workspace.
struct Fixture {
    testing::TemporaryHome home;
    testing::FakeApplicationWorkspace workspace;
    // Stays empty until the constructor has written the bundles, because the index is built from
    // the folders on disk.
    std::shared_ptr<const InstalledAppIndex> index;
    QList<ProcessSample> processes;

    Fixture() {
        using testing::writeBundle;
        writeBundle(home, QStringLiteral("Applications/Example.app"), QStringLiteral("com.example.app"));
        writeBundle(home, QStringLiteral("Applications/Notes.app"), QStringLiteral("com.example.notes"));
        // The name has neither space nor dash, so the support folders "My App" and "my-app" can
        // match it only if both are ignored along with the case.
        writeBundle(home, QStringLiteral("Applications/MyApp.app"), QStringLiteral("com.my.app"));
        writeBundle(home, QStringLiteral("Applications/Product.app"), QStringLiteral("com.vendor.product"));
        // Installed and indexed like the others, so that a row refusing its container shows the
        // identifier was ruled out and not that the application was unknown.
        writeBundle(home, QStringLiteral("Applications/Utilities/Safari.app"),
                    QStringLiteral("com.apple.Safari"));
        writeBundle(home, QStringLiteral("Applications/Tarnwell.app"), selfID);
        // A name of two letters, for the row which shows that an exact match on so short a name is
        // not enough.
        writeBundle(home, QStringLiteral("Applications/AI.app"), QStringLiteral("com.example.ai"));
        // Installed outside the applications folders: found only through the workspace.
        workspace.installed.insert(
            QStringLiteral("com.outside.app"),
            writeBundle(home, QStringLiteral("Elsewhere/Outside.app"), QStringLiteral("com.outside.app")));
        // Put in neither the indexed folder nor the workspace, so the path of a running process is
        // the one way to reach this bundle.
        writeBundle(home, QStringLiteral("Elsewhere/Server.app"), QStringLiteral("org.server.app"),
                    QStringLiteral("Server"));
        writeBundle(home, QStringLiteral("Elsewhere/Outer.app"), QStringLiteral("org.outer.app"));
        // One bundle inside another, each with its own identifier, to show which of the two a
        // process in the inner one counts for.
        writeBundle(home, QStringLiteral("Elsewhere/Outer.app/Contents/Helpers/Inner.app"),
                    QStringLiteral("org.inner.app"));
        // Written in capitals so that the check for system identifiers has to ignore case.
        writeBundle(home, QStringLiteral("Elsewhere/Mail.app"), QStringLiteral("COM.APPLE.mail"));
        home.writeFile(QStringLiteral(".local/share/applications/org.example.Desktop.desktop"),
                       "[Desktop Entry]\nType=Application\nName=Desktop Chat\n");

        // Has to follow the writing of bundles and desktop entry above, as whatever is added later
        // would be missing. Elsewhere is not passed, which keeps its bundles out of the index.
        index = std::make_shared<InstalledAppIndex>(
            InstalledAppIndex::build({home.path(QStringLiteral("Applications"))},
                                     {home.path(QStringLiteral(".local/share/applications"))}));
        // The desktop process runs from a path in no bundle, so its identifier is the one lead to
        // an application. If the later reading of the same id won, that identifier would be lost
        // and the desktop entry row would find nothing.
        processes = {
            process(bundledServerPID,
                    home.path(QStringLiteral("Elsewhere/Server.app/Contents/Resources/server"))),
            process(nestedPID, home.path(QStringLiteral(
                                   "Elsewhere/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/inner"))),
            process(systemPID, home.path(QStringLiteral("Elsewhere/Mail.app/Contents/MacOS/Mail"))),
            process(selfPID, home.path(QStringLiteral("Applications/Tarnwell.app/Contents/MacOS/tarnwell"))),
            process(desktopPID, QStringLiteral("/opt/chat/chat"), QStringLiteral("org.example.Desktop")),
            process(unknownPID, QStringLiteral("/usr/bin/llama-server")),
            // A second reading of one id: the first counts.
            process(desktopPID, QStringLiteral("/usr/bin/other")),
        };
    }

    // The name is cut from the path as text, so the executable does not need to exist. Leaving out
    // the bundle identifier stands for a process that reported none.
    static ProcessSample process(qint32 id, const QString& path, std::optional<QString> bundleID = {}) {
        ProcessSample sample;
        sample.id = id;
        sample.name = QFileInfo(path).fileName();
        sample.executablePath = path;
        sample.bundleID = std::move(bundleID);
        return sample;
    }

    // Called without an argument, the guesser knows no support folder beyond the Mac-shaped one;
    // linuxSupportFolder() passes the second one.
    OwnerGuesser guesser(QString applicationSupport = {}) const {
        return OwnerGuesser(*index, processes, {home.path(), std::move(applicationSupport)}, &workspace,
                            selfID);
    }
};

// The id is the same for each model made here, so tests that put several into one list set their
// own. Without a process id the path is the only clue left.
DetectedModel model(std::optional<QString> diskPath, std::optional<qint32> pid = {}) {
    DetectedModel result;
    result.id = QStringLiteral("gguf/x");
    result.name = QStringLiteral("x");
    result.diskPath = std::move(diskPath);
    result.loadedByPID = pid;
    return result;
}

// Returns an optional because guess() does, and QCOMPARE needs both sides to be of one type.
std::optional<OwnerGuess> guessed(Source source, const QString& bundleID, const QString& name) {
    return OwnerGuess{source, bundleID, name};
}

// A shared cache belongs to no single application, so the guess carries a label in place of a name
// and no bundle identifier.
std::optional<OwnerGuess> sharedCache(const QString& label) {
    return OwnerGuess{Source::sharedCache, std::nullopt, label};
}

} // namespace

// Test data columns are stored by meta type, so these optionals have to be declared before a table
// uses them. The macro belongs outside any namespace.
Q_DECLARE_METATYPE(std::optional<OwnerGuess>)
Q_DECLARE_METATYPE(std::optional<qint32>)

class OwnerGuesserTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A relative path is taken from the home folder, one starting with a slash is used as it
    // stands, and an empty one means the model has no path. An empty expected value means no guess
    // at all.
    void clues_data() {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<std::optional<qint32>>("pid");
        QTest::addColumn<std::optional<OwnerGuess>>("expected");
        const std::optional<qint32> none;
        // On its own this path leads to the Hugging Face cache, so rows that combine it with a
        // process show which of the two clues wins.
        const QString hub = QStringLiteral(".cache/huggingface/hub/models--x/blobs/abc");

        // The process wins over the path, which alone would have given the cache. The bundle is
        // read from disk through the path of the executable, as the index does not hold it.
        QTest::newRow("process inside a bundle not in the index")
            << hub << std::optional<qint32>(bundledServerPID)
            << guessed(Source::runningProcess, QStringLiteral("org.server.app"), QStringLiteral("Server"));
        // The executable lies in Inner.app, which lies in Outer.app; the search has to go on to
        // the outermost bundle instead of stopping at the nearest.
        QTest::newRow("process in a nested bundle counts for the outer one")
            << QString() << std::optional<qint32>(nestedPID)
            << guessed(Source::runningProcess, QStringLiteral("org.outer.app"), QStringLiteral("Outer"));
        QTest::newRow("process started from a desktop entry")
            << QString() << std::optional<qint32>(desktopPID)
            << guessed(Source::runningProcess, QStringLiteral("org.example.Desktop"),
                       QStringLiteral("Desktop Chat"));
        // A refused process does not end the guessing: the path is still tried and gives the
        // cache.
        QTest::newRow("system process falls through to the path")
            << hub << std::optional<qint32>(systemPID) << sharedCache(QStringLiteral("Hugging Face cache"));
        // The bundle is installed and indexed, so it is the match with the guesser's own
        // identifier that rules it out.
        QTest::newRow("this program falls through to the path")
            << hub << std::optional<qint32>(selfPID) << sharedCache(QStringLiteral("Hugging Face cache"));
        // The executable lies in no bundle and brings no identifier, and there is no path to fall
        // back on, so the result is empty.
        QTest::newRow("unknown process, no path")
            << QString() << std::optional<qint32>(unknownPID) << std::optional<OwnerGuess>();
        QTest::newRow("process missing from the scan")
            << QString() << std::optional<qint32>(999) << std::optional<OwnerGuess>();

        // The folder below Containers is named by identifier, and the display name comes from the
        // installed application.
        QTest::newRow("container") << QStringLiteral("Library/Containers/com.example.app/Data/model.bin")
                                   << none
                                   << guessed(Source::appContainer, QStringLiteral("com.example.app"),
                                              QStringLiteral("Example"));
        // The index does not hold this identifier, so the name has to come from the workspace.
        QTest::newRow("container known to the workspace")
            << QStringLiteral("Library/Containers/com.outside.app/Data/model.bin") << none
            << guessed(Source::appContainer, QStringLiteral("com.outside.app"), QStringLiteral("Outside"));
        // The path ends at the container, so there is no file inside it that could belong to the
        // application.
        QTest::newRow("container folder itself")
            << QStringLiteral("Library/Containers/com.example.app") << none << std::optional<OwnerGuess>();
        QTest::newRow("group container")
            << QStringLiteral("Library/Group Containers/group.com.example.notes/m.gguf") << none
            << guessed(Source::appContainer, QStringLiteral("com.example.notes"), QStringLiteral("Notes"));
        // The ten characters before the first dot are dropped and the rest is looked up as an
        // identifier.
        QTest::newRow("group container with a team identifier")
            << QStringLiteral("Library/Group Containers/ABCDE12345.com.example.notes/m.gguf") << none
            << guessed(Source::appContainer, QStringLiteral("com.example.notes"), QStringLiteral("Notes"));
        // Safari is installed in the fixture, so a lookup would succeed; the system identifier is
        // what prevents a guess.
        QTest::newRow("system container") << QStringLiteral("Library/Containers/com.apple.Safari/Data/m.bin")
                                          << none << std::optional<OwnerGuess>();
        QTest::newRow("flatpak data")
            << QStringLiteral(".var/app/com.example.app/data/m.gguf") << none
            << guessed(Source::appContainer, QStringLiteral("com.example.app"), QStringLiteral("Example"));

        // Spaces do not count when a folder is compared with an application's name, so "My App"
        // finds MyApp.
        QTest::newRow("support folder by name key")
            << QStringLiteral("Library/Application Support/My App/model.bin") << none
            << guessed(Source::appSupportFolder, QStringLiteral("com.my.app"), QStringLiteral("MyApp"));
        QTest::newRow("support folder spelled with a dash")
            << QStringLiteral("Library/Application Support/my-app/model.bin") << none
            << guessed(Source::appSupportFolder, QStringLiteral("com.my.app"), QStringLiteral("MyApp"));
        QTest::newRow("support folder by identifier")
            << QStringLiteral("Library/Application Support/com.example.notes/m/model.bin") << none
            << guessed(Source::appSupportFolder, QStringLiteral("com.example.notes"),
                       QStringLiteral("Notes"));
        QTest::newRow("too short a name") << QStringLiteral("Library/Application Support/AI/model.bin")
                                          << none << std::optional<OwnerGuess>();
        // No application is called Vendor, so the folder below it is tried next and finds Product.
        QTest::newRow("vendor then product")
            << QStringLiteral("Library/Application Support/Vendor/Product/x.bin") << none
            << guessed(Source::appSupportFolder, QStringLiteral("com.vendor.product"),
                       QStringLiteral("Product"));
        // Here Product is the last part of the path and so counts as the file, not as a folder
        // that names an application. With x.bin below it, as in the row before, it does count.
        QTest::newRow("second candidate needs a deeper file")
            << QStringLiteral("Library/Application Support/Vendor/Product") << none
            << std::optional<OwnerGuess>();
        QTest::newRow("system support folder")
            << QStringLiteral("Library/Application Support/com.apple.foo/x") << none
            << std::optional<OwnerGuess>();

        QTest::newRow("hugging face cache")
            << hub << none << sharedCache(QStringLiteral("Hugging Face cache"));
        // A second location with the same label as the cache under .cache, so both are shown as
        // one kind of cache.
        QTest::newRow("library caches") << QStringLiteral("Library/Caches/huggingface/x") << none
                                        << sharedCache(QStringLiteral("Hugging Face cache"));
        QTest::newRow("mlx cache") << QStringLiteral(".mlx/m/weights.safetensors") << none
                                   << sharedCache(QStringLiteral("MLX cache"));
        QTest::newRow("shared models folder")
            << QStringLiteral("models/a.gguf") << none << sharedCache(QStringLiteral("Shared models folder"));
        QTest::newRow("documents models") << QStringLiteral("Documents/models/a.gguf") << none
                                          << sharedCache(QStringLiteral("Shared models folder"));
        // The last part is the file itself, so models does not count as a folder here.
        QTest::newRow("a file named models")
            << QStringLiteral("models") << none << std::optional<OwnerGuess>();
        // The folder names are compared with case, even on file systems that ignore it. Spelled
        // with a capital L the same container is recognised.
        QTest::newRow("lower-case library") << QStringLiteral("library/Containers/com.example.app/Data/x")
                                            << none << std::optional<OwnerGuess>();
        QTest::newRow("outside the home folder")
            << QStringLiteral("/Volumes/External/models/a.gguf") << none << std::optional<OwnerGuess>();
        // Once the dots are resolved this lies beside the home folder. A check on the unresolved
        // text could take it for a file inside.
        QTest::newRow("escaping with dots")
            << QStringLiteral("../other/models/a.gguf") << none << std::optional<OwnerGuess>();
    }
    void clues() {
        QFETCH(QString, relative);
        QFETCH(std::optional<qint32>, pid);
        QFETCH(std::optional<OwnerGuess>, expected);
        const Fixture fixture;
        // Stays unset for a row without a path, which is not the same as a model with an empty
        // path.
        std::optional<QString> path;
        if (!relative.isEmpty())
            path = relative.startsWith(QLatin1Char('/')) ? relative : fixture.home.path(relative);
        QCOMPARE(fixture.guesser().guess(model(path, pid)), expected);
    }

    void applyKeepsOrderAndClearsGuessesOfOwnedModels() {
        const Fixture fixture;
        // By its path this model would be guessed as the shared models folder, so the empty result
        // below shows that a known owner rules out guessing.
        DetectedModel owned = model(fixture.home.path(QStringLiteral("models/a.gguf")));
        owned.ownerBundleID = QStringLiteral("com.example.app");
        owned.ownerGuess = OwnerGuess{Source::sharedCache, std::nullopt, QStringLiteral("stale")};
        DetectedModel loose = model(fixture.home.path(QStringLiteral("models/b.gguf")));
        loose.id = QStringLiteral("gguf/b");
        DetectedModel unknown = model(std::nullopt);
        unknown.id = QStringLiteral("gguf/c");
        // There is no clue for this model, so the old guess has to be cleared and not kept for
        // want of a better one.
        unknown.ownerGuess = OwnerGuess{Source::sharedCache, std::nullopt, QStringLiteral("stale")};

        const auto models = fixture.guesser().apply({owned, loose, unknown});
        QCOMPARE(models.size(), 3);
        QCOMPARE(models[0].ownerGuess, std::nullopt);
        QCOMPARE(models[1].ownerGuess, sharedCache(QStringLiteral("Shared models folder")));
        QCOMPARE(models[2].ownerGuess, std::nullopt);
        // Comparing the whole model shows that apply() changed nothing but the guess in the fields
        // that equality covers.
        DetectedModel expectedLoose = loose;
        expectedLoose.ownerGuess = models[1].ownerGuess;
        QCOMPARE(models[1], expectedLoose);
    }

    // apply() works the path clues out once per folder: every model gets what guess() gives it alone,
    // whichever other model of its folder came first.
    void applyGuessesEachModelAsAlone_data() {
        // The second column is the number of models in the row whose path gives a guess. The owned
        // model and the one held by a process, which the test adds itself, are not part of it.
        QTest::addColumn<QStringList>("relatives");
        QTest::addColumn<int>("guesses");
        const QString container = QStringLiteral("Library/Containers/com.example.app");
        QTest::newRow("many files of one folder") << QStringList{
            container + QStringLiteral("/Data/a.gguf"), container + QStringLiteral("/Data/b.gguf"),
            QStringLiteral("models/x/a.gguf"), container + QStringLiteral("/Data/c.gguf"),
            QStringLiteral("models/x/b.gguf")} << 5;
        // The three middle paths all mean the container itself and give nothing, while the two
        // files in it do. An answer kept for the folder must therefore not be handed to the
        // folder's own entry, nor the other way round.
        QTest::newRow("a folder's own entry beside its files")
            << QStringList{container + QStringLiteral("/model.bin"), container + QStringLiteral("/."),
                           container + QStringLiteral("/"), container + QStringLiteral("/Data/.."),
                           container + QStringLiteral("/other.bin")}
            << 2;
        // Only x.bin and y.bin lie below Product and find it. Product as the last part and q.bin
        // directly in Vendor give nothing, though they share the folder Vendor with the others.
        QTest::newRow("a name's folder spelled two ways")
            << QStringList{QStringLiteral("models/../Library/Application Support/Vendor/Product"),
                           QStringLiteral("Library/Application Support/Vendor/Product/x.bin"),
                           QStringLiteral("Library/Application Support/Vendor/Product"),
                           QStringLiteral("Library/Application Support/Vendor/q.bin"),
                           QStringLiteral("Library/Application Support/./Vendor/Product/y.bin")}
            << 2;
        // The paths c.gguf and e.gguf give the two guesses. The one with two ".." begins in models
        // but ends up outside the home folder, so it must not share their answer.
        QTest::newRow("outside the home beside inside")
            << QStringList{QStringLiteral("/Volumes/External/models/a.gguf"),
                           QStringLiteral("../models/b.gguf"), QStringLiteral("models/c.gguf"),
                           QStringLiteral("models/../../models/d.gguf"), QStringLiteral("models/e.gguf")}
            << 2;
        QTest::newRow("a relative path and the root")
            << QStringList{QStringLiteral("/a.gguf"), QStringLiteral("/"), QStringLiteral("relative/a.gguf"),
                           QStringLiteral("models/f.gguf")}
            << 1;
    }
    void applyGuessesEachModelAsAlone() {
        QFETCH(QStringList, relatives);
        QFETCH(int, guesses);
        const Fixture fixture;
        const OwnerGuesser guesser = fixture.guesser();
        QList<DetectedModel> models;
        for (const QString& relative : std::as_const(relatives)) {
            // Joined as plain text, so that dots, doubled spellings and trailing slashes reach
            // apply() unresolved. Absolute paths and the one starting with "relative" go in
            // unchanged.
            const bool asGiven = relative.startsWith(QLatin1Char('/')) || relative.startsWith(QLatin1String("relative"));
            models.append(model(asGiven ? relative : fixture.home.path() + QLatin1Char('/') + relative));
            models.last().id = QStringLiteral("gguf/") + QString::number(models.size());
        }
        // Owned models and models a process holds sit among them in the same folders.
        DetectedModel owned = model(fixture.home.path() + QStringLiteral("/models/owned.gguf"));
        owned.ownerBundleID = QStringLiteral("com.example.app");
        models.prepend(owned);
        // Index 2 counts the owned model put in front just before, so the two sit at 0 and 2 with
        // a model of the row between them. By its path the held one would be a shared models
        // folder, but its process decides.
        models.insert(2, model(fixture.home.path() + QStringLiteral("/models/held.gguf"), bundledServerPID));

        const QList<DetectedModel> applied = guesser.apply(models);
        QCOMPARE(applied.size(), models.size());
        int pathGuesses = 0;
        for (qsizetype index = 0; index < models.size(); ++index) {
            // guess() is not asked about an owned model, because apply() is expected to leave it
            // without a guess whatever its path says.
            const std::optional<OwnerGuess> alone =
                models.at(index).ownerBundleID ? std::nullopt : guesser.guess(models.at(index));
            QCOMPARE(applied.at(index).ownerGuess, alone);
            // Without this count the test would also pass if apply() and guess() agreed on finding
            // nothing. Guesses from a process are left out, as the number in the table covers path
            // clues.
            pathGuesses += alone && alone->source != Source::runningProcess ? 1 : 0;
        }
        QCOMPARE(applied.at(0).ownerGuess, std::nullopt);
        QCOMPARE(applied.at(2).ownerGuess,
                 guessed(Source::runningProcess, QStringLiteral("org.server.app"), QStringLiteral("Server")));
        QCOMPARE(pathGuesses, guesses);
    }

    void linuxSupportFolder() {
        const Fixture fixture;
        // Gives the guesser the support folder of the home's own layout in addition to the
        // Mac-shaped one.
        const OwnerGuesser guesser = fixture.guesser(fixture.home.layout().applicationSupportDirectory());
        const QString linuxModel =
            fixture.home.path(fixture.home.inApplicationSupport(QStringLiteral("My App/model.bin")));
        QCOMPARE(guesser.guess(model(linuxModel)),
                 guessed(Source::appSupportFolder, QStringLiteral("com.my.app"), QStringLiteral("MyApp")));
        // The Mac-shaped folder keeps working beside it.
        QCOMPARE(guesser.guess(
                     model(fixture.home.path(QStringLiteral("Library/Application Support/my-app/m.bin")))),
                 guessed(Source::appSupportFolder, QStringLiteral("com.my.app"), QStringLiteral("MyApp")));
        // The same file gives nothing when the extra folder is not passed, which shows that the
        // match above came from that argument.
        QCOMPARE(fixture.guesser().guess(model(linuxModel)), std::nullopt);
    }

    // The full folder name comes first in each row. A shortened one follows only if a known kind
    // of prefix can be taken off and something is left.
    void groupContainerCandidates_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("candidates");
        QTest::newRow("group prefix")
            << QStringLiteral("group.com.example.notes")
            << QStringList{QStringLiteral("group.com.example.notes"), QStringLiteral("com.example.notes")};
        QTest::newRow("team identifier") << QStringLiteral("ABCDE12345.com.example.notes")
                                         << QStringList{QStringLiteral("ABCDE12345.com.example.notes"),
                                                        QStringLiteral("com.example.notes")};
        // The length fits but the letters are lower-case, so the first piece stays part of the
        // identifier.
        QTest::newRow("lower-case team") << QStringLiteral("abcde12345.com.example")
                                         << QStringList{QStringLiteral("abcde12345.com.example")};
        // One character short of the ten in the team identifier row, so nothing is taken off.
        QTest::newRow("nine characters") << QStringLiteral("ABCDE1234.com.example")
                                         << QStringList{QStringLiteral("ABCDE1234.com.example")};
        // The empty pieces before the leading dots are skipped, which makes ABCDE12345 the first
        // piece and com.example the rest. The full name still keeps its dots.
        QTest::newRow("leading dots are no piece")
            << QStringLiteral("..ABCDE12345.com.example")
            << QStringList{QStringLiteral("..ABCDE12345.com.example"), QStringLiteral("com.example")};
        // Taking off the team would leave an empty name, so no second candidate is given.
        QTest::newRow("nothing after the team")
            << QStringLiteral("ABCDE12345.") << QStringList{QStringLiteral("ABCDE12345.")};
    }
    void groupContainerCandidates() {
        QFETCH(QString, folder);
        QFETCH(QStringList, candidates);
        // Called on the class itself because the split depends on the folder name alone; no
        // fixture or index is needed.
        QCOMPARE(OwnerGuesser::groupContainerCandidates(folder), candidates);
    }
};

// The moc include after this line is needed because the class with Q_OBJECT is defined in a source
// file and not in a header.
QTEST_GUILESS_MAIN(OwnerGuesserTest)
#include "tst_OwnerGuesser.moc"
