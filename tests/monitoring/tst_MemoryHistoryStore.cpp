#include "detection/DetectionRecords.h"
#include "monitoring/MemoryHistoryStore.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace tarnwell;

namespace {

const QDateTime t0(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
// Seconds since 2001-01-01 of t0.
const double t0Reference = double(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).msecsTo(t0)) / 1000.0;

QDateTime at(double seconds) {
    return t0.addMSecs(qint64(seconds * 1000));
}

// An in-memory store that counts writes of the history key.
class CountingDefaults : public InMemoryUserDefaults {
public:
    void setValue(const QString& key, const QVariant& value) override {
        if (key == MemoryHistoryStore::storageKey)
            ++historyWrites;
        InMemoryUserDefaults::setValue(key, value);
    }
    int historyWrites = 0;
};

QByteArray json(const QJsonValue& value) {
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

QJsonObject point(double referenceSeconds, qint64 bytes) {
    return {{QStringLiteral("date"), referenceSeconds}, {QStringLiteral("bytes"), bytes}};
}

} // namespace

class MemoryHistoryStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recordsSavesAndReloads() {
        CountingDefaults defaults;
        {
            MemoryHistoryStore store(defaults, at(0));
            QCOMPARE(defaults.historyWrites, 0); // an empty history is not saved at start
            QSignalSpy samplesSpy(&store, &MemoryHistoryStore::samplesChanged);
            QSignalSpy seriesSpy(&store, &MemoryHistoryStore::seriesChanged);
            store.record(300, {{QStringLiteral("ollama/llama3"), QStringLiteral("llama3"), 300}}, at(0));
            QCOMPARE(samplesSpy.size(), 1);
            QCOMPARE(seriesSpy.size(), 1);
            QCOMPARE(defaults.historyWrites, 1);

            // Less than 60 s later: no point, no signal, no write.
            store.record(500, {}, at(59));
            QCOMPARE(samplesSpy.size(), 1);
            QCOMPARE(defaults.historyWrites, 1);

            store.record(0, {}, at(60));
            QCOMPARE(store.samples().size(), 2);
            QCOMPARE(defaults.historyWrites, 2);
        }
        // The stored value is a data value holding the document, dates as seconds since 2001.
        const QVariant stored = defaults.value(MemoryHistoryStore::storageKey);
        QCOMPARE(stored.typeId(), QMetaType::QByteArray);
        const QJsonObject document = QJsonDocument::fromJson(stored.toByteArray()).object();
        QCOMPARE(document.value(QLatin1String("samples")).toArray().at(0).toObject(),
                 point(t0Reference, 300));
        const QJsonObject series = document.value(QLatin1String("series"))
                                       .toObject()
                                       .value(QLatin1String("ollama/llama3"))
                                       .toObject();
        QCOMPARE(series.value(QLatin1String("displayName")).toString(), QStringLiteral("llama3"));

        // A restart within the window loads everything and writes nothing.
        MemoryHistoryStore reloaded(defaults, at(120));
        QCOMPARE(defaults.historyWrites, 2);
        QCOMPARE(reloaded.samples(), (QList<MemorySample>{{at(0), 300}, {at(60), 0}}));
        QCOMPARE(reloaded.series().value(QStringLiteral("ollama/llama3")).samples,
                 (QList<MemorySample>{{at(0), 300}, {at(60), 0}}));
    }

    void startPrunesToTheWindowAndDropsEmptySeries() {
        CountingDefaults defaults;
        MemoryHistoryDocument document;
        document.samples = {{at(0), 1}, {at(100), 2}};
        document.series.insert(QStringLiteral("old"),
                               {QStringLiteral("old"), QStringLiteral("Old"), {{at(0), 1}}});
        document.series.insert(QStringLiteral("kept"),
                               {QStringLiteral("kept"), QStringLiteral("Kept"), {{at(0), 1}, {at(100), 5}}});
        defaults.setValue(MemoryHistoryStore::storageKey, document.toJson());
        defaults.historyWrites = 0;

        // At exactly one window after the first point nothing is pruned or written.
        MemoryHistoryStore unchanged(defaults, at(86400));
        QCOMPARE(unchanged.samples().size(), 2);
        QCOMPARE(defaults.historyWrites, 0);

        MemoryHistoryStore pruned(defaults, at(86400.5));
        QCOMPARE(pruned.samples(), (QList<MemorySample>{{at(100), 2}}));
        QCOMPARE(pruned.series().keys(), QStringList{QStringLiteral("kept")});
        QCOMPARE(defaults.historyWrites, 1);
    }

