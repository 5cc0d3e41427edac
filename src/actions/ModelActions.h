#pragma once

#include "detection/DetectionRecords.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwell {

// How an action ended (telemetry/analytics/AnalyticsEvent.h: succeeded, failed, unsupported). Declared opaque
// here so this header does not pull the telemetry headers into every view that acts on a model.
enum class ModelActionOutcomeKind;

// The action a model's main button offers.
enum class PrimaryModelAction { unload, quit, none };

inline size_t qHash(PrimaryModelAction action, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(action), seed);
}

// How a user action on a model ended, with the sentence the user sees.
struct ActionOutcome {
    ModelActionOutcomeKind kind{};
    QString message;

    static ActionOutcome succeeded(QString message);
    static ActionOutcome failed(QString message);
    static ActionOutcome unsupported(QString message);
    bool isSucceeded() const;
    bool isFailed() const;
    bool isUnsupported() const;

    friend bool operator==(const ActionOutcome&, const ActionOutcome&) = default;
};

// One model that was not moved to the Trash.
struct TrashFailure {
    QString modelID;
    QString name;
    QString reason;

    friend bool operator==(const TrashFailure&, const TrashFailure&) = default;
};

// The result of one move to the Trash.
struct TrashOutcome {
    // The ids of the models moved, in the order they were handled.
    QStringList trashedIDs;
    // The recorded disk sizes of those models, an unknown size counting 0.
    quint64 freedBytes = 0;
    QList<TrashFailure> failures;

    // The one-line result the reclaim screen shows.
    QString summary() const;

    friend bool operator==(const TrashOutcome&, const TrashOutcome&) = default;
};

// Every action on a model goes through this interface. The futures always finish with a value: failures
// are outcomes, never exceptions. The service sends no usage event; callers report what they got.
class ModelActionService {
public:
    virtual ~ModelActionService() = default;
    virtual PrimaryModelAction primaryAction(const DetectedModel& model) const = 0;
    virtual QFuture<ActionOutcome> unload(const DetectedModel& model) = 0;
    virtual QFuture<ActionOutcome> quit(const DetectedModel& model) = 0;
    virtual QFuture<ActionOutcome> reveal(const DetectedModel& model) = 0;
    virtual QFuture<TrashOutcome> trash(const QList<DetectedModel>& models) = 0;
};

// How an unload reaches the runtime. Blocking; called on a worker thread.
class RuntimeUnloadTransport {
public:
    virtual ~RuntimeUnloadTransport() = default;
    // True when the runtime confirmed the unload.
    virtual bool unload(const QString& modelName) = 0;
};

// How the application hosting a model is asked to quit. Blocking; called on a worker thread.
class AppQuitRequesting {
public:
    struct Result {
        // The application's display name ("the app" when it has none).
        QString name;
        // The system could not deliver the request.
        bool refused = false;
        friend bool operator==(const Result&, const Result&) = default;
    };
    virtual ~AppQuitRequesting() = default;
    // Absent when no application with that identifier runs.
    virtual std::optional<Result> requestQuit(const QString& bundleID) = 0;
};

// Where the service leaves a breadcrumb of each step (category "action") and reports unexpected
// failures. Callable from any thread; never fails.
class ActionDiagnostics {
public:
    virtual ~ActionDiagnostics() = default;
    virtual void breadcrumb(const QString& message) = 0;
    virtual void nonFatal(const QString& message) = 0;
};

// The service views find where nobody has put the live one: it refuses everything politely.
class NoopModelActionService : public ModelActionService {
public:
    static inline const QString notAvailable = QStringLiteral("Actions aren't available in this context.");

    // One shared instance, made on first use.
    static NoopModelActionService& shared();

    PrimaryModelAction primaryAction(const DetectedModel& model) const override;
    QFuture<ActionOutcome> unload(const DetectedModel& model) override;
    QFuture<ActionOutcome> quit(const DetectedModel& model) override;
    QFuture<ActionOutcome> reveal(const DetectedModel& model) override;
    QFuture<TrashOutcome> trash(const QList<DetectedModel>& models) override;
};

} // namespace tarnwell
