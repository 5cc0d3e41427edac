/*
 * Pins down how stored preference values are turned into typed settings, and what a reader returns
 * when the value is absent, of the wrong type or unknown. Most tests are pairs: a data function
 * lists stored values with expected results, and its partner puts each value into a fresh
 * in-memory store and reads it back. Template helpers at the top let one table cover several
 * enumerations by name. Wrong input is never an error here; it yields the default, except that
 * unknown names in a list of sources are dropped one by one.
 */
#include "preferences/PreferenceDecoding.h"
#include "preferences/PreferenceKeys.h"

#include <QtTest>

using namespace tarnwell;

namespace {

// Parses `text` as a case of the enumeration called `enumeration`; gives the case index, or -1 for none,
// and the index the store would hold (with the default applied).
template <typename E> std::pair<int, int> parsed(const QString& text) {
    // Both lookups use the same text, so a known name gives the same number twice and an unknown
    // one shows the default: for MinModelSize, gb1 gives {3, 3} and GB1 gives {-1, 0}.
    const auto value = fromRawValue<E>(text);
    return {value ? int(*value) : -1, int(fromRawValueOrDefault<E>(text))};
}

// Table rows carry the enumeration as text, while the parsers need it as a compile-time type; this
// chain joins the two. A new enumeration needs a branch here before rows can name it.
std::pair<int, int> parsedAs(const QString& enumeration, const QString& text) {
    // The second number is fixed at -1, which tells the parse test to skip the default check.
    // Sources are read from the store as a set, and the fallback tested for that set is all
    // sources, not a single case.
    if (enumeration == u"DetectionSource")
        return {parsed<DetectionSource>(text).first, -1};
    if (enumeration == u"MinModelSize")
        return parsed<MinModelSize>(text);
    if (enumeration == u"MenuBarDisplayMode")
        return parsed<MenuBarDisplayMode>(text);
    if (enumeration == u"MenuBarClickBehaviour")
        return parsed<MenuBarClickBehaviour>(text);
    if (enumeration == u"AppearancePreference")
        return parsed<AppearancePreference>(text);
    if (enumeration == u"UpdateCadence")
        return parsed<UpdateCadence>(text);
    if (enumeration == u"AlertDelivery")
        return parsed<AlertDelivery>(text);
    if (enumeration == u"DeletionBehaviour")
        return parsed<DeletionBehaviour>(text);
    if (enumeration == u"RetentionPeriod")
        return parsed<RetentionPeriod>(text);
    // Ends the process, so a misspelt name in the table stops the run instead of passing as an
    // unparsed value. It also means no return value is needed here.
    qFatal("unknown enumeration");
}

// Lists the stored names in the order allCases gives them, which lets one comparison check both
// spelling and order.
template <typename E> QStringList namesOf() {
    QStringList names;
    for (E value : allCases<E>())
        names.append(rawValue(value));
    return names;
}

// Every case written as its stored name reads back as the same case, and only that text does.
template <typename E> void checkRoundTrip() {
    for (E value : allCases<E>()) {
        // A new store for each case means a value left by the previous one can't hide a failed
        // write or read.
        InMemoryUserDefaults defaults;
        defaults.setValue(QStringLiteral("k"), rawValue(value));
        QCOMPARE(readPreferenceEnum<E>(defaults, QStringLiteral("k")), value);
    }
}

// Builds a generic list whose elements are strings, wrapped in a QVariant, and not a QStringList.
// The source set test further down stores a QStringList instead, so both forms of list are
// covered.
QVariant strings(std::initializer_list<const char*> names) {
    QVariantList list;
    for (const char* name : names)
        list.append(QString::fromLatin1(name));
    return list;
}

} // namespace

class PreferenceDecodingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The indexes expected by the parse table are positions in these lists, for example
    // iconAndTopApp at 2, so moving a case breaks those rows too. The names are what the store
    // holds: renaming a case would make values saved under the old name read as unknown and fall
    // back to the default.
    void casesAreInDeclarationOrder() {
        QCOMPARE(
            namesOf<DetectionSource>(),
            QStringList({u"ollama"_qs, u"lmStudio"_qs, u"llamaCpp"_qs, u"mlx"_qs, u"coreML"_qs,
                         u"whisperCpp"_qs, u"dockerModelRunner"_qs, u"bundledInApp"_qs, u"heuristic"_qs}));
        QCOMPARE(namesOf<MinModelSize>(), QStringList({u"mb100"_qs, u"mb250"_qs, u"mb500"_qs, u"gb1"_qs}));
        QCOMPARE(namesOf<MenuBarDisplayMode>(),
                 QStringList({u"iconOnly"_qs, u"iconAndMemory"_qs, u"iconAndTopApp"_qs, u"iconAndGraph"_qs}));
        QCOMPARE(namesOf<MenuBarClickBehaviour>(), QStringList({u"openDropdown"_qs, u"openMainWindow"_qs}));
        QCOMPARE(namesOf<AppearancePreference>(), QStringList({u"system"_qs, u"light"_qs, u"dark"_qs}));
        QCOMPARE(namesOf<UpdateCadence>(), QStringList({u"automatic"_qs, u"weekly"_qs, u"never"_qs}));
        QCOMPARE(namesOf<AlertDelivery>(),
                 QStringList({u"notificationCenter"_qs, u"menuBarBadge"_qs, u"both"_qs}));
        QCOMPARE(namesOf<DeletionBehaviour>(), QStringList({u"trash"_qs, u"permanent"_qs}));
        QCOMPARE(namesOf<RetentionPeriod>(),
                 QStringList({u"week"_qs, u"month"_qs, u"quarter"_qs, u"forever"_qs}));
    }

    // DetectionSource is not among these because it is stored as a list; its round trip is checked
    // through the source set.
    void everyCaseRoundTrips() {
        checkRoundTrip<MinModelSize>();
        checkRoundTrip<MenuBarDisplayMode>();
        checkRoundTrip<MenuBarClickBehaviour>();
        checkRoundTrip<AppearancePreference>();
        checkRoundTrip<UpdateCadence>();
        checkRoundTrip<AlertDelivery>();
        checkRoundTrip<DeletionBehaviour>();
        checkRoundTrip<RetentionPeriod>();
    }

    // Matching is exact: a different letter case, a blank at either end or another spelling such
    // as lm_studio gives no case. The last column is the index after the default is applied, and
    // -1 there means it is not compared.
    void parse_data() {
        QTest::addColumn<QString>("enumeration");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("parsed"); // -1: no case
        QTest::addColumn<int>("withDefault");
        QTest::newRow("lmStudio") << u"DetectionSource"_qs << u"lmStudio"_qs << 1 << -1;
        QTest::newRow("lmstudio lower case") << u"DetectionSource"_qs << u"lmstudio"_qs << -1 << -1;
        QTest::newRow("lmStudio leading blank") << u"DetectionSource"_qs << u" lmStudio"_qs << -1 << -1;
        QTest::newRow("lmStudio trailing blank") << u"DetectionSource"_qs << u"lmStudio "_qs << -1 << -1;
        QTest::newRow("lm_studio runtime name") << u"DetectionSource"_qs << u"lm_studio"_qs << -1 << -1;
        QTest::newRow("mb500") << u"MinModelSize"_qs << u"mb500"_qs << 2 << 2;
        QTest::newRow("gb1") << u"MinModelSize"_qs << u"gb1"_qs << 3 << 3;
        QTest::newRow("GB1") << u"MinModelSize"_qs << u"GB1"_qs << -1 << 0;
        QTest::newRow("size empty") << u"MinModelSize"_qs << QString() << -1 << 0;
        QTest::newRow("iconAndTopApp") << u"MenuBarDisplayMode"_qs << u"iconAndTopApp"_qs << 2 << 2;
        // The default need not be the first case. Here it is index 1, iconAndMemory, and for
        // RetentionPeriod it is also 1, month, so the unknown text "year" reads as month.
        QTest::newRow("IconAndTopApp") << u"MenuBarDisplayMode"_qs << u"IconAndTopApp"_qs << -1 << 1;
        QTest::newRow("iconAndTopApp blank") << u"MenuBarDisplayMode"_qs << u"iconAndTopApp "_qs << -1 << 1;
        QTest::newRow("openMainWindow") << u"MenuBarClickBehaviour"_qs << u"openMainWindow"_qs << 1 << 1;
        QTest::newRow("click other") << u"MenuBarClickBehaviour"_qs << u"openmainwindow"_qs << -1 << 0;
        QTest::newRow("dark") << u"AppearancePreference"_qs << u"dark"_qs << 2 << 2;
        QTest::newRow("Dark") << u"AppearancePreference"_qs << u"Dark"_qs << -1 << 0;
        QTest::newRow("cadence unknown") << u"UpdateCadence"_qs << u"daily"_qs << -1 << 0;
        QTest::newRow("never") << u"UpdateCadence"_qs << u"never"_qs << 2 << 2;
        QTest::newRow("delivery unknown") << u"AlertDelivery"_qs << u"badge"_qs << -1 << 0;
        QTest::newRow("both") << u"AlertDelivery"_qs << u"both"_qs << 2 << 2;
        QTest::newRow("permanent") << u"DeletionBehaviour"_qs << u"permanent"_qs << 1 << 1;
        QTest::newRow("Permanent") << u"DeletionBehaviour"_qs << u"Permanent"_qs << -1 << 0;
        QTest::newRow("retention unknown") << u"RetentionPeriod"_qs << u"year"_qs << -1 << 1;
        QTest::newRow("forever") << u"RetentionPeriod"_qs << u"forever"_qs << 3 << 3;
    }

    void parse() {
        QFETCH(QString, enumeration);
        QFETCH(QString, text);
        QFETCH(int, parsed);
        QFETCH(int, withDefault);
        const auto [actual, actualWithDefault] = parsedAs(enumeration, text);
        QCOMPARE(actual, parsed);
        // Rows for DetectionSource carry -1 and skip this comparison.
        if (withDefault >= 0)
            QCOMPARE(actualWithDefault, withDefault);
    }

    // An absent key and an empty array mean different things: the first enables all sources, the
    // second none. A value of the wrong shape counts as absent, while a proper list of strings is
    // taken at its word even if no name in it is known.
    void enabledSources_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("expected");
        const QStringList all = DetectionSourceSet::all().rawValues();
        QTest::newRow("absent") << QVariant() << all;
        QTest::newRow("empty array") << QVariant(QVariantList()) << QStringList();
        // The misspelt name is dropped and the repeated one counts once, leaving just ollama.
        QTest::newRow("duplicates and unknown")
            << strings({"ollama", "ollamaa", "ollama"}) << QStringList({u"ollama"_qs});
        QTest::newRow("only unknown") << strings({"lm_studio", "Ollama"}) << QStringList();
        // One element that is not a string discards the whole list, so the result is all sources
        // and not ollama alone.
        QTest::newRow("mixed with a number") << QVariant(QVariantList({u"ollama"_qs, 3})) << all;
        QTest::newRow("string instead of array") << QVariant(u"ollama"_qs) << all;
        QTest::newRow("all nine in another order")
            << strings({"heuristic", "bundledInApp", "dockerModelRunner", "whisperCpp", "coreML", "mlx",
                        "llamaCpp", "lmStudio", "ollama"})
            << all;
        // The result follows declaration order, not stored order: mlx is index 3 and lmStudio
        // index 1, so lmStudio comes first.
        QTest::newRow("two") << strings({"mlx", "lmStudio"}) << QStringList({u"lmStudio"_qs, u"mlx"_qs});
    }

    void enabledSources() {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, expected);
        InMemoryUserDefaults defaults;
        // An invalid QVariant stands for an absent key, so nothing is written and the reader meets
        // a store without it. The other store-backed tests with data tables use the same guard.
        if (stored.isValid())
            defaults.setValue(prefkeys::enabledDetectionSources, stored);
        QCOMPARE(readEnabledSources(defaults).rawValues(), expected);
    }

    void sourceSetStoresAsItsNames() {
        InMemoryUserDefaults defaults;
        // Writes the names as a QStringList and reads the set back, so the written form has to be
        // one the reader accepts.
        defaults.setValue(prefkeys::enabledDetectionSources, DetectionSourceSet::all().rawValues());
        QCOMPARE(defaults.stringArrayValue(prefkeys::enabledDetectionSources)->size(), 9);
        QCOMPARE(readEnabledSources(defaults), DetectionSourceSet::all());

        DetectionSourceSet set{DetectionSource::mlx, DetectionSource::ollama};
        // Equality ignores the order in which members were given.
        QCOMPARE(set, (DetectionSourceSet{DetectionSource::ollama, DetectionSource::mlx}));
        QCOMPARE(set.size(), 2);
        set.remove(DetectionSource::mlx);
        QVERIFY(!set.contains(DetectionSource::mlx));
        QVERIFY(set.contains(DetectionSource::ollama));
        // A default-constructed set is empty, unlike the full set that an absent key yields.
        QVERIFY(DetectionSourceSet().isEmpty());
    }

    // Anything that is not exactly a known name ends at mb100. The number 500 is not matched to
    // mb500, and an array is not unpacked even when its only element is a valid name.
    void minModelSize_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<MinModelSize>("expected");
        QTest::newRow("absent") << QVariant() << MinModelSize::mb100;
        QTest::newRow("mb250") << QVariant(u"mb250"_qs) << MinModelSize::mb250;
        QTest::newRow("gb1") << QVariant(u"gb1"_qs) << MinModelSize::gb1;
        QTest::newRow("Mb500") << QVariant(u"Mb500"_qs) << MinModelSize::mb100;
        QTest::newRow("empty") << QVariant(QString()) << MinModelSize::mb100;
        QTest::newRow("number") << QVariant(500) << MinModelSize::mb100;
        QTest::newRow("array") << strings({"gb1"}) << MinModelSize::mb100;
    }

    void minModelSize() {
        QFETCH(QVariant, stored);
        QFETCH(MinModelSize, expected);
        InMemoryUserDefaults defaults;
        if (stored.isValid())
            defaults.setValue(prefkeys::minModelSize, stored);
        QCOMPARE(readMinModelSize(defaults), expected);
    }

    // Only Booleans and numbers equal to 0 or 1 count; other values give the fallback. For most
    // rejected values the fallback is the opposite of what a looser conversion would return, so
    // such a conversion would be caught.
    void boolean_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<bool>("expected");
        QTest::newRow("absent") << QVariant() << true << true;
        QTest::newRow("false") << QVariant(false) << true << false;
        QTest::newRow("true") << QVariant(true) << false << true;
        QTest::newRow("integer 0") << QVariant(0) << true << false;
        QTest::newRow("integer 1") << QVariant(1) << false << true;
        QTest::newRow("integer 2") << QVariant(2) << true << true;
        // Treating any nonzero number as true would give true here, so the expected false proves
        // that the fallback was used.
        QTest::newRow("integer -1") << QVariant(-1) << false << false;
        QTest::newRow("double 1.0") << QVariant(1.0) << false << true;
        // Cutting 0.5 down to an integer would give 0 and therefore false; the expected true shows
        // that the fraction is rejected instead.
        QTest::newRow("double 0.5") << QVariant(0.5) << true << true;
        // Text is not interpreted, even when it spells a Boolean or a digit.
        QTest::newRow("string true") << QVariant(u"true"_qs) << false << false;
        QTest::newRow("string 0") << QVariant(u"0"_qs) << true << true;
        QTest::newRow("array") << strings({"x"}) << true << true;
    }

    void boolean() {
        QFETCH(QVariant, stored);
        QFETCH(bool, fallback);
        QFETCH(bool, expected);
        InMemoryUserDefaults defaults;
        if (stored.isValid())
            defaults.setValue(u"k"_qs, stored);
        QCOMPARE(readBoolean(defaults, u"k"_qs, fallback), expected);
    }

    // The test reads with a fallback of 90, so 90 in the expected column marks a rejected value.
    // Accepted are integers, negative ones included, and doubles that hold a whole number within
    // range.
    void integer_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("absent") << QVariant() << qint64(90);
        QTest::newRow("integer") << QVariant(45) << qint64(45);
        QTest::newRow("negative") << QVariant(-3) << qint64(-3);
        // Needs more than 32 bits, so a reader that went through int would lose it. The 1 is
        // widened before the shift because shifting a plain int by 40 is undefined.
        QTest::newRow("large") << QVariant(qint64(1) << 40) << (qint64(1) << 40);
        QTest::newRow("whole double") << QVariant(30.0) << qint64(30);
        QTest::newRow("double with fraction") << QVariant(30.5) << qint64(90);
        // The largest qint64 is about 9.22e18, so 1e19 has no integer form although it is a whole
        // number. The range has to be checked before converting, since casting such a double is
        // undefined behaviour.
        QTest::newRow("double out of range") << QVariant(1e19) << qint64(90);
        QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity()) << qint64(90);
        QTest::newRow("string") << QVariant(u"45"_qs) << qint64(90);
        // A Boolean is not taken as 1, although the Boolean reader does accept the integer 1 as
        // true.
        QTest::newRow("Boolean") << QVariant(true) << qint64(90);
        QTest::newRow("array") << QVariant(QVariantList({45})) << qint64(90);
    }

    void integer() {
        QFETCH(QVariant, stored);
        QFETCH(qint64, expected);
        InMemoryUserDefaults defaults;
        if (stored.isValid())
            defaults.setValue(u"k"_qs, stored);
        QCOMPARE(readInteger(defaults, u"k"_qs, 90), expected);
    }

    // Here the fallback is an empty list, so an absent key, a wrong type and a stored empty array
    // can't be told apart by the caller.
    void stringList_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("absent") << QVariant() << QStringList();
        QTest::newRow("strings") << strings({"/a", "/b c"}) << QStringList({u"/a"_qs, u"/b c"_qs});
        // As with the sources, one element of another type rejects the whole list; /a is not kept.
        QTest::newRow("one non-string") << QVariant(QVariantList({u"/a"_qs, 1})) << QStringList();
        QTest::newRow("not an array") << QVariant(u"/a"_qs) << QStringList();
        QTest::newRow("empty") << QVariant(QVariantList()) << QStringList();
    }

    void stringList() {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, expected);
        InMemoryUserDefaults defaults;
        if (stored.isValid())
            defaults.setValue(u"k"_qs, stored);
        // The comparison covers order as well as content, so strings must come back in the order
        // they were stored.
        QCOMPARE(readStringList(defaults, u"k"_qs), expected);
    }
};

QTEST_GUILESS_MAIN(PreferenceDecodingTest)
#include "tst_PreferenceDecoding.moc"
