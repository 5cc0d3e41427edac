/*
 * Builds throwaway home folders, points a scanner at them with a hand-made list of applications,
 * and compares the models it reports, then checks how a second class decides which of such models
 * is loaded. The scanning tests write files first, since the scan reads what is on disk when it
 * runs, and then compare the ordered list of ids before looking at single models. One scan covers
 * folders that listed applications claim, and the other covers Application Support folders that
 * none of them claims. The live-state tests touch no disk: they pass in models, applications and
 * process samples made by the helpers at the top. Nothing is shared between tests, so each one can
 * be read and changed on its own.
 */
#include "adapters/BundledModelLiveStateResolver.h"
#include "adapters/BundledModelScanner.h"
#include "adapters/GGUFHeaderReader.h"

#include "AdapterTestSupport.h"
#include "TemporaryHome.h"
#include "TestHttpServer.h"

#include <QtTest/QtTest>

using namespace tarnwell;
using testing::idsOf;
using testing::process;
using testing::TemporaryHome;

namespace {

// The bundledModels flag is on by default because a scan takes nothing from an application without
// it. Runtimes may be empty, which tests use to see what a model gets when its application offers
// no runtime to fall back on.
KnownApp app(const QString& bundleID, const QString& name, QList<Runtime> runtimes, QStringList subpaths,
             bool bundledModels = true) {
    KnownApp entry;
    entry.bundleID = bundleID;
    entry.name = name;
    entry.runtimes = std::move(runtimes);
    entry.bundledModels = bundledModels;
    entry.modelSubpaths = std::move(subpaths);
    return entry;
}

// The registry holds just the applications passed in, so a test's expected ids depend on its own
// list and its own temporary home.
BundledModelScanner scanner(const TemporaryHome& home, QList<KnownApp> apps) {
    return BundledModelScanner::withLayout(KnownAppRegistry(std::move(apps)), home.layout());
}

// Returns a pointer into the caller's list, so the list must stay alive and unchanged while the
// pointer is used. A missing id gives null, so callers either compare the full id list first or
// check the pointer before reading through it.
const DetectedModel* find(const QList<DetectedModel>& models, const QString& id) {
    for (const DetectedModel& model : models) {
        if (model.id == id)
            return &model;
    }
    return nullptr;
}

// Sets only what the resolver tests vary: the id with its prefix, the owner and the runtime. Load
// state and process id stay at their defaults, so a value seen after resolving was put there by
// the resolver.
DetectedModel bundledModel(const QString& id, const QString& owner, Runtime runtime) {
    DetectedModel model;
    model.id = id;
    model.ownerBundleID = owner;
    model.runtime = runtime;
    return model;
}

// The id and the bundle identifier get the same text, and a test that needs them to differ changes
// one afterwards. Without a pid, a process id found later can only have come from the process
// list.
DetectedApp runningApp(const QString& bundleID, const QString& name, QList<Runtime> runtimes,
                       std::optional<qint32> pid = {}) {
    DetectedApp entry;
    entry.id = bundleID;
    entry.bundleID = bundleID;
    entry.name = name;
    entry.runtimeKinds = std::move(runtimes);
    entry.isRunning = true;
    entry.pid = pid;
    return entry;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the slot of the same name without that ending.
class BundledModelScannerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One claimed folder holds every kind of weight file the scan tells apart here, plus a text
    // file that must be left out. Ids carry only the file name, not the subfolder, so the file
    // names must differ within this test.
    void knownApplicationModels() {
        TemporaryHome home;
        const QString folder = home.inApplicationSupport(QStringLiteral("Example"));
        // The sizes are small made-up numbers; 300 is checked again below as the reported disk
        // size.
        const QString gguf = home.writeSparseFile(folder + QStringLiteral("/model.gguf"), 300);
        // Two .bin files differ only in name: the ggml- prefix gives the ggml format, while
        // weights.bin is still reported but with an unknown format.
        home.writeSparseFile(folder + QStringLiteral("/whisper/ggml-base.en.bin"), 40);
        home.writeSparseFile(folder + QStringLiteral("/whisper/weights.bin"), 50);
        home.writeSparseFile(folder + QStringLiteral("/whisper/notes.txt"), 50);
        home.writeSparseFile(folder + QStringLiteral("/st/a.safetensors"), 10);
        home.writeSparseFile(folder + QStringLiteral("/st/b.safetensors"), 20);
        // This config sits beside w.safetensors and speaks for that folder alone. The st folder
        // has no config, so its two files show the other outcome.
        home.writeFile(folder + QStringLiteral("/mlxq/config.json"), R"({"quantization":{"bits":4}})");
        home.writeSparseFile(folder + QStringLiteral("/mlxq/w.safetensors"), 5);
        // A folder that an application lists is searched through its hidden subfolders too, unlike
        // the search of unclaimed folders, which passes over hidden ones.
        home.writeSparseFile(folder + QStringLiteral("/.hidden/h.gguf"), 5);
        // The listed path has an extra slash in front and two behind. It must still lead to the
        // same folder, and the slashes must not show up in the reported disk path.
        const QList<DetectedModel> models =
            scanner(home, {app(QStringLiteral("com.example.app"), QStringLiteral("Example"),
                               {Runtime::llamaCpp}, {QStringLiteral("/") + folder + QStringLiteral("//")})})
                .scan();

        // The order follows the full path and not the id: .hidden/h.gguf, mlxq/w.safetensors,
        // model.gguf, st/a.safetensors and so on. Sorted by id, a.safetensors would come first.
        QCOMPARE(idsOf(models), (QStringList{QStringLiteral("bundled/com.example.app/h.gguf"),
                                             QStringLiteral("bundled/com.example.app/w.safetensors"),
                                             QStringLiteral("bundled/com.example.app/model.gguf"),
                                             QStringLiteral("bundled/com.example.app/a.safetensors"),
                                             QStringLiteral("bundled/com.example.app/b.safetensors"),
                                             QStringLiteral("bundled/com.example.app/ggml-base.en.bin"),
                                             QStringLiteral("bundled/com.example.app/weights.bin")}));
        // The list comparison above leaves the slot when it fails, so the unchecked pointers from
        // here on are not null.
        const DetectedModel* model = find(models, QStringLiteral("bundled/com.example.app/model.gguf"));
        QCOMPARE(model->name, QStringLiteral("model"));
        QCOMPARE(model->runtime, Runtime::llamaCpp);
        QCOMPARE(model->format, ModelFormat::gguf);
        QCOMPARE(model->diskPath, gguf);
        QCOMPARE(model->diskSize, quint64(300));
        QCOMPARE(model->ownerBundleID, QStringLiteral("com.example.app"));
        // The file was written with a size but no header, so there is nothing to read an
        // architecture or quantization from. A scan of the disk alone also says nothing about
        // loading.
        QVERIFY(!model->isLoaded && !model->quantization && !model->architecture);
        // A declared quantization makes weights MLX's; without one, the application's first runtime.
        QCOMPARE(find(models, QStringLiteral("bundled/com.example.app/w.safetensors"))->runtime,
                 Runtime::mlx);
        QCOMPARE(find(models, QStringLiteral("bundled/com.example.app/a.safetensors"))->runtime,
                 Runtime::llamaCpp);
        QCOMPARE(find(models, QStringLiteral("bundled/com.example.app/a.safetensors"))->format,
                 ModelFormat::safetensors);
        // Only the last suffix is cut from the name: ggml-base.en.bin becomes ggml-base.en, with
        // the dot in the middle kept.
        const DetectedModel* ggml = find(models, QStringLiteral("bundled/com.example.app/ggml-base.en.bin"));
        QCOMPARE(ggml->format, ModelFormat::ggml);
        QCOMPARE(ggml->name, QStringLiteral("ggml-base.en"));
        QCOMPARE(find(models, QStringLiteral("bundled/com.example.app/weights.bin"))->format,
                 ModelFormat::unknown);
    }

    // An application's GGUF file shows what its header says, as the file scan reports it; a file that
    // only has the name keeps its file name and no header fields.
    void ggufFilesShowTheirHeader() {
        TemporaryHome home;
        const QString folder = home.inApplicationSupport(QStringLiteral("Example/"));
        // The file name and the header disagree on purpose. Had the name been used, the model
        // would be called Falcon-7B-Q4_0; the expected name Falcon shows that the header wins.
        home.writeFile(folder + QStringLiteral("Falcon-7B-Q4_0.gguf"),
                       testing::fixture(QStringLiteral("gguf/ggml-vocab-falcon.gguf")));
        home.writeFile(folder + QStringLiteral("notes.gguf"), "not a model");
        const QList<DetectedModel> models =
            scanner(home, {app(QStringLiteral("com.example.app"), QStringLiteral("Example"),
                               {Runtime::llamaCpp}, {home.inApplicationSupport(QStringLiteral("Example"))})})
                .scan();
        const DetectedModel* falcon =
            find(models, QStringLiteral("bundled/com.example.app/Falcon-7B-Q4_0.gguf"));
        // The checks on single fields read through this pointer, so a missing model has to end the
        // test here instead of crashing it.
        QVERIFY(falcon);
        QCOMPARE(falcon->name, QStringLiteral("Falcon"));
        QCOMPARE(falcon->architecture, QStringLiteral("falcon"));
        QCOMPARE(falcon->contextLength, qint64(2048));
        // The expected text comes from the reader's own table for file type 1, so this checks that
        // the header's value is passed on, not how the value is spelled.
        QCOMPARE(falcon->quantization, GGUFHeaderReader::quantizationName(1));
        QCOMPARE(falcon->ownerBundleID, QStringLiteral("com.example.app"));
        const DetectedModel* notes = find(models, QStringLiteral("bundled/com.example.app/notes.gguf"));
        // A file with the right suffix but unreadable content is still listed; it only loses the
        // header fields.
        QVERIFY(notes);
        QCOMPARE(notes->name, QStringLiteral("notes"));
        QVERIFY(!notes->architecture && !notes->quantization && !notes->contextLength &&
                !notes->parameterCount);
    }

    // Core ML models are folders, so the test fixes which folder stands for the model. Two
    // compiled parts side by side become one model named after their parent, a package beside a
    // config.json does the same, and a package alone in its folder is the model itself.
    void coreMLFolders() {
        TemporaryHome home;
        const QString base = home.inApplicationSupport(QStringLiteral("Voice/"));
        // The three files in this folder hold 4, 2 and 1 bytes, which gives the total of 7 checked
        // at the end. The one-byte file is hidden and lies outside both compiled parts, so leaving
        // it out would give 6.
        home.writeFile(base + QStringLiteral("parakeet-tdt-0.6b-v2/Encoder.mlmodelc/weights/weight.bin"),
                       "1234");
        home.writeFile(base + QStringLiteral("parakeet-tdt-0.6b-v2/Decoder.mlmodelc/model.mil"), "12");
        home.writeFile(base + QStringLiteral("parakeet-tdt-0.6b-v2/.meta"), "1");
        home.writeFile(base + QStringLiteral("with-config/Model.mlpackage/Data/x"), "123");
        home.writeFile(base + QStringLiteral("with-config/config.json"), "{}");
        const QString lone = home.path(base + QStringLiteral("lone/Only.mlpackage"));
        home.writeFile(base + QStringLiteral("lone/Only.mlpackage/Data/x"), "12345");
        const QList<DetectedModel> models =
            scanner(home, {app(QStringLiteral("app.voice"), QStringLiteral("Voice"), {Runtime::coreML},
                               {home.inApplicationSupport(QStringLiteral("Voice"))})})
                .scan();
        // The checks below pick models by position, so this comparison must stay ahead of them.
        QCOMPARE(idsOf(models), (QStringList{QStringLiteral("bundled/app.voice/Only.mlpackage"),
                                             QStringLiteral("bundled/app.voice/parakeet-tdt-0.6b-v2"),
                                             QStringLiteral("bundled/app.voice/with-config")}));
        const DetectedModel& package = models.at(0);
        QCOMPARE(package.name, QStringLiteral("Only"));
        // The disk path is the package folder and not a file within it, and the size of 5 is that
        // of the file inside.
        QCOMPARE(package.diskPath, lone);
        QCOMPARE(package.diskSize, quint64(5));
        QCOMPARE(package.format, ModelFormat::coreML);
        const DetectedModel& folder = models.at(1);
        QCOMPARE(folder.name, QStringLiteral("Parakeet TDT 0.6B v2"));
        QCOMPARE(folder.runtime, Runtime::coreML);
        // Every regular file inside, hidden ones too.
        QCOMPARE(folder.diskSize, quint64(7));
    }

    // Each row gives a folder name and the readable name expected from it. Words are split at
    // hyphens and then treated one by one.
    void prettyNames_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        // A v followed by digits is a version and stays in lower case, while ordinary words get a
        // capital.
        QTest::newRow("whisper") << QStringLiteral("whisper-large-v3-turbo")
                                 << QStringLiteral("Whisper Large v3 Turbo");
        // A number that ends in b is a size and gets a capital B, so 0.6b becomes 0.6B. The dot
        // does not split the word.
        QTest::newRow("parakeet") << QStringLiteral("parakeet-tdt-0.6b-v2")
                                  << QStringLiteral("Parakeet TDT 0.6B v2");
        // The doubled hyphen must not leave an empty word or a second space. Known short forms are
        // written in capitals whatever their case was, so Mlx becomes MLX.
        QTest::newRow("acronyms") << QStringLiteral("silero-VAD--asr-Mlx")
                                  << QStringLiteral("Silero VAD ASR MLX");
        // A lone b is capitalised like a plain word, but a lone v keeps its lower case even with
        // no digits after it.
        QTest::newRow("plain b") << QStringLiteral("web-b-v") << QStringLiteral("Web B v");
        // Letters after the digits stop v2a from counting as a version, so it is capitalised like
        // an ordinary word.
        QTest::newRow("version with letters") << QStringLiteral("model-v2a") << QStringLiteral("Model V2a");
        // The rest of an ordinary word is lowered, so QWEN becomes Qwen and not QWEN.
        QTest::newRow("mixed case") << QStringLiteral("QWEN-7B") << QStringLiteral("Qwen 7B");
    }
    void prettyNames() {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QCOMPARE(BundledModelScanner::prettyModelName(folder), name);
    }

