// One sample's road, end to end and without a display: a real HTTP server plays Ollama, the
// application's own detection engine (every adapter and collaborator, over a temporary home) asks it,
// the real live state takes the samples on a
// fake clock, and the real sample fan-out hands them to the real watchers. Only the process table, the
// notification service and the analytics sink are stand-ins.

#include "actions/HostApplications.h"
#include "actions/LiveModelActionService.h"
#include "actions/OllamaUnloadTransport.h"
#include "adapters/LiveDetectionEngine.h"
#include "detection/DetectionEngine.h"
#include "monitoring/ActivityModel.h"
#include "monitoring/MemoryHistoryStore.h"
#include "platform/linux/LiveFileRevealer.h"
#include "platform/linux/LiveLoopbackHttpClient.h"
#include "platform/linux/LiveProcessTerminator.h"
#include "preferences/AppPreferences.h"
#include "watchers/AlertBadgeStore.h"
#include "watchers/AlertController.h"
#include "watchers/BatterySaverController.h"
#include "watchers/BudgetController.h"
#include "watchers/MemoryGuardController.h"
#include "watchers/SampleIngestionCoordinator.h"

#include "ActionTestSupport.h"
#include "FakeProcessSource.h"
#include "FanOutTestSupport.h"
#include "MonitoringFakes.h"
#include "RecordingAnalytics.h"
#include "TemporaryHome.h"
#include "TestHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;
using namespace std::chrono_literals;

namespace {

// Ollama's list of running models holding only llama3.2, which its list of installed models also has,
// cut from the recorded answer with three running models.
QByteArray runningLlama32() {
    QJsonObject answer =
        QJsonDocument::fromJson(fixture(QStringLiteral("ollama/api-ps-current-fields.json"))).object();
    QJsonArray kept;
    for (const QJsonValue& model : answer.value(QStringLiteral("models")).toArray()) {
        if (model.toObject().value(QStringLiteral("name")).toString() == QStringLiteral("llama3.2:latest"))
            kept.append(model);
    }
    answer.insert(QStringLiteral("models"), kept);
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

const QString backgroundLoadFired = QStringLiteral("alert_fired kind=background_model_load severity=info");

} // namespace

class SampleRoadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aModelLoadedInTheBackgroundAndUnloaded() {
        TestHttpServer ollama;
        ollama.setRoute(QStringLiteral("/api/ps"),
                        {200, fixture(QStringLiteral("ollama/api-ps-empty.json"))});
        ollama.setRoute(QStringLiteral("/api/tags"), {200, fixture(QStringLiteral("ollama/api-tags.json"))});
        ollama.setRoute("POST", QStringLiteral("/api/generate"),
                        {200, fixture(QStringLiteral("ollama/api-generate-unload-response.json"))});

        // The machine: an Ollama server process, a home without model folders.
        TemporaryHome home;
        auto processes = std::make_shared<FakeProcessSource>();
        processes->add(501, QStringLiteral("/usr/local/bin/ollama")).task = testing::taskWith(1ull << 30, 0);
        processes->processes[501].footprint = 4ull << 30;
        InMemoryUserDefaults defaults;
        FakeClock clock(QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::LocalTime));

        // The application's own engine over the home, asking the stand-in server for Ollama.
        LiveDetectionOptions options;
        options.processSource = processes;
        options.environment = QProcessEnvironment();
        options.ollamaBaseURL = ollama.url(QStringLiteral("/"));
        options.lmStudioBaseURL = std::nullopt;
        options.buzzBaseURL = std::nullopt;
        options.buzzStatusBaseURL = std::nullopt;
        options.readsGPU = false;
        const std::unique_ptr<DetectionEngine> liveEngine =
            makeLiveDetectionEngine(defaults, clock, home.layout(), std::move(options));
        DetectionEngine& engine = *liveEngine;

        AppPreferences prefs(defaults);
        prefs.setAlertsMasterEnabled(true);
        FakePower power;
        FakeIdle idle;
        FakeThermal thermal;
        FakeSystemMemory systemMemory;
        FakeDiskUsage disk;
        auto* timer = new FakeContinuousTimer(clock);
        ActivityModel activity({engine, prefs, clock, power, idle, thermal, systemMemory, disk}, timer);

        // The live action service, its unloads going to the server.
        auto applications =
            std::make_shared<SnapshotHostApplicationLocator>([] { return EngineSnapshot::empty(); });
        auto diagnostics = std::make_shared<RecordingDiagnostics>();
        LiveModelActionService actions(
            std::make_shared<OllamaUnloadTransport>(std::make_shared<LiveLoopbackHttpClient>(),
                                                    ollama.url(QStringLiteral("/"))),
            std::make_shared<WorkspaceAppQuitRequester>(applications,
                                                        std::make_shared<LiveProcessTerminator>()),
            diagnostics, std::make_shared<LiveFileRevealer>(), applications,
            std::make_shared<FixedModelFolderRoots>(QStringList()), home.path());

