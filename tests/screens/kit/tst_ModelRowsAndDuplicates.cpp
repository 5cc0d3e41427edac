#include "screens/kit/DuplicateKey.h"
#include "screens/kit/ModelRow.h"

#include <QtTest/QtTest>

using namespace tarnwell;

using OptionalCount = std::optional<qint64>;
Q_DECLARE_METATYPE(OptionalCount)

namespace {

DetectedModel named(const QString& id, const QString& name, std::optional<qint64> parameters = std::nullopt) {
    DetectedModel model;
    model.id = id;
    model.name = name;
    model.parameterCount = parameters;
    return model;
}

DetectedApp app(const std::optional<QString>& bundleID, const QString& name) {
    DetectedApp detected;
    detected.id = bundleID.value_or(name);
    detected.bundleID = bundleID;
    detected.name = name;
    return detected;
}

} // namespace

class ModelRowsAndDuplicatesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void duplicateKey_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<qint64>>("parameters");
        QTest::addColumn<QString>("key");
        const std::optional<qint64> none;
        QTest::newRow("path and tag") << QStringLiteral("library/llama3:8b") << none << QStringLiteral("llama3#?");
        QTest::newRow("tag") << QStringLiteral("llama3:latest") << none << QStringLiteral("llama3#?");
        QTest::newRow("blanks and case") << QStringLiteral(" Llama3 \n") << none << QStringLiteral("llama3#?");
        QTest::newRow("count") << QStringLiteral("llama3") << std::optional<qint64>(8030261248)
                               << QStringLiteral("llama3#8030261248");
        QTest::newRow("negative count") << QStringLiteral("x") << std::optional<qint64>(-5) << QStringLiteral("x#-5");
        QTest::newRow("ends in slash") << QStringLiteral("models/") << none << QStringLiteral("#?");
        QTest::newRow("empty name") << QString() << none << QStringLiteral("#?");
        QTest::newRow("colon before last slash") << QStringLiteral("a:b/c:d") << none << QStringLiteral("c#?");
        QTest::newRow("first colon after the slash") << QStringLiteral("a/b:c:d") << none << QStringLiteral("b#?");
        // A separator with a combining mark on it is part of a character and does not split.
        QTest::newRow("combined slash") << QStringLiteral("a/\u0338b") << none << QStringLiteral("a/\u0338b#?");
        QTest::newRow("combined colon") << QStringLiteral("qwen:\u0301x") << none << QStringLiteral("qwen:\u0301x#?");
        // Accents: one key whichever way the accent is encoded; an unaccented name differs.
        QTest::newRow("composed accent") << QStringLiteral("Caf\u00e9:7b") << none << QStringLiteral("caf\u00e9#?");
        QTest::newRow("decomposed accent") << QStringLiteral("Cafe\u0301:7b") << none << QStringLiteral("caf\u00e9#?");
        QTest::newRow("no accent") << QStringLiteral("Cafe") << none << QStringLiteral("cafe#?");
        // Full-width letters are other characters: no width folding.
        QTest::newRow("full width") << QStringLiteral("\uff2c\uff4c\uff41\uff4d\uff41") << none
                                    << QStringLiteral("\uff4c\uff4c\uff41\uff4d\uff41#?");
        QTest::newRow("emoji") << QStringLiteral("\U0001F999/\U0001F469\u200D\U0001F4BB:q4") << none
                               << QStringLiteral("\U0001F469\u200D\U0001F4BB#?");
    }
    void duplicateKey() {
        QFETCH(QString, name);
        QFETCH(std::optional<qint64>, parameters);
        QFETCH(QString, key);
        QCOMPARE(tarnwell::duplicateKey(named(QStringLiteral("id"), name, parameters)), key);
    }

    void ownerNamesAndRows() {
        const OwnerNames names = ModelRow::ownerNamesByBundleID(
            {app(QStringLiteral("com.x"), QStringLiteral("One")), app(std::nullopt, QStringLiteral("Loose")),
             app(QStringLiteral("com.x"), QStringLiteral("Two"))});
        QCOMPARE(names, (OwnerNames{{QStringLiteral("com.x"), QStringLiteral("Two")}}));

        EngineSnapshot snapshot;
        snapshot.apps = {app(QStringLiteral("com.x"), QStringLiteral("Host"))};
        DetectedModel owned = named(QStringLiteral("owned"), QStringLiteral("a"));
        owned.ownerBundleID = QStringLiteral("com.x");
        DetectedModel stranger = named(QStringLiteral("stranger"), QStringLiteral("b"));
        stranger.ownerBundleID = QStringLiteral("com.unknown");
        DetectedModel guessed = named(QStringLiteral("guessed"), QStringLiteral("c"));
        guessed.ownerGuess = OwnerGuess{OwnerGuess::Source::runningProcess, QStringLiteral("com.x"), QStringLiteral("Host")};
        snapshot.models = {owned, stranger, guessed};
        const QList<ModelRow> rows = ModelRow::rows(snapshot);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0], (ModelRow{QStringLiteral("owned"), owned, QStringLiteral("Host")}));
        QCOMPARE(rows[1].ownerAppName, std::nullopt);
        // A guess is never taken for the owner.
        QCOMPARE(rows[2].ownerAppName, std::nullopt);
    }
};

QTEST_GUILESS_MAIN(ModelRowsAndDuplicatesTest)
#include "tst_ModelRowsAndDuplicates.moc"
