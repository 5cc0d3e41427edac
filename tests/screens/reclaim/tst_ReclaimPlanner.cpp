/*
 * Checks which models ReclaimPlanner offers for removal, how it groups, orders and rates them, and
 * how many bytes it says they free. onDisk(), ollamaApp() and edge() build the inputs, plan() runs
 * the planner at a fixed time, and shapeOf() flattens the groups into one short string to compare.
 * Several tests then put the same models into an EngineSnapshot and expect reclaimableBytes() to
 * give the same total. rating() skips the planner and calls ReclaimConfidence::evaluate()
 * directly, with the kind and store facts set by each row.
 */
#include "detection/LastUsedStore.h"
#include "platform/UserDefaults.h"
#include "preferences/PreferenceKeys.h"
#include "screens/reclaim/ReclaimPlanner.h"

#include <QtTest/QtTest>

#include <limits>

using namespace tarnwell;

namespace {

// Ages are counted back from this moment, so a threshold can be tested to the second. UTC has no
// clock changes, which keeps addDays(-90) equal to 90 times 86,400 seconds.
const QDateTime now(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc());

// A model on disk, owned by a scanned application, never observed in use.
DetectedModel onDisk(const QString& id, const QString& name = {}, std::optional<quint64> size = 1'000) {
    DetectedModel model;
    model.id = id;
    // Without a name the last part of the id is used: "ollama/phi3" becomes "phi3", and "m" stays
    // "m".
    model.name = name.isEmpty() ? id.section(QLatin1Char('/'), -1) : name;
    model.runtime = Runtime::ollama;
    // The path is made from the id, so models with different ids lie in different files unless a
    // test gives them the same diskPath or file identity.
    model.diskPath = QStringLiteral("/models/") + id;
    model.diskSize = size;
    model.ownerBundleID = QStringLiteral("ai.ollama");
    return model;
}

// Its bundleID equals the ownerBundleID that onDisk() sets. That match is what lets the planner
// name the owner "Ollama" in the detail line and in ownerAppName.
DetectedApp ollamaApp() {
    DetectedApp app;
    app.id = QStringLiteral("ai.ollama");
    app.bundleID = QStringLiteral("ai.ollama");
    app.name = QStringLiteral("Ollama");
    app.runtimeKinds = {Runtime::ollama};
    return app;
}

// A check answers with the reason why a path belongs to someone else, or with no value when it
// does not. This one never objects, so ownership leaves the plan alone.
StoreOwnershipCheck nobodyElse() {
    return [](const QString&) { return std::optional<QString>(); };
}

// The default window of 20 days is long enough for a never-run model to be rated safe, so a test
// that sees another status has caused it by something else in its input.
QList<ReclaimGroup> plan(const QList<DetectedModel>& models, qint64 threshold = 90,
                         std::optional<int> window = 20, const UserDefaults& defaults = InMemoryUserDefaults(),
                         const StoreOwnershipCheck& ownership = nobodyElse()) {
    return ReclaimPlanner::groups(models, {ollamaApp()}, now, threshold, window, defaults, ownership);
}

QStringList idsOf(const QList<ReclaimCandidate>& candidates) {
    QStringList ids;
    for (const ReclaimCandidate& candidate : candidates)
        ids.append(candidate.id);
    return ids;
}

// "neverRun: a b | duplicates: c"
QString shapeOf(const QList<ReclaimGroup>& groups) {
    // No groups give an empty string, which is what a row expects when its model must not be
    // planned.
    QStringList parts;
    for (const ReclaimGroup& group : groups)
        parts.append(rawValue(group.kind) + QStringLiteral(": ") + idsOf(group.candidates).join(QLatin1Char(' ')));
    return parts.join(QStringLiteral(" | "));
}

// An edge for the rating: owner known and verified unless the row says otherwise.
ModelDependencyEdge edge(std::optional<QString> owner = QStringLiteral("Ollama"), bool shared = false,
                         QStringList dependents = {},
                         AttributionConfidence confidence = AttributionConfidence::verified) {
    // A missing owner and an unsure attribution are separate inputs. edge(std::nullopt) is still
    // verified and leads to the no-owner reason; AttributionConfidence::unknown leads to the
    // owner-unclear reason instead.
    ModelDependencyEdge result;
    result.runtime = Runtime::ollama;
    result.ownerAppName = std::move(owner);
    result.isShared = shared;
    result.dependentAppNames = std::move(dependents);
    result.confidence = confidence;
    return result;
}

} // namespace

