/*
 * Checks how MLXAdapter turns folders and running processes into a list of models. Most tests lay
 * out model folders in a temporary home, hand its layout to an adapter, call detect with a process
 * list and compare the models that come back; a few call the static config and file helpers
 * directly. No slot leaves state for another, because each that touches files builds its own home.
 * Where a slot has a partner ending in _data, Qt Test runs the partner first and then calls the
 * slot once per row.
 */
#include "adapters/MLXAdapter.h"

#include "AdapterTestSupport.h"
#include "TemporaryHome.h"

#include <QtTest/QtTest>

using namespace tarnwell;
using testing::idsOf;
using testing::loadedIDsOf;
using testing::process;
using testing::TemporaryHome;

namespace {

// Enough for a folder to count as a model: the quantization entry qualifies it, and the other keys
// supply the architecture and context length that modelFields checks. Tests of rejected folders
// pass another config or leave something else out.
const QByteArray quantized = R"({"quantization":{"bits":4,"group_size":64},"model_type":"qwen3",
    "max_position_embeddings":40960})";

// A model folder below the home: a configuration and one weight file of `size` bytes.
QString makeModel(TemporaryHome& home, const QString& folder, const QByteArray& config = quantized,
                  qint64 size = 1000) {
    // Both files are needed for detection: whatMakesAModelFolder shows that a config without
    // weights yields nothing. The weights are sparse because only their length matters, so a test
    // can claim gigabytes without writing them.
    home.writeFile(folder + QStringLiteral("/config.json"), config);
    home.writeSparseFile(folder + QStringLiteral("/model.safetensors"), size);
    return home.path(folder);
}

} // namespace

class MLXAdapterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The lists are compared in order, so reordering hints or roots fails here too. This test
    // creates none of the three roots, so they are expected whether or not the folders exist. The
    // extra parentheses around each QStringList keep the macro from splitting its arguments at the
    // commas inside the braces.
    void defaults() {
        TemporaryHome home;
        const MLXAdapter adapter(home.layout());
        QCOMPARE(adapter.runtime(), Runtime::mlx);
        QCOMPARE(MLXAdapter::defaultProcessHints(),
                 (QStringList{QStringLiteral("mlx-lm"), QStringLiteral("mlx_lm"), QStringLiteral("mlx")}));
        QCOMPARE(adapter.roots(),
                 (QStringList{home.path(QStringLiteral(".cache/huggingface/hub")),
                              home.path(QStringLiteral(".cache/mlx")), home.path(QStringLiteral(".mlx"))}));
    }

    void modelFields() {
        TemporaryHome home;
        const QString folder = makeModel(home, QStringLiteral(".mlx/Qwen3-4B-4bit"));
        const AdapterResult result = MLXAdapter(home.layout()).detect({});
        // A failed QCOMPARE returns from the slot, so this check also guards the call to first()
        // below against an empty list.
        QCOMPARE(result.models.size(), 1);
        QVERIFY(result.apps.isEmpty());
        const DetectedModel& model = result.models.first();
        QCOMPARE(model.id, QStringLiteral("mlx/Qwen3-4B-4bit"));
        QCOMPARE(model.name, QStringLiteral("Qwen3-4B-4bit"));
        QCOMPARE(model.runtime, Runtime::mlx);
        QCOMPARE(model.format, ModelFormat::mlx);
        QCOMPARE(model.quantization, QStringLiteral("4-bit"));
        QCOMPARE(model.architecture, QStringLiteral("qwen3"));
        QCOMPARE(model.contextLength, qint64(40960));
        QCOMPARE(model.diskPath, folder);
        // Only the weight file counts: 1000 bytes, without the length of config.json.
        QCOMPARE(model.diskSize, quint64(1000));
        // With no processes passed in, nothing can be loaded. The parameter count stays unset
        // although the folder name contains "4B", so it isn't guessed from the name.
        QVERIFY(!model.isLoaded && !model.loadedByPID && !model.ownerBundleID && !model.parameterCount);
    }

    // A model is marked loaded only if it is the sole one found and some process matches. Cells
    // need the exact column type, hence the spelled-out std::optional<qint32> even for a plain 12.
    void loadedRule_data() {
        QTest::addColumn<int>("folders");
        QTest::addColumn<QList<ProcessSample>>("processes");
        QTest::addColumn<std::optional<qint32>>("pid");
        const ProcessSample server =
            process(11, QStringLiteral("python3"), QStringLiteral("/usr/bin/mlx_lm.server"));
        // Upper case in the name and no "mlx" in the path: this one matches only if the hints are
        // compared without regard to case.
        const ProcessSample other = process(12, QStringLiteral("MLX-Chat"), QStringLiteral("/opt/chat"));
        const ProcessSample plain = process(13, QStringLiteral("bash"), QStringLiteral("/bin/bash"));
        QTest::newRow("one model, no process") << 1 << QList<ProcessSample>{plain} << std::optional<qint32>();
        // Both 12 and 11 look like MLX processes. The expected 12 comes first in the list, so list
        // order decides, not the lower PID.
        QTest::newRow("one model, two processes")
            << 1 << QList<ProcessSample>{plain, other, server} << std::optional<qint32>(12);
        QTest::newRow("two models, a process")
            << 2 << QList<ProcessSample>{server} << std::optional<qint32>();
    }
    void loadedRule() {
        QFETCH(int, folders);
        QFETCH(QList<ProcessSample>, processes);
        QFETCH(std::optional<qint32>, pid);
        TemporaryHome home;
        for (int i = 0; i < folders; ++i)
            makeModel(home, QStringLiteral(".cache/mlx/model") + QString::number(i));
        const AdapterResult result = MLXAdapter(home.layout()).detect(processes);
        QCOMPARE(result.models.size(), folders);
        // An empty pid stands for "not loaded", so the expected count is 1 or 0, and the loop
        // below then checks that every model carries exactly that PID or none.
        QCOMPARE(loadedIDsOf(result.models).size(), pid ? 1 : 0);
        for (const DetectedModel& model : result.models)
            QCOMPARE(model.loadedByPID, pid);
    }

    // The cache keeps weights in blobs/ and links to them from each revision: sizes are the blobs',
    // and the model is named and keyed after its repository.
    void huggingFaceCacheLayout() {
        TemporaryHome home;
        const QString repository =
            QStringLiteral(".cache/huggingface/hub/models--mlx-community--Qwen3-4B-4bit");
        home.writeFile(repository + QStringLiteral("/blobs/c0ffee"), quantized);
        // More than 2,147,483,647, so a size squeezed into a signed 32-bit integer would show up
        // as a wrong diskSize.
        home.writeSparseFile(repository + QStringLiteral("/blobs/b10b"), 2'300'000'000);
        for (const QString& revision : {QStringLiteral("aaaa1111"), QStringLiteral("bbbb2222")}) {
            const QString snapshot = repository + QStringLiteral("/snapshots/") + revision;
            home.makeFolder(snapshot);
            // A relative link resolves from the folder holding it: from snapshots/aaaa1111, two
            // steps up lead to the repository, then down into blobs.
            home.makeLink(snapshot + QStringLiteral("/config.json"), QStringLiteral("../../blobs/c0ffee"));
            home.makeLink(snapshot + QStringLiteral("/model.safetensors"),
                          QStringLiteral("../../blobs/b10b"));
        }
        // Names the revision whose snapshot is expected as diskPath below. The trailing newline
        // must not end up in the path.
        home.writeFile(repository + QStringLiteral("/refs/main"), "aaaa1111\n");

        // The process has an empty path, so it has to match by its name alone.
        const AdapterResult result =
            MLXAdapter(home.layout()).detect({process(3, QStringLiteral("mlx_lm.server"), QString())});
        // Two revisions are one model, so the one-model rule applies.
        QCOMPARE(idsOf(result.models), QStringList{QStringLiteral("mlx/mlx-community/Qwen3-4B-4bit")});
        const DetectedModel& model = result.models.first();
        QCOMPARE(model.name, QStringLiteral("mlx-community/Qwen3-4B-4bit"));
        // Both revisions link to the same blob, which counts once: 2.3 GB, not 4.6.
        QCOMPARE(model.diskSize, quint64(2'300'000'000));
        QCOMPARE(model.diskPath, home.path(repository + QStringLiteral("/snapshots/aaaa1111")));
        QCOMPARE(model.quantization, QStringLiteral("4-bit"));
        QVERIFY(model.isLoaded);
        QCOMPARE(model.loadedByPID, 3);
    }

    // The id and the name follow different rules. A "models--" prefix is dropped and the remaining
    // "--" becomes "/" in both, but in a plain folder such as my--model only the name changes
    // while the id keeps the dashes. A folder below "snapshots" takes its repository's name only
    // if there is a repository folder above; otherwise its own name, here "rev", is used.
    void folderNames_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("repository folder") << QStringLiteral(".mlx/models--org--name")
                                           << QStringLiteral("mlx/org/name") << QStringLiteral("org/name");
        QTest::newRow("dashes") << QStringLiteral(".mlx/my--model") << QStringLiteral("mlx/my--model")
                                << QStringLiteral("my/model");
        QTest::newRow("snapshots outside a repository")
            << QStringLiteral(".mlx/x/snapshots/rev") << QStringLiteral("mlx/rev") << QStringLiteral("rev");
    }
    void folderNames() {
        QFETCH(QString, folder);
        QFETCH(QString, id);
        QFETCH(QString, name);
        TemporaryHome home;
        makeModel(home, folder);
        const AdapterResult result = MLXAdapter(home.layout()).detect({});
        QCOMPARE(result.models.size(), 1);
        QCOMPARE(result.models.first().id, id);
        QCOMPARE(result.models.first().name, name);
    }

    // Each folder but inner and outer misses a single condition, so one extra id in the result
    // points at the rule that broke.
    void whatMakesAModelFolder() {
        TemporaryHome home;
        // No quantization: not a model, but the folders below it are searched.
        makeModel(home, QStringLiteral(".mlx/plain"), R"({"model_type":"llama"})");
        makeModel(home, QStringLiteral(".mlx/plain/inner"));
        makeModel(home, QStringLiteral(".mlx/empty-config"), "{}");
        // Valid JSON, but the top level is an array, so the quantization inside it doesn't count.
        makeModel(home, QStringLiteral(".mlx/array-config"), R"([{"quantization":4}])");
        // The text around the filler takes 27 bytes, giving 4,000,027 in all. The JSON is valid,
        // has a quantization and gets a weight file below, so size alone keeps this folder out.
        home.writeFile(QStringLiteral(".mlx/too-large/config.json"),
                       "{\"quantization\":4,\"pad\":\"" + QByteArray(4'000'000, 'x') + "\"}");
        home.writeSparseFile(QStringLiteral(".mlx/too-large/model.safetensors"), 10);
        home.writeFile(QStringLiteral(".mlx/no-weights/config.json"), quantized);
        home.writeFile(QStringLiteral(".mlx/weights-folder/config.json"), quantized);
        // A folder whose name ends like a weight file is no weight file.
        home.makeFolder(QStringLiteral(".mlx/weights-folder/x.safetensors"));
        makeModel(home, QStringLiteral(".mlx/.hidden"));
        // A model inside a model is not searched for.
        makeModel(home, QStringLiteral(".mlx/outer"));
        makeModel(home, QStringLiteral(".mlx/outer/nested"));
        const QStringList ids = idsOf(MLXAdapter(home.layout()).detect({}).models);
        // The last-listed folder first: plain (and its inner model) before outer.
        QCOMPARE(ids, (QStringList{QStringLiteral("mlx/inner"), QStringLiteral("mlx/outer")}));
    }

    void configJustUnderTheLimitIsRead() {
        TemporaryHome home;
        QByteArray config = "{\"quantization\":8,\"pad\":\"";
        // The opening text is 25 bytes and the closing quote and brace are 2, so the filler is the
        // limit minus 27 and the whole file is exactly maxConfigBytes long. The limit itself is
        // therefore still accepted.
        config += QByteArray(MLXAdapter::maxConfigBytes - config.size() - 2, 'x') + "\"}";
        QCOMPARE(config.size(), MLXAdapter::maxConfigBytes);
        home.writeFile(QStringLiteral(".mlx/m/config.json"), config);
        QCOMPARE(MLXAdapter::readConfig(home.path(QStringLiteral(".mlx/m/config.json")))
                     ->value(QLatin1String("quantization")),
                 QJsonValue(8));
    }

    // Depth is counted from the root: "six" lies six folders below .mlx and is found, "seven" lies
    // seven below .cache/mlx and is not.
    void depthLimit() {
        TemporaryHome home;
        makeModel(home, QStringLiteral(".mlx/1/2/3/4/5/six"));
        makeModel(home, QStringLiteral(".cache/mlx/1/2/3/4/5/6/seven"));
        QCOMPARE(idsOf(MLXAdapter(home.layout()).detect({}).models), QStringList{QStringLiteral("mlx/six")});
    }

    // The last-listed folder is searched first; a place reached twice counts once.
    void discoveryOrder() {
        TemporaryHome home;
        makeModel(home, QStringLiteral(".cache/mlx/a"));
        makeModel(home, QStringLiteral(".cache/mlx/b"));
        // Makes one root a link to another, so a and b can be reached by two paths. Without
        // recognising the real place, the result would hold four entries.
        home.makeLink(QStringLiteral(".mlx"), home.path(QStringLiteral(".cache/mlx")));
        QCOMPARE(idsOf(MLXAdapter(home.layout()).detect({}).models),
                 (QStringList{QStringLiteral("mlx/b"), QStringLiteral("mlx/a")}));
    }

    // Only revisions of one repository fold into one model; two folders of one name stay two.
    void sameNameInTwoRootsIsTwoFolders() {
        TemporaryHome home;
        makeModel(home, QStringLiteral(".cache/mlx/a/model"));
        makeModel(home, QStringLiteral(".mlx/b/model"));
        // A matching process is passed on purpose: had the two folders been folded into one, the
        // one-model rule would mark it loaded and the last check would fail.
        const AdapterResult result =
            MLXAdapter(home.layout()).detect({process(3, QStringLiteral("mlx_lm.server"), QString())});
        QCOMPARE(result.models.size(), 2);
        QVERIFY(loadedIDsOf(result.models).isEmpty());
    }

    void onlyTheFirstWeightFilesAreSized() {
        TemporaryHome home;
        makeModel(home, QStringLiteral(".mlx/m"), quantized, 1);
        // The padded numbers w00 to w68 keep name order equal to number order, and "model" sorts
        // before "w".
        for (int i = 0; i < 69; ++i)
            home.writeSparseFile(QStringLiteral(".mlx/m/w%1.safetensors").arg(i, 2, 10, QLatin1Char('0')),
                                 10);
        const QString folder = home.path(QStringLiteral(".mlx/m"));
        // Listing is not capped, only sizing is: 64 files give 1 + 63 × 10 = 631, while all 70
        // would give 691.
        QCOMPARE(MLXAdapter::safetensorsFiles(folder).size(), 70);
        // model.safetensors (1 byte) sorts first, then 63 of the 69 files of 10 bytes.
        QCOMPARE(MLXAdapter(home.layout()).safetensorsSize(folder), quint64(631));
    }

    // Bits may be a number or text, directly under quantization or in its "bits" key. The
    // architecture is model_type if that is non-empty text, otherwise the first entry of
    // architectures under the same condition.
    void quantizationAndArchitecture_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<std::optional<QString>>("quantization");
        QTest::addColumn<std::optional<QString>>("architecture");
        // A typed empty value, since std::nullopt would not match the column type.
        const std::optional<QString> none;
        QTest::newRow("bits") << QByteArray(R"({"quantization":{"bits":4}})")
                              << std::optional<QString>(QStringLiteral("4-bit")) << none;
        QTest::newRow("number") << QByteArray(R"({"quantization":8})")
                                << std::optional<QString>(QStringLiteral("8-bit")) << none;
        QTest::newRow("text") << QByteArray(R"({"quantization":"3"})")
                              << std::optional<QString>(QStringLiteral("3-bit")) << none;
        QTest::newRow("no bits") << QByteArray(R"({"quantization":{"group_size":64}})") << none << none;
        QTest::newRow("bits as text") << QByteArray(R"({"quantization":{"bits":"6"}})")
                                      << std::optional<QString>(QStringLiteral("6-bit")) << none;
        QTest::newRow("architectures fallback")
            << QByteArray(R"({"quantization":null,"model_type":"","architectures":["LlamaForCausalLM"]})")
            << none << std::optional<QString>(QStringLiteral("LlamaForCausalLM"));
        QTest::newRow("empty architectures") << QByteArray(R"({"architectures":[]})") << none << none;
        QTest::newRow("architecture not text")
            << QByteArray(R"({"model_type":3,"architectures":[""]})") << none << none;
    }
    void quantizationAndArchitecture() {
        QFETCH(QByteArray, config);
        QFETCH(std::optional<QString>, quantization);
        QFETCH(std::optional<QString>, architecture);
        const QJsonObject object = QJsonDocument::fromJson(config).object();
        QCOMPARE(MLXAdapter::quantizationLabel(object), quantization);
        QCOMPARE(MLXAdapter::architectureName(object), architecture);
    }

    // Numbers are cut towards zero, so 4096.9 gives 4096 and -2.5 gives -2, not -3. Text is
    // stricter: an optional sign and digits only, so "7.5" and " 7" give nothing.
    void configInt_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<std::optional<qint64>>("expected");
        const std::optional<qint64> none;
        QTest::newRow("integer") << QJsonValue(32768) << std::optional<qint64>(32768);
        QTest::newRow("fraction") << QJsonValue(4096.9) << std::optional<qint64>(4096);
        QTest::newRow("negative fraction") << QJsonValue(-2.5) << std::optional<qint64>(-2);
        QTest::newRow("text") << QJsonValue(QStringLiteral("32768")) << std::optional<qint64>(32768);
        QTest::newRow("signed text") << QJsonValue(QStringLiteral("+7")) << std::optional<qint64>(7);
        QTest::newRow("text with blank") << QJsonValue(QStringLiteral(" 7")) << none;
        QTest::newRow("text with fraction") << QJsonValue(QStringLiteral("7.5")) << none;
        QTest::newRow("sign alone") << QJsonValue(QStringLiteral("-")) << none;
        // This is 2^63, one more than a qint64 can hold, so the result must be empty rather than
        // wrapped or clamped.
        QTest::newRow("text too large") << QJsonValue(QStringLiteral("9223372036854775808")) << none;
        QTest::newRow("number too large") << QJsonValue(1e30) << none;
        QTest::newRow("bool") << QJsonValue(true) << none;
        // QJsonObject::value returns Undefined for a missing key, so callers can pass a lookup
        // straight in.
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << none;
    }
    void configInt() {
        QFETCH(QJsonValue, value);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(MLXAdapter::configInt(value), expected);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc include after it is
// required because a class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(MLXAdapterTest)
#include "tst_MLXAdapter.moc"
