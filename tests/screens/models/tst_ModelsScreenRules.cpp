#include "screens/kit/OwnerAttribution.h"
#include "screens/models/MinuteTimeline.h"
#include "screens/models/ModelsInspectorState.h"
#include "screens/models/ModelsScreenController.h"
#include "screens/models/ModelsTableCells.h"
#include "telemetry/analytics/AnalyticsEvent.h"

#include "FanOutTestSupport.h"
#include "RecordingAnalytics.h"

#include <QtTest/QtTest>

#include <deque>

using namespace tarnwell;
using namespace tarnwell::testing;
using namespace Qt::StringLiterals;

namespace {

DetectedModel diskModel(const QString& id, const QString& name, bool loaded = false) {
    DetectedModel model = makeModel(id, Runtime::ollama, loaded);
    model.name = name;
    model.diskPath = QStringLiteral("/models/") + id;
    model.diskSize = 1'000;
    return model;
}

// A live state whose samples carry applications too.
struct ScreenRig {
    void sample(const QList<DetectedModel>& models, const QList<DetectedApp>& apps = {}) {
        QFuture<void> done = live.activity.sampleOnce();
        EngineSnapshot snapshot = makeSnapshot(models, live.clock.now());
        snapshot.apps = apps;
        live.source.deliver(snapshot);
        spinUntil([&] { return done.isFinished(); });
    }

    LiveStateRig live;
    RecordingAnalytics analytics;
    ModelsScreenController screen{live.activity, analytics.tracking()};
};

QStringList idsOf(const QList<ModelRow>& rows) {
    QStringList ids;
    for (const ModelRow& row : rows)
        ids.append(row.id);
    return ids;
}

// Reveals that finish when the test says so.
class HeldActions : public ModelActionService {
public:
    PrimaryModelAction primaryAction(const DetectedModel&) const override { return PrimaryModelAction::none; }
    QFuture<ActionOutcome> unload(const DetectedModel&) override { return held(); }
    QFuture<ActionOutcome> quit(const DetectedModel&) override { return held(); }
    QFuture<ActionOutcome> reveal(const DetectedModel& model) override {
        revealed.append(model.id);
        return held();
    }
    QFuture<TrashOutcome> trash(const QList<DetectedModel>&) override { return {}; }

    void finish(const ActionOutcome& outcome) {
        auto promise = pending.front();
        pending.pop_front();
        promise->addResult(outcome);
        promise->finish();
    }
    QStringList revealed;
    std::deque<std::shared_ptr<QPromise<ActionOutcome>>> pending;

private:
    QFuture<ActionOutcome> held() {
        auto promise = std::make_shared<QPromise<ActionOutcome>>();
        promise->start();
        pending.push_back(promise);
        return promise->future();
    }
};

// Orderings the test finishes itself, in the order it chooses.
class HeldOrderings {
public:
    ModelsScreenController::OrderingRunner runner() {
        return [this](ModelsScreenController::RowOrdering ordering) {
            auto promise = std::make_shared<QPromise<QList<ModelRow>>>();
            promise->start();
            held.append({std::move(ordering), promise});
            return promise->future();
        };
    }
    // Works out ordering `index` (in the order they were started) and lets its result arrive.
    void finish(qsizetype index) {
        const auto& [ordering, promise] = held.at(index);
        promise->addResult(ordering());
        promise->finish();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void finishAll() {
        for (qsizetype index = 0; index < held.size(); ++index)
            finish(index);
        held.clear();
    }

    QList<std::pair<ModelsScreenController::RowOrdering, std::shared_ptr<QPromise<QList<ModelRow>>>>> held;
};

// More models than the least a worker orders; the first loaded, and the second too when `secondLoaded`.
QList<DetectedModel> largeScan(bool secondLoaded) {
    QList<DetectedModel> models;
    for (qsizetype i = 0; i <= ModelsScreenController::backgroundOrderingFrom; ++i) {
        DetectedModel model = makeModel(QStringLiteral("gguf/m%1").arg(i, 5, 10, QLatin1Char('0')), Runtime::llamaCpp,
                                        i == 0 || (i == 1 && secondLoaded));
        model.diskSize = quint64(i + 1) * 1'000;
        models.append(model);
    }
    return models;
}

// A controller whose orderings the test finishes, over a live state that samples largeScan, its first
// sample in order.
struct HeldOrderingRig {
    HeldOrderingRig() {
        sample(false);
        orderings.finishAll();
    }
    void sample(bool secondLoaded) {
        QFuture<void> done = live.activity.sampleOnce();
        live.source.deliver(makeSnapshot(largeScan(secondLoaded), live.clock.now()));
        spinUntil([&] { return done.isFinished(); });
    }

    LiveStateRig live;
    RecordingAnalytics analytics;
    HeldOrderings orderings;
    ModelsScreenController screen{live.activity, analytics.tracking(), nullptr, orderings.runner()};
};

ModelRow rowFor(const QString& id) {
    return ModelRow{id, diskModel(id, id), std::nullopt};
}

} // namespace

class ModelsScreenRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void subtitleCountsEveryModel_data() {
        QTest::addColumn<bool>("loadedOnce");
        QTest::addColumn<int>("models");
        QTest::addColumn<int>("loaded");
        QTest::addColumn<QString>("text");
        QTest::newRow("before the first sample") << false << 3 << 1 << QStringLiteral("Scanning for models\u2026");
        QTest::newRow("none") << true << 0 << 0 << QStringLiteral("0 models \u00b7 0 loaded");
        QTest::newRow("one idle") << true << 1 << 0 << QStringLiteral("1 model \u00b7 0 loaded");
        QTest::newRow("one loaded") << true << 1 << 1 << QStringLiteral("1 model \u00b7 1 loaded");
        QTest::newRow("twelve") << true << 12 << 2 << QStringLiteral("12 models \u00b7 2 loaded");
    }
    void subtitleCountsEveryModel() {
        QFETCH(bool, loadedOnce);
        QFETCH(int, models);
        QFETCH(int, loaded);
        QFETCH(QString, text);
        QCOMPARE(ModelsScreenController::subtitleText(loadedOnce, models, loaded), text);
    }

