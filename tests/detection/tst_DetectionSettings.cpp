/*
 * Checks how stored preferences become DetectionSettings and how those settings then select
 * adapters, models and apps. Raw values go into an in-memory store under the literal keys below,
 * readSettings turns them into typed settings and falls back to defaults for values it cannot use,
 * and activeAdapters, filterModels or filterApps applies the result. Slots that need a store make
 * their own, so nothing carries over between slots or rows. Where a slot changes its store
 * halfway, it calls readSettings again before checking.
 */
#include "detection/DetectionSettings.h"
#include "platform/UserDefaults.h"

#include "DetectionTestData.h"

#include <QtTest/QtTest>

using namespace tarnwell;

namespace {

// The keys are spelled out here and must match those readSettings looks up. With a key that
// differs, the stored value would go unseen and the defaults would come back.
const QString sourcesKey = QStringLiteral("pref.detection.enabledSources");
const QString foldersKey = QStringLiteral("pref.detection.watchedFolderPaths");
const QString sizeKey = QStringLiteral("pref.detection.minModelSize");
const QString ignoredKey = QStringLiteral("pref.detection.ignoredApplications");
const QString gpuKey = QStringLiteral("pref.monitoring.sampleGPUAndANE");

class NamedAdapter : public DetectionAdapter {
public:
    NamedAdapter(Runtime runtime, QString name) : runtime_(runtime), name_(std::move(name)) {}
    Runtime runtime() const override { return runtime_; }
    AdapterResult detect(const QList<ProcessSample>&) const override { return {}; }
    const QString& name() const { return name_; }

private:
    Runtime runtime_;
    QString name_;
};

// The id is the name behind "test/", which is the form the expected lists of the filter test use.
// Leaving out the size gives a model of unknown size, not one of zero bytes.
DetectedModel model(const QString& name, Runtime runtime, std::optional<quint64> size = std::nullopt,
                    bool loaded = false, std::optional<QString> owner = std::nullopt) {
    DetectedModel m;
    m.id = QStringLiteral("test/") + name;
    m.name = name;
    m.runtime = runtime;
    m.diskSize = size;
    m.isLoaded = loaded;
    m.ownerBundleID = std::move(owner);
    return m;
}

// Takes the name first, while testing::detectedApp takes the bundle ID first; keep the swap when
// changing either call.
DetectedApp app(const QString& name, const std::optional<QString>& bundleID, const QList<Runtime>& runtimes) {
    return testing::detectedApp(bundleID, name, runtimes);
}

QStringList ids(const QList<DetectedModel>& models) {
    return testing::modelIDs(models);
}

QStringList names(const QList<DetectedApp>& apps) {
    return testing::appNames(apps);
}

} // namespace

class DetectionSettingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultsWhenNothingIsStored() {
        InMemoryUserDefaults defaults;
        const DetectionSettings settings = readSettings(defaults);
        QCOMPARE(settings.enabledSources, DetectionSourceSet::all());
        QVERIFY(settings.watchedFolders.isEmpty());
        QVERIFY(settings.ignoredApplications.isEmpty());
        // 100 MiB, that is 100 * 1024 * 1024.
        QCOMPARE(settings.minModelSizeBytes, 104'857'600ULL);
        QVERIFY(settings.sampleGPUAndANE);
    }

    void enabledSources_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("expected");
        // The settings use their own spellings: "lmStudio" is right here, while the records'
        // stored form is "lm_studio". The order matters too, since rawValues() is compared as a
        // list.
        const QStringList all{QStringLiteral("ollama"),
                              QStringLiteral("lmStudio"),
                              QStringLiteral("llamaCpp"),
                              QStringLiteral("mlx"),
                              QStringLiteral("coreML"),
                              QStringLiteral("whisperCpp"),
                              QStringLiteral("dockerModelRunner"),
                              QStringLiteral("bundledInApp"),
                              QStringLiteral("heuristic")};
        // An empty list is a valid choice that turns everything off. It must not be confused with
        // a missing key, which enables all sources.
        QTest::newRow("empty array: none") << QVariant(QVariantList{}) << QStringList{};
        QTest::newRow("unknown name skipped")
            << QVariant(QVariantList{QStringLiteral("ollama"), QStringLiteral("gpt4all")})
            << QStringList{QStringLiteral("ollama")};
        // A value of the wrong type discards the whole list and gives the default, whereas an
        // unknown name in the row above costs only itself.
        QTest::newRow("a number inside: all") << QVariant(QVariantList{QStringLiteral("ollama"), 3LL}) << all;
        QTest::newRow("not an array: all") << QVariant(QStringLiteral("ollama")) << all;
        QTest::newRow("repeats count once")
            << QVariant(QVariantList{QStringLiteral("mlx"), QStringLiteral("mlx")})
            << QStringList{QStringLiteral("mlx")};
        // No name is recognised, yet the list is well formed, so the result is the empty set and
        // not the fallback to all.
        QTest::newRow("case-sensitive") << QVariant(QVariantList{QStringLiteral("Ollama")}) << QStringList{};
    }
    void enabledSources() {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, expected);
        InMemoryUserDefaults defaults;
        defaults.setValue(sourcesKey, stored);
        QCOMPARE(readSettings(defaults).enabledSources.rawValues(), expected);
    }

    void otherKeys() {
        InMemoryUserDefaults defaults;
        defaults.setValue(foldersKey, QStringList{QStringLiteral("~/models"), QStringLiteral("/data/gguf"),
                                                  QStringLiteral("/data/gguf")});
        // Entries are lower-cased and the empty one is dropped. Entries match as fragments, and an
        // empty fragment is contained in every text, so keeping it would ignore everything.
        defaults.setValue(
            ignoredKey, QStringList{QStringLiteral("Ollama"), QStringLiteral("com.Example.App"), QString()});
        defaults.setValue(sizeKey, QStringLiteral("gb1"));
        defaults.setValue(gpuKey, false);
        DetectionSettings settings = readSettings(defaults);
        // Kept exactly as stored: no tilde expansion, repeats stay.
        QCOMPARE(settings.watchedFolders,
                 (QStringList{QStringLiteral("~/models"), QStringLiteral("/data/gguf"),
                              QStringLiteral("/data/gguf")}));
        QCOMPARE(settings.ignoredApplications,
                 (QSet<QString>{QStringLiteral("ollama"), QStringLiteral("com.example.app")}));
        QCOMPARE(settings.minModelSizeBytes, 1'073'741'824ULL);
        QVERIFY(!settings.sampleGPUAndANE);

        // Second pass over the same store, now with unusable values: one number empties the folder
        // list, "1GB" is not the stored name "gb1" and gives 100 MiB, and the text "false" is not
        // a boolean, so sampling stays on.
        defaults.setValue(foldersKey, QVariantList{QStringLiteral("/a"), 1LL});
        defaults.setValue(sizeKey, QStringLiteral("1GB"));
        defaults.setValue(gpuKey, QStringLiteral("false"));
        settings = readSettings(defaults);
        QVERIFY(settings.watchedFolders.isEmpty());
        QCOMPARE(settings.minModelSizeBytes, 104'857'600ULL);
        QVERIFY(settings.sampleGPUAndANE);
    }

    void sizeTable() {
        // The sizes are binary multiples: 250 * 1048576 is 262144000, for instance.
        QCOMPARE(minModelSizeBytes(MinModelSize::mb100), 104'857'600ULL);
        QCOMPARE(minModelSizeBytes(MinModelSize::mb250), 262'144'000ULL);
        QCOMPARE(minModelSizeBytes(MinModelSize::mb500), 524'288'000ULL);
        QCOMPARE(minModelSizeBytes(MinModelSize::gb1), 1'073'741'824ULL);
    }

    void adapters_data() {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QStringList>("expected");
        // The folder scanner "gguf" comes last, after the network adapters in their given order.
        QTest::newRow("all") << QStringList{QStringLiteral("ollama"), QStringLiteral("lmStudio"),
                                            QStringLiteral("llamaCpp"), QStringLiteral("mlx")}
                             << QStringList{QStringLiteral("ollama"), QStringLiteral("lmstudio"),
                                            QStringLiteral("buzz"), QStringLiteral("mlx"),
                                            QStringLiteral("gguf")};
        QTest::newRow("none") << QStringList{} << QStringList{};
        // The "buzz" adapter has the llamaCpp runtime, and enabling whisperCpp is enough to keep
        // it. The folder scanner is not added, as it is in the row with llamaCpp itself.
        QTest::newRow("whisper.cpp: Buzz without GGUF scanner")
            << QStringList{QStringLiteral("whisperCpp")} << QStringList{QStringLiteral("buzz")};
        QTest::newRow("docker model runner")
            << QStringList{QStringLiteral("dockerModelRunner"), QStringLiteral("mlx")}
            << QStringList{QStringLiteral("buzz"), QStringLiteral("mlx")};
        // This source has no adapter of its own here, so the result is as empty as with no source
        // at all.
        QTest::newRow("bundled only") << QStringList{QStringLiteral("bundledInApp")} << QStringList{};
    }
    void adapters() {
        QFETCH(QStringList, sources);
        QFETCH(QStringList, expected);
        InMemoryUserDefaults defaults;
        defaults.setValue(sourcesKey, sources);
        defaults.setValue(foldersKey, QStringList{QStringLiteral("/w")});
        const DetectionSettings settings = readSettings(defaults);
        const AdapterList network{
            std::make_shared<NamedAdapter>(Runtime::ollama, QStringLiteral("ollama")),
            std::make_shared<NamedAdapter>(Runtime::lmStudio, QStringLiteral("lmstudio")),
            std::make_shared<NamedAdapter>(Runtime::llamaCpp, QStringLiteral("buzz")),
            std::make_shared<NamedAdapter>(Runtime::mlx, QStringLiteral("mlx"))};
        QStringList foldersGiven;
        // The callback builds the folder scanner and records the folders it was handed. It
        // captures foldersGiven by reference, so that variable has to be declared before the call
        // and outlive it.
        const AdapterList active = activeAdapters(
            network, settings, [&](const QStringList& folders) -> std::shared_ptr<const DetectionAdapter> {
                foldersGiven = folders;
                return std::make_shared<NamedAdapter>(Runtime::llamaCpp, QStringLiteral("gguf"));
            });
        QStringList actual;
        // The downcast is valid because the network list and the callback both create NamedAdapter
        // objects only. An adapter of another type added to this test would make it undefined
        // behaviour.
        for (const auto& adapter : active)
            actual << static_cast<const NamedAdapter&>(*adapter).name();
        QCOMPARE(actual, expected);
        // In rows without the scanner no folders are expected to be handed over, so the list is
        // checked only where "gguf" should appear.
        if (expected.contains(QStringLiteral("gguf")))
            QCOMPARE(foldersGiven, QStringList{QStringLiteral("/w")});
    }

    void modelFilter_data() {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QStringList>("ignored");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QStringList>("passing");
        const QStringList all{QStringLiteral("ollama"), QStringLiteral("lmStudio"),
                              QStringLiteral("llamaCpp"), QStringLiteral("heuristic")};
        // Must keep the order of the models in modelFilter(), because the ids are compared as
        // lists and the last row cuts off "mystery" by position.
        const QStringList everyModel{QStringLiteral("test/llama3"),       QStringLiteral("test/qwen-lms"),
                                     QStringLiteral("test/just-under"),   QStringLiteral("test/at-threshold"),
                                     QStringLiteral("test/small-loaded"), QStringLiteral("test/no-size"),
                                     QStringLiteral("test/mystery")};
        QTest::newRow("everything passes") << all << QStringList{} << QStringLiteral("mb100") << everyModel;
        QTest::newRow("no sources") << QStringList{} << QStringList{} << QStringLiteral("mb100")
                                    << QStringList{};
        // The limit is 1073741824 bytes and is inclusive: the model of exactly that size stays,
        // the one a byte smaller goes, and so does "mystery" with 200000000. A loaded model passes
        // with only 10 bytes, and an unknown size is not held against a model.
        QTest::newRow("one gigabyte threshold")
            << all << QStringList{} << QStringLiteral("gb1")
            << QStringList{QStringLiteral("test/llama3"), QStringLiteral("test/qwen-lms"),
                           QStringLiteral("test/at-threshold"), QStringLiteral("test/small-loaded"),
                           QStringLiteral("test/no-size")};
        // "Ollama" removes llama3 through its owner "ai.ollama", as the model's name does not
        // contain it. "QWEN" removes qwen-lms through part of its name.
        QTest::newRow("ignored owner and name, lower-cased")
            << all << QStringList{QStringLiteral("Ollama"), QStringLiteral("QWEN")} << QStringLiteral("mb100")
            << QStringList{QStringLiteral("test/just-under"), QStringLiteral("test/at-threshold"),
                           QStringLiteral("test/small-loaded"), QStringLiteral("test/no-size"),
                           QStringLiteral("test/mystery")};
        // Leaves out the heuristic source, so the model with Runtime::unknown drops out. The
        // llamaCpp models still pass although llamaCpp is not listed, because whisperCpp admits
        // that runtime.
        QTest::newRow("unknown runtime needs the heuristic source")
            << QStringList{QStringLiteral("ollama"), QStringLiteral("lmStudio"), QStringLiteral("whisperCpp")}
            << QStringList{} << QStringLiteral("mb100") << everyModel.mid(0, 6);
    }
    void modelFilter() {
        QFETCH(QStringList, sources);
        QFETCH(QStringList, ignored);
        QFETCH(QString, size);
        QFETCH(QStringList, passing);
        InMemoryUserDefaults defaults;
        defaults.setValue(sourcesKey, sources);
        defaults.setValue(ignoredKey, ignored);
        defaults.setValue(sizeKey, size);
        // Each model is built to meet one rule: owner match, name match, a size just under or
        // exactly at the limit, loaded but small, size unknown, and runtime unknown.
        const QList<DetectedModel> models{
            model(QStringLiteral("llama3"), Runtime::ollama, 4'000'000'000ULL, false,
                  QStringLiteral("ai.ollama")),
            model(QStringLiteral("qwen-lms"), Runtime::lmStudio, 2'000'000'000ULL),
            model(QStringLiteral("just-under"), Runtime::llamaCpp, 1'073'741'823ULL),
            model(QStringLiteral("at-threshold"), Runtime::llamaCpp, 1'073'741'824ULL),
            model(QStringLiteral("small-loaded"), Runtime::llamaCpp, 10ULL, true),
            model(QStringLiteral("no-size"), Runtime::llamaCpp),
            model(QStringLiteral("mystery"), Runtime::unknown, 200'000'000ULL)};
        QCOMPARE(ids(filterModels(models, readSettings(defaults))), passing);
    }

    void appFilter() {
        InMemoryUserDefaults defaults;
        defaults.setValue(sourcesKey, QStringList{QStringLiteral("ollama"), QStringLiteral("whisperCpp")});
        // One enabled runtime is enough: Buzz passes through llamaCpp, which whisperCpp admits,
        // though mlx is off. An app without runtimes has nothing to match and is dropped.
        const QList<DetectedApp> apps{
            app(QStringLiteral("Ollama"), QStringLiteral("ai.ollama"), {Runtime::ollama}),
            app(QStringLiteral("LM Studio"), QStringLiteral("ai.elementlabs.lmstudio"), {Runtime::lmStudio}),
            app(QStringLiteral("Buzz"), std::nullopt, {Runtime::mlx, Runtime::llamaCpp}),
            app(QStringLiteral("Nothing"), QStringLiteral("x.nothing"), {}),
            app(QStringLiteral("Ollamac"), QStringLiteral("com.kevinhermawan.ollamac"), {Runtime::ollama})};
        QCOMPARE(names(filterApps(apps, readSettings(defaults))),
                 (QStringList{QStringLiteral("Ollama"), QStringLiteral("Buzz"), QStringLiteral("Ollamac")}));

        // The entry is lower-cased to "ollama" and found inside "Ollamac" as well, so both apps
        // go.
        defaults.setValue(ignoredKey, QStringList{QStringLiteral("OLLAMA")});
        QCOMPARE(names(filterApps(apps, readSettings(defaults))), QStringList{QStringLiteral("Buzz")});
        // This fragment occurs only in a bundle ID and not in any app name, so it shows that the
        // ID is searched too. Setting the key replaces the earlier entry, which is why Ollama is
        // back.
        defaults.setValue(ignoredKey, QStringList{QStringLiteral("kevinhermawan")});
        QCOMPARE(names(filterApps(apps, readSettings(defaults))),
                 (QStringList{QStringLiteral("Ollama"), QStringLiteral("Buzz")}));
    }
};

QTEST_GUILESS_MAIN(DetectionSettingsTest)
#include "tst_DetectionSettings.moc"
