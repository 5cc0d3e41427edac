/*
 * Works out which models count as recently removed or recently closed, scan after scan, and builds
 * altered scans to try those rules on. A caller passes scans to update() in time order; each call
 * compares the scan with the list kept from the call before, updates the two maps and then keeps
 * the new list. changedScan() makes the next scan out of the last one for a given ScanChange, and
 * addScanChangeRows() gives a data-driven test one row for each such change.
 */
#pragma once

#include "monitoring/ModelLifecycleTracker.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QtTest/QTest>

#include <utility>

namespace tarnwell::testing {

// The lifecycle rules written out plainly, every model of both scans looked at on every update: what
// the tracker must agree with whatever shortcut it takes.
struct LifecycleRules {
    QList<DetectedModel> previous;
    bool hasBaseline = false;
    QHash<QString, ModelLifecycleTracker::RemovedModel> removed;
    QHash<QString, QDateTime> closedAt;

    // Each id's first model in the list.
    static QHash<QString, const DetectedModel*> firstWithIds(const QList<DetectedModel>& models) {
        // The pointers lead into `models` itself, so they hold only while that list is neither
        // altered nor destroyed. This is why update() replaces `previous` only at its end.
        QHash<QString, const DetectedModel*> first;
        for (const DetectedModel& model : models) {
            if (!first.contains(model.id))
                first.insert(model.id, &model);
        }
        return first;
    }

    void update(const EngineSnapshot& snapshot, const QDateTime& now) {
        const QList<DetectedModel>& models = snapshot.models;
        const QHash<QString, const DetectedModel*> firstNow = firstWithIds(models);
        const QHash<QString, const DetectedModel*> firstBefore = firstWithIds(previous);
        const auto resolve = [](const QString& path) { return paths::resolved(path); };
        const auto inFolderNotAnswering = [&snapshot](const QString& path) {
            for (const QString& folder : snapshot.notAnsweringFolders) {
                if (paths::isSameOrInside(path, folder))
                    return true;
            }
            return false;
        };
        QSet<QString> listedPaths;
        // A runtime with no model in this scan may merely have failed to report, so its missing
        // models are not taken as removed.
        QSet<Runtime> runtimes;
        for (const DetectedModel& model : models) {
            runtimes.insert(model.runtime);
            if (model.diskPath)
                listedPaths.insert(resolve(*model.diskPath));
        }
        if (hasBaseline) {
            // as_const matters: `previous` may share its storage with an earlier snapshot, and a
            // detaching loop would move the models to new addresses, so the comparison with the
            // pointers in firstBefore would fail.
            for (const DetectedModel& before : std::as_const(previous)) {
                if (firstBefore.value(before.id) != &before || firstNow.contains(before.id) ||
                    !before.diskPath || !runtimes.contains(before.runtime))
                    continue;
                const QString resolved = resolve(*before.diskPath);
                // A file still listed under another id has only been renamed. A folder that does
                // not answer says nothing about its files, whether it is matched by the path as
                // given or as resolved.
                if (listedPaths.contains(resolved) || inFolderNotAnswering(*before.diskPath) ||
                    inFolderNotAnswering(resolved))
                    continue;
                removed.insert(before.id, {before.id, before.name, before.runtime, before.quantization,
                                           before.ownerBundleID, before.diskSize, now});
            }
            for (const DetectedModel& model : models) {
                const DetectedModel* before = firstBefore.value(model.id);
                // Only the first model of an id counts, in both scans. A loaded model that
                // vanished altogether gets no closing time.
                if (firstNow.value(model.id) == &model && before && before->isLoaded && !model.isLoaded)
                    closedAt.insert(model.id, now);
            }
        }
        for (const DetectedModel& model : models) {
            removed.remove(model.id);
            // Asks the id's first model, not `model`: with an unloaded "dup" followed by a loaded
            // "dup", the closing time stays.
            if (firstNow.value(model.id)->isLoaded)
                closedAt.remove(model.id);
        }
        closedAt.removeIf([&](const auto& entry) { return !firstNow.contains(entry.key()); });
        // An entry exactly as old as the window is dropped; one millisecond younger, it stays.
        removed.removeIf([&](const auto& entry) {
            return entry.value().removedAt.msecsTo(now) >= ModelLifecycleTracker::removedWindowSeconds * 1000;
        });
        closedAt.removeIf([&](const auto& entry) {
            return entry.value().msecsTo(now) >= ModelLifecycleTracker::closedWindowSeconds * 1000;
        });
        previous = models;
        hasBaseline = true;
    }
};

// Index of the first model with the id, or -1. changedScan() uses the result unchecked, so its
// list must hold the ids it names.
inline qsizetype placeOf(const QList<DetectedModel>& models, const QString& id) {
    for (qsizetype i = 0; i < models.size(); ++i) {
        if (models.at(i).id == id)
            return i;
    }
    return -1;
}

// How a scan differs from the one before, for comparisons with the rules.
enum class ScanChange {
    sameList,
    equalCopy,
    added,
    removed,
    replaced,
    loaded,
    unloaded,
    loadedAgain,
    laterDuplicateLoaded,
    otherFact,
    reordered
};

} // namespace tarnwell::testing