    void tableAreaFollowsTheLiveStateAndTheFilter() {
        ScreenRig rig;
        QSignalSpy subtitle(&rig.screen, &ModelsScreenController::subtitleChanged);
        QCOMPARE(rig.screen.presentation().area, ModelsScreenController::TableArea::scanning);
        QCOMPARE(rig.screen.subtitle(), QStringLiteral("Scanning for models\u2026"));

        rig.sample({});
        QCOMPARE(subtitle.count(), 1);
        QCOMPARE(rig.screen.subtitle(), QStringLiteral("0 models \u00b7 0 loaded"));
        for (ModelFilter filter : allModelFilters) {
            rig.screen.setFilter(filter);
            const auto shown = rig.screen.presentation();
            QCOMPARE(shown.area, ModelsScreenController::TableArea::noModels);
            QCOMPARE(shown.emptyState, (ModelsScreenController::EmptyState{QStringLiteral("No models detected"),
                                                                          QStringLiteral("shippingbox")}));
        }

        // Twelve models, two loaded: the subtitle counts them all whatever the filter.
        QList<DetectedModel> models;
        for (int i = 0; i < 12; ++i)
            models.append(diskModel(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("n%1").arg(i), i < 2));
        rig.screen.setFilter(ModelFilter::loadedNow);
        rig.sample(models);
        QCOMPARE(rig.screen.subtitle(), QStringLiteral("12 models \u00b7 2 loaded"));
        QCOMPARE(idsOf(rig.screen.presentation().rows), (QStringList{QStringLiteral("m00"), QStringLiteral("m01")}));
        rig.screen.setFilter(ModelFilter::all);
        QCOMPARE(rig.screen.presentation().rows.size(), 12);
        QCOMPARE(rig.screen.presentation().area, ModelsScreenController::TableArea::table);
    }

    void eachFilterHasItsEmptyState_data() {
        QTest::addColumn<ModelFilter>("filter");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        const QString funnel = QStringLiteral("line.3.horizontal.decrease.circle");
        QTest::newRow("loaded now") << ModelFilter::loadedNow << QStringLiteral("No models loaded right now") << funnel;
        QTest::newRow("on disk") << ModelFilter::onDisk << QStringLiteral("No models found on disk") << funnel;
        QTest::newRow("not observed") << ModelFilter::neverRun << QStringLiteral("Every model has been observed in use")
                                      << funnel;
        QTest::newRow("duplicates") << ModelFilter::duplicates << QStringLiteral("No duplicate models found")
                                    << QStringLiteral("square.on.square.dashed");
    }
    // A large scan's rows are put in order on a worker: the area shows scanning until the first scan's
    // rows are in, a later sample's rows replace the last ones when they are in (or are the last ones
    // when equal), and so do the rows of the user's own choice of filter or sort.
    void aLargeScansRowsComeFromAWorker() {
        ScreenRig rig;
        // One more than the least a worker orders, so the sample with one model fewer still is one.
        const qsizetype count = ModelsScreenController::backgroundOrderingFrom + 1;
        QList<DetectedModel> models;
        for (qsizetype i = 0; i < count; ++i) {
            DetectedModel model = makeModel(QStringLiteral("gguf/m%1").arg(i, 5, 10, QLatin1Char('0')), Runtime::llamaCpp,
                                            i == 0);
            model.diskSize = quint64(i + 1) * 1'000;
            models.append(model);
        }
        QSignalSpy content(&rig.screen, &ModelsScreenController::contentChanged);
        rig.sample(models);
        QTRY_COMPARE(rig.screen.presentation().area, ModelsScreenController::TableArea::table);
        QVERIFY(!content.isEmpty());
        QCOMPARE(rig.screen.presentation().rows.size(), count);
        QCOMPARE(rig.screen.presentation().rows.first().id, models.last().id);

        content.clear();
        rig.live.clock.advanceSeconds(10);
        rig.sample(models.mid(1));
        QTRY_COMPARE(rig.screen.presentation().rows.size(), count - 1);
        QVERIFY(!content.isEmpty());

        // Rows equal to the last ones are the last ones: the table has nothing to measure again.
        content.clear();
        const ModelRow* const lastRows = rig.screen.presentation().rows.constData();
        rig.live.clock.advanceSeconds(10);
        rig.sample(models.mid(1));
        QTRY_VERIFY(!content.isEmpty());
        QCOMPARE(rig.screen.presentation().rows.constData(), lastRows);

        // The user's own choices are put in order on a worker too.
        rig.screen.setFilter(ModelFilter::loadedNow);
        QTRY_COMPARE(rig.screen.presentation().area, ModelsScreenController::TableArea::filterEmpty);
        rig.screen.setFilter(ModelFilter::all);
        rig.screen.setSort(ModelsSort::lastRun);
        QTRY_COMPARE(rig.screen.presentation().rows.size(), count - 1);
        QCOMPARE(rig.screen.presentation().rows.first().id, models.at(1).id);
    }

