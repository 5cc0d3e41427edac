#include "monitoring/ModelLifecycleTracker.h"

#include "LifecycleRules.h"
#include "TemporaryHome.h"

#include <QtTest/QtTest>

using namespace tarnwell;

namespace {

const QDateTime t0(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
QDateTime at(double seconds) {
    return t0.addMSecs(qint64(seconds * 1000));
}

DetectedModel model(const QString& id, Runtime runtime, std::optional<QString> path, bool loaded = false) {
    DetectedModel m;
    m.id = id;
    m.name = id.toUpper();
    m.runtime = runtime;
    m.diskPath = std::move(path);
    m.diskSize = 4096;
    m.quantization = QStringLiteral("Q4_K_M");
    m.ownerBundleID = QStringLiteral("com.example.host");
    m.isLoaded = loaded;
    return m;
}

EngineSnapshot scan(QList<DetectedModel> models) {
    EngineSnapshot snapshot;
    snapshot.models = std::move(models);
    return snapshot;
}

QStringList ids(const QList<ModelLifecycleTracker::RemovedModel>& removed) {
    QStringList list;
    for (const auto& entry : removed)
        list.append(entry.id);
    return list;
}

// The models a comparison starts from: loaded and not, one without a file, one id listed twice.
QList<DetectedModel> startingModels() {
    return {model(QStringLiteral("a"), Runtime::ollama, QStringLiteral("/m/a"), true),
            model(QStringLiteral("b"), Runtime::ollama, QStringLiteral("/m/b"), true),
            model(QStringLiteral("c"), Runtime::llamaCpp, QStringLiteral("/m/c")),
            model(QStringLiteral("dup"), Runtime::llamaCpp, QStringLiteral("/m/dup1"), true),
            model(QStringLiteral("dup"), Runtime::mlx, QStringLiteral("/m/dup2")),
            model(QStringLiteral("server"), Runtime::ollama, std::nullopt),
            model(QStringLiteral("d"), Runtime::llamaCpp, QStringLiteral("/m/d"))};
}

void compareWithRules(const ModelLifecycleTracker& tracker, const testing::LifecycleRules& rules) {
    QCOMPARE(tracker.removed(), rules.removed);
    QCOMPARE(tracker.closedAt(), rules.closedAt);
    QCOMPARE(tracker.previousModels(), rules.previous);
    const auto first = testing::LifecycleRules::firstWithIds(rules.previous);
    for (auto it = first.cbegin(); it != first.cend(); ++it)
        QCOMPARE(tracker.previousModel(it.key()), std::optional(**it));
}

} // namespace

class ModelLifecycleTrackerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstUpdateOnlyRecordsTheBaseline() {
        ModelLifecycleTracker tracker;
        QVERIFY(!tracker.hasBaseline());
        tracker.update(scan({model(QStringLiteral("a"), Runtime::ollama, QStringLiteral("/m/a"), true)}),
                       at(0));
        QVERIFY(tracker.hasBaseline());
        QVERIFY(tracker.recentlyRemoved(at(0)).isEmpty());
        QVERIFY(tracker.recentlyClosed(at(0)).isEmpty());
        // Nothing listed at all on the second update: the runtime went quiet, nothing is removed.
        tracker.update(scan({}), at(10));
        QVERIFY(tracker.recentlyRemoved(at(10)).isEmpty());
    }

    void closedModelsStayTaggedForFiveMinutes() {
        ModelLifecycleTracker tracker;
        const auto loaded = model(QStringLiteral("a"), Runtime::ollama, std::nullopt, true);
        const auto unloaded = model(QStringLiteral("a"), Runtime::ollama, std::nullopt, false);
        tracker.update(scan({loaded}), at(0));
        tracker.update(scan({unloaded}), at(10));
        QCOMPARE(tracker.recentlyClosed(at(10)), (QMap<QString, QDateTime>{{QStringLiteral("a"), at(10)}}));
        tracker.update(scan({unloaded}), at(309.999));
        QCOMPARE(tracker.recentlyClosed(at(309.999)).size(), 1);
        tracker.update(scan({unloaded}), at(310));
        QVERIFY(tracker.closedAt().isEmpty());

        // Loaded again, or no longer listed: the tag goes at once.
        tracker.update(scan({loaded}), at(400));
        tracker.update(scan({unloaded}), at(410));
        tracker.update(scan({loaded}), at(420));
        QVERIFY(tracker.closedAt().isEmpty());
        tracker.update(scan({unloaded}), at(430));
        tracker.update(scan({model(QStringLiteral("b"), Runtime::ollama, std::nullopt)}), at(440));
        QVERIFY(tracker.closedAt().isEmpty());
    }