    // A star stands for one folder level. Of the four containers, two is dropped because it has no
    // models folder, and .hidden because the star does not match hidden names.
    void subpathExpansion() {
        TemporaryHome home;
        home.makeFolder(QStringLiteral("Library/Containers/one/Data/models"));
        home.makeFolder(QStringLiteral("Library/Containers/two/Data"));
        home.makeFolder(QStringLiteral("Library/Containers/.hidden/Data/models"));
        home.makeFolder(QStringLiteral("Library/Containers/three/Data/models"));
        // No applications are needed, because the expansion works from the pattern and the folders
        // in the home.
        const BundledModelScanner subject = scanner(home, {});
        QCOMPARE(subject.expandSubpath(QStringLiteral("Library/Containers/*/Data/models")),
                 (QStringList{home.path(QStringLiteral("Library/Containers/one/Data/models")),
                              home.path(QStringLiteral("Library/Containers/three/Data/models"))}));
        // A missing folder before the star gives an empty list, not an error.
        QVERIFY(subject.expandSubpath(QStringLiteral("Library/Nowhere/*/x")).isEmpty());
        // Leading, doubled and trailing slashes disappear, and a path with no star gives the one
        // folder it names.
        QCOMPARE(subject.expandSubpath(QStringLiteral("/Library//Containers/")),
                 QStringList{home.path(QStringLiteral("Library/Containers"))});
    }