    // A click on a large scan has its rows put in order on a worker too. Whichever ordering finishes
    // first, only the latest ordering's rows are taken: a click's rows are never replaced by those of a
    // sample ordered before it, and a sample that comes after the click is ordered by the click's choice.
    void clickAndSampleInFlight_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<qsizetype>>("shown");
        const qsizetype all = ModelsScreenController::backgroundOrderingFrom + 1;
        QTest::newRow("sample, then click; the sample's rows come first")
            << QStringList{u"sample"_s, u"loaded"_s, u"finish 0"_s, u"finish 1"_s} << QList<qsizetype>{2};
        QTest::newRow("sample, then click; the click's rows come first")
            << QStringList{u"sample"_s, u"loaded"_s, u"finish 1"_s, u"finish 0"_s} << QList<qsizetype>{2};
        QTest::newRow("click, then sample; the click's rows come first")
            << QStringList{u"loaded"_s, u"sample"_s, u"finish 0"_s, u"finish 1"_s} << QList<qsizetype>{2};
        QTest::newRow("click, then sample; the sample's rows come first")
            << QStringList{u"loaded"_s, u"sample"_s, u"finish 1"_s, u"finish 0"_s} << QList<qsizetype>{2};
        QTest::newRow("two clicks; the first one's rows come last")
            << QStringList{u"loaded"_s, u"all"_s, u"finish 1"_s, u"finish 0"_s} << QList<qsizetype>{all};
        QTest::newRow("click while the click before shows")
            << QStringList{u"loaded"_s, u"finish 0"_s, u"all"_s, u"finish 1"_s} << QList<qsizetype>{1, all};
    }
    void clickAndSampleInFlight() {
        QFETCH(QStringList, steps);
        QFETCH(QList<qsizetype>, shown);
        HeldOrderingRig rig;
        LiveStateRig& live = rig.live;
        HeldOrderings& orderings = rig.orderings;
        ModelsScreenController& screen = rig.screen;
        auto sample = [&](bool secondLoaded) { rig.sample(secondLoaded); };
        QCOMPARE(screen.presentation().rows.size(), ModelsScreenController::backgroundOrderingFrom + 1);

        QList<qsizetype> seen;
        connect(&screen, &ModelsScreenController::contentChanged, this,
                [&] { seen.append(screen.presentation().rows.size()); });
        for (const QString& step : steps) {
            if (step == u"sample"_s) {
                live.clock.advanceSeconds(10);
                sample(true);
            } else if (step == u"loaded"_s) {
                screen.setFilter(ModelFilter::loadedNow);
            } else if (step == u"all"_s) {
                screen.setFilter(ModelFilter::all);
            } else {
                orderings.finish(step.section(u' ', 1).toInt());
            }
        }
        QCOMPARE(seen, shown);
        // Whatever the last sample loaded shows under the chosen filter.
        if (screen.filter() == ModelFilter::loadedNow)
            QCOMPARE(idsOf(screen.presentation().rows), (QStringList{u"gguf/m00001"_s, u"gguf/m00000"_s}));
        QCOMPARE(orderings.held.size(), 2);
    }

    // Off screen (the window closed to the tray) the controller holds no rows and starts no ordering, and
    // an ordering under way comes back to nothing; back on screen the present scan's rows are in order at
    // once, large as the scan is, by the filter chosen before.
    void offScreenHoldsAndOrdersNoRows() {
        HeldOrderingRig rig;
        LiveStateRig& live = rig.live;
        HeldOrderings& orderings = rig.orderings;
        ModelsScreenController& screen = rig.screen;
        auto sample = [&](bool secondLoaded) { rig.sample(secondLoaded); };
        screen.setFilter(ModelFilter::loadedNow);
        orderings.finishAll();
        QCOMPARE(idsOf(screen.presentation().rows), QStringList{u"gguf/m00000"_s});

        live.clock.advanceSeconds(10);
        sample(true);
        QCOMPARE(orderings.held.size(), 1);
        screen.setOnScreen(false);
        QVERIFY(!screen.isOnScreen());
        QCOMPARE(screen.presentation().area, ModelsScreenController::TableArea::scanning);
        QVERIFY(screen.presentation().rows.isEmpty());
        QSignalSpy content(&screen, &ModelsScreenController::contentChanged);
        orderings.finishAll();
        live.clock.advanceSeconds(10);
        sample(true);
        QVERIFY(orderings.held.isEmpty());
        QVERIFY(content.isEmpty());
        QVERIFY(screen.presentation().rows.isEmpty());

        screen.setOnScreen(true);
        QCOMPARE(content.size(), 1);
        QVERIFY(orderings.held.isEmpty());
        QCOMPARE(screen.presentation().area, ModelsScreenController::TableArea::table);
        QCOMPARE(idsOf(screen.presentation().rows), (QStringList{u"gguf/m00001"_s, u"gguf/m00000"_s}));
    }

    // While a click's rows are on their way, the table area tells of the rows it shows.
    void emptyStateFollowsTheRowsShown() {
        LiveStateRig live;
        RecordingAnalytics analytics;
        HeldOrderings orderings;
        ModelsScreenController screen(live.activity, analytics.tracking(), nullptr, orderings.runner());
        QFuture<void> done = live.activity.sampleOnce();
        live.source.deliver(makeSnapshot(largeScan(false), live.clock.now()));
        spinUntil([&] { return done.isFinished(); });
        orderings.finishAll();
        screen.setFilter(ModelFilter::duplicates);
        orderings.finishAll();
        QCOMPARE(screen.presentation().area, ModelsScreenController::TableArea::filterEmpty);
        QCOMPARE(screen.presentation().emptyState, ModelsScreenController::emptyState(ModelFilter::duplicates));
        screen.setFilter(ModelFilter::neverRun);
        QCOMPARE(screen.filter(), ModelFilter::neverRun);
        QCOMPARE(screen.presentation().emptyState, ModelsScreenController::emptyState(ModelFilter::duplicates));
        orderings.finishAll();
        QCOMPARE(screen.presentation().area, ModelsScreenController::TableArea::table);
    }

    void eachFilterHasItsEmptyState() {
        QFETCH(ModelFilter, filter);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        // One model that every filter but All drops: not loaded, not on disk, observed in use, unique.
        DetectedModel model = makeModel(QStringLiteral("ollama/solo"), Runtime::ollama, false);
        ScreenRig rig;
        model.lastUsed = rig.live.clock.now().addSecs(-60);
        rig.sample({model});
        rig.screen.setFilter(filter);
        const auto shown = rig.screen.presentation();
        QCOMPARE(shown.area, ModelsScreenController::TableArea::filterEmpty);
        QCOMPARE(shown.emptyState, (ModelsScreenController::EmptyState{title, symbol}));
        QCOMPARE(ModelsScreenController::emptyState(ModelFilter::all).title, QStringLiteral("No models detected"));
    }

    void rowsAreFilteredSortedAndNamed() {
        ScreenRig rig;
        DetectedModel big = diskModel(QStringLiteral("big"), QStringLiteral("llama3:8b"));
        big.diskSize = 9'000;
        big.ownerBundleID = QStringLiteral("com.zed");
        DetectedModel small = diskModel(QStringLiteral("small"), QStringLiteral("library/llama3:latest"));
        small.diskSize = 10;
        small.ownerBundleID = QStringLiteral("com.alpha");
        DetectedModel other = diskModel(QStringLiteral("other"), QStringLiteral("qwen"));
        DetectedApp zed;
        zed.bundleID = QStringLiteral("com.zed");
        zed.name = QStringLiteral("Zed");
        DetectedApp alpha;
        alpha.bundleID = QStringLiteral("com.alpha");
        alpha.name = QStringLiteral("alpha");
        rig.sample({small, other, big}, {zed, alpha});

        QCOMPARE(idsOf(rig.screen.presentation().rows),
                 (QStringList{QStringLiteral("big"), QStringLiteral("other"), QStringLiteral("small")}));
        rig.screen.setSort(ModelsSort::app);
        const QList<ModelRow> rows = rig.screen.presentation().rows;
        QCOMPARE(idsOf(rows), (QStringList{QStringLiteral("small"), QStringLiteral("big"), QStringLiteral("other")}));
        QCOMPARE(rows[0].ownerAppName, QStringLiteral("alpha"));
        QCOMPARE(rows[2].ownerAppName, std::nullopt);
        rig.screen.setFilter(ModelFilter::duplicates);
        QCOMPARE(idsOf(rig.screen.presentation().rows), (QStringList{QStringLiteral("small"), QStringLiteral("big")}));
    }

    void eventsFollowOnlyChanges() {
        ScreenRig rig;
        rig.sample({diskModel(QStringLiteral("a"), QStringLiteral("a")), diskModel(QStringLiteral("b"), QStringLiteral("b")),
                    diskModel(QStringLiteral("c"), QStringLiteral("c"))});
        QSignalSpy filterSpy(&rig.screen, &ModelsScreenController::filterChanged);

        rig.screen.setFilter(ModelFilter::all);
        rig.screen.setSort(ModelsSort::size);
        QCOMPARE(rig.analytics.events(), QStringList{});
        QCOMPARE(filterSpy.count(), 0);

        rig.screen.selectRow(QStringLiteral("a"));
        rig.screen.selectRow(QStringLiteral("a"));
        rig.screen.selectRow(QStringLiteral("b"));
        rig.screen.selectRow(QStringLiteral("c"));
        QCOMPARE(rig.analytics.events().count(QStringLiteral("model_row_expanded")), 3);
        rig.analytics.clear();

        // Hidden by the filter: no row for the inspector, the selection kept, only the filter reported.
        rig.screen.setFilter(ModelFilter::loadedNow);
        QCOMPARE(rig.screen.presentation().selectedRow, std::nullopt);
        QCOMPARE(rig.screen.selection(), QStringLiteral("c"));
        rig.screen.setFilter(ModelFilter::all);
        QCOMPARE(rig.screen.presentation().selectedRow->id, QStringLiteral("c"));
        rig.screen.setSort(ModelsSort::lastRun);
        rig.screen.setSort(ModelsSort::lastRun);
        rig.screen.setSelection(std::nullopt);
        QCOMPARE(rig.analytics.events(),
                 (QStringList{QStringLiteral("model_filtered filter=loaded_now"), QStringLiteral("model_filtered filter=all"),
                              QStringLiteral("model_sorted column=last_run")}));

        // The selected model leaves the scan: no row for the inspector.
        rig.screen.selectRow(QStringLiteral("a"));
        rig.sample({diskModel(QStringLiteral("b"), QStringLiteral("b"))});
        QCOMPARE(rig.screen.presentation().selectedRow, std::nullopt);
    }

    void recentlyRemovedModelsComeFromTheLiveState() {
        ScreenRig rig;
        QSignalSpy removed(&rig.screen, &ModelsScreenController::recentlyRemovedChanged);
        DetectedModel gone = diskModel(QStringLiteral("ollama/gone"), QStringLiteral("gone"));
        const DetectedModel kept = diskModel(QStringLiteral("ollama/kept"), QStringLiteral("kept"));
        rig.sample({gone, kept});
        rig.live.clock.advanceSeconds(10);
        rig.sample({kept});
        QCOMPARE(removed.count(), 1);
        QCOMPARE(rig.screen.recentlyRemoved().size(), 1);
        const QDateTime removedAt = rig.screen.recentlyRemoved().first().removedAt;
        const QDateTime thirtyLater = removedAt.addSecs(30);
        QCOMPARE(ModelsScreenController::removedAgoText(removedAt, MinuteTimeline::entryDate(removedAt, thirtyLater)),
                 QStringLiteral("Removed just now"));
        QCOMPARE(ModelsScreenController::removedAgoText(removedAt, MinuteTimeline::entryDate(removedAt, removedAt.addSecs(60))),
                 QStringLiteral("Removed 1m ago"));
    }

    void closedTagStepsOnceAMinute() {
        FakeClock clock;
        const QDateTime closedAt = clock.now();
        MinuteTimeline timeline(clock);
        QSignalSpy reached(&timeline, &MinuteTimeline::entryReached);
        QVERIFY(!timeline.isRunning());

        // First shown 50 s after closing: drawn as of the closing moment itself.
        clock.advanceSeconds(50);
        timeline.setAnchors({closedAt});
        QVERIFY(timeline.isRunning());
        QCOMPARE(timeline.timeUntilNextEntry(), std::chrono::milliseconds(10'000));
        QCOMPARE(RecentlyClosedTagText::text(closedAt, timeline.entryDate(closedAt)), QStringLiteral("Closed just now"));

        const QStringList expected{QStringLiteral("Closed 1m ago"), QStringLiteral("Closed 2m ago"),
                                   QStringLiteral("Closed 3m ago"), QStringLiteral("Closed 4m ago")};
        QStringList seen;
        clock.advanceSeconds(9.9);
        timeline.refresh();
        QCOMPARE(reached.count(), 0);
        clock.advanceSeconds(0.1);
        for (int minute = 1; minute <= 4; ++minute) {
            timeline.refresh();
            QCOMPARE(reached.count(), minute);
            seen.append(RecentlyClosedTagText::text(closedAt, timeline.entryDate(closedAt)));
            // Between entries the text stands still.
            clock.advanceSeconds(59);
            timeline.refresh();
            QCOMPARE(reached.count(), minute);
            QCOMPARE(timeline.timeUntilNextEntry(), std::chrono::milliseconds(1'000));
            clock.advanceSeconds(1);
        }
        QCOMPARE(seen, expected);

        // No tag on screen: the timer stops.
        timeline.setAnchors({});
        QVERIFY(!timeline.isRunning());
        QCOMPARE(timeline.timeUntilNextEntry(), std::nullopt);
    }

    void timelineEntries_data() {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<double>("entry");
        QTest::addColumn<double>("next");
        QTest::newRow("before the anchor") << -5.0 << 0.0 << 0.0;
        QTest::newRow("at the anchor") << 0.0 << 0.0 << 60.0;
        QTest::newRow("59.999 s") << 59.999 << 0.0 << 60.0;
        QTest::newRow("60 s") << 60.0 << 60.0 << 120.0;
        QTest::newRow("just under 5 minutes") << 299.5 << 240.0 << 300.0;
    }
    void timelineEntries() {
        QFETCH(double, elapsed);
        QFETCH(double, entry);
        QFETCH(double, next);
        const QDateTime anchor(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC);
        const QDateTime now = anchor.addMSecs(qint64(elapsed * 1000));
        QCOMPARE(MinuteTimeline::entryDate(anchor, now), anchor.addMSecs(qint64(entry * 1000)));
        QCOMPARE(MinuteTimeline::nextEntryDate(anchor, now), anchor.addMSecs(qint64(next * 1000)));
        // The same in milliseconds, as the timeline steps through its anchors.
        QCOMPARE(MinuteTimeline::entryTime(anchor.toMSecsSinceEpoch(), now.toMSecsSinceEpoch()),
                 anchor.addMSecs(qint64(entry * 1000)).toMSecsSinceEpoch());
        QCOMPARE(MinuteTimeline::nextEntryTime(anchor.toMSecsSinceEpoch(), now.toMSecsSinceEpoch()),
                 anchor.addMSecs(qint64(next * 1000)).toMSecsSinceEpoch());
    }

    // Anchors closed at different moments: the timer wakes at the nearest next entry among them, and a
    // wake-up tells of a moved entry only when one moved.
    void timelineWakesAtTheNearestEntry() {
        FakeClock clock;
        const QDateTime start = clock.now();
        MinuteTimeline timeline(clock);
        QSignalSpy reached(&timeline, &MinuteTimeline::entryReached);
        timeline.setAnchors({start, start.addSecs(-25), start.addSecs(-250)});
        QCOMPARE(timeline.anchorTimes(), (QList<qint64>{start.toMSecsSinceEpoch(),
                                                         start.addSecs(-25).toMSecsSinceEpoch(),
                                                         start.addSecs(-250).toMSecsSinceEpoch()}));
        // The one closed 250 s before steps at 300 s, 50 s on; the one of 25 s before at 60 s, 35 s on.
        QCOMPARE(timeline.timeUntilNextEntry(), std::chrono::milliseconds(35'000));
        clock.advanceSeconds(34);
        timeline.refresh();
        QCOMPARE(reached.count(), 0);
        clock.advanceSeconds(1);
        timeline.refresh();
        QCOMPARE(reached.count(), 1);
        QCOMPARE(timeline.timeUntilNextEntry(), std::chrono::milliseconds(15'000));
        // The same anchors again change nothing.
        timeline.setAnchors({start, start.addSecs(-25), start.addSecs(-250)});
        QCOMPARE(timeline.timeUntilNextEntry(), std::chrono::milliseconds(15'000));
        QCOMPARE(reached.count(), 1);
    }

    void inspectorSubtitle_data() {
        QTest::addColumn<Runtime>("runtime");
        QTest::addColumn<QString>("quantization"); // "-" for absent
        QTest::addColumn<qint64>("parameters");    // -1 for absent
        QTest::addColumn<qint64>("context");       // -2 for absent
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("everything") << Runtime::ollama << QStringLiteral("Q4_K_M") << qint64(8'030'261'248) << qint64(131'072)
                                    << QStringLiteral("Ollama \u00b7 Q4_K_M \u00b7 8.0B params \u00b7 128K ctx");
        QTest::newRow("nothing") << Runtime::mlx << QStringLiteral("-") << qint64(-1) << qint64(-2) << QStringLiteral("MLX");
        QTest::newRow("empty quantization, zero count") << Runtime::llamaCpp << QString() << qint64(0) << qint64(4'096)
                                                        << QStringLiteral("llama.cpp \u00b7 4K ctx");
        QTest::newRow("small context") << Runtime::lmStudio << QStringLiteral("-") << qint64(7'000'000'000) << qint64(1'000)
                                       << QStringLiteral("LM Studio \u00b7 7B params \u00b7 0K ctx");
        QTest::newRow("small count") << Runtime::unknown << QStringLiteral("Q8_0") << qint64(500'000) << qint64(1'536)
                                     << QStringLiteral("Unknown \u00b7 Q8_0 \u00b7 500000 params \u00b7 1K ctx");
        QTest::newRow("negatives") << Runtime::coreML << QStringLiteral("-") << qint64(-5) << qint64(-1)
                                   << QStringLiteral("Core ML");
    }
    void inspectorSubtitle() {
        QFETCH(Runtime, runtime);
        QFETCH(QString, quantization);
        QFETCH(qint64, parameters);
        QFETCH(qint64, context);
        QFETCH(QString, subtitle);
        DetectedModel model;
        model.runtime = runtime;
        if (quantization != u"-")
            model.quantization = quantization;
        if (parameters != -1)
            model.parameterCount = parameters;
        if (context != -2)
            model.contextLength = context;
        QCOMPARE(ModelsInspectorContent::subtitle(model), subtitle);
    }

    void inspectorDiskSection() {
        const QDateTime now(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC);
        DetectedModel model;
        model.format = ModelFormat::coreML;
        model.diskSize = 2048;
        ModelsInspectorContent content = ModelsInspectorContent::make({QStringLiteral("x"), model, {}}, now);
        QVERIFY(content.showsDiskSection);
        QCOMPARE(content.sizeText, QStringLiteral("2 KB"));
        QCOMPARE(content.formatText, QStringLiteral("core_ml"));
        QCOMPARE(content.path, std::nullopt);
        model.diskSize.reset();
        model.diskPath = QStringLiteral("/m/x");
        content = ModelsInspectorContent::make({QStringLiteral("x"), model, {}}, now);
        QVERIFY(content.showsDiskSection);
        QCOMPARE(content.sizeText, std::nullopt);
        QCOMPARE(content.path, QStringLiteral("/m/x"));
        model.diskPath.reset();
        QVERIFY(!ModelsInspectorContent::make({QStringLiteral("x"), model, {}}, now).showsDiskSection);
    }

    void revealOutcomesAndTheirEvents_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("dim");
        QTest::addColumn<QString>("event");
        QTest::newRow("succeeded") << 0 << QStringLiteral("checkmark.circle") << false
                                   << QStringLiteral("model_action action=reveal result=ok");
        QTest::newRow("failed") << 1 << QStringLiteral("info.circle") << true
                                << QStringLiteral("model_action action=reveal reason=unknown result=failed");
        QTest::newRow("unsupported") << 2 << QStringLiteral("info.circle") << true
                                     << QStringLiteral("model_action action=reveal reason=unsupported result=failed");
    }
    void revealOutcomesAndTheirEvents() {
        QFETCH(int, kind);
        QFETCH(QString, symbol);
        QFETCH(bool, dim);
        QFETCH(QString, event);
        const ActionOutcome outcome = kind == 0   ? ActionOutcome::succeeded(QStringLiteral("done"))
                                      : kind == 1 ? ActionOutcome::failed(QStringLiteral("no"))
                                                  : ActionOutcome::unsupported(QStringLiteral("n/a"));
        HeldActions actions;
        RecordingAnalytics analytics;
        ModelsInspectorState inspector(actions, analytics.tracking());
        inspector.setRow(rowFor(QStringLiteral("a")));
        inspector.reveal();
        inspector.reveal(); // a second press while working is ignored
        QVERIFY(inspector.isWorking());
        QCOMPARE(actions.revealed, QStringList{QStringLiteral("a")});
        actions.finish(outcome);
        QTRY_VERIFY(!inspector.isWorking());
        QCOMPARE(inspector.lastOutcome(), outcome);
        QCOMPARE(analytics.events(), QStringList{event});
        const auto shown = ModelsOutcomePresentation::make(outcome);
        QCOMPARE(shown.symbol, symbol);
        QCOMPARE(shown.messageColor == &Palette::text3, dim);
        QCOMPARE(shown.message, outcome.message);
    }

    void inspectorResetsOnlyBetweenShownModels() {
        HeldActions actions;
        RecordingAnalytics analytics;
        ModelsInspectorState inspector(actions, analytics.tracking());
        inspector.setRow(rowFor(QStringLiteral("a")));
        inspector.reveal();
        actions.finish(ActionOutcome::succeeded(QStringLiteral("Revealed")));
        QTRY_VERIFY(inspector.lastOutcome().has_value());

        // Through "nothing selected" the outcome stays.
        inspector.setRow(std::nullopt);
        inspector.setRow(rowFor(QStringLiteral("b")));
        QVERIFY(inspector.lastOutcome().has_value());
        // From one model straight to another it goes.
        inspector.setRow(rowFor(QStringLiteral("c")));
        QCOMPARE(inspector.lastOutcome(), std::nullopt);

        // A reveal that finishes after the model changed still lands, under the model shown then; the
        // reset let a reveal of the new model start meanwhile.
        inspector.reveal();
        inspector.setRow(rowFor(QStringLiteral("d")));
        QVERIFY(!inspector.isWorking());
        inspector.reveal();
        QCOMPARE(actions.revealed, (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")}));
        actions.finish(ActionOutcome::failed(QStringLiteral("late")));
        QTRY_COMPARE(inspector.lastOutcome(), ActionOutcome::failed(QStringLiteral("late")));
        QVERIFY(!inspector.isWorking());
        actions.finish(ActionOutcome::succeeded(QStringLiteral("later")));
        QTRY_COMPARE(inspector.lastOutcome(), ActionOutcome::succeeded(QStringLiteral("later")));
    }

    void noopServiceIsReportedAsUnsupported() {
        RecordingAnalytics analytics;
        ModelsInspectorState inspector(NoopModelActionService::shared(), analytics.tracking());
        inspector.reveal(); // nothing shown: nothing happens
        QVERIFY(!inspector.isWorking());
        inspector.setRow(rowFor(QStringLiteral("a")));
        inspector.reveal();
        QTRY_VERIFY(inspector.lastOutcome().has_value());
        QCOMPARE(inspector.lastOutcome()->message, NoopModelActionService::notAvailable);
        QCOMPARE(analytics.events(),
                 QStringList{QStringLiteral("model_action action=reveal reason=unsupported result=failed")});
    }

    void tableCells() {
        const QDateTime now(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC);
        DetectedModel model;
        model.name = QStringLiteral("m");
        model.quantization = QString();
        model.parameterCount = 0;
        model.diskSize = 0;
        model.ownerGuess = OwnerGuess{OwnerGuess::Source::sharedCache, std::nullopt, QStringLiteral("Hugging Face cache")};
        ModelsTableCells cells = ModelsTableCells::make({QStringLiteral("m"), model, {}}, now);
        QCOMPARE(cells.quantization, std::nullopt);
        QCOMPARE(cells.owner, (ModelsTableCells::Cell{QStringLiteral("Hugging Face cache"), &Palette::text3}));
        QCOMPARE(cells.params, (ModelsTableCells::Cell{QStringLiteral("\u2014"), &Palette::text2}));
        QCOMPARE(cells.size, (ModelsTableCells::Cell{QStringLiteral("0"), &Palette::text}));
        QCOMPARE(cells.state, (ModelsTableCells::Cell{QStringLiteral("On disk"), &Palette::text2}));
        QCOMPARE(cells.lastObserved, (ModelsTableCells::Cell{QStringLiteral("\u2014"), &Palette::text3}));
        QCOMPARE(cells.contentOpacity, 0.78);

        model.ownerGuess->bundleID = QStringLiteral("com.x");
        model.ownerGuess->name = QStringLiteral("X");
        model.isLoaded = true;
        model.diskSize.reset();
        model.parameterCount.reset();
        model.quantization = QStringLiteral("Q4");
        cells = ModelsTableCells::make({QStringLiteral("m"), model, {}}, now);
        QCOMPARE(cells.owner.text, QStringLiteral("Likely X"));
        QCOMPARE(cells.quantization, QStringLiteral("Q4"));
        QCOMPARE(cells.size, (ModelsTableCells::Cell{QStringLiteral("\u2014"), &Palette::text3}));
        QCOMPARE(cells.params.color, &Palette::text3);
        QCOMPARE(cells.state.text, QStringLiteral("Loaded"));
        QCOMPARE(cells.contentOpacity, 1.0);
        cells = ModelsTableCells::make({QStringLiteral("m"), model, QStringLiteral("Owner")}, now);
        QCOMPARE(cells.owner, (ModelsTableCells::Cell{QStringLiteral("Owner"), &Palette::text, QFont::Medium}));

        model.isLoaded = false;
        cells = ModelsTableCells::make({QStringLiteral("m"), model, {}}, now);
        QCOMPARE(cells.state.text, QStringLiteral("\u2014"));
    }

    // The table measures a row again only when its untimed cells may have changed: a change of any field
    // they are made of says so, a change of any other field does not.
    void untimedCellsAreComparedByTheirFields_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("alike");
        for (const char* field : {"name", "quantization", "no quantization", "runtime", "parameter count",
                                  "size", "no size", "loaded", "no path", "owner guess", "guessed bundle",
                                  "owner name"})
            QTest::newRow(field) << QString::fromLatin1(field) << false;
        for (const char* field : {"id", "path", "last used", "first seen", "architecture", "context", "format",
                                  "pid", "keep alive", "loaded size", "owner bundle", "file facts"})
            QTest::newRow(field) << QString::fromLatin1(field) << true;
    }
    void untimedCellsAreComparedByTheirFields() {
        QFETCH(QString, change);
        QFETCH(bool, alike);
        const QDateTime now(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC);
        DetectedModel model;
        model.id = QStringLiteral("gguf/home/models/llama-q4.gguf");
        model.name = QStringLiteral("llama");
        model.runtime = Runtime::llamaCpp;
        model.format = ModelFormat::gguf;
        model.quantization = QStringLiteral("Q4_0");
        model.parameterCount = 7'000'000'000;
        model.diskPath = QStringLiteral("/home/models/llama-q4.gguf");
        model.diskSize = 4'000'000'000;
        model.ownerGuess = OwnerGuess{OwnerGuess::Source::appSupportFolder, QStringLiteral("com.x"), QStringLiteral("X")};
        model.lastUsed = now.addDays(-2);
        const ModelRow before{model.id, model, std::nullopt};
        ModelRow after = before;
        DetectedModel& changed = after.model;
        if (change == u"name"_s)
            changed.name = QStringLiteral("llama-2");
        else if (change == u"quantization"_s)
            changed.quantization = QStringLiteral("Q8_0");
        else if (change == u"no quantization"_s)
            changed.quantization.reset();
        else if (change == u"runtime"_s)
            changed.runtime = Runtime::ollama;
        else if (change == u"parameter count"_s)
            changed.parameterCount = 13'000'000'000;
        else if (change == u"size"_s)
            changed.diskSize = 5'000'000'000;
        else if (change == u"no size"_s)
            changed.diskSize.reset();
        else if (change == u"loaded"_s)
            changed.isLoaded = true;
        else if (change == u"no path"_s)
            changed.diskPath.reset();
        else if (change == u"owner guess"_s)
            changed.ownerGuess->name = QStringLiteral("Y");
        else if (change == u"guessed bundle"_s)
            changed.ownerGuess->bundleID.reset();
        else if (change == u"owner name"_s)
            after.ownerAppName = QStringLiteral("Owner");
        else if (change == u"id"_s)
            after.id = changed.id = QStringLiteral("gguf/elsewhere/llama-q4.gguf");
        else if (change == u"path"_s)
            changed.diskPath = QStringLiteral("/elsewhere/llama-q4.gguf");
        else if (change == u"last used"_s)
            changed.lastUsed = now;
        else if (change == u"first seen"_s)
            changed.firstSeen = now;
        else if (change == u"architecture"_s)
            changed.architecture = QStringLiteral("llama");
        else if (change == u"context"_s)
            changed.contextLength = 4096;
        else if (change == u"format"_s)
            changed.format = ModelFormat::mlx;
        else if (change == u"pid"_s)
            changed.loadedByPID = 42;
        else if (change == u"keep alive"_s)
            changed.keepAliveExpiresAt = now.addSecs(300);
        else if (change == u"loaded size"_s)
            changed.loadedSizeBytes = 1;
        else if (change == u"owner bundle"_s)
            changed.ownerBundleID = QStringLiteral("com.y");
        else if (change == u"file facts"_s)
            changed.fileFacts = ModelFileFacts{};
        QVERIFY(!(before == after));
        QCOMPARE(ModelsTableCells::untimedAlike(before, after), alike);
        QCOMPARE(ModelsTableCells::untimedAlike(after, before), alike);
        // Never alike where the cells differ.
        if (ModelsTableCells::makeUntimed(before) != ModelsTableCells::makeUntimed(after))
            QVERIFY(!alike);
        QVERIFY(ModelsTableCells::untimedAlike(before, before));
    }

    void ownerExplanation() {
        DetectedModel model;
        model.name = QStringLiteral("llama");
        model.ownerGuess = OwnerGuess{OwnerGuess::Source::appSupportFolder, QStringLiteral("com.x"), QStringLiteral("X")};
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // What the Models inspector says under "Used by"; it must say what the Activity inspector says.
        const auto explain = [&now](const std::optional<QString>& ownerAppName, const DetectedModel& explained) {
            return ModelsInspectorContent::make({QStringLiteral("m"), explained, ownerAppName}, now).owner;
        };
        // A known owner wins over the guess.
        auto explanation = explain(QStringLiteral("Host"), model);
        QVERIFY(explanation == OwnerAttribution::of(QStringLiteral("Host"), model));
        QCOMPARE(explanation.lines.first().text, QStringLiteral("Likely Host"));
        QCOMPARE(explanation.supportButtonTitle, std::nullopt);
        explanation = explain(std::nullopt, model);
        QVERIFY(explanation == OwnerAttribution::of(std::nullopt, model));
        QStringList texts;
        for (const auto& line : explanation.lines)
            texts.append(line.text);
        QCOMPARE(texts, (QStringList{QStringLiteral("Likely X"),
                                     QStringLiteral("Best guess: the file is in a folder named after this app."),
                                     QStringLiteral("Tarnwell has no built-in support for this app yet.")}));
        QCOMPARE(explanation.supportButtonTitle, QStringLiteral("Ask us to support X\u2026"));
        model.ownerGuess->bundleID.reset();
        explanation = explain(std::nullopt, model);
        QVERIFY(explanation == OwnerAttribution::of(std::nullopt, model));
        QCOMPARE(explanation.lines.size(), 2);
        QCOMPARE(explanation.lines.first().text, QStringLiteral("X"));
        QCOMPARE(explanation.supportButtonTitle, std::nullopt);
        model.ownerGuess.reset();
        QCOMPARE(explain(std::nullopt, model).lines.first().text, QStringLiteral("No owning app identified"));
    }

    void supportRequest() {
        const OwnerGuess guess{OwnerGuess::Source::runningProcess, QStringLiteral("com.x"), QStringLiteral("X")};
        DetectedModel model;
        model.name = QStringLiteral("llama");
        model.runtime = Runtime::lmStudio;
        model.format = ModelFormat::gguf;
        QCOMPARE(supportRequestBody(guess, model, QStringLiteral("/home/u")).split(u'\n').size(), 7);
        model.diskSize = 1024;
        model.diskPath = QStringLiteral("/home/u/./m/../models/x.gguf");
        QCOMPARE(supportRequestBody(guess, model, QStringLiteral("/home/u")),
                 QStringLiteral("Please add support for X in Tarnwell.\n\nApp ID: com.x\nClue: running_process\n"
                                "Model: llama\nRuntime: LM Studio\nFormat: gguf\nSize: 1 KB\nFolder: ~/models/x.gguf"));
        QCOMPARE(homeRelativePath(QStringLiteral("/home/u"), QStringLiteral("/home/u")),
                 QStringLiteral("/home/u"));
        QCOMPARE(homeRelativePath(QStringLiteral("/home/user2/x"), QStringLiteral("/home/u")),
                 QStringLiteral("/home/user2/x"));
        QCOMPARE(homeRelativePath(QStringLiteral("/x"), QStringLiteral("/")), QStringLiteral("/x"));
    }
};

QTEST_GUILESS_MAIN(ModelsScreenRulesTest)
#include "tst_ModelsScreenRules.moc"
