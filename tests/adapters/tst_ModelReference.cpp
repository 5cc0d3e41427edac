/*
 * Checks how text such as "owner/name@dev:Q8_0" is parsed into repository, revision and
 * quantization, how two such texts are compared, and how one is resolved to a model file in a
 * cache folder. Parsing, comparing and ordering are tested on plain strings. The lookup tests
 * build a cache tree in a temporary home and pass its path to locateCachedModel, so the files must
 * be in place before the call; some tests add a file and look again to see the answer change.
 */
#include "adapters/ModelReference.h"

#include "TemporaryHome.h"

#include <QtTest/QtTest>

using namespace tarnwell;
using testing::TemporaryHome;

namespace {

const QString cache = QStringLiteral(".cache/huggingface/hub");

// A snapshot entry linked into the repository's blob store, as the Hugging Face cache lays it out.
QString cachedFile(TemporaryHome& home, const QString& root, const QString& repository, const QString& file,
                   qint64 size) {
    // Each slash becomes two dashes: owner/model is kept in the folder models--owner--model.
    const QString folder = root + QStringLiteral("/models--") +
                           QString(repository).replace(QLatin1Char('/'), QStringLiteral("--"));
    // The blob's name is taken from the file's, so two files of one repository get separate blobs
    // and can differ in size.
    const QString blob = QStringLiteral("blob-") + file;
    home.writeSparseFile(folder + QStringLiteral("/blobs/") + blob, size);
    home.makeFolder(folder + QStringLiteral("/snapshots/rev1"));
    // The target is relative to the link's own folder: two steps up from snapshots/rev1 is the
    // repository folder, where blobs lies beside snapshots.
    return home.makeLink(folder + QStringLiteral("/snapshots/rev1/") + file,
                         QStringLiteral("../../blobs/") + blob);
}

} // namespace

class ModelReferenceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void grammar_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<ModelReference>>("expected");
        // The revision is spelled out even for text without "@", so the rows also check the
        // default "main".
        const auto ref = [](const char* repository, const char* revision,
                            std::optional<const char*> quantization) {
            return std::optional<ModelReference>(ModelReference{
                QLatin1String(repository), QLatin1String(revision),
                quantization ? std::optional<QString>(QLatin1String(*quantization)) : std::nullopt});
        };
        // Typed as the column is, because Qt Test checks a streamed value's type against its
        // column; a bare std::nullopt would not fit.
        const std::optional<ModelReference> none;
        QTest::newRow("plain") << QStringLiteral("owner/name") << ref("owner/name", "main", std::nullopt);
        QTest::newRow("scheme") << QStringLiteral("hf://owner/name")
                                << ref("owner/name", "main", std::nullopt);
        QTest::newRow("quantization")
            << QStringLiteral("owner/name:Q4_K_M") << ref("owner/name", "main", "Q4_K_M");
        QTest::newRow("revision") << QStringLiteral("owner/name@dev")
                                  << ref("owner/name", "dev", std::nullopt);
        QTest::newRow("revision then quantization")
            << QStringLiteral("owner/name@dev:Q8_0") << ref("owner/name", "dev", "Q8_0");
        QTest::newRow("quantization then revision")
            << QStringLiteral("owner/name:Q8_0@dev") << ref("owner/name", "dev", "Q8_0");
        // Blanks and line breaks go from the ends only; the case of name and quantization is kept.
        QTest::newRow("trimmed") << QStringLiteral(" \n owner/Name:q4 \t") << ref("owner/Name", "main", "q4");
        QTest::newRow("other scheme") << QStringLiteral("file://owner/name") << none;
        QTest::newRow("scheme in capitals") << QStringLiteral("HF://owner/name") << none;
        // A second separator of the same kind fails the parse; neither value wins.
        QTest::newRow("two revisions") << QStringLiteral("owner/name@a@b") << none;
        QTest::newRow("two quantizations") << QStringLiteral("owner/name:a:b") << none;
        // A separator must be followed by text: "owner/name@" does not fall back to "main".
        QTest::newRow("empty revision") << QStringLiteral("owner/name@") << none;
        QTest::newRow("empty quantization") << QStringLiteral("owner/name:") << none;
        QTest::newRow("blank inside") << QStringLiteral("owner/my model") << none;
        QTest::newRow("line break inside") << QStringLiteral("owner/my\nmodel") << none;
        // From here to the double slash: a repository is exactly two non-empty parts around one
        // slash.
        QTest::newRow("no owner") << QStringLiteral("name") << none;
        QTest::newRow("three parts") << QStringLiteral("a/b/c") << none;
        QTest::newRow("leading slash") << QStringLiteral("/name") << none;
        QTest::newRow("trailing slash") << QStringLiteral("owner/") << none;
        QTest::newRow("double slash") << QStringLiteral("owner//name") << none;
        QTest::newRow("empty") << QStringLiteral("  ") << none;
        QTest::newRow("scheme only") << QStringLiteral("hf://") << none;
    }
    void grammar() {
        QFETCH(QString, text);
        QFETCH(std::optional<ModelReference>, expected);
        const std::optional<ModelReference> parsed = parseModelReference(text);
        // Compared first, since a failed QCOMPARE leaves the function and the dereference below
        // needs a value.
        QCOMPARE(parsed.has_value(), expected.has_value());
        if (expected)
            QVERIFY(*parsed == *expected);
    }

    void matching_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("match");
        // Both sides come to owner/name, main and no quantization.
        QTest::newRow("scheme and revision")
            << QStringLiteral("owner/name") << QStringLiteral("hf://owner/name@main") << true;
        // A missing quantization is no wildcard; it matches only another missing one.
        QTest::newRow("quantization differs")
            << QStringLiteral("owner/name") << QStringLiteral("owner/name:Q4_K_M") << false;
        QTest::newRow("same quantization")
            << QStringLiteral("o/n:Q4@x") << QStringLiteral("o/n@x:Q4") << true;
        QTest::newRow("quantization case") << QStringLiteral("o/n:Q4") << QStringLiteral("o/n:q4") << false;
        QTest::newRow("repository case")
            << QStringLiteral("Owner/Name") << QStringLiteral("owner/name") << false;
        QTest::newRow("revision differs") << QStringLiteral("o/n@a") << QStringLiteral("o/n@b") << false;
        QTest::newRow("raw equal") << QStringLiteral("HF://o/n") << QStringLiteral("HF://o/n") << true;
        // The raw comparison does not trim, although the parser does.
        QTest::newRow("raw untrimmed")
            << QStringLiteral("local model") << QStringLiteral(" local model") << false;
        // When only one side parses there is no match, even though both seem to name o/n.
        QTest::newRow("one parses") << QStringLiteral("o/n") << QStringLiteral("HF://o/n") << false;
    }
    void matching() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, match);
        QCOMPARE(referencesMatch(a, b), match);
        // The swapped call holds the comparison to being symmetric.
        QCOMPARE(referencesMatch(b, a), match);
    }

    void candidateOrder() {
        const QString q4 = QStringLiteral("/c/snapshots/r/model-q4_k_m.gguf");
        const QString q8 = QStringLiteral("/c/snapshots/r/model-q8_0.gguf");
        // The result says whether the first path goes before the second. The hint puts q8_0 in
        // front, although q4_k_m is lower in path order.
        QVERIFY(snapshotFileOrder(q8, q4, QStringLiteral("q8_0")));
        QVERIFY(!snapshotFileOrder(q4, q8, QStringLiteral("q8_0")));
        QVERIFY(snapshotFileOrder(q4, q8, std::nullopt));
        // Both paths contain "model", so the hint cannot separate them and path order decides, as
        // it does without a hint.
        QVERIFY(snapshotFileOrder(q4, q8, QStringLiteral("model")));
    }

    // The quantization chooses among files; a link into the blobs gives the snapshot path and the
    // blob's size.
    void locatesTheQuantizedFile() {
        TemporaryHome home;
        cachedFile(home, cache, QStringLiteral("owner/model"), QStringLiteral("model-q4_k_m.gguf"), 100);
        const QString q8 =
            cachedFile(home, cache, QStringLiteral("owner/model"), QStringLiteral("model-q8_0.gguf"), 200);
        // Q8_0 finds model-q8_0.gguf: the hint ignores case here, whereas referencesMatch tells Q4
        // from q4.
        const auto withHint = locateCachedModel(QStringLiteral("hf://owner/model:Q8_0"), home.path());
        QVERIFY(withHint);
        QCOMPARE(withHint->path, q8);
        QCOMPARE(withHint->size, quint64(200));
        // The revision plays no part; without a hint the first path in order.
        const auto plain = locateCachedModel(QStringLiteral("owner/model@other"), home.path());
        QVERIFY(plain);
        QCOMPARE(plain->size, quint64(100));
    }

    void refusesWhatLeavesTheModelFolder() {
        TemporaryHome home;
        // The target exists and has a size, so a refusal can only be due to where it lies.
        const QString outside = home.writeSparseFile(QStringLiteral("elsewhere/secret.gguf"), 10);
        const QString snapshot = cache + QStringLiteral("/models--o--m/snapshots/rev");
        // The prefixes a to d sort ahead of z-good.gguf, so the last check shows that unusable
        // entries are passed over and do not end the search.
        home.makeLink(snapshot + QStringLiteral("/a-outside.gguf"), outside);
        home.makeFolder(snapshot + QStringLiteral("/b-folder.gguf"));
        home.makeLink(snapshot + QStringLiteral("/c-dangling.gguf"), QStringLiteral("../../blobs/none"));
        // A sibling repository whose name begins with this one's is still outside it.
        const QString sibling = home.writeSparseFile(cache + QStringLiteral("/models--o--m2/blobs/x"), 10);
        home.makeLink(snapshot + QStringLiteral("/d-sibling.gguf"), sibling);
        QVERIFY(!locateCachedModel(QStringLiteral("o/m"), home.path()));
        // An ordinary file inside the snapshot counts too; a link into the blobs is not required.
        const QString good = home.writeSparseFile(snapshot + QStringLiteral("/z-good.gguf"), 5);
        QCOMPARE(locateCachedModel(QStringLiteral("o/m"), home.path())->path, good);
    }

    void rootsAndExclusions() {
        TemporaryHome home;
        cachedFile(home, cache, QStringLiteral("o/m"), QStringLiteral("m.gguf"), 1);
        QCOMPARE(locateCachedModel(QStringLiteral("o/m"), home.path())->size, quint64(1));
        // With the repository in both places the one under Library/Caches wins; size 2 and the
        // path tell it from the first copy.
        const QString mac = cachedFile(home, QStringLiteral("Library/Caches/huggingface/hub"),
                                       QStringLiteral("o/m"), QStringLiteral("m.gguf"), 2);
        QCOMPARE(locateCachedModel(QStringLiteral("o/m"), home.path())->path, mac);

        cachedFile(home, cache, QStringLiteral("o/name-LAYERS"), QStringLiteral("m.gguf"), 1);
        // The text parses and the file exists, yet a repository with this ending is left out.
        QVERIFY(!locateCachedModel(QStringLiteral("o/name-LAYERS"), home.path()));
        QVERIFY(!locateCachedModel(QStringLiteral("not a reference"), home.path()));
        QVERIFY(!locateCachedModel(QStringLiteral("o/missing"), home.path()));
        // A repository name made of dots stays one folder name inside the cache.
        QVERIFY(!locateCachedModel(QStringLiteral("../.."), home.path()));
    }
};

// The class is declared in this source file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(ModelReferenceTest)
#include "tst_ModelReference.moc"