    // Two applications listing one folder: each model once, for the first; an application that
    // carries no models contributes nothing.
    void sharedFoldersAndApplicationBundles() {
        TemporaryHome home;
        home.writeSparseFile(home.inApplicationSupport(QStringLiteral("Shared/m.gguf")), 1);
        home.writeSparseFile(QStringLiteral("Apps/Tool.app/Contents/Resources/models/r.gguf"), 1);
        // Both files lie in the same application bundle, but only the one under Contents/Resources
        // is expected. This one, beside the executable, must stay out of the result.
        home.writeSparseFile(QStringLiteral("Apps/Tool.app/Contents/MacOS/hidden.gguf"), 1);
        home.writeSparseFile(QStringLiteral("Other/o.gguf"), 1);
        // The order of this list matters, because the shared folder goes to whichever application
        // comes first. Swapping a.first and a.second would change the owner in the id of m.gguf.
        const QList<DetectedModel> models =
            scanner(home, {app(QStringLiteral("a.first"), QStringLiteral("First"), {Runtime::llamaCpp},
                               {home.inApplicationSupport(QStringLiteral("Shared")), QStringLiteral("Apps")}),
                           app(QStringLiteral("a.none"), QStringLiteral("None"), {},
                               {QStringLiteral("Other")}, false),
                           app(QStringLiteral("a.second"), QStringLiteral("Second"), {},
                               {home.inApplicationSupport(QStringLiteral("Shared"))})})
                .scan();
        QCOMPARE(idsOf(models), (QStringList{QStringLiteral("bundled/a.first/m.gguf"),
                                             QStringLiteral("bundled/a.first/r.gguf")}));
    }

