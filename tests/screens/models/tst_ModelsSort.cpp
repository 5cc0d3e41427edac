/*
 * Checks how sortModels() orders a list of models by size, last use or owning app, and how each
 * choice maps to its label, analytics value and raw value. sort_data() builds the rows with
 * models(); sort() runs each row forwards and backwards and compares the ids that idsOf() joins.
 * Ages count back from the fixed `now` and app names come from `owners`, so no row depends on the
 * clock or on installed apps.
 */
#include "screens/models/ModelsSort.h"

#include <QtTest/QtTest>

using namespace tarnwell;

namespace {

const QDateTime now(QDate(2026, 2, 10), QTime(12, 0), Qt::UTC);

// The defaults let a row name just what it is about: {"n2"} is a model called "m" with no size, no
// last use and no owner.
struct Spec {
    const char* id;
    const char* name = "m";
    std::optional<quint64> size = std::nullopt;
    std::optional<qint64> usedSecondsAgo = std::nullopt;
    const char* owner = nullptr; // a bundle identifier
};

QList<DetectedModel> models(std::initializer_list<Spec> specs) {
    QList<DetectedModel> list;
    for (const Spec& spec : specs) {
        DetectedModel model;
        model.id = QString::fromUtf8(spec.id);
        model.name = QString::fromUtf8(spec.name);
        model.diskSize = spec.size;
        // An unset age leaves lastUsed unset, which stands for never observed; 60 gives 11:59 on
        // the day of `now`.
        if (spec.usedSecondsAgo)
            model.lastUsed = now.addSecs(-*spec.usedSecondsAgo);
        if (spec.owner)
            model.ownerBundleID = QString::fromUtf8(spec.owner);
        list.append(model);
    }
    return list;
}

QString idsOf(const QList<DetectedModel>& list) {
    QStringList ids;
    for (const DetectedModel& model : list)
        ids.append(model.id);
    return ids.join(u',');
}

// "alpha" and "ALPHA" differ in case alone, so a row can make two owners tie; a bundle identifier
// missing here has no name to sort by.
const OwnerNames owners{{QStringLiteral("com.zed"), QStringLiteral("Zed")},
                        {QStringLiteral("com.alpha"), QStringLiteral("alpha")},
                        {QStringLiteral("com.alpha.upper"), QStringLiteral("ALPHA")}};

} // namespace

using ModelList = QList<DetectedModel>;
Q_DECLARE_METATYPE(ModelList)
Q_DECLARE_METATYPE(ModelsSort)

class ModelsSortTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sort_data() {
        QTest::addColumn<ModelsSort>("sort");
        QTest::addColumn<ModelList>("input");
        QTest::addColumn<QString>("order");

