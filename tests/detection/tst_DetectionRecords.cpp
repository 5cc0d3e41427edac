/*
 * Checks the detection records on their own, using values built by hand: how enum values turn into
 * stored text, JSON and display names and back, how dates map to seconds, when two records are
 * equal, and how disk sizes add up. Each slot builds its own records, so the slots share no state
 * and do not depend on their order. Slots ending in _data fill a table, and Qt Test runs the slot
 * of the same name once per row, with QFETCH reading the columns by name.
 */
#include "detection/DetectionRecords.h"

#include <QtTest/QtTest>

#include <limits>

using namespace tarnwell;

class DetectionRecordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A record's optional text reads as std::optional<QString> does: absent is not the empty text, a
    // text given null is kept present (as the empty text), and it converts both ways unchanged.
    void maybeTextIsAnOptionalText() {
        const MaybeText absent;
        const MaybeText empty = QStringLiteral("");
        const MaybeText givenNull = QString();
        const MaybeText text = QStringLiteral("Q4_K_M");
        QVERIFY(!absent && !absent.has_value() && absent == std::nullopt);
        QVERIFY(empty && givenNull && text);
        QVERIFY(absent != empty);
        // Qt treats a null and an empty QString as equal, so this comparison passes with either.
        // The isNull check after it is what shows that the null was replaced by an empty text.
        QCOMPARE(givenNull, empty);
        QVERIFY(!givenNull->isNull());
        QCOMPARE(*text, QStringLiteral("Q4_K_M"));
        QCOMPARE(absent.value_or(QStringLiteral("none")), QStringLiteral("none"));
        // Takes the absent, null and ordinary cases through both conversions. The null one still
        // equals its source afterwards because Qt's equality does not tell null from empty.
        for (const std::optional<QString>& value :
             {std::optional<QString>(), std::optional<QString>(QString()), std::optional(QStringLiteral("x"))}) {
            const MaybeText kept = value;
            QCOMPARE(std::optional<QString>(kept), value);
            QVERIFY(kept == value);
        }
        QVERIFY(text != std::optional(QStringLiteral("Q8_0")) && text != std::optional<QString>());
        MaybeText changed = text;
        changed.reset();
        QVERIFY(!changed);
        changed.emplace(QStringLiteral("llama"));
        QCOMPARE(changed, MaybeText(QStringLiteral("llama")));
        changed = std::nullopt;
        QVERIFY(!changed.has_value());
        // Equal sizes leave no room for a presence flag beside the string, which
        // std::optional<QString> has to carry. Adding a data member to MaybeText would fail here.
        QVERIFY(sizeof(MaybeText) == sizeof(QString));
    }

    void storedValuesRoundTrip() {
        for (const Runtime runtime : allRuntimes())
            QCOMPARE(runtimeFromStoredValue(storedValue(runtime)), runtime);
        for (const OwnerGuess::Source source : allOwnerGuessSources())
            QCOMPARE(ownerGuessSourceFromStoredValue(storedValue(source)), source);
        // The formats are listed by hand, unlike the two loops above, so a new ModelFormat is
        // covered only once it is added to this list.
        for (const ModelFormat format : {ModelFormat::gguf, ModelFormat::safetensors, ModelFormat::mlx,
                                         ModelFormat::coreML, ModelFormat::ggml, ModelFormat::unknown})
            QCOMPARE(modelFormatFromStoredValue(storedValue(format)), format);
    }

    void storedValueMatchIsExact_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("runtimeMatches");
        QTest::newRow("stored form") << QStringLiteral("lm_studio") << true;
        QTest::newRow("capitals") << QStringLiteral("LM_STUDIO") << false;
        QTest::newRow("case name") << QStringLiteral("lmStudio") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("display name") << QStringLiteral("LM Studio") << false;
    }
    void storedValueMatchIsExact() {
        QFETCH(QString, text);
        QFETCH(bool, runtimeMatches);
        QCOMPARE(runtimeFromStoredValue(text).has_value(), runtimeMatches);
        // A failed QCOMPARE leaves the function, so when a matching row gets this far the optional
        // holds a value and may be dereferenced.
        if (runtimeMatches)
            QCOMPARE(*runtimeFromStoredValue(text), Runtime::lmStudio);
        // These checks do not use the row's columns; they simply repeat with each row.
        QCOMPARE(modelFormatFromStoredValue(QStringLiteral("core_ml")), ModelFormat::coreML);
        QVERIFY(!modelFormatFromStoredValue(QStringLiteral("coreML")));
        QVERIFY(!modelFormatFromStoredValue(QStringLiteral("CORE_ML")));
        QCOMPARE(ownerGuessSourceFromStoredValue(QStringLiteral("app_support_folder")),
                 OwnerGuess::Source::appSupportFolder);
        QVERIFY(!ownerGuessSourceFromStoredValue(QStringLiteral("appSupportFolder")));
    }

    void displayNamesAndOrder() {
        QStringList names;
        for (const Runtime runtime : allRuntimes())
            names << displayName(runtime);
        // Pins the order of allRuntimes() as well as the names. The extra parentheses are needed
        // because the preprocessor does not group by braces and would split the macro's arguments
        // at the commas.
        QCOMPARE(names, (QStringList{QStringLiteral("Ollama"), QStringLiteral("LM Studio"),
                                     QStringLiteral("llama.cpp"), QStringLiteral("MLX"),
                                     QStringLiteral("Core ML"), QStringLiteral("Unknown")}));
        QCOMPARE(allOwnerGuessSources().front(), OwnerGuess::Source::runningProcess);
        QCOMPARE(allOwnerGuessSources().back(), OwnerGuess::Source::sharedCache);
    }

    void json() {
        QCOMPARE(toJson(Runtime::llamaCpp), QJsonValue(QStringLiteral("llama_cpp")));
        QCOMPARE(toJson(ModelFormat::coreML), QJsonValue(QStringLiteral("core_ml")));
        QCOMPARE(runtimeFromJson(QJsonValue(QStringLiteral("llama_cpp"))), Runtime::llamaCpp);
        QVERIFY(!runtimeFromJson(QJsonValue(QStringLiteral("llama.cpp"))));
        // A number is refused rather than taken as an enumerator's position, and a null JSON value
        // gives no runtime either.
        QVERIFY(!runtimeFromJson(QJsonValue(2)));
        QVERIFY(!runtimeFromJson(QJsonValue()));
        QCOMPARE(modelFormatFromJson(QJsonValue(QStringLiteral("safetensors"))), ModelFormat::safetensors);
        QVERIFY(!modelFormatFromJson(QJsonValue(QStringLiteral("bin"))));
    }

    void emptySnapshotIsTheDistantPastPlaceholder() {
        const EngineSnapshot empty = EngineSnapshot::empty();
        QVERIFY(empty.processes.isEmpty() && empty.apps.isEmpty() && empty.models.isEmpty());
        // The reading is absent, which stays distinct from a measured 0 percent.
        QVERIFY(!empty.systemGPUPercent);
        QCOMPARE(empty.capturedAt, distantPast());
        QCOMPARE(empty.monitoringStartedAt, distantPast());
        QVERIFY(empty.isPlaceholder());
        QCOMPARE(distantPast().date(), QDate(1, 1, 1));
        QCOMPARE(distantPast().time(), QTime(0, 0));
        QCOMPARE(distantPast().timeSpec(), Qt::UTC);
    }

    void referenceDateSeconds() {
        // QCOMPARE on doubles is fuzzy, but its tolerance scales with the smaller value, so
        // against 0.0 only an exact zero passes.
        QCOMPARE(secondsSinceReferenceDate(referenceDate()), 0.0);
        // 2001-01-01 is 978307200 s after the Unix epoch.
        QCOMPARE(referenceDate().toSecsSinceEpoch(), 978307200);
        // This date is 9145 days and 12 hours after the reference, or 790171200.25 s. A quarter
        // second is exact in binary, so the milliseconds survive the trip through double.
        const QDateTime date(QDate(2026, 1, 15), QTime(12, 0, 0, 250), Qt::UTC);
        QCOMPARE(dateFromReferenceSeconds(secondsSinceReferenceDate(date)), date);
        // Dates before 2001 give negative seconds: here -63113904000, which is 730485 days.
        QCOMPARE(dateFromReferenceSeconds(secondsSinceReferenceDate(distantPast())), distantPast());
        QVERIFY(!dateFromReferenceSeconds(std::numeric_limits<double>::quiet_NaN()).isValid());
        QVERIFY(!dateFromReferenceSeconds(std::numeric_limits<double>::infinity()).isValid());
        // Finite, yet far beyond what a 64-bit millisecond count can hold. Converting such a
        // double to an integer is undefined in C++, so the range has to be tested before any cast.
        QVERIFY(!dateFromReferenceSeconds(1e300).isValid());
    }

    void equalityCoversEveryField() {
        DetectedModel a;
        a.id = QStringLiteral("ollama/llama3:8b");
        a.name = QStringLiteral("llama3:8b");
        a.runtime = Runtime::ollama;
        a.lastUsed = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);
        DetectedModel b = a;
        QCOMPARE(a, b);
        b.lastUsed = b.lastUsed->addSecs(1);
        QVERIFY(a != b);
        // Starting again from a before each change leaves one differing field, so the inequality
        // can come from that field alone.
        b = a;
        b.ownerGuess =
            OwnerGuess{OwnerGuess::Source::sharedCache, std::nullopt, QStringLiteral("Hugging Face")};
        QVERIFY(a != b);
        b = a;
        // A known size of 0 must not equal the value a was left with by default.
        b.vramBytes = 0;
        QVERIFY(a != b);

        DetectedApp app;
        app.id = QStringLiteral("ai.ollama");
        app.runtimeKinds = {Runtime::ollama};
        DetectedApp other = app;
        QCOMPARE(app, other);
        other.modelIDs << QStringLiteral("ollama/x");
        QVERIFY(app != other);
    }

    // The on-disk total takes a file once however many models name it: by the identity the scan found,
    // else by the path; a model without a path is a file of its own.
    void onDiskTotalCountsEachFileOnce_data() {
        QTest::addColumn<QList<DetectedModel>>("models");
        QTest::addColumn<quint64>("total");
        const auto model = [](const char* id, std::optional<QString> path, std::optional<quint64> size,
                              std::optional<FileIdentity> identity = std::nullopt) {
            DetectedModel result;
            result.id = QString::fromLatin1(id);
            result.diskPath = std::move(path);
            result.diskSize = size;
            // The path was moved into the result, so it is read back from there. A row that passes
            // an identity must also pass a path, or this would dereference an empty optional.
            if (identity)
                result.fileFacts = ModelFileFacts{*result.diskPath, std::nullopt, identity};
            return result;
        };
        const QString blob = QStringLiteral("/models/blobs/sha256-1");
        // Rows that reuse this value describe one file. The "two files" row keeps the first number
        // and changes the second to 12, which is enough to make another file.
        const FileIdentity one{2049, 11};
        QTest::newRow("two tags of one blob, no facts")
            << QList{model("ollama/a:8b", blob, 4'000), model("ollama/a:latest", blob, 4'000)} << 4'000ull;
        // The paths differ as text, so the total must compare them in a normalized form to get
        // 4000 and not 8000.
        QTest::newRow("two spellings of one path")
            << QList{model("a", blob, 4'000), model("b", QStringLiteral("/models/./blobs/sha256-1"), 4'000)}
            << 4'000ull;
        QTest::newRow("hard links: one identity, two paths")
            << QList{model("a", blob, 4'000, one),
                     model("b", QStringLiteral("/elsewhere/a.gguf"), 4'000, one)}
            << 4'000ull;
        // Only one model carries the identity, so a file already counted by identity must also be
        // recognised by its path.
        QTest::newRow("same path, only one with facts")
            << QList{model("a", blob, 4'000, one), model("b", blob, 4'000)} << 4'000ull;
        QTest::newRow("two files") << QList{model("a", blob, 4'000, one),
                                            model("b", QStringLiteral("/models/b.gguf"), 500,
                                                  FileIdentity{2049, 12})}
                                   << 4'500ull;
        // The two models without a path add 300 each; the third has a path but no size and adds
        // nothing.
        QTest::newRow("no path: each its own")
            << QList{model("a", std::nullopt, 300), model("b", std::nullopt, 300),
                     model("c", blob, std::nullopt)}
            << 600ull;
        // Plain unsigned addition would wrap: the maximum less 1, plus 5, comes out as 3. The
        // total has to stop at the maximum instead.
        QTest::newRow("saturates") << QList{model("a", QStringLiteral("/a"),
                                                  std::numeric_limits<quint64>::max() - 1),
                                            model("b", QStringLiteral("/b"), 5)}
                                   << std::numeric_limits<quint64>::max();
    }
    void onDiskTotalCountsEachFileOnce() {
        QFETCH(QList<DetectedModel>, models);
        QFETCH(quint64, total);
        QCOMPARE(onDiskTotal(models), total);
    }

    void processSamplesCompareTimeAndNaN() {
        ProcessSample first;
        first.id = 42;
        first.name = QStringLiteral("ollama");
        first.sampledAt = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);
        ProcessSample later = first;
        QCOMPARE(first, later);
        later.sampledAt = first.sampledAt.addSecs(10);
        QVERIFY(first != later);

        ProcessSample nan = first;
        nan.cpuPercent = std::numeric_limits<double>::quiet_NaN();
        // Both names refer to one object, so equality may not take a shortcut by address: a NaN
        // makes the sample unequal even to itself.
        const ProcessSample& same = nan;
        QVERIFY(!(nan == same));
    }

    void recordsAreIndependentCopies() {
        AdapterResult result = AdapterResult::empty();
        QVERIFY(result.models.isEmpty() && result.apps.isEmpty());
        DetectedModel model;
        model.id = QStringLiteral("gguf/a");
        result.models << model;
        // QList shares its data between copies until one is written to. The non-const access on
        // the next line detaches the copy, so the original's model keeps isLoaded false.
        AdapterResult copy = result;
        copy.models[0].isLoaded = true;
        QVERIFY(!result.models[0].isLoaded);
    }
};

QTEST_GUILESS_MAIN(DetectionRecordsTest)
#include "tst_DetectionRecords.moc"
