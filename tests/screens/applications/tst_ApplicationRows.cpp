#include "screens/applications/ApplicationRows.h"
#include "screens/kit/LastObservedText.h"

#include <QtTest/QtTest>

using namespace tarnwell;
using namespace Qt::StringLiterals;

namespace {

DetectedApp app(const QString& id, bool running = true, std::optional<QString> bundleID = std::nullopt,
                QStringList modelIDs = {}) {
    DetectedApp result;
    result.id = id;
    result.bundleID = std::move(bundleID);
    result.name = id;
    result.isRunning = running;
    result.modelIDs = std::move(modelIDs);
    return result;
}

DetectedModel model(const QString& id, std::optional<QString> ownerBundleID = std::nullopt, bool loaded = false,
                    std::optional<quint64> diskSize = std::nullopt) {
    DetectedModel result;
    result.id = id;
    result.name = id;
    result.ownerBundleID = std::move(ownerBundleID);
    result.isLoaded = loaded;
    result.diskSize = diskSize;
    return result;
}

QStringList ids(const QList<DetectedModel>& models) {
    QStringList result;
    for (const DetectedModel& each : models)
        result.append(each.id);
    return result;
}

QStringList ids(const QList<ApplicationRow>& rows) {
    QStringList result;
    for (const ApplicationRow& row : rows)
        result.append(row.id);
    return result;
}

const QDateTime now(QDate(2026, 3, 2), QTime(12, 0), Qt::LocalTime);
constexpr quint64 gigabyte = 1'000'000'000;

} // namespace

class ApplicationRowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Names sort as the user's language does; in the C locale that tests run under, collation
        // falls back to plain code-point order, so the test picks a language.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void ownedModels_data() {
        QTest::addColumn<DetectedApp>("application");
        QTest::addColumn<QStringList>("expected");
        // The scan's models: two carry the Ollama bundle identifier, one "com.ollama.Ollama" in other
        // letter case, two carry none.
        QTest::newRow("same bundle identifier") << app(u"ollama"_s, true, u"com.ollama.ollama"_s)
                                                << QStringList{u"llama"_s, u"qwen"_s};
        QTest::newRow("bundle identifiers compare exactly")
            << app(u"cased"_s, true, u"com.ollama.Ollama"_s) << QStringList{u"cased-model"_s};
        QTest::newRow("an absent identifier matches nothing, not even an absent one")
            << app(u"bare"_s, true) << QStringList{};
        QTest::newRow("listed ids, in the scan's order")
            << app(u"lister"_s, true, std::nullopt, {u"loose-b"_s, u"loose-a"_s})
            << QStringList{u"loose-a"_s, u"loose-b"_s};
        QTest::newRow("identifier and listed ids together")
            << app(u"both"_s, true, u"com.ollama.ollama"_s, {u"loose-b"_s, u"missing"_s})
            << QStringList{u"llama"_s, u"qwen"_s, u"loose-b"_s};
    }

    void ownedModels() {
        QFETCH(DetectedApp, application);
        QFETCH(QStringList, expected);
        const QList<DetectedModel> models{model(u"llama"_s, u"com.ollama.ollama"_s),
                                          model(u"cased-model"_s, u"com.ollama.Ollama"_s),
                                          model(u"qwen"_s, u"com.ollama.ollama"_s), model(u"loose-a"_s),
                                          model(u"loose-b"_s)};
        QCOMPARE(ids(ApplicationRow::ownedModels(application, models)), expected);
    }

    void rowFigures() {
        DetectedModel loaded = model(u"loaded"_s, u"com.example.a"_s, true, 5 * gigabyte);
        loaded.lastUsed = now.addDays(-3);
        DetectedModel sizeless = model(u"sizeless"_s, u"com.example.a"_s);
        sizeless.lastUsed = now.addSecs(-60);
        const DetectedModel shared = model(u"shared"_s, std::nullopt, false, 2 * gigabyte);
        const QList<DetectedModel> models{loaded, sizeless, shared};

        const ApplicationRow a = ApplicationRow::make(app(u"a"_s, true, u"com.example.a"_s, {u"shared"_s}), models);
        QCOMPARE(a.id, u"a"_s);
        QCOMPARE(ids(a.models), (QStringList{u"loaded"_s, u"sizeless"_s, u"shared"_s}));
        QCOMPARE(a.status, ApplicationStatus::runningWithModel);
        // A model without a size counts as a model but adds nothing to the disk use.
        QCOMPARE(a.modelsOnDisk, 3);
        QCOMPARE(a.diskUsed, 7 * gigabyte);
        QCOMPARE(a.loadedCount, 1);
        QCOMPARE(a.lastUsed, std::optional<QDateTime>(now.addSecs(-60)));

        // The shared model counts in the second application's row too.
        const ApplicationRow b = ApplicationRow::make(app(u"b"_s, false, std::nullopt, {u"shared"_s}), models);
        QCOMPARE(b.diskUsed, 2 * gigabyte);
        QCOMPARE(b.modelsOnDisk, 1);
        QCOMPARE(b.loadedCount, 0);
        QCOMPARE(b.lastUsed, std::nullopt);

        // A running application without models.
        const ApplicationRow empty = ApplicationRow::make(app(u"empty"_s), models);
        QCOMPARE(empty.status, ApplicationStatus::runningIdle);
        QCOMPARE(empty.modelsOnDisk, 0);
        QCOMPARE(empty.diskUsed, 0u);
        QCOMPARE(empty.loadedCount, 0);
        QCOMPARE(empty.lastUsed, std::nullopt);
        QCOMPARE(lastObservedText(empty.lastUsed, now), u"\u2014"_s);

        // Two Ollama tags of one weights blob: two models, the blob's room once.
        DetectedModel tag = model(u"ollama/llama3:8b"_s, u"ai.ollama"_s, false, 4 * gigabyte);
        tag.diskPath = u"/home/u/.ollama/models/blobs/sha256-1"_s;
        DetectedModel sameBlob = tag;
        sameBlob.id = u"ollama/llama3:latest"_s;
        const ApplicationRow ollama =
            ApplicationRow::make(app(u"ai.ollama"_s, true, u"ai.ollama"_s), {tag, sameBlob});
        QCOMPARE(ollama.modelsOnDisk, 2);
        QCOMPARE(ollama.diskUsed, 4 * gigabyte);
    }

    void status_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QList<Runtime>>("runtimes");
        QTest::addColumn<QList<bool>>("modelsLoaded");
        QTest::addColumn<ApplicationStatus>("expected");
        QTest::addColumn<QString>("label");
        const QList<Runtime> ollama{Runtime::lmStudio, Runtime::ollama};
        QTest::newRow("running with a loaded model")
            << true << QList<Runtime>{} << QList<bool>{false, true} << ApplicationStatus::runningWithModel
            << u"Running \u00b7 model loaded"_s;
        QTest::newRow("running, nothing loaded") << true << ollama << QList<bool>{false}
                                                 << ApplicationStatus::runningIdle << u"Running \u00b7 idle"_s;
        QTest::newRow("running without models")
            << true << QList<Runtime>{} << QList<bool>{} << ApplicationStatus::runningIdle << u"Running \u00b7 idle"_s;
        QTest::newRow("stopped server, whatever its models say")
            << false << ollama << QList<bool>{true} << ApplicationStatus::serverStopped << u"Server stopped"_s;
        QTest::newRow("stopped application, whatever its models say")
            << false << QList<Runtime>{Runtime::mlx} << QList<bool>{true} << ApplicationStatus::installedNotRunning
            << u"Installed"_s;
    }

    void status() {
        QFETCH(bool, running);
        QFETCH(QList<Runtime>, runtimes);
        QFETCH(QList<bool>, modelsLoaded);
        QFETCH(ApplicationStatus, expected);
        QFETCH(QString, label);
        DetectedApp application = app(u"app"_s, running);
        application.runtimeKinds = runtimes;
        QList<DetectedModel> models;
        for (bool loaded : modelsLoaded) {
            models.append(model(u"m%1"_s.arg(models.size()), std::nullopt, loaded));
            application.modelIDs.append(models.last().id);
        }
        QCOMPARE(evaluateApplicationStatus(application, models), expected);
        QCOMPARE(ApplicationRow::make(application, models).status, expected);
        const ApplicationStatusLook look = applicationStatusLook(expected);
        QCOMPARE(look.label, label);
        QCOMPARE(countsAsRunning(expected), running);
        // Running dots are full colour; stopped ones a faded text3.
        QCOMPARE(look.dotOpacity, running ? 1.0 : 0.4);
        if (!running)
            QVERIFY(look.dot == &Palette::text3);
    }

    void order_data() {
        // Each application: "name|id|running|gigabytes on disk", in the scan's order.
        QTest::addColumn<QStringList>("apps");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("running first, even without models, then more disk first")
            << QStringList{u"Small|small|0|2"_s, u"Big|big|0|5"_s, u"Idle|idle|1|0"_s}
            << QStringList{u"idle"_s, u"big"_s, u"small"_s};
        QTest::newRow("running ones by disk too")
            << QStringList{u"A|a|1|1"_s, u"B|b|1|3"_s} << QStringList{u"b"_s, u"a"_s};
        QTest::newRow("names ignore case")
            << QStringList{u"banana|b|1|0"_s, u"Apple|a|1|0"_s, u"cherry|c|1|0"_s}
            << QStringList{u"a"_s, u"b"_s, u"c"_s};
        QTest::newRow("names compare as the locale does")
            << QStringList{u"Zed|z|0|0"_s, u"\u00c9crit|e|0|0"_s} << QStringList{u"e"_s, u"z"_s};
        QTest::newRow("names equal but for case keep the scan's order")
            << QStringList{u"ollama|second|1|0"_s, u"Ollama|first|1|0"_s}
            << QStringList{u"second"_s, u"first"_s};
        QTest::newRow("identical names by id")
            << QStringList{u"Jan|jan-2|1|0"_s, u"Jan|jan-10|1|0"_s, u"Jan|jan-1|1|0"_s}
            << QStringList{u"jan-1"_s, u"jan-10"_s, u"jan-2"_s};
        QTest::newRow("no applications") << QStringList{} << QStringList{};
    }

    void order() {
        QFETCH(QStringList, apps);
        QFETCH(QStringList, expected);
        QList<DetectedApp> scanned;
        QList<DetectedModel> models;
        for (const QString& line : apps) {
            const QStringList fields = line.split(u'|');
            DetectedApp application = app(fields[1], fields[2] == u"1"_s);
            application.name = fields[0];
            const quint64 size = fields[3].toULongLong() * gigabyte;
            if (size > 0) {
                models.append(model(fields[1] + u"-model"_s, std::nullopt, false, size));
                application.modelIDs.append(models.last().id);
            }
            scanned.append(application);
        }
        QCOMPARE(ids(ApplicationRow::rows(scanned, models)), expected);
    }

    void modelFolder_data() {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<std::optional<QString>>("expected");
        const std::optional<QString> none;
        QTest::newRow("no models") << QStringList{} << none;
        QTest::newRow("no model on disk") << QStringList{QString(), QString()} << none;
        QTest::newRow("one file") << QStringList{u"/data/models/a.gguf"_s} << std::optional(u"/data/models"_s);
        QTest::newRow("only the models with a path count")
            << QStringList{QString(), u"/data/models/a.gguf"_s, u"/data/models/b.gguf"_s}
            << std::optional(u"/data/models"_s);
        QTest::newRow("one folder each, sharing a parent")
            << QStringList{u"/a/b/models/x/w.bin"_s, u"/a/b/models/y/w.bin"_s} << std::optional(u"/a/b/models"_s);
        QTest::newRow("components after the first difference do not count")
            << QStringList{u"/a/x/models/w.bin"_s, u"/a/y/models/w.bin"_s} << std::optional(u"/a"_s);
        QTest::newRow("model folders named with a trailing slash")
            << QStringList{u"/a/b/mlx/one/"_s, u"/a/b/mlx/two/"_s} << std::optional(u"/a/b/mlx"_s);
        QTest::newRow("components match whole, not as prefixes")
            << QStringList{u"/data/mod/a.bin"_s, u"/data/models/b.bin"_s} << std::optional(u"/data"_s);
        QTest::newRow("only the root in common") << QStringList{u"/opt/x/a.bin"_s, u"/home/ada/b.bin"_s} << none;
    }

    void modelFolder() {
        QFETCH(QStringList, paths);
        QFETCH(std::optional<QString>, expected);
        QList<DetectedModel> models;
        for (const QString& path : paths) {
            models.append(model(u"m%1"_s.arg(models.size())));
            if (!path.isNull())
                models.last().diskPath = path;
        }
        QCOMPARE(applicationModelFolder(models), expected);
    }

    void screenTexts_data() {
        QTest::addColumn<bool>("hasLoadedOnce");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<ApplicationsListFace>("face");
        QTest::newRow("before the first sample, whatever is listed")
            << false << 3 << u"Scanning\u2026"_s << ApplicationsListFace::scanning;
        QTest::newRow("none") << true << 0 << u"No local-AI apps detected"_s << ApplicationsListFace::empty;
        QTest::newRow("one") << true << 1 << u"One local-AI app detected"_s << ApplicationsListFace::table;
        QTest::newRow("two") << true << 2 << u"2 local-AI apps detected"_s << ApplicationsListFace::table;
        QTest::newRow("twelve") << true << 12 << u"12 local-AI apps detected"_s << ApplicationsListFace::table;
    }

    void screenTexts() {
        QFETCH(bool, hasLoadedOnce);
        QFETCH(int, rows);
        QFETCH(QString, subtitle);
        QFETCH(ApplicationsListFace, face);
        QCOMPARE(applicationsSubtitle(hasLoadedOnce, rows), subtitle);
        QCOMPARE(applicationsListFace(hasLoadedOnce, rows), face);
    }

    void openedEvent_data() {
        QTest::addColumn<std::optional<QString>>("before");
        QTest::addColumn<std::optional<QString>>("after");
        QTest::addColumn<std::optional<AnalyticsRuntime>>("expected");
        const std::optional<QString> nothing;
        const std::optional<AnalyticsRuntime> noEvent;
        QTest::newRow("first selection") << nothing << std::optional(u"ollama"_s)
                                         << std::optional(AnalyticsRuntime::ollama);
        QTest::newRow("another application") << std::optional(u"ollama"_s) << std::optional(u"studio"_s)
                                             << std::optional(AnalyticsRuntime::lmStudio);
        QTest::newRow("the same application again") << std::optional(u"ollama"_s) << std::optional(u"ollama"_s)
                                                    << noEvent;
        QTest::newRow("an application no longer listed") << nothing << std::optional(u"gone"_s) << noEvent;
        QTest::newRow("no selection") << std::optional(u"ollama"_s) << nothing << noEvent;
    }

    void openedEvent() {
        QFETCH(std::optional<QString>, before);
        QFETCH(std::optional<QString>, after);
        QFETCH(std::optional<AnalyticsRuntime>, expected);
        DetectedApp ollama = app(u"ollama"_s);
        ollama.runtimeKinds = {Runtime::ollama};
        DetectedApp studio = app(u"studio"_s);
        studio.runtimeKinds = {Runtime::lmStudio};
        const QList<ApplicationRow> rows = ApplicationRow::rows({ollama, studio}, {});
        const std::optional<AnalyticsEvent> event = applicationOpenedEvent(before, after, rows);
        QCOMPARE(event.has_value(), expected.has_value());
        if (expected) {
            QCOMPARE(event->name(), u"application_detail_opened"_s);
            QVERIFY(*event == AnalyticsEvent::applicationDetailOpened(*expected));
        }
    }

    void runtimesText() {
        QCOMPARE(applicationRuntimesText({}), QString());
        QCOMPARE(applicationRuntimesText({Runtime::ollama}), u"Ollama"_s);
        QCOMPARE(applicationRuntimesText({Runtime::mlx, Runtime::lmStudio, Runtime::coreML}),
                 u"MLX \u00b7 LM Studio \u00b7 Core ML"_s);
    }
};

QTEST_GUILESS_MAIN(ApplicationRowsTest)
#include "tst_ApplicationRows.moc"
