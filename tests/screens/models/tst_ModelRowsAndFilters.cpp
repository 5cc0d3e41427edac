#include "screens/models/DuplicateKey.h"
#include "screens/models/ModelFilter.h"
#include "screens/models/ModelRow.h"
#include "screens/models/ModelTexts.h"

#include <QtTest/QtTest>

using namespace tarnwell;

using OptionalCount = std::optional<qint64>;
using ModelList = QList<DetectedModel>;
Q_DECLARE_METATYPE(OptionalCount)
Q_DECLARE_METATYPE(ModelList)

namespace {

DetectedModel named(const QString& id, const QString& name, std::optional<qint64> parameters = std::nullopt) {
    DetectedModel model;
    model.id = id;
    model.name = name;
    model.parameterCount = parameters;
    return model;
}

QStringList idsOf(const QList<DetectedModel>& models) {
    QStringList ids;
    for (const DetectedModel& model : models)
        ids.append(model.id);
    return ids;
}

// Each group as its ids joined by commas.
QStringList groupsOf(const QList<QList<DetectedModel>>& groups) {
    QStringList text;
    for (const auto& group : groups)
        text.append(idsOf(group).join(u','));
    return text;
}

DetectedApp app(const std::optional<QString>& bundleID, const QString& name) {
    DetectedApp detected;
    detected.id = bundleID.value_or(name);
    detected.bundleID = bundleID;
    detected.name = name;
    return detected;
}

} // namespace

class ModelRowsAndFiltersTest : public QObject {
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

    void duplicateGroups_data() {
        QTest::addColumn<QList<DetectedModel>>("models");
        QTest::addColumn<QStringList>("groups");
        auto m = [](const char* id, const QString& name, std::optional<qint64> count = std::nullopt) {
            return named(QString::fromUtf8(id), name, count);
        };
        QTest::newRow("empty") << QList<DetectedModel>{} << QStringList{};
        QTest::newRow("all distinct") << QList<DetectedModel>{m("1", QStringLiteral("a")), m("2", QStringLiteral("b"))}
                                      << QStringList{};
        QTest::newRow("the llama3 family")
            << QList<DetectedModel>{m("1", QStringLiteral("library/llama3:8b")), m("2", QStringLiteral("llama3:latest")),
                                    m("3", QStringLiteral(" Llama3 ")), m("4", QStringLiteral("llama3"), 8030261248),
                                    m("5", QStringLiteral("models/")), m("6", QStringLiteral("other/"))}
            << QStringList{QStringLiteral("1,2,3"), QStringLiteral("5,6")};
        QTest::newRow("A B A") << QList<DetectedModel>{m("1", QStringLiteral("a")), m("2", QStringLiteral("b")),
                                                       m("3", QStringLiteral("a"))}
                               << QStringList{QStringLiteral("1,3")};
        QTest::newRow("A B B A: first-seen order")
            << QList<DetectedModel>{m("1", QStringLiteral("a")), m("2", QStringLiteral("b")), m("3", QStringLiteral("b")),
                                    m("4", QStringLiteral("a"))}
            << QStringList{QStringLiteral("1,4"), QStringLiteral("2,3")};
        QTest::newRow("case and accent encodings meet")
            << QList<DetectedModel>{m("1", QStringLiteral("CAF\u00c9")), m("2", QStringLiteral("cafe\u0301:q8")),
                                    m("3", QStringLiteral("\uff23\uff21\uff26\u00c9"))}
            << QStringList{QStringLiteral("1,2")};
        QTest::newRow("counts keep copies apart")
            << QList<DetectedModel>{m("1", QStringLiteral("a"), 7), m("2", QStringLiteral("a"), 8),
                                    m("3", QStringLiteral("a:x"), 7)}
            << QStringList{QStringLiteral("1,3")};
        QTest::newRow("empty names") << QList<DetectedModel>{m("1", QString()), m("2", QStringLiteral("  ")),
                                                             m("3", QStringLiteral(":tag"))}
                                     << QStringList{QStringLiteral("1,2,3")};
    }
    void duplicateGroups() {
        QFETCH(QList<DetectedModel>, models);
        QFETCH(QStringList, groups);
        QCOMPARE(groupsOf(tarnwell::duplicateGroups(models)), groups);
        QCOMPARE(idsOf(duplicateModels(models)).join(u','), groups.join(u','));
        QCOMPARE(idsOf(applyFilter(ModelFilter::duplicates, models)).join(u','), groups.join(u','));
    }

