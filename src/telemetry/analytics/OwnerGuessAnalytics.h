#pragma once

#include "telemetry/analytics/AnalyticsTrack.h"

#include <QList>
#include <QSet>
#include <QString>

namespace tarnwell {

struct DetectedModel;
class UserDefaults;

// Reports, from each ingested sample, how many models no runtime or application claims (once per run)
// and which applications the owner guessing names for them (each application once per installation).
// Main thread only.
class OwnerGuessAnalytics {
public:
    static inline const QString reportedAppIDsKey = QStringLiteral("analytics.ownerGuess.reportedAppIDs");
    static constexpr qsizetype maxIdentifierLength = 100;

    OwnerGuessAnalytics(UserDefaults& defaults, AnalyticsTrack track);

    void report(const QList<DetectedModel>& models);

    // Two or more groups of letters, digits and hyphens joined by single dots, at most 100 characters.
    static bool isValidAppIdentifier(const QString& bundleID);

private:
    UserDefaults& defaults_;
    AnalyticsTrack track_;
    bool countsReportedThisRun_ = false;
    QSet<QString> reportedAppIDs_;
};

} // namespace tarnwell