    void depthLimit() {
        TemporaryHome home;
        // The limit is six folders below the listed one. The file in folder 6 is found, and its
        // neighbour one level deeper, in folder 7, is not.
        home.writeSparseFile(home.inApplicationSupport(QStringLiteral("Deep/1/2/3/4/5/6/six.gguf")), 1);
        home.writeSparseFile(home.inApplicationSupport(QStringLiteral("Deep/1/2/3/4/5/6/7/seven.gguf")), 1);
        const QList<DetectedModel> models =
            scanner(home, {app(QStringLiteral("a.deep"), QStringLiteral("Deep"), {},
                               {home.inApplicationSupport(QStringLiteral("Deep"))})})
                .scan();
        QCOMPARE(idsOf(models), QStringList{QStringLiteral("bundled/a.deep/six.gguf")});
        // This application lists no runtimes, so the value comes from the file being GGUF and not
        // from the application.
        QCOMPARE(models.first().runtime, Runtime::llamaCpp);
    }

    // Without an owner, whole folders are reported instead of files. Studio holds what should and
    // should not be found, Claimed and Host test the border with listed applications, and the
    // remaining folders are ones the search must pass over.
    void unclaimedFolders() {
        TemporaryHome home;
        home.writeSparseFile(home.inApplicationSupport(QStringLiteral("Studio/models/m1/a.safetensors")), 10);
        home.writeSparseFile(home.inApplicationSupport(QStringLiteral("Studio/models/m1/b.safetensors")), 20);
        home.writeSparseFile(home.inApplicationSupport(QStringLiteral("Studio/models/m1/c.safetensors")), 30);
        // Here quantization is a bare number, where the earlier config had an object. Both forms
        // must mark the weights as MLX.
        home.writeFile(home.inApplicationSupport(QStringLiteral("Studio/models/m1/config.json")),
                       R"({"quantization":8})");
        // This file and the ggml one below lie directly in Studio, and neither is expected in the
        // result of this search.
        home.writeSparseFile(home.inApplicationSupport(QStringLiteral("Studio/loose.gguf")), 10);
        home.writeSparseFile(home.inApplicationSupport(QStringLiteral("Studio/ggml-tiny.bin")), 10);
        home.writeFile(home.inApplicationSupport(QStringLiteral("Studio/Thing.mlmodelc/x")), "1");
        home.writeSparseFile(home.inApplicationSupport(QStringLiteral("Claimed/x.safetensors")), 10);
        // Only Host/inner is claimed. Its sibling plain must still be found, so a claim covers the
        // listed folder and not the parent around it.
        home.writeSparseFile(home.inApplicationSupport(QStringLiteral("Host/inner/x.safetensors")), 10);
        home.writeSparseFile(home.inApplicationSupport(QStringLiteral("Host/plain/x.safetensors")), 10);
        // This folder and the four after it hold the same kind of weights as Host/plain, which is
        // reported. Their absence from the result is therefore due to the folder names alone.
        home.writeSparseFile(home.inApplicationSupport(QStringLiteral("com.apple.Something/x.safetensors")),
                             10);
        home.writeSparseFile(home.inApplicationSupport(QStringLiteral("AddressBook/x.safetensors")), 10);
        home.writeSparseFile(home.inApplicationSupport(QStringLiteral("iCloud/x.safetensors")), 10);
        home.writeSparseFile(home.inApplicationSupport(QStringLiteral("Trash/files/x.safetensors")), 10);
        home.writeSparseFile(home.inApplicationSupport(QStringLiteral(".hidden/x.safetensors")), 10);
        const QList<DetectedModel> models =
            scanner(home, {app(QStringLiteral("a.claim"), QStringLiteral("Claim"), {Runtime::llamaCpp},
                               {home.inApplicationSupport(QStringLiteral("Claimed")),
                                home.inApplicationSupport(QStringLiteral("Host/inner"))})})
                .scanUnclaimed();
        // The id joins the top folder and the model's own folder and leaves out what lies between,
        // so Studio/models/m1 becomes Studio/m1. Capitals sort before small letters, which puts
        // Thing ahead of m1.
        QCOMPARE(idsOf(models), (QStringList{QStringLiteral("app-support/Host/plain"),
                                             QStringLiteral("app-support/Studio/Thing.mlmodelc"),
                                             QStringLiteral("app-support/Studio/m1")}));
        const DetectedModel* grouped = find(models, QStringLiteral("app-support/Studio/m1"));
        // The three weight files add up to 10 + 20 + 30 = 60. The bytes of config.json are not
        // counted.
        QCOMPARE(grouped->diskSize, quint64(60));
        QCOMPARE(grouped->runtime, Runtime::mlx);
        QCOMPARE(grouped->format, ModelFormat::safetensors);
        QVERIFY(!grouped->ownerBundleID);
        // With neither a config nor an owner there is nothing to tell the runtime from, and it
        // stays unknown.
        QCOMPARE(find(models, QStringLiteral("app-support/Host/plain"))->runtime, Runtime::unknown);
    }

