#pragma once

#include "detection/DetectionRecords.h"
#include "telemetry/analytics/AnalyticsEvent.h"
#include "ui/Palette.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tarnwell {

// The rules of the Applications screen: one row per application of the latest scan, with its status,
// its models and their totals; the order of the rows; the screen's texts and states; and the usage
// event sent when an application is opened. All pure, so the screen only reads them.

// Where an application stands. The first two count as running when the rows are ordered.
enum class ApplicationStatus { runningWithModel, runningIdle, serverStopped, installedNotRunning };

// The status of an application given its own models. Only a running application's models are looked
// at: a stopped one whose model still reads as loaded is stopped all the same.
ApplicationStatus evaluateApplicationStatus(const DetectedApp& app, const QList<DetectedModel>& ownModels);
bool countsAsRunning(ApplicationStatus status);

// How a status is drawn, in the table and the detail pane alike.
struct ApplicationStatusLook {
    QString label;
    PaletteRole dot = &Palette::text3;
    qreal dotOpacity = 1.0;
};
ApplicationStatusLook applicationStatusLook(ApplicationStatus status);

struct ApplicationRow {
    QString id;
    DetectedApp app;
    ApplicationStatus status = ApplicationStatus::installedNotRunning;
    // The scan's models that belong to the application, in the scan's order.
    QList<DetectedModel> models;
    // Every model of the application counts, whether or not it has a file on disk.
    int modelsOnDisk = 0;
    // A model without a size adds nothing.
    quint64 diskUsed = 0;
    int loadedCount = 0;
    // The latest last use among the models; absent when none has one.
    std::optional<QDateTime> lastUsed;

    // One row per application, in the scan's order, then ordered: running first, then more disk used,
    // then by name (localized, ignoring case; names that compare the same keep their order), then, for
    // identical names, by id.
    static QList<ApplicationRow> rows(const QList<DetectedApp>& apps, const QList<DetectedModel>& models);
    static ApplicationRow make(const DetectedApp& app, const QList<DetectedModel>& models);
    // A model belongs to an application when both carry the same bundle identifier (absent never
    // matches, not even absent), or else when the application lists the model's id. A model may belong
    // to several applications.
    static QList<DetectedModel> ownedModels(const DetectedApp& app, const QList<DetectedModel>& models);

    friend bool operator==(const ApplicationRow&, const ApplicationRow&) = default;
};

// The header's subtitle: "Scanning…" before the first sample, else a count of the applications.
QString applicationsSubtitle(bool hasLoadedOnce, qsizetype rowCount);

// What the list pane shows.
enum class ApplicationsListFace { scanning, empty, table };
ApplicationsListFace applicationsListFace(bool hasLoadedOnce, qsizetype rowCount);

// The usage event of a change of selection from `before` to `after`: "application_detail_opened" when
// the selection moved to an application that is listed now; nothing for no change, no selection or an
// application no longer listed.
std::optional<AnalyticsEvent> applicationOpenedEvent(const std::optional<QString>& before,
                                                     const std::optional<QString>& after,
                                                     const QList<ApplicationRow>& rows);

// The detail pane's texts.
// The runtimes an application runs or hosts, in its order, joined with " · ".
QString applicationRuntimesText(const QList<Runtime>& runtimeKinds);
// The folder that holds an application's models: the folder of every model file when they share one,
// else the deepest folder all of them lie in, as long as it is more than the root. Models without a
// path on disk are left out; none when no model has one.
std::optional<QString> applicationModelFolder(const QList<DetectedModel>& models);

} // namespace tarnwell