        // The watchers and the fan-out, wired as the application wires them.
        RecordingAnalytics analytics;
        RecordingNotifier alertNotifier;
        RecordingNotifier guardNotifier;
        AlertBadgeStore badge;
        MemoryHistoryStore history(defaults, clock.now());
        AlertController alerts(std::make_shared<DefaultAlertEvaluator>(), &alertNotifier, prefs, &badge,
                               analytics.tracking());
        BudgetController budget(prefs, analytics.tracking());
        BatterySaverController saver(prefs, power, NoopModelActionService::shared(), analytics.tracking());
        MemoryGuardController guard(std::make_unique<LiveMemoryGrowthGuard>(systemMemory, defaults),
                                    &guardNotifier, prefs, &badge, actions, analytics.tracking());
        SampleIngestionCoordinator coordinator({alerts, budget, saver, guard, {}, history, clock});
        saver.setActionService(actions);
        QList<QFuture<void>> passes;
        activity.setOnSample([&] { passes.append(coordinator.ingest(activity)); });
        const auto passesDone = [&](qsizetype count) {
            return passes.size() == count &&
                   std::all_of(passes.begin(), passes.end(),
                               [](const QFuture<void>& f) { return f.isFinished(); });
        };
        // Lets a minute pass and the loop take its next sample.
        const auto nextSample = [&](qsizetype count) {
            spinUntil([&] { return timer->isActive(); });
            clock.advance(61s);
            QVERIFY(timer->fireIfDue());
            spinUntil([&] { return passesDone(count); }, 20000);
        };

        // First sample: Ollama runs with nothing loaded.
        activity.startSampling();
        spinUntil([&] { return passesDone(1); }, 20000);
        QCOMPARE(activity.loadedCount(), 0);
        QVERIFY(!analytics.events().contains(backgroundLoadFired));

        // A model loads in the background; the next sample raises exactly one alert.
        ollama.setRoute(QStringLiteral("/api/ps"), {200, runningLlama32()});
        nextSample(2);
        QCOMPARE(activity.loadedCount(), 1);
        const auto loaded = std::find_if(activity.snapshot().models.begin(), activity.snapshot().models.end(),
                                         [](const DetectedModel& model) { return model.isLoaded; });
        QVERIFY(loaded != activity.snapshot().models.end());
        const DetectedModel model = *loaded;
        QCOMPARE(model.name, QStringLiteral("llama3.2:latest"));
        QCOMPARE(analytics.events().count(backgroundLoadFired), 1);
        QCOMPARE(alertNotifier.delivered.size(), 1);
        QCOMPARE(alertNotifier.delivered.first().kind, AlertNotification::Kind::autoLoadedModel);
        QCOMPARE(alertNotifier.delivered.first().identifier,
                 QStringLiteral("backgroundModelLoad|") + model.id);

        // The history holds the model's bytes at the sample's time.
        const quint64 bytes = *ActivityModel::residentFigure(model, activity.snapshot());
        QVERIFY(bytes > 0);
        QCOMPARE(history.samples().last().bytes, bytes);
        QCOMPARE(history.samples().last().date, *activity.lastSampledAt());
        QCOMPARE(history.series().value(model.id).samples.last().bytes, bytes);

        // The user presses Unload: the server is asked to drop the model.
        const ActionOutcome outcome = awaitResult(actions.unload(model));
        QCOMPARE(outcome, ActionOutcome::succeeded(QStringLiteral("Unloaded llama3.2:latest")));
        const QList<TestHttpServer::RecordedRequest> unloads =
            ollama.requestsTo(QStringLiteral("/api/generate"));
        QCOMPARE(unloads.size(), 1);
        QCOMPARE(unloads.first().method, QByteArray("POST"));
        // The name goes back as Ollama reported it.
        QCOMPARE(QJsonDocument::fromJson(unloads.first().body).object(),
                 (QJsonObject{{QStringLiteral("model"), QStringLiteral("llama3.2:latest")},
                              {QStringLiteral("prompt"), QString()},
                              {QStringLiteral("keep_alive"), 0}}));

        // Ollama has let it go; the next sample shows it closed, still installed.
        ollama.setRoute(QStringLiteral("/api/ps"),
                        {200, fixture(QStringLiteral("ollama/api-ps-empty.json"))});
        nextSample(3);
        QCOMPARE(activity.loadedCount(), 0);
        QVERIFY(activity.recentlyClosedAt().contains(model.id));
        const auto listed = std::find_if(activity.snapshot().models.begin(), activity.snapshot().models.end(),
                                         [&](const DetectedModel& m) { return m.id == model.id; });
        QVERIFY(listed != activity.snapshot().models.end());
        QVERIFY(!listed->isLoaded);
        QCOMPARE(analytics.events().count(backgroundLoadFired), 1);
        QCOMPARE(coordinator.lastIngestedAt(), activity.lastSampledAt());
    }
};

QTEST_GUILESS_MAIN(SampleRoadTest)
#include "tst_SampleRoad.moc"