    void removedModelsStayListedForHalfAnHour() {
        ModelLifecycleTracker tracker;
        const auto a = model(QStringLiteral("a"), Runtime::ollama, QStringLiteral("/models/a.gguf"));
        const auto b = model(QStringLiteral("b"), Runtime::ollama, QStringLiteral("/models/b.gguf"));
        tracker.update(scan({a, b}), at(0));
        tracker.update(scan({b}), at(60));
        const auto removed = tracker.recentlyRemoved(at(60));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed[0],
                 (ModelLifecycleTracker::RemovedModel{QStringLiteral("a"), QStringLiteral("A"),
                                                      Runtime::ollama, QStringLiteral("Q4_K_M"),
                                                      QStringLiteral("com.example.host"), 4096, at(60)}));
        QCOMPARE(tracker.recentlyRemoved(at(1859.999)).size(), 1);
        QVERIFY(tracker.recentlyRemoved(at(1860)).isEmpty());
        tracker.update(scan({b}), at(1860));
        QVERIFY(tracker.removed().isEmpty());

        // Listed again under the same id: it leaves the removed list in that very update.
        tracker.update(scan({a, b}), at(2000));
        tracker.update(scan({b}), at(2010));
        QCOMPARE(tracker.removed().size(), 1);
        tracker.update(scan({a, b}), at(2020));
        QVERIFY(tracker.removed().isEmpty());
    }

    void whatDoesNotCountAsRemoved() {
        testing::TemporaryHome home;
        const QString file = home.writeFile(QStringLiteral("models/real.gguf"), "GGUF");
        const QString link = home.makeLink(QStringLiteral("links/alias.gguf"), file);
        ModelLifecycleTracker tracker;
        const auto viaLink = model(QStringLiteral("link"), Runtime::llamaCpp, link);
        const auto serverOnly = model(QStringLiteral("server"), Runtime::llamaCpp, std::nullopt);
        const auto otherRuntime =
            model(QStringLiteral("studio"), Runtime::lmStudio, QStringLiteral("/x/studio"));
        const auto stays = model(QStringLiteral("stays"), Runtime::llamaCpp, QStringLiteral("/x/stays"));
        tracker.update(scan({viaLink, serverOnly, otherRuntime, stays}), at(0));
        // The same file listed under another id, a model never on disk, and a runtime that lists nothing.
        tracker.update(scan({model(QStringLiteral("real"), Runtime::llamaCpp, file), stays}), at(60));
        QVERIFY(tracker.recentlyRemoved(at(60)).isEmpty());
    }

    // A folder that stops answering leaves its models out of the scan; they are not gone. The folder is
    // named as the walk met it, which may be where a link of the model's path leads.
    void aModelInAFolderThatDoesNotAnswerIsNotRemoved() {
        testing::TemporaryHome home;
        const QString real = home.writeFile(QStringLiteral("nas/linked.gguf"), "GGUF");
        const QString link = home.makeLink(QStringLiteral("models/linked.gguf"), real);
        ModelLifecycleTracker tracker;
        const auto hung = model(QStringLiteral("hung"), Runtime::llamaCpp, QStringLiteral("/mnt/nas/models/a.gguf"));
        const auto linked = model(QStringLiteral("linked"), Runtime::llamaCpp, link);
        const auto gone = model(QStringLiteral("gone"), Runtime::llamaCpp, QStringLiteral("/home/models/b.gguf"));
        const auto stays = model(QStringLiteral("stays"), Runtime::llamaCpp, QStringLiteral("/home/models/c.gguf"));
        tracker.update(scan({hung, linked, gone, stays}), at(0));
        EngineSnapshot withoutThem = scan({stays});
        withoutThem.notAnsweringFolders = {QStringLiteral("/mnt/nas"), home.path(QStringLiteral("nas"))};
        tracker.update(withoutThem, at(60));
        QCOMPARE(ids(tracker.recentlyRemoved(at(60))), QStringList{QStringLiteral("gone")});
    }

    void removalsAreNewestFirstThenById() {
        ModelLifecycleTracker tracker;
        const auto keep = model(QStringLiteral("keep"), Runtime::ollama, QStringLiteral("/k"));
        const auto c = model(QStringLiteral("c"), Runtime::ollama, QStringLiteral("/c"));
        const auto b = model(QStringLiteral("b"), Runtime::ollama, QStringLiteral("/b"));
        const auto a = model(QStringLiteral("a"), Runtime::ollama, QStringLiteral("/a"));
        tracker.update(scan({keep, a, b, c}), at(0));
        tracker.update(scan({keep, a}), at(10)); // b and c removed at 10
        tracker.update(scan({keep}), at(20));    // a removed at 20
        QCOMPARE(ids(tracker.recentlyRemoved(at(20))),
                 (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    }

    void aDuplicateIdKeepsTheFirstButCountsForRuntimesAndPaths() {
        ModelLifecycleTracker tracker;
        auto first = model(QStringLiteral("dup"), Runtime::ollama, QStringLiteral("/first"), true);
        auto second = model(QStringLiteral("dup"), Runtime::mlx, QStringLiteral("/second"), false);
        const auto gone = model(QStringLiteral("gone"), Runtime::mlx, QStringLiteral("/second"));
        tracker.update(scan({gone}), at(0));
        tracker.update(scan({first, second}), at(10));
        QVERIFY(tracker.previousModel(QStringLiteral("dup"))->isLoaded);
        // "gone" shares its path with the second "dup", so it does not count as removed.
        QVERIFY(tracker.removed().isEmpty());
    }

    // Whatever the tracker skips for a scan that differs little from the last, it ends where the rules
    // worked out over every model end: right after the change, and while entries expire in the scans
    // that list the same models again.
    void aChangedScanEndsWhereTheRulesDo_data() {
        testing::addScanChangeRows();
    }
    void aChangedScanEndsWhereTheRulesDo() {
        QFETCH(testing::ScanChange, change);
        ModelLifecycleTracker tracker;
        testing::LifecycleRules rules;
        const auto feed = [&](const QList<DetectedModel>& models, double seconds) {
            tracker.update(scan(models), at(seconds));
            rules.update(scan(models), at(seconds));
        };
        // Before the change: "gone" removed and "a" closed at 10.
        QList<DetectedModel> last = startingModels();
        QList<DetectedModel> first = last;
        first.append(model(QStringLiteral("gone"), Runtime::llamaCpp, QStringLiteral("/m/gone")));
        feed(first, 0);
        last[testing::placeOf(last, QStringLiteral("a"))].isLoaded = false;
        feed(last, 10);
        QCOMPARE(tracker.removed().size(), 1);
        QCOMPARE(tracker.closedAt().size(), 1);

        const QList<DetectedModel> next = testing::changedScan(
            last, change, model(QStringLiteral("new"), Runtime::llamaCpp, QStringLiteral("/m/new")));
        feed(next, 20);
        compareWithRules(tracker, rules);
        if (QTest::currentTestFailed())
            return;
        // The same models again, as the scans' own lists and as lists of their own, while the closed
        // tags and then the removals run out.
        for (const double seconds : {30.0, 310.0, 320.0, 1800.0, 1820.0}) {
            feed(seconds == 310.0 ? QList<DetectedModel>(next.cbegin(), next.cend()) : next, seconds);
            compareWithRules(tracker, rules);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(tracker.removed().isEmpty());
    }

    void aClockSetBackKeepsEntriesUntilTimeCatchesUp() {
        ModelLifecycleTracker tracker;
        const auto a = model(QStringLiteral("a"), Runtime::ollama, QStringLiteral("/a"), true);
        const auto b = model(QStringLiteral("b"), Runtime::ollama, QStringLiteral("/b"));
        tracker.update(scan({a, b}), at(1000));
        auto closed = a;
        closed.isLoaded = false;
        tracker.update(scan({closed}), at(1010)); // b removed, a closed, both at 1010
        tracker.update(scan({closed}), at(0));    // the clock went back
        QCOMPARE(tracker.recentlyRemoved(at(0)).size(), 1);
        QCOMPARE(tracker.recentlyClosed(at(0)).size(), 1);
        tracker.update(scan({closed}), at(1310));
        QVERIFY(tracker.closedAt().isEmpty());
        QCOMPARE(tracker.removed().size(), 1);
    }
};

QTEST_GUILESS_MAIN(ModelLifecycleTrackerTest)
#include "tst_ModelLifecycleTracker.moc"