// The macro specialises a Qt template and must stand at global scope, hence the break in the
// namespace.
Q_DECLARE_METATYPE(tarnwell::testing::ScanChange)

namespace tarnwell::testing {

// A table column "change" with a row for each change.
inline void addScanChangeRows() {
    QTest::addColumn<ScanChange>("change");
    QTest::newRow("the last scan's own list") << ScanChange::sameList;
    QTest::newRow("an equal list of its own") << ScanChange::equalCopy;
    QTest::newRow("one added") << ScanChange::added;
    QTest::newRow("one removed") << ScanChange::removed;
    QTest::newRow("one replaced in its place") << ScanChange::replaced;
    QTest::newRow("one loaded") << ScanChange::loaded;
    QTest::newRow("one unloaded") << ScanChange::unloaded;
    QTest::newRow("a closed one loaded again") << ScanChange::loadedAgain;
    QTest::newRow("the later model of a duplicate id loaded") << ScanChange::laterDuplicateLoaded;
    QTest::newRow("a fact besides the loaded state") << ScanChange::otherFact;
    QTest::newRow("two swapped") << ScanChange::reordered;
}

// `last` changed as named: `newcomer` (of a new id) added before "c" or put in its place, "c" removed,
// "c" loaded, "b" unloaded, "a" loaded, the later model of "dup" loaded, another fact of "d" changed,
// "c" and "d" swapped.
inline QList<DetectedModel> changedScan(const QList<DetectedModel>& last, ScanChange change,
                                        const DetectedModel& newcomer) {
    QList<DetectedModel> next = last;
    // Non-const indexing detaches `next` on first use, so `last` keeps its values.
    const auto at = [&next](const char* id) -> DetectedModel& { return next[placeOf(next, QLatin1String(id))]; };
    switch (change) {
    case ScanChange::sameList:
        break;
    case ScanChange::equalCopy:
        // Copying by iterators gives equal models in separate storage, while sameList returns a
        // list that still shares storage with `last`.
        return QList<DetectedModel>(last.cbegin(), last.cend());
    case ScanChange::added:
        next.insert(placeOf(next, QStringLiteral("c")), newcomer);
        break;
    case ScanChange::removed:
        next.removeAt(placeOf(next, QStringLiteral("c")));
        break;
    case ScanChange::replaced:
        at("c") = newcomer;
        break;
    case ScanChange::loaded:
        at("c").isLoaded = true;
        break;
    case ScanChange::unloaded:
        at("b").isLoaded = false;
        break;
    case ScanChange::loadedAgain:
        at("a").isLoaded = true;
        break;
    case ScanChange::laterDuplicateLoaded:
        // The second "dup" must directly follow the first: with the first at index 3, index 4 is
        // changed.
        next[placeOf(next, QStringLiteral("dup")) + 1].isLoaded = true;
        break;
    case ScanChange::otherFact:
        at("d").diskSize = 1;
        break;
    case ScanChange::reordered:
        // Whichever call runs first detaches the list; the other finds it unshared, so both
        // references point into the same storage.
        std::swap(at("c"), at("d"));
        break;
    }
    return next;
}

} // namespace tarnwell::testing