        QTest::newRow("size: unknown counts as zero")
            << ModelsSort::size << models({{"c", "m", std::nullopt}, {"b", "m", 0}, {"a", "m", 4'000'000'000}})
            << QStringLiteral("a,b,c");
        // 0x8000'0000'0000'0000 is 2^63, which turns negative in a signed 64-bit integer and would
        // then sort below 1.
        QTest::newRow("size: beyond 2^63") << ModelsSort::size
                                           << models({{"a", "m", 1}, {"b", "m", 0x8000'0000'0000'0000ull}})
                                           << QStringLiteral("b,a");
        QTest::newRow("size: ties by id whatever the input")
            << ModelsSort::size << models({{"y", "m", 5}, {"x", "m", 5}}) << QStringLiteral("x,y");
        // The last two ids are U+FF41 and U+1F999. Compared by UTF-16 unit, the second would come
        // first, as its leading surrogate 0xD83E is below 0xFF41.
        QTest::newRow("size: ids by code point, not locale")
            << ModelsSort::size << models({{"b", "m", 5}, {"B", "m", 5}, {"\xef\xbd\x81", "m", 5}, {"\xf0\x9f\xa6\x99", "m", 5}})
            << QStringLiteral("B,b,\uff41,\U0001F999");
        QTest::newRow("lastRun: recent, older, never")
            << ModelsSort::lastRun
            << models({{"never", "m", {}, std::nullopt}, {"day", "m", {}, 86'400}, {"minute", "m", {}, 60}})
            << QStringLiteral("minute,day,never");
        QTest::newRow("lastRun: never observed by id")
            << ModelsSort::lastRun << models({{"n2"}, {"used", "m", {}, 5}, {"n1"}}) << QStringLiteral("used,n1,n2");
        QTest::newRow("lastRun: same instant by id")
            << ModelsSort::lastRun << models({{"b", "m", {}, 30}, {"a", "m", {}, 30}}) << QStringLiteral("a,b");
        QTest::newRow("app: named A to Z, ownerless last")
            << ModelsSort::app
            << models({{"none", "m", {}, {}, nullptr}, {"z", "m", {}, {}, "com.zed"}, {"a", "m", {}, {}, "com.alpha"}})
            << QStringLiteral("a,z,none");
        // With case ignored the owners tie, so "Alpha" comes before "beta" and gives 2,1. A
        // case-sensitive comparison would put "ALPHA" first and give 1,2.
        QTest::newRow("app: owner case ignored, names decide")
            << ModelsSort::app
            << models({{"1", "beta", {}, {}, "com.alpha.upper"}, {"2", "Alpha", {}, {}, "com.alpha"}})
            << QStringLiteral("2,1");
        // "stray" precedes "none" because their names "a" and "b" are compared before the ids.
        QTest::newRow("app: unknown owner sorts with the ownerless")
            << ModelsSort::app
            << models({{"stray", "a", {}, {}, "com.gone"}, {"none", "b"}, {"z", "z", {}, {}, "com.zed"}})
            << QStringLiteral("z,stray,none");
        QTest::newRow("app: equal names by id")
            << ModelsSort::app << models({{"b", "Same", {}, {}, nullptr}, {"a", "same", {}, {}, nullptr}})
            << QStringLiteral("a,b");
        QTest::newRow("empty") << ModelsSort::app << ModelList{} << QString();
        QTest::newRow("single") << ModelsSort::lastRun << models({{"only"}}) << QStringLiteral("only");
    }
    void sort() {
        QFETCH(ModelsSort, sort);
        QFETCH(ModelList, input);
        QFETCH(QString, order);
        QCOMPARE(idsOf(sortModels(sort, input, owners)), order);
        // Every order is total: the reversed input gives the same sequence.
        ModelList reversed(input.rbegin(), input.rend());
        QCOMPARE(idsOf(sortModels(sort, reversed, owners)), order);
    }

    void idsEqualOnceComposedKeepTheirInputOrder() {
        // "é" written composed and decomposed are one id after normalisation: the stable sort keeps
        // the input order either way.
        const ModelList input = models({{"caf\xc3\xa9", "m", 1}, {"cafe\xcc\x81", "m", 1}});
        // The two ids still differ as strings, so comparing whole lists shows which model came
        // first.
        QCOMPARE(sortModels(ModelsSort::size, input, {}), input);
        const ModelList reversed{input[1], input[0]};
        QCOMPARE(sortModels(ModelsSort::size, reversed, {}), reversed);
    }

    void namesAndValues() {
        QStringList labels, values;
        for (ModelsSort sort : allModelsSorts) {
            labels.append(menuLabel(sort));
            values.append(analyticsValue(sort));
            QCOMPARE(modelsSortFromRawValue(rawValue(sort)), sort);
        }
        QCOMPARE(labels, (QStringList{QStringLiteral("Size"), QStringLiteral("Last observed"), QStringLiteral("App")}));
        QCOMPARE(values, (QStringList{QStringLiteral("size"), QStringLiteral("last_run"), QStringLiteral("app")}));
        // A raw value that no sort has gives no value, not a default sort.
        QCOMPARE(modelsSortFromRawValue(u"name"), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(ModelsSortTest)
#include "tst_ModelsSort.moc"
