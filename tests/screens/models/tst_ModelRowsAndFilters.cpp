#include "screens/kit/DuplicateKey.h"
#include "screens/kit/ModelRow.h"
#include "screens/models/ModelFilter.h"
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

} // namespace

class ModelRowsAndFiltersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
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