// A slot ending in _data fills the rows for the slot of the same name, which then runs once per
// row. The class has no fields, so the tests share nothing but the constants and helpers above and
// can run in any order.
class ReclaimPlannerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Where one model lands, by its last use against the threshold.
    void bucketByLastUse_data() {
        // The age is optional because 0 and no value mean different things: used at this very
        // moment, and never observed.
        QTest::addColumn<std::optional<qint64>>("secondsAgo");
        QTest::addColumn<qint64>("threshold");
        QTest::addColumn<QString>("shape");
        const qint64 day = 86'400;
        QTest::newRow("never observed") << std::optional<qint64>() << qint64(90) << QStringLiteral("neverRun: m");
        // The limit is inclusive: 90 * 86,400 = 7,776,000 seconds ago is already stale, while the
        // next row, at 7,775,999 seconds, is in no group at all.
        QTest::newRow("exactly the threshold") << std::optional<qint64>(90 * day) << qint64(90)
                                               << QStringLiteral("staleUnused: m");
        QTest::newRow("a second inside the threshold")
            << std::optional<qint64>(90 * day - 1) << qint64(90) << QString();
        QTest::newRow("threshold 0, used now") << std::optional<qint64>(0) << qint64(0)
                                               << QStringLiteral("staleUnused: m");
        // An age of -60 puts the last use a minute after `now`. Even a threshold of 0 must not
        // take that for an old use.
        QTest::newRow("threshold 0, used in the future (clock set back)")
            << std::optional<qint64>(-60) << qint64(0) << QString();
    }
    void bucketByLastUse() {
        QFETCH(std::optional<qint64>, secondsAgo);
        QFETCH(qint64, threshold);
        QFETCH(QString, shape);
        DetectedModel model = onDisk(QStringLiteral("m"));
        if (secondsAgo)
            model.lastUsed = now.addSecs(-*secondsAgo);
        const QList<ReclaimGroup> groups = plan({model}, threshold);
        QCOMPARE(shapeOf(groups), shape);
        // Each group carries the threshold it was planned with. In rows without groups this loop
        // checks nothing, and the empty shape above is the whole test.
        for (const ReclaimGroup& group : groups)
            QCOMPARE(group.thresholdDays, threshold);
    }

    void duplicatesKeepTheMostRecentCopy_data() {
        QTest::addColumn<std::optional<int>>("firstDaysAgo");
        QTest::addColumn<std::optional<int>>("secondDaysAgo");
        QTest::addColumn<QString>("shape");
        // Both uses are well within the default 90 days, so neither copy is stale. "a" is a
        // candidate just because "b" has the same name up to the tag and was used later.
        QTest::newRow("used 10 and 2 days ago: the older copy goes")
            << std::optional<int>(10) << std::optional<int>(2) << QStringLiteral("duplicates: a");
        // With equal times the ids decide which copy stays, so the result does not hang on the
        // order of the scan: "a" is kept and "b" is offered.
        QTest::newRow("used at the same moment: the higher id goes")
            << std::optional<int>(3) << std::optional<int>(3) << QStringLiteral("duplicates: b");
        // Never-run goes before duplicates here. No copy is held back as the keeper, and selecting
        // the whole group would take both.
        QTest::newRow("never used: both are never-run, keeper included")
            << std::optional<int>() << std::optional<int>() << QStringLiteral("neverRun: a b");
    }
    void duplicatesKeepTheMostRecentCopy() {
        QFETCH(std::optional<int>, firstDaysAgo);
        QFETCH(std::optional<int>, secondDaysAgo);
        QFETCH(QString, shape);
        DetectedModel a = onDisk(QStringLiteral("a"), QStringLiteral("llama3:8b"));
        DetectedModel b = onDisk(QStringLiteral("b"), QStringLiteral("llama3:latest"));
        if (firstDaysAgo)
            a.lastUsed = now.addDays(-*firstDaysAgo);
        if (secondDaysAgo)
            b.lastUsed = now.addDays(-*secondDaysAgo);
        const QList<ReclaimGroup> groups = plan({a, b});
        QCOMPARE(shapeOf(groups), shape);
        // QCOMPARE leaves the test on a mismatch, so first() is reached with the expected,
        // non-empty plan. The never-run row has no duplicate wording or certainty to check and
        // skips this block.
        if (groups.first().kind == ReclaimGroupKind::duplicates) {
            QCOMPARE(groups.first().candidates.first().detail, QStringLiteral("Ollama \u00b7 duplicate copy"));
            QCOMPARE(groups.first().candidates.first().confidence.duplicateCertainty, DuplicateCertainty::nameSimilar);
        }
    }

    void planShapeOrderAndTotals() {
        // Groups in kind order; largest first, then name case-insensitively; a path-less model never planned.
        DetectedModel beta = onDisk(QStringLiteral("beta"), QStringLiteral("Beta"), 5'000'000'000);
        // Same size as Beta, so the name decides. Compared with case, "Beta" would come first, as
        // capitals have lower code points than small letters.
        DetectedModel alpha = onDisk(QStringLiteral("alpha"), QStringLiteral("alpha"), 5'000'000'000);
        // "aardvark" would lead by name. It comes last because an unknown size ranks below a known
        // one and size is compared before the name.
        DetectedModel unsized = onDisk(QStringLiteral("unsized"), QStringLiteral("aardvark"), std::nullopt);
        DetectedModel stale = onDisk(QStringLiteral("stale"));
        stale.lastUsed = now.addDays(-200);
        DetectedModel pathless = onDisk(QStringLiteral("pathless"));
        // This model also has 1,000 bytes and no last use, so the missing path is the one thing
        // that keeps it out of the never-run group.
        pathless.diskPath.reset();
        const QList<ReclaimGroup> groups = plan({stale, beta, unsized, pathless, alpha});
        QCOMPARE(shapeOf(groups), QStringLiteral("neverRun: alpha beta unsized | staleUnused: stale"));
        // 5,000,000,000 twice, 0 for the unsized model and 1,000 for the stale one.
        QCOMPARE(ReclaimPlanner::reclaimableBytes(groups), 10'000'001'000ull);
        QCOMPARE(ReclaimPlanner::candidateCount(groups), 4);
        // onDiskBytes() adds up models, not candidates, so the path-less model's 1,000 bytes count
        // here although the plan leaves it out: 5,000,000,000 + 0 + 1,000.
        QCOMPARE(ReclaimPlanner::onDiskBytes({beta, unsized, pathless}), 5'000'001'000ull);
        QCOMPARE(groups.first().totalBytes(), 10'000'000'000ull);

        // "gone" matches no candidate and is ignored, as happens when a selected model has left
        // the plan. The result follows the order of the plan, not of the set, which has none.
        const QSet<QString> selection{QStringLiteral("stale"), QStringLiteral("beta"), QStringLiteral("gone")};
        QCOMPARE(idsOf(ReclaimPlanner::selectedCandidates(selection, groups)),
                 QStringList({QStringLiteral("beta"), QStringLiteral("stale")}));
        QCOMPARE(ReclaimPlanner::selectedBytes(selection, groups), 5'000'001'000ull);
        QCOMPARE(ReclaimPlanner::allCandidateIDs(groups).size(), 4);
        // One whole group is that group's own list; more than one group, or part of one, a list in order.
        const QSet<QString> firstGroup{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("unsized")};
        // Equal data pointers prove that the group's own list came back, sharing its storage, and
        // not an equal copy. Both sides must be read through const access: a non-const call could
        // detach the list and change the pointer.
        QCOMPARE(ReclaimPlanner::selectedCandidates(firstGroup, groups).constData(),
                 groups.first().candidates.constData());
        QCOMPARE(idsOf(ReclaimPlanner::selectedCandidates(firstGroup + QSet<QString>{QStringLiteral("stale")}, groups)),
                 QStringList({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("unsized"),
                              QStringLiteral("stale")}));
        QCOMPARE(idsOf(ReclaimPlanner::selectedCandidates(firstGroup - QSet<QString>{QStringLiteral("beta")}, groups)),
                 QStringList({QStringLiteral("alpha"), QStringLiteral("unsized")}));
        QVERIFY(ReclaimPlanner::selectedCandidates({}, groups).isEmpty());

        // An empty plan has no groups at all, rather than groups without candidates, so callers
        // must not take first() before checking.
        QVERIFY(plan({}).isEmpty());
        QVERIFY(plan({pathless}).isEmpty());
        QCOMPARE(ReclaimPlanner::reclaimableBytes({}), 0ull);
        QVERIFY(ReclaimPlanner::defaultSelection({}).isEmpty());
    }

    void sumsSaturate() {
        // Twice this value wraps around to the maximum minus 21, which still looks like a
        // plausible size. Both totals must stop at the maximum instead.
        const quint64 huge = std::numeric_limits<quint64>::max() - 10;
        const QList<ReclaimGroup> groups =
            plan({onDisk(QStringLiteral("a"), {}, huge), onDisk(QStringLiteral("b"), {}, huge)});
        QCOMPARE(ReclaimPlanner::reclaimableBytes(groups), std::numeric_limits<quint64>::max());
        QCOMPARE(groups.first().totalBytes(), std::numeric_limits<quint64>::max());
    }

    void detailLine_data() {
        QTest::addColumn<std::optional<int>>("window");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("detail");
        // The window has three special wordings before the plural: no value says nothing about a
        // length, 0 days becomes "yet", and 1 day is singular.
        QTest::newRow("no window") << std::optional<int>() << false
                                   << QStringLiteral("Ollama \u00b7 not observed in use during monitoring");
        QTest::newRow("0 days") << std::optional<int>(0) << false << QStringLiteral("Ollama \u00b7 not observed in use yet");
        QTest::newRow("1 day") << std::optional<int>(1) << false
                               << QStringLiteral("Ollama \u00b7 not observed in use during 1 day of monitoring");
        // The loaded note is added after the monitoring phrase and replaces no part of it.
        QTest::newRow("12 days, loaded")
            << std::optional<int>(12) << true
            << QStringLiteral("Ollama \u00b7 not observed in use during 12 days of monitoring \u00b7 loaded now");
    }
    void detailLine() {
        QFETCH(std::optional<int>, window);
        QFETCH(bool, loaded);
        QFETCH(QString, detail);
        DetectedModel model = onDisk(QStringLiteral("m"));
        model.isLoaded = loaded;
        const QList<ReclaimGroup> groups = plan({model}, 90, window);
        QCOMPARE(groups.first().candidates.first().detail, detail);
        // A loaded candidate never starts selected.
        QCOMPARE(ReclaimPlanner::defaultSelection(groups).contains(QStringLiteral("m")), !loaded);
    }

    void userDefaultsProtectAndSetTheThreshold() {
        InMemoryUserDefaults defaults;
        // Nothing is stored yet, so this is the built-in default.
        QCOMPARE(ReclaimPlanner::unusedThresholdDays(defaults), 90);
        // The stored type counts, not just the content. QVariant would convert the text "30" to a
        // number, but the planner keeps to 90 until a real integer is stored.
        defaults.setValue(QString(prefkeys::unusedThresholdDays), QStringLiteral("30"));
        QCOMPARE(ReclaimPlanner::unusedThresholdDays(defaults), 90);
        defaults.setValue(QString(prefkeys::unusedThresholdDays), 30);
        QCOMPARE(ReclaimPlanner::unusedThresholdDays(defaults), 30);

        // One entry that is not a string voids the whole list: not even "a" is protected. The same
        // id in a plain QStringList is accepted below.
        defaults.setValue(QString(prefkeys::protectedModelIDs), QVariantList{QStringLiteral("a"), 3});
        QVERIFY(ReclaimPlanner::protectedModelIDs(defaults).isEmpty());
        defaults.setValue(QString(prefkeys::protectedModelIDs), QStringList{QStringLiteral("a")});
        const QList<ReclaimGroup> groups =
            plan({onDisk(QStringLiteral("a")), onDisk(QStringLiteral("b"))}, 90, 20, defaults);
        // Equal sizes are ordered by name, so "a" is first. A protected model stays visible as a
        // candidate with its own status; it is only kept out of the default selection.
        const ReclaimCandidate& protectedOne = groups.first().candidates.first();
        QCOMPARE(protectedOne.id, QStringLiteral("a"));
        QCOMPARE(protectedOne.confidence.status, ReclaimSafetyStatus::protected_);
        QCOMPARE(ReclaimPlanner::defaultSelection(groups), QSet<QString>({QStringLiteral("b")}));
    }

    void ownerNames() {
        DetectedModel owned = onDisk(QStringLiteral("owned"));
        DetectedModel orphan = onDisk(QStringLiteral("orphan"));
        orphan.ownerBundleID.reset();
        const QList<ReclaimGroup> groups = plan({owned, orphan});
        // "orphan" sorts before "owned".
        QCOMPARE(groups.first().candidates[1].ownerAppName, std::optional<QString>(QStringLiteral("Ollama")));
        // Without an owner the name is no value, not an empty string.
        QCOMPARE(groups.first().candidates[0].ownerAppName, std::optional<QString>());
    }

    // Files on disk the scan alone does not tell: a blob two Ollama tags share, another user's store.
    void storeFactsLimitTheRating() {
        DetectedModel first = onDisk(QStringLiteral("ollama/llama3:8b"), QStringLiteral("llama3:8b"));
        DetectedModel second = onDisk(QStringLiteral("ollama/llama3:latest"), QStringLiteral("llama3:latest"));
        // One path under two ids is how two Ollama tags of the same blob look to the planner.
        second.diskPath = first.diskPath;
        DetectedModel alone = onDisk(QStringLiteral("ollama/phi3"), QStringLiteral("phi3"));
        const QString system = QStringLiteral("/usr/share/ollama/.ollama/models/blobs/sha256-1");
        DetectedModel service = onDisk(QStringLiteral("ollama/qwen"), QStringLiteral("qwen"));
        service.diskPath = system;
        // Objects to the one system path and answers with a reason; the other three models pass.
        // It holds `system` by reference, so it must not outlive this test.
        const StoreOwnershipCheck ownership = [&](const QString& path) {
            return path == system ? std::optional<QString>(QStringLiteral("belongs to ollama")) : std::nullopt;
        };
        const QList<ReclaimGroup> groups = plan({first, second, alone, service}, 90, 30, InMemoryUserDefaults(), ownership);
        // Looked up by id, so these checks do not depend on the order of the candidates.
        QHash<QString, ReclaimConfidence> byID;
        for (const ReclaimCandidate& candidate : groups.first().candidates)
            byID.insert(candidate.id, candidate.confidence);
        // The 30-day window would make both tags safe, as it does for phi3 below. The shared file
        // alone lowers them to review.
        QCOMPARE(byID.value(first.id).status, ReclaimSafetyStatus::review);
        QVERIFY(byID.value(first.id).reasons.contains(ReclaimConfidence::sharedWeightsReason));
        QCOMPARE(byID.value(second.id).status, ReclaimSafetyStatus::review);
        QCOMPARE(byID.value(alone.id).status, ReclaimSafetyStatus::safe);
        // Another user's model is no candidate at all: it is told of apart.
        QVERIFY(!byID.contains(service.id));
        QVERIFY(!ReclaimPlanner::allCandidateIDs(groups).contains(service.id));
        // plan() returns the groups together with what was left out. The three numbers are models,
        // distinct owners and bytes: one qwen model, one reason, 1,000 bytes.
        QCOMPARE(ReclaimPlanner::plan({first, second, alone, service}, {ollamaApp()}, now, 90, 30,
                                      InMemoryUserDefaults(), ownership)
                     .otherUsers,
                 (ReclaimPlanner::OtherUsersModels{1, 1, 1'000}));
    }

    // Files Tarnwell will not move are in no figure of the plan: not the reclaimable bytes, the count,
    // the candidates Select all takes, nor the sidebar's total; what the user can free is what the plan
    // promises. They are counted apart, each file once, by how many users they belong to.
    void otherUsersModelsAreLeftOutOfThePlan_data() {
        QTest::addColumn<QList<DetectedModel>>("models");
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<quint64>("reclaimable");
        // `theirs` counts models, `owners` counts distinct users and `theirBytes` counts each file
        // once, so the three can differ within a row.
        QTest::addColumn<int>("theirs");
        QTest::addColumn<int>("owners");
        QTest::addColumn<quint64>("theirBytes");
        const auto model = [](const char* id, quint64 size, std::optional<QString> reason,
                              const char* file = nullptr) {
            DetectedModel result = onDisk(QString::fromLatin1(id), {}, size);
            if (file)
                result.diskPath = QString::fromLatin1(file);
            // The facts repeat the model's own path and carry the reason, or no value when the
            // file is the user's. No file identity is given here, so files are told apart by path.
            result.fileFacts = ModelFileFacts{*result.diskPath, std::move(reason)};
            return result;
        };
        const QString ollama = QStringLiteral("This model belongs to the user \u201collama\u201d.");
        const QString other = QStringLiteral("This model belongs to the user \u201cshared\u201d.");
        // Three models but two files, as both llama3 tags name the first blob: 500,000,000 +
        // 301,400,000 = 801,400,000. Adding up per model would give 1,301,400,000.
        QTest::newRow("every model the service's")
            << QList{model("ollama/llama3:8b", 500'000'000, ollama, "/usr/share/ollama/blobs/sha256-1"),
                     model("ollama/llama3:latest", 500'000'000, ollama, "/usr/share/ollama/blobs/sha256-1"),
                     model("ollama/phi3", 301'400'000, ollama, "/usr/share/ollama/blobs/sha256-2")}
            << QStringList() << 0ull << 3 << 1 << 801'400'000ull;
        // The service's 700 bytes are the largest entry but appear in none of the plan's figures.
        // The user's own models give 300 + 200 = 500, larger first.
        QTest::newRow("some of them the user's")
            << QList{model("ollama/qwen", 700, ollama), model("mine", 300, std::nullopt),
                     model("also-mine", 200, std::nullopt)}
            << QStringList{QStringLiteral("mine"), QStringLiteral("also-mine")} << 500ull << 1 << 1 << 700ull;
        // The reasons name two different users, which makes two owners: 100 + 200 = 300 bytes of
        // theirs, beside the 50 that can be freed.
        QTest::newRow("two other users")
            << QList{model("a", 100, ollama), model("b", 200, other), model("mine", 50, std::nullopt)}
            << QStringList{QStringLiteral("mine")} << 50ull << 2 << 2 << 300ull;
        QTest::newRow("none") << QList{model("mine", 50, std::nullopt)} << QStringList{QStringLiteral("mine")}
                              << 50ull << 0 << 0 << 0ull;
        // Only what would be a candidate is told of: the service's model in use is nothing to reclaim.
        DetectedModel inUse = model("ollama/in-use", 900, ollama);
        // Used yesterday, so the 90-day threshold already rules it out. Its 900 bytes must appear
        // neither in the plan nor among the other users' models.
        inUse.lastUsed = now.addDays(-1);
        QTest::newRow("another user's model in use")
            << QList{inUse, model("ollama/idle", 100, ollama)} << QStringList() << 0ull << 1 << 1 << 100ull;
    }
    void otherUsersModelsAreLeftOutOfThePlan() {
        QFETCH(QList<DetectedModel>, models);
        QFETCH(QStringList, candidates);
        QFETCH(quint64, reclaimable);
        QFETCH(int, theirs);
        QFETCH(int, owners);
        QFETCH(quint64, theirBytes);
        // The facts decide; the check is for models without them.
        const StoreOwnershipCheck askedNothing = [](const QString&) {
            // This would make any path someone else's. A row that expects the user's own models as
            // candidates therefore passes only if the answer is not used.
            return std::optional<QString>(QStringLiteral("asked the disk"));
        };
        const QList<ReclaimGroup> groups = plan(models, 90, 30, InMemoryUserDefaults(), askedNothing);
        QStringList planned;
        for (const ReclaimGroup& group : groups)
            planned += idsOf(group.candidates);
        // Compared as lists, so the order of the plan is checked as well as its content.
        QCOMPARE(planned, candidates);
        QCOMPARE(ReclaimPlanner::candidateCount(groups), int(candidates.size()));
        QCOMPARE(ReclaimPlanner::reclaimableBytes(groups), reclaimable);
        QCOMPARE(ReclaimPlanner::allCandidateIDs(groups),
                 QSet<QString>(candidates.begin(), candidates.end()));
        // Selecting every candidate must free just what the plan promises, or the total would
        // change on Select all.
        QCOMPARE(ReclaimPlanner::selectedBytes(ReclaimPlanner::allCandidateIDs(groups), groups), reclaimable);
        QCOMPARE(
            ReclaimPlanner::plan(models, {ollamaApp()}, now, 90, 30, InMemoryUserDefaults(), askedNothing)
                .otherUsers,
            (ReclaimPlanner::OtherUsersModels{theirs, owners, theirBytes}));

        EngineSnapshot snapshot = EngineSnapshot::empty();
        snapshot.monitoringStartedAt = now.addDays(-400);
        snapshot.models = models;
        snapshot.apps = {ollamaApp()};
        // With no stored settings the threshold is the default 90 days, the same as in the calls
        // above. That is why the two totals can be compared.
        QCOMPARE(reclaimableBytes(snapshot, InMemoryUserDefaults(), now),
                 std::optional<quint64>(reclaimable));
    }

    // Two Ollama tags of one blob: moving one leaves the blob for the other, so every figure counts the
    // blob once, and only when every tag naming it goes; the footer, the sheet, the hero and the sidebar
    // then say what really leaves.
    void aSharedBlobCountsOnceAndOnlyWithEveryTag() {
        DetectedModel first = onDisk(QStringLiteral("ollama/llama3:8b"), QStringLiteral("llama3:8b"), 4'000);
        DetectedModel second = onDisk(QStringLiteral("ollama/llama3:latest"), QStringLiteral("llama3:latest"), 4'000);
        second.diskPath = first.diskPath;
        DetectedModel alone = onDisk(QStringLiteral("ollama/phi3"), QStringLiteral("phi3"), 500);
        const QList<ReclaimGroup> groups = plan({first, second, alone});
        // Listing is not affected by the shared blob: both tags are candidates with their full
        // size and sort ahead of phi3. Only the totals treat them as one file.
        QCOMPARE(shapeOf(groups), QStringLiteral("neverRun: ollama/llama3:8b ollama/llama3:latest ollama/phi3"));
        // The link goes both ways and names the other model's id, never the candidate's own.
        QCOMPARE(groups.first().candidates[0].sharesFileWith, QStringList{second.id});
        QCOMPARE(groups.first().candidates[1].sharesFileWith, QStringList{first.id});
        QCOMPARE(groups.first().candidates[2].sharesFileWith, QStringList());
        // 4,000 for the blob once, plus 500. Adding up the candidates would give 8,500.
        QCOMPARE(ReclaimPlanner::reclaimableBytes(groups), 4'500ull);
        QCOMPARE(groups.first().totalBytes(), 4'500ull);
        QCOMPARE(ReclaimPlanner::selectedBytes(ReclaimPlanner::defaultSelection(groups), groups), 4'500ull);
        // One tag alone frees nothing, since the other still needs the blob. Adding phi3 brings
        // its 500; taking both tags releases the 4,000.
        QCOMPARE(ReclaimPlanner::selectedBytes({first.id}, groups), 0ull);
        QCOMPARE(ReclaimPlanner::selectedBytes({first.id, alone.id}, groups), 500ull);
        QCOMPARE(ReclaimPlanner::selectedBytes({first.id, second.id}, groups), 4'000ull);

        // A tag that is no candidate keeps the blob: the other tag frees nothing.
        DetectedModel recent = second;
        // A use one day ago takes this tag out of the plan, but it still has to be seen as a
        // holder of the blob. The sharing must be worked out over all models, not just the
        // candidates.
        recent.lastUsed = now.addDays(-1);
        const QList<ReclaimGroup> oneTag = plan({first, recent, alone});
        QCOMPARE(shapeOf(oneTag), QStringLiteral("neverRun: ollama/llama3:8b ollama/phi3"));
        QCOMPARE(ReclaimPlanner::reclaimableBytes(oneTag), 500ull);
        QCOMPARE(ReclaimPlanner::selectedBytes(ReclaimPlanner::allCandidateIDs(oneTag), oneTag), 500ull);

        // Tags in two groups: the plan frees the blob once; neither group alone frees it.
        DetectedModel stale = second;
        // 200 days is past the threshold, so this tag lands in another group than the never-run
        // one although both name the same blob.
        stale.lastUsed = now.addDays(-200);
        const QList<ReclaimGroup> split = plan({first, stale});
        QCOMPARE(shapeOf(split), QStringLiteral("neverRun: ollama/llama3:8b | staleUnused: ollama/llama3:latest"));
        QCOMPARE(ReclaimPlanner::reclaimableBytes(split), 4'000ull);
        // Group totals need not add up to the total of the plan: 0 + 0 here against 4,000, because
        // the blob goes only when both groups go.
        QCOMPARE(split[0].totalBytes(), 0ull);
        QCOMPARE(split[1].totalBytes(), 0ull);

        // The sidebar's total is the same plan's.
        EngineSnapshot snapshot = EngineSnapshot::empty();
        snapshot.monitoringStartedAt = now.addDays(-400);
        snapshot.models = {first, second, alone};
        snapshot.apps = {ollamaApp()};
        QCOMPARE(reclaimableBytes(snapshot, InMemoryUserDefaults(), now), std::optional<quint64>(4'500));
    }

    // One file under several names: a hard link in another runtime's folder, a link to an Ollama blob. Every
    // figure takes the file once, by its identity in the scan's facts whatever its names, and only when
    // every listed name of it goes; each name's row says that it alone frees nothing.
    void aFileUnderSeveralNamesCountsOnceAndOnlyWithEveryName_data() {
        QTest::addColumn<QList<DetectedModel>>("models");
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<quint64>("reclaimable");
        // `selections` and `frees` run in parallel: the bytes at an index are what selecting the
        // ids at that index frees. `anotherName` lists the candidates that must say they share
        // their file.
        QTest::addColumn<QList<QStringList>>("selections");
        QTest::addColumn<QList<quint64>>("frees");
        QTest::addColumn<QStringList>("anotherName");
        // A model at `path` of the file `inode` (0: no facts), `size` bytes, in `runtime`'s folder.
        const auto named = [](const char* id, Runtime runtime, const char* path, quint64 inode, quint64 size = 6'000) {
            DetectedModel model = onDisk(QString::fromLatin1(id), {}, size);
            model.runtime = runtime;
            model.diskPath = QString::fromLatin1(path);
            // An inode of 0 leaves fileFacts unset, as for a model the scan did not look into.
            // Otherwise the identity is a pair of device and inode, and both parts count.
            if (inode != 0)
                model.fileFacts = ModelFileFacts{*model.diskPath, std::nullopt, FileIdentity{2049, inode}};
            return model;
        };
        const DetectedModel studio = named("lmstudio/x", Runtime::lmStudio, "/home/u/.lmstudio/models/p/r/x.gguf", 7);
        // Inode 7 on the same device as `studio`, under another path, runtime and id: one file
        // with two names. `other` is a separate file of 500 bytes.
        const DetectedModel loose = named("gguf/x", Runtime::llamaCpp, "/home/u/models/x.gguf", 7);
        const DetectedModel other = named("gguf/y", Runtime::llamaCpp, "/home/u/models/y.gguf", 8, 500);
        // 6,000 once plus 500 makes 6,500. Either name alone frees 0, a name together with y.gguf
        // frees 500, both names free 6,000, and an empty selection frees 0.
        QTest::newRow("a hard link in two runtimes' folders")
            << QList{studio, loose, other} << QStringList{studio.id, loose.id, other.id} << 6'500ull
            << QList<QStringList>{{loose.id}, {studio.id}, {loose.id, other.id}, {studio.id, loose.id}, {}}
            << QList<quint64>{0, 0, 500, 6'000, 0} << QStringList{studio.id, loose.id};
        // Two files of one size at two places are two files.
        DetectedModel apart = loose;
        // Same size and same file name as `studio`, but inode 9: these must not be merged, so the
        // total is 6,000 twice and selecting one frees its full size.
        apart.fileFacts->identity = FileIdentity{2049, 9};
        QTest::newRow("two files alike") << QList{studio, apart} << QStringList{studio.id, apart.id} << 12'000ull
                                         << QList<QStringList>{{apart.id}} << QList<quint64>{6'000} << QStringList();
        // Two devices may number their files alike.
        DetectedModel otherDisk = loose;
        // The inode matches but the device is 2050 instead of 2049. Comparing inodes alone would
        // merge two files and halve the total.
        otherDisk.fileFacts->identity = FileIdentity{2050, 7};
        QTest::newRow("the same inode on two disks")
            << QList{studio, otherDisk} << QStringList{studio.id, otherDisk.id} << 12'000ull
            << QList<QStringList>{{otherDisk.id}} << QList<quint64>{6'000} << QStringList();
        // A model the scan gathered no facts for meets one it did at the same place.
        DetectedModel unlooked = named("gguf/x", Runtime::llamaCpp, "/home/u/.lmstudio/models/p/r/./x.gguf", 0);
        // With no identity on one side the path has to decide, and it must be cleaned first:
        // "/r/./x.gguf" and "/r/x.gguf" are the same place but different strings.
        QTest::newRow("one of them without facts, at the same place")
            << QList{studio, unlooked} << QStringList{studio.id, unlooked.id} << 6'000ull
            << QList<QStringList>{{unlooked.id}, {studio.id, unlooked.id}} << QList<quint64>{0, 6'000}
            << QStringList{studio.id, unlooked.id};
        // Two Ollama tags of one blob and a hard link of the blob among the loose files: three names.
        const DetectedModel tag = named("ollama/x:latest", Runtime::ollama, "/home/u/.ollama/models/blobs/sha256-a", 7);
        // The tags agree in path and inode, while `loose` agrees with them in the inode alone.
        // Grouping by path would find two names and miss the third.
        const DetectedModel tag2 = named("ollama/x:q4", Runtime::ollama, "/home/u/.ollama/models/blobs/sha256-a", 7);
        // Any two of the three names still leave one that holds the file, so both pairs free 0.
        // Only the full set frees the 6,000.
        QTest::newRow("two tags of a blob and a hard link of it")
            << QList{tag, tag2, loose} << QStringList{loose.id, tag.id, tag2.id} << 6'000ull
            << QList<QStringList>{{tag.id, tag2.id}, {tag.id, loose.id}, {tag.id, tag2.id, loose.id}}
            << QList<quint64>{0, 0, 6'000} << QStringList{loose.id, tag.id, tag2.id};
        // A name in use keeps the file: the other name frees nothing, now or with everything selected.
        DetectedModel inUse = studio;
        // The name in use is no candidate, so no selection can include it and the file's 6,000
        // bytes can never be freed. The remaining name must still be marked as sharing.
        inUse.lastUsed = now.addDays(-1);
        QTest::newRow("the other name in use")
            << QList{inUse, loose, other} << QStringList{loose.id, other.id} << 500ull
            << QList<QStringList>{{loose.id}, {loose.id, other.id}} << QList<quint64>{0, 500} << QStringList{loose.id};
    }
    void aFileUnderSeveralNamesCountsOnceAndOnlyWithEveryName() {
        QFETCH(QList<DetectedModel>, models);
        QFETCH(QStringList, candidates);
        QFETCH(quint64, reclaimable);
        QFETCH(QList<QStringList>, selections);
        QFETCH(QList<quint64>, frees);
        QFETCH(QStringList, anotherName);
        const QList<ReclaimGroup> groups = plan(models);
        QStringList planned;
        for (const ReclaimGroup& group : groups)
            planned += idsOf(group.candidates);
        // The rows list their candidates without regard to the plan's order, so both sides are
        // sorted before they are compared.
        planned.sort();
        candidates.sort();
        QCOMPARE(planned, candidates);
        QCOMPARE(ReclaimPlanner::reclaimableBytes(groups), reclaimable);
        QCOMPARE(ReclaimPlanner::selectedBytes(ReclaimPlanner::allCandidateIDs(groups), groups), reclaimable);
        quint64 groupsTotal = 0;
        for (const ReclaimGroup& group : groups)
            groupsTotal += group.totalBytes();
        // A group counts a file only when the group holds all its names. Names split over two
        // groups therefore make the sum of the groups smaller than the plan's total, never larger.
        QVERIFY(groupsTotal <= reclaimable);
        for (qsizetype index = 0; index < selections.size(); ++index) {
            const QStringList& ids = selections.at(index);
            QCOMPARE(ReclaimPlanner::selectedBytes(QSet<QString>(ids.begin(), ids.end()), groups), frees.at(index));
        }
        // The row's one reason says it: first among the reasons, under review.
        for (const ReclaimGroup& group : groups) {
            for (const ReclaimCandidate& candidate : group.candidates) {
                const bool shares = !candidate.sharesFileWith.isEmpty();
                // Checked both ways: an expected candidate must be marked, and one that is not in
                // the row's list must not be.
                QCOMPARE(shares, anotherName.contains(candidate.id));
                if (!shares)
                    continue;
                QCOMPARE(candidate.confidence.reasons.first(), ReclaimConfidence::anotherNameReason);
                // Not pinned to review, because another finding, such as an unclear owner, can
                // push the status further up.
                QVERIFY(candidate.confidence.status != ReclaimSafetyStatus::safe);
            }
        }
        // The sidebar's total is the same plan's.
        EngineSnapshot snapshot = EngineSnapshot::empty();
        snapshot.monitoringStartedAt = now.addDays(-400);
        snapshot.models = models;
        snapshot.apps = {ollamaApp()};
        // Its plan has no observation window, which changes no figure.
        QCOMPARE(reclaimableBytes(snapshot, InMemoryUserDefaults(), now), std::optional<quint64>(reclaimable));
    }

    void sidebarPlansWithoutWindow() {
        InMemoryUserDefaults defaults;
        EngineSnapshot snapshot = EngineSnapshot::empty();
        // No value, as opposed to the 0 further down: an empty snapshot has no answer yet, while 0
        // is a plan that found nothing to free.
        QCOMPARE(reclaimableBytes(snapshot, defaults, now), std::optional<quint64>());
        snapshot.monitoringStartedAt = now.addDays(-400);
        snapshot.models = {onDisk(QStringLiteral("a"), {}, 7'000)};
        snapshot.apps = {ollamaApp()};
        QCOMPARE(reclaimableBytes(snapshot, defaults, now), std::optional<quint64>(7'000));
        // 10 days ago is inside the default 90, so the model drops out. With the threshold lowered
        // to 7 below, the same use is old enough and the 7,000 bytes return.
        snapshot.models.first().lastUsed = now.addDays(-10);
        QCOMPARE(reclaimableBytes(snapshot, defaults, now), std::optional<quint64>(0));
        defaults.setValue(QString(prefkeys::unusedThresholdDays), 7);
        QCOMPARE(reclaimableBytes(snapshot, defaults, now), std::optional<quint64>(7'000));
    }

    // The rules of the rating, row by row.
    void rating_data() {
        QTest::addColumn<DetectedModel>("model");
        // The kind is set by the row and not worked out from the model, so a row can hold
        // combinations the planner need not produce, such as a stale model without a last use.
        QTest::addColumn<ReclaimGroupKind>("kind");
        QTest::addColumn<std::optional<int>>("window");
        QTest::addColumn<ModelDependencyEdge>("edge");
        QTest::addColumn<bool>("isProtected");
        QTest::addColumn<ReclaimStoreFacts>("facts");
        QTest::addColumn<ReclaimSafetyStatus>("status");
        QTest::addColumn<QStringList>("reasons");

        const DetectedModel plain = onDisk(QStringLiteral("m"));
        DetectedModel loaded = plain;
        loaded.isLoaded = true;
        DetectedModel stale = plain;
        stale.lastUsed = now.addDays(-3);
        DetectedModel loadedStale = stale;
        loadedStale.isLoaded = true;
        DetectedModel noPath = plain;
        noPath.diskPath.reset();
        DetectedModel orphan = plain;
        orphan.ownerBundleID.reset();
        DetectedModel guessed = orphan;
        // The guess sits beside the missing owner and does not fill it in: ownerBundleID stays
        // unset.
        guessed.ownerGuess = OwnerGuess{OwnerGuess::Source::appSupportFolder, QStringLiteral("com.jan"), QStringLiteral("Jan")};
        const auto phrase = [](int days) { return notObservedInUsePhrase(days); };
        // Default facts: no reason from another user, no shared weights, no second name.
        const ReclaimStoreFacts none;
        using S = ReclaimSafetyStatus;
        using K = ReclaimGroupKind;
        using R = ReclaimConfidence;

        // The rating changes with the length of the window. Below 7 days it is review with the
        // short-window reason, from 7 it is safe, and from 14 the solid-window reason is put in
        // front. The rows at 6, 7 and 14 pin the edges.
        QTest::newRow("never run, 20 days") << plain << K::neverRun << std::optional<int>(20) << edge() << false << none
                                            << S::safe << QStringList{R::solidWindowReason, phrase(20)};
        QTest::newRow("never run, 3 days") << plain << K::neverRun << std::optional<int>(3) << edge() << false << none
                                           << S::review << QStringList{phrase(3), R::shortWindowReason};
        QTest::newRow("never run, 6 days") << plain << K::neverRun << std::optional<int>(6) << edge() << false << none
                                           << S::review << QStringList{phrase(6), R::shortWindowReason};
        QTest::newRow("never run, 7 days") << plain << K::neverRun << std::optional<int>(7) << edge() << false << none
                                           << S::safe << QStringList{phrase(7)};
        QTest::newRow("never run, 14 days") << plain << K::neverRun << std::optional<int>(14) << edge() << false << none
                                            << S::safe << QStringList{R::solidWindowReason, phrase(14)};
        // No window counts as a short one: the model is sent to review and not taken as safe for
        // lack of data.
        QTest::newRow("never run, no window") << plain << K::neverRun << std::optional<int>() << edge() << false << none
                                              << S::review << QStringList{R::notObservedReason, R::shortWindowReason};
        // Being loaded lowers the status to review even after 30 days, and the solid-window reason
        // is then left out, as it would argue against the finding.
        QTest::newRow("never run, loaded, 30 days") << loaded << K::neverRun << std::optional<int>(30) << edge() << false
                                                    << none << S::review << QStringList{R::loadedReason, phrase(30)};
        // A stale model is explained by its last use, not by the monitoring window. The age is
        // worked out from lastUsed: 3 days before `now`.
        QTest::newRow("stale, loaded") << loadedStale << K::staleUnused << std::optional<int>(30) << edge() << false << none
                                       << S::review
                                       << QStringList{R::loadedReason, QStringLiteral("Last observed loaded 3 days ago.")};
        // Safe, with a general reason in place of the dated sentence, which needs a last use to
        // name.
        QTest::newRow("stale without a last use") << plain << K::staleUnused << std::optional<int>(30) << edge() << false
                                                  << none << S::safe << QStringList{R::pastThresholdReason};
        // The unsure attribution gives the unknown status and its reason. The no-owner reason is
        // not added on top, although the model has no owner either.
        QTest::newRow("duplicate, owner unclear")
            << orphan << K::duplicates << std::optional<int>(30)
            << edge(std::nullopt, false, {}, AttributionConfidence::unknown) << false << none << S::unknown
            << QStringList{R::ownerUnclearReason, R::nameSimilarReason};
        // A guess does not raise the status, which stays unknown. It swaps the no-owner reason of
        // the next row for a sentence naming the likely app.
        QTest::newRow("no owner, a guess")
            << guessed << K::neverRun << std::optional<int>(30) << edge(std::nullopt) << false << none << S::unknown
            << QStringList{phrase(30), QStringLiteral("Likely used by Jan \u2014 removing it may break that app.")};
        QTest::newRow("no owner, no guess") << orphan << K::neverRun << std::optional<int>(30) << edge(std::nullopt)
                                            << false << none << S::unknown << QStringList{phrase(30), R::noOwnerReason};
        // Jan as a known dependent takes the place of an owner, so this is review and not unknown,
        // even with no owner name. "via Ollama" fits the runtime set in edge().
        QTest::newRow("shared, never the no-owner rule")
            << orphan << K::neverRun << std::optional<int>(30)
            << edge(std::nullopt, true, {QStringLiteral("Jan")}, AttributionConfidence::likely) << false << none
            << S::review << QStringList{QStringLiteral("Also usable by Jan via Ollama."), phrase(30)};
        // The model is loaded, a duplicate and has no window, yet just one reason remains:
        // protection ends the rating before the other rules add theirs.
        QTest::newRow("protected beats everything")
            << loaded << K::duplicates << std::optional<int>() << edge() << true << none << S::protected_
            << QStringList{R::protectedReason};
        // Without a path there is nothing to move, so this too stands alone, and the 30-day phrase
        // is dropped. Protection still goes before it, as the next row shows.
        QTest::newRow("no path") << noPath << K::neverRun << std::optional<int>(30) << edge() << false << none
                                 << S::unknown << QStringList{R::noPathReason};
        QTest::newRow("protected without a path") << noPath << K::neverRun << std::optional<int>() << edge() << true
                                                  << none << S::protected_ << QStringList{R::protectedReason};
        QTest::newRow("weights shared with another Ollama model")
            << plain << K::neverRun << std::optional<int>(30) << edge() << false << ReclaimStoreFacts{std::nullopt, true}
            << S::review << QStringList{R::sharedWeightsReason, phrase(30)};
        // What freeing nothing says comes first, as the one reason a row shows.
        QTest::newRow("weights shared, loaded")
            << loaded << K::neverRun << std::optional<int>(30) << edge() << false << ReclaimStoreFacts{std::nullopt, true}
            << S::review << QStringList{R::sharedWeightsReason, R::loadedReason, phrase(30)};
        // All findings are kept and the most severe status wins: loaded alone would mean review,
        // the unclear owner makes it unknown.
        QTest::newRow("another name of a listed file, loaded, owner unclear")
            << loaded << K::neverRun << std::optional<int>(30)
            << edge(std::nullopt, false, {}, AttributionConfidence::unknown) << false
            << ReclaimStoreFacts{std::nullopt, false, true} << S::unknown
            << QStringList{R::anotherNameReason, R::loadedReason, R::ownerUnclearReason, phrase(30)};
        // The text from the store check is shown as it is and becomes the only reason, with the
        // same status as a model the user has protected.
        QTest::newRow("another user's store")
            << plain << K::neverRun << std::optional<int>(30) << edge() << false
            << ReclaimStoreFacts{QStringLiteral("not yours"), false} << S::protected_ << QStringList{QStringLiteral("not yours")};
    }
    void rating() {
        QFETCH(DetectedModel, model);
        QFETCH(ReclaimGroupKind, kind);
        QFETCH(std::optional<int>, window);
        QFETCH(ModelDependencyEdge, edge);
        QFETCH(bool, isProtected);
        QFETCH(ReclaimStoreFacts, facts);
        QFETCH(ReclaimSafetyStatus, status);
        QFETCH(QStringList, reasons);
        // Protection is looked up by the model's id, so the set holds that id or nothing.
        const QSet<QString> protectedIDs = isProtected ? QSet<QString>{model.id} : QSet<QString>();
        const ReclaimConfidence rating =
            ReclaimConfidence::evaluate(model, kind, {ollamaApp()}, window, protectedIDs, edge, now, facts);
        QCOMPARE(rawValue(rating.status), rawValue(status));
        QCOMPARE(rating.reasons, reasons);
        // The window is passed on unchanged, including no value, so that 0 days and no window stay
        // apart.
        QCOMPARE(rating.observationDays, window);
        QCOMPARE(rating.isSharedModel, edge.isShared);
        QCOMPARE(rating.dependentAppNames, edge.dependentAppNames);
        // The certainty depends on the kind alone: a duplicate is similar by name, and the other
        // kinds report none.
        QCOMPARE(rating.duplicateCertainty,
                 kind == ReclaimGroupKind::duplicates ? DuplicateCertainty::nameSimilar : DuplicateCertainty::none);
    }

    void severityAndWeakest() {
        using S = ReclaimSafetyStatus;
        // combined() returns the more severe status in either order of its arguments: unknown
        // outranks review, and the loop below shows that protected_ outranks each status.
        QCOMPARE(combined(S::unknown, S::review), S::unknown);
        QCOMPARE(combined(S::review, S::unknown), S::unknown);
        QCOMPARE(combined(S::safe, S::safe), S::safe);
        for (const S status : allReclaimSafetyStatuses) {
            QCOMPARE(combined(status, S::protected_), S::protected_);
            QCOMPARE(combined(S::protected_, status), S::protected_);
        }
        // Sets nothing but the status, since weakest() is checked on the status alone.
        const auto candidates = [](std::initializer_list<S> statuses) {
            QList<ReclaimCandidate> list;
            for (const S status : statuses) {
                ReclaimCandidate candidate;
                candidate.confidence.status = status;
                list.append(candidate);
            }
            return list;
        };
        // The worst candidate decides for the whole selection: review gives medium, unknown and
        // protected_ both give low, and high needs every candidate to be safe.
        QCOMPARE(ReclaimPlanner::weakest(candidates({S::safe, S::review})), AnalyticsConfidence::medium);
        QCOMPARE(ReclaimPlanner::weakest(candidates({S::safe, S::unknown})), AnalyticsConfidence::low);
        QCOMPARE(ReclaimPlanner::weakest(candidates({S::safe})), AnalyticsConfidence::high);
        QCOMPARE(ReclaimPlanner::weakest(candidates({S::protected_, S::safe})), AnalyticsConfidence::low);
        // With no candidates there is no confidence to report, so the result is no value rather
        // than high.
        QCOMPARE(ReclaimPlanner::weakest({}), std::optional<AnalyticsConfidence>());
    }
};

// Runs with a QCoreApplication and no GUI, so no display is needed. The .moc include must follow
// the class, as Q_OBJECT is used in a source file and not in a header.
QTEST_GUILESS_MAIN(ReclaimPlannerTest)
#include "tst_ReclaimPlanner.moc"