    void filtersKeepTheModelsTheirTestPasses() {
        DetectedModel sizeOnly = named(QStringLiteral("size-only"), QStringLiteral("a"));
        sizeOnly.diskSize = 0;
        DetectedModel pathOnly = named(QStringLiteral("path-only"), QStringLiteral("b"));
        pathOnly.diskPath = QStringLiteral("/m/b");
        pathOnly.lastUsed = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        DetectedModel loadedNeverUsed = named(QStringLiteral("loaded"), QStringLiteral("c"));
        loadedNeverUsed.isLoaded = true;
        const QList<DetectedModel> models{sizeOnly, pathOnly, loadedNeverUsed};

        QCOMPARE(idsOf(applyFilter(ModelFilter::all, models)), idsOf(models));
        QCOMPARE(idsOf(applyFilter(ModelFilter::loadedNow, models)), QStringList{QStringLiteral("loaded")});
        QCOMPARE(idsOf(applyFilter(ModelFilter::onDisk, models)),
                 (QStringList{QStringLiteral("size-only"), QStringLiteral("path-only")}));
        QCOMPARE(idsOf(applyFilter(ModelFilter::neverRun, models)),
                 (QStringList{QStringLiteral("size-only"), QStringLiteral("loaded")}));
        QVERIFY(applyFilter(ModelFilter::duplicates, models).isEmpty());
        for (ModelFilter filter : allModelFilters)
            QVERIFY(applyFilter(filter, {}).isEmpty());
        QVERIFY(ModelRow::isOnDisk(sizeOnly));
        QVERIFY(ModelRow::isOnDisk(pathOnly));
        QVERIFY(!ModelRow::isOnDisk(loadedNeverUsed));
    }

    void filterNamesAndValues() {
        QStringList titles, values, raws;
        for (ModelFilter filter : allModelFilters) {
            titles.append(chipTitle(filter));
            values.append(analyticsValue(filter));
            raws.append(rawValue(filter));
            QCOMPARE(modelFilterFromRawValue(rawValue(filter)), filter);
        }
        QCOMPARE(titles, (QStringList{QStringLiteral("All"), QStringLiteral("Loaded now"), QStringLiteral("On disk"),
                                      QStringLiteral("Not observed"), QStringLiteral("Duplicates")}));
        QCOMPARE(values, (QStringList{QStringLiteral("all"), QStringLiteral("loaded_now"), QStringLiteral("on_disk"),
                                      QStringLiteral("never_run"), QStringLiteral("duplicates")}));
        QCOMPARE(raws, (QStringList{QStringLiteral("all"), QStringLiteral("loadedNow"), QStringLiteral("onDisk"),
                                    QStringLiteral("neverRun"), QStringLiteral("duplicates")}));
        QCOMPARE(modelFilterFromRawValue(u"LoadedNow"), std::nullopt);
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

    void formatParameterCount_data() {
        QTest::addColumn<std::optional<qint64>>("count");
        QTest::addColumn<QString>("text");
        auto row = [](const char* tag, std::optional<qint64> count, const char* text) {
            QTest::newRow(tag) << count << QString::fromUtf8(text);
        };
        row("absent", std::nullopt, "\u2014");
        row("zero", 0, "\u2014");
        row("negative", -5, "\u2014");
        row("999999", 999'999, "999999");
        row("1M", 1'000'000, "1M");
        row("1499999", 1'499'999, "1M");
        row("1500000", 1'500'000, "2M");
        row("999999999", 999'999'999, "1000M");
        row("1B", 1'000'000'000, "1B");
        row("7.2B", 7'241'732'096, "7.2B");
        row("just under 7B", 6'990'000'000, "7.0B");
        row("8.0B", 8'030'261'248, "8.0B");
        row("70B", 70'000'000'000, "70B");
    }
    void formatParameterCount() {
        QFETCH(std::optional<qint64>, count);
        QFETCH(QString, text);
        QCOMPARE(tarnwell::formatParameterCount(count), text);
    }

    void shortAgoText_data() {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QString>("text");
        auto row = [](double elapsed, const char* text) {
            QTest::addRow("%g s", elapsed) << elapsed << QString::fromUtf8(text);
        };
        row(0, "just now");
        row(44.9, "just now");
        row(45, "1m ago");
        row(89, "1m ago");
        row(90, "2m ago");
        row(3'569, "59m ago");
        row(3'570, "1h ago");
        row(5'399, "1h ago");
        row(5'400, "2h ago");
        row(259'200, "72h ago");
        row(-30, "just now");
    }
    void shortAgoText() {
        QFETCH(double, elapsed);
        QFETCH(QString, text);
        const QDateTime event(QDate(2026, 2, 1), QTime(8, 0), Qt::UTC);
        QCOMPARE(tarnwell::shortAgoText(event, event.addMSecs(qint64(elapsed * 1000))), text);
    }
};

QTEST_GUILESS_MAIN(ModelRowsAndFiltersTest)
#include "tst_ModelRowsAndFilters.moc"
