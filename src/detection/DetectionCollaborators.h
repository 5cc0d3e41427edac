#pragma once

#include "detection/DetectionRecords.h"

#include <memory>

// The narrow interfaces through which the detection engine reaches the collaborators that live beside
// it: the known-application registry, the scanner of models that applications carry, their live state,
// owner guessing, the last-used record and the facts of model files. Each is optional; a scan step whose collaborator is missing
// passes its lists on unchanged. Every call is made from the engine's scan thread.
namespace tarnwell {

// The known model-hosting applications (implemented by the known-application registry).
class KnownAppSource {
public:
    virtual ~KnownAppSource() = default;
    // One record for each known application that runs now.
    virtual QList<DetectedApp> runningApps(const QList<ProcessSample>& processes) const = 0;
    // One record, not running, for each installed known application that some model names as its
    // owner and that `apps` does not already contain.
    virtual QList<DetectedApp> installedApps(const QList<DetectedModel>& models,
                                             const QList<DetectedApp>& apps) const = 0;
};

// Models that applications carry in their own bundles and support folders.
class BundledModelSource {
public:
    virtual ~BundledModelSource() = default;
    // Models inside the known applications.
    virtual QList<DetectedModel> scan() const = 0;
    // Models in support folders that no known application claims. Slow; the engine caches the result.
    virtual QList<DetectedModel> scanUnclaimed() const = 0;
};

// Marks the models that running applications carry as loaded.
class BundledLiveStateSource {
public:
    virtual ~BundledLiveStateSource() = default;
    // The same models in the same order; the list is written to only where a model changes. Of the
    // processes it reads only their ids, names, paths, application ids, footprints and start times.
    virtual QList<DetectedModel> resolve(QList<DetectedModel> models, const QList<DetectedApp>& apps,
                                         const QList<ProcessSample>& processes) const = 0;
};

// Guesses the owners of models that no source claims (implemented over the installed-application index
// and the owner guesser).
class OwnerGuessSource {
public:
    // The installed-application look-up table: expensive to build, immutable once built, so the engine
    // keeps one for a while and shares it between scans.
    class Index {
    public:
        virtual ~Index() = default;
        // Whether `other` answers every look-up as this one does. One built again the same stands in for
        // the one it renews, so what was guessed with that one still holds.
        virtual bool sameAs(const Index& other) const {
            (void)other;
            return false;
        }
    };

    virtual ~OwnerGuessSource() = default;
    virtual std::shared_ptr<const Index> buildIndex() const = 0;
    // The same models in the same order, ownerGuess set on those without ownerBundleID where a clue
    // gives one and cleared on the others.
    virtual QList<DetectedModel> apply(const Index& index, const QList<ProcessSample>& processes,
                                       QList<DetectedModel> models) const = 0;
};

// The persistent record of model use (implemented by the last-used store).
class LastUseRecorder {
public:
    virtual ~LastUseRecorder() = default;
    // The same models in the same order with lastUsed and firstSeen filled in from the record.
    virtual QList<DetectedModel> annotate(QList<DetectedModel> models, const QDateTime& time) = 0;
    // The start of the monitoring window.
    virtual QDateTime monitoringStartedAt() const = 0;
    // Moves whenever the record changes (a model newly seen or newly loaded, the record cleared), so a
    // caller holding what annotate gave for some models knows it still holds for the very same models.
    // None: unknown, annotate every time.
    virtual std::optional<quint64> revision() const { return std::nullopt; }
};

// What views, planners and the live state need to know of each model's file, read from the disk on the
// scan's thread so that the main thread never asks the file system.
class FileFactsSource {
public:
    virtual ~FileFactsSource() = default;
    // The same models in the same order; each one with a disk path carries the facts of that path. A
    // path in `walked` is taken as this scan's walk saw it, without asking the file system again.
    virtual QList<DetectedModel> gather(QList<DetectedModel> models, const WalkedFiles& walked) const = 0;
};

} // namespace tarnwell