    void loadFallsBackAndMigrates_data() {
        QTest::addColumn<QVariant>("current");
        QTest::addColumn<QVariant>("legacy");
        QTest::addColumn<int>("expectedSamples");
        QTest::addColumn<bool>("migrated");
        const QByteArray legacyTwo = json(QJsonArray{point(t0Reference, 10), point(t0Reference + 60, 20)});
        const QByteArray validCurrent = MemoryHistoryDocument{{{at(0), 1}}, {}}.toJson();
        QTest::newRow("current decodes") << QVariant(validCurrent) << QVariant(legacyTwo) << 1 << false;
        QTest::newRow("garbage current, legacy decodes")
            << QVariant(QByteArray("{not json")) << QVariant(legacyTwo) << 2 << true;
        QTest::newRow("current missing a member")
            << QVariant(json(QJsonObject{{QStringLiteral("samples"), QJsonArray{}}})) << QVariant(legacyTwo)
            << 2 << true;
        QTest::newRow("current as text, not data")
            << QVariant(QString::fromUtf8(validCurrent)) << QVariant(legacyTwo) << 2 << true;
        QTest::newRow("legacy empty array") << QVariant() << QVariant(QByteArray("[]")) << 0 << true;
        QTest::newRow("negative bytes")
            << QVariant() << QVariant(json(QJsonArray{point(t0Reference, -1)})) << 0 << false;
        QTest::newRow("fractional bytes")
            << QVariant()
            << QVariant(json(QJsonArray{
                   QJsonObject{{QStringLiteral("date"), t0Reference}, {QStringLiteral("bytes"), 1.5}}}))
            << 0 << false;
        QTest::newRow("bytes beyond 64 bits")
            << QVariant()
            << QVariant(json(QJsonArray{
                   QJsonObject{{QStringLiteral("date"), t0Reference}, {QStringLiteral("bytes"), 3.7e19}}}))
            << 0 << false;
        QTest::newRow("date as text")
            << QVariant()
            << QVariant(json(QJsonArray{QJsonObject{{QStringLiteral("date"), QStringLiteral("2026-03-01")},
                                                    {QStringLiteral("bytes"), 1}}}))
            << 0 << false;
        QTest::newRow("nothing stored") << QVariant() << QVariant() << 0 << false;
    }
    void loadFallsBackAndMigrates() {
        QFETCH(QVariant, current);
        QFETCH(QVariant, legacy);
        QFETCH(int, expectedSamples);
        QFETCH(bool, migrated);
        CountingDefaults defaults;
        if (current.isValid())
            defaults.setValue(MemoryHistoryStore::storageKey, current);
        if (legacy.isValid())
            defaults.setValue(MemoryHistoryStore::legacyStorageKey, legacy);
        defaults.historyWrites = 0;

        MemoryHistoryStore store(defaults, at(120));
        QCOMPARE(store.samples().size(), expectedSamples);
        // A migration saves under the current key at once and leaves the older key alone.
        QCOMPARE(defaults.historyWrites, migrated ? 1 : 0);
        QCOMPARE(defaults.value(MemoryHistoryStore::legacyStorageKey), legacy);
        if (migrated) {
            const auto saved =
                MemoryHistoryDocument::fromJson(defaults.value(MemoryHistoryStore::storageKey).toByteArray());
            QVERIFY(saved);
            QCOMPARE(saved->samples, store.samples());
            QVERIFY(saved->series.isEmpty());
        }
    }

    void documentRoundTripsLargeAndFractionalValues() {
        MemoryHistoryDocument document;
        const quint64 huge = std::numeric_limits<qint64>::max();
        document.samples = {{at(0.25), huge}, {at(-3e8), 0}};
        document.series.insert(QStringLiteral("key"),
                               {QStringLiteral("different id"), QStringLiteral("Name"), {{at(1), 42}}});
        const auto decoded = MemoryHistoryDocument::fromJson(document.toJson());
        QVERIFY(decoded);
        QCOMPARE(*decoded, document);
        // Members not listed in the format are ignored.
        QJsonObject extended = QJsonDocument::fromJson(document.toJson()).object();
        extended.insert(QStringLiteral("version"), 3);
        QCOMPARE(MemoryHistoryDocument::fromJson(json(extended)), std::optional(document));
    }

    // The stored text is written by hand: every text a model id or name can hold, and dates on either
    // side of the reference date down to the millisecond, read back as they were.
    void textsAndDatesSurviveTheStoredForm() {
        MemoryHistoryDocument document;
        const QDateTime reference = referenceDate();
        document.samples = {{reference.addMSecs(-1), 1},   {reference.addMSecs(-1500), 2}, {reference, 0},
                            {reference.addMSecs(10), 3},   {at(0.12), 4},                  {at(86'399.999), 5}};
        const QString odd = QStringLiteral("quote \" backslash \\ slash / newline \n tab \t bell \x07 "
                                           "del \x7f snowman \u2603 emoji \U0001F600");
        document.series.insert(odd, {odd, odd, {{at(1), 5}}});
        document.series.insert(QString(), {QString(), QString(), {{at(2), 6}}});
        const QByteArray json = document.toJson();
        QJsonParseError error{};
        QJsonDocument::fromJson(json, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(MemoryHistoryDocument::fromJson(json), std::optional(document));
    }

    void aSaturatedTotalSurvivesARestart() {
        // A held total that saturated at the largest figure is saved and must not make the whole
        // history unreadable at the next start.
        CountingDefaults defaults;
        const quint64 largest = std::numeric_limits<quint64>::max();
        {
            MemoryHistoryStore store(defaults, at(0));
            store.record(largest, {{QStringLiteral("a"), QStringLiteral("A"), largest}}, at(0));
        }
        MemoryHistoryStore reloaded(defaults, at(60));
        QCOMPARE(reloaded.samples(), (QList<MemorySample>{{at(0), largest}}));
        QCOMPARE(reloaded.series().value(QStringLiteral("a")).samples,
                 (QList<MemorySample>{{at(0), largest}}));
    }
};

QTEST_GUILESS_MAIN(MemoryHistoryStoreTest)
#include "tst_MemoryHistoryStore.moc"