    void unreadableFolderGivesNothing() {
        TemporaryHome home;
        // Despite its name this holds the path of the file, which is why the folder is taken from
        // it through QFileInfo.
        const QString folder =
            home.writeSparseFile(home.inApplicationSupport(QStringLiteral("Locked/m.gguf")), 1);
        // Without read and search permission the folder's entries cannot be listed. The scan has
        // to treat that as an empty folder and still return normally.
        QFile::setPermissions(QFileInfo(folder).path(), QFileDevice::WriteOwner);
        const QList<DetectedModel> models =
            scanner(home, {app(QStringLiteral("a.locked"), QStringLiteral("Locked"), {},
                               {home.inApplicationSupport(QStringLiteral("Locked"))})})
                .scan();
        // Access is given back before any check, because a failed check or a skip leaves the slot
        // at once and would leave the folder locked.
        QFile::setPermissions(QFileInfo(folder).path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Permission bits do not stop the superuser, so the model would be found and the check
        // below would fail for no good reason.
        if (::geteuid() == 0)
            QSKIP("the superuser reads every folder");
        QVERIFY(models.isEmpty());
    }

    // ------------------------------------------------------------------------------------------------
    // Live state

    void oneCandidateIsLoaded() {
        const QString owner = QStringLiteral("com.foo");
        // Only the first model can be marked. The second has a runtime the application does not
        // list, and the last two carry ids without the bundled/ prefix.
        QList<DetectedModel> models{
            bundledModel(QStringLiteral("bundled/com.foo/a.gguf"), owner, Runtime::llamaCpp),
            bundledModel(QStringLiteral("bundled/com.foo/b.mlmodelc"), owner, Runtime::coreML),
            bundledModel(QStringLiteral("app-support/x/y"), owner, Runtime::llamaCpp),
            bundledModel(QStringLiteral("gguf/abc"), owner, Runtime::llamaCpp)};
        // Two processes mention foo, and the larger footprint decides between them: 900 beats 200,
        // so pid 2 is expected. Process 3 is larger still, but its name and path do not match.
        const QList<ProcessSample> processes{
            process(1, QStringLiteral("foo agent"), QStringLiteral("/opt/x"), 200),
            process(2, QStringLiteral("foo"), QStringLiteral("/opt/foo"), 900),
            process(3, QStringLiteral("bar"), QStringLiteral("/opt/bar"), 5000)};
        const BundledModelLiveStateResolver resolver;
        const QList<DetectedModel> resolved = resolver.resolve(
            models, {runningApp(owner, QStringLiteral("Foo"), {Runtime::llamaCpp})}, processes);
        QCOMPARE(resolved.size(), 4);
        QVERIFY(resolved.at(0).isLoaded);
        QCOMPARE(resolved.at(0).loadedByPID, 2);
        // Another runtime, or found elsewhere: never a candidate.
        QVERIFY(!resolved.at(1).isLoaded && !resolved.at(2).isLoaded && !resolved.at(3).isLoaded);

        // A second candidate of the runtime: neither is loaded.
        models.append(bundledModel(QStringLiteral("bundled/com.foo/c.gguf"), owner, Runtime::llamaCpp));
        // With a.gguf and c.gguf both possible, nothing tells which one is in use, so marking
        // neither is preferred to a guess.
        const QList<DetectedModel> two = resolver.resolve(
            models, {runningApp(owner, QStringLiteral("Foo"), {Runtime::llamaCpp})}, processes);
        QVERIFY(std::none_of(two.begin(), two.end(), [](const DetectedModel& m) { return m.isLoaded; }));
    }

    // Each row departs in one respect from an application that would mark the model, so a failing
    // row points at the rule that broke.
    void applicationsThatMarkNothing_data() {
        QTest::addColumn<DetectedApp>("application");
        DetectedApp notRunning =
            runningApp(QStringLiteral("com.foo"), QStringLiteral("Foo"), {Runtime::llamaCpp});
        notRunning.isRunning = false;
        DetectedApp proxy = runningApp(QStringLiteral("com.foo"), QStringLiteral("Foo"), {Runtime::llamaCpp});
        proxy.isProxy = true;
        DetectedApp noBundle =
            runningApp(QStringLiteral("com.foo"), QStringLiteral("Foo"), {Runtime::llamaCpp});
        // The id still reads com.foo here. The row shows that ownership is decided by the bundle
        // identifier and not by the application's id.
        noBundle.bundleID.reset();
        QTest::newRow("not running") << notRunning;
        QTest::newRow("proxy") << proxy;
        QTest::newRow("no bundle identifier") << noBundle;
        // The name still matches, but the model belongs to com.foo, so a shared name must not be
        // enough.
        QTest::newRow("other owner") << runningApp(QStringLiteral("com.bar"), QStringLiteral("Foo"),
                                                   {Runtime::llamaCpp});
    }
    void applicationsThatMarkNothing() {
        QFETCH(DetectedApp, application);
        const QList<DetectedModel> resolved = BundledModelLiveStateResolver().resolve(
            {bundledModel(QStringLiteral("bundled/com.foo/a.gguf"), QStringLiteral("com.foo"),
                          Runtime::llamaCpp)},
            {application}, {});
        QVERIFY(!resolved.first().isLoaded);
    }

    void processChoice() {
        // The pid of 77 is the fallback and differs from the process ids used below, so the result
        // shows which source was taken.
        DetectedApp foo = runningApp(QStringLiteral("com.foo"), QStringLiteral("Foo"), {}, 77);
        // No process mentions the name: the application's own pid.
        QCOMPARE(BundledModelLiveStateResolver::processID(
                     foo, {process(1, QStringLiteral("bar"), QStringLiteral("/x"))}),
                 77);
        // The bundle identifier, in any case.
        QCOMPARE(BundledModelLiveStateResolver::processID(
                     foo, {process(5, QStringLiteral("helper"), QStringLiteral("/x"), 1,
                                   QStringLiteral("COM.FOO"))}),
                 5);
        // An empty name matches by bundle identifier only.
        foo.name.clear();
        // The fallback pid goes too, so the answer must be empty. An empty text is contained in
        // every name, so a plain search would have matched process 1.
        foo.pid.reset();
        QCOMPARE(BundledModelLiveStateResolver::processID(
                     foo, {process(1, QStringLiteral("anything"), QStringLiteral("/x"))}),
                 std::nullopt);
        // A model that already has a process keeps it.
        DetectedModel held = bundledModel(QStringLiteral("bundled/com.foo/a.gguf"), QStringLiteral("com.foo"),
                                          Runtime::llamaCpp);
        // The application's own pid is 3, so a resolver that overwrote the earlier value would
        // give 3 instead of 9.
        held.loadedByPID = 9;
        const QList<DetectedModel> resolved = BundledModelLiveStateResolver().resolve(
            {held}, {runningApp(QStringLiteral("com.foo"), QStringLiteral("Foo"), {Runtime::llamaCpp}, 3)},
            {});
        QVERIFY(resolved.first().isLoaded);
        QCOMPARE(resolved.first().loadedByPID, 9);
    }
};

// Runs the tests with a core application, so no display is needed. The moc file is included after
// it because the test class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(BundledModelScannerTest)
#include "tst_BundledModelScanner.moc"
