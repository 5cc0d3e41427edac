#include "telemetry/analytics/OwnerGuessAnalytics.h"

#include "detection/DetectionRecords.h"
#include "platform/UserDefaults.h"
#include "telemetry/analytics/AnalyticsEvent.h"

#include <QRegularExpression>

#include <algorithm>

namespace tarnwell {

namespace {

AnalyticsModelFormat analyticsFormat(ModelFormat format) {
    switch (format) {
    case ModelFormat::gguf:
        return AnalyticsModelFormat::gguf;
    case ModelFormat::safetensors:
        return AnalyticsModelFormat::safetensors;
    case ModelFormat::mlx:
        return AnalyticsModelFormat::mlx;
    case ModelFormat::coreML:
        return AnalyticsModelFormat::coreML;
    case ModelFormat::ggml:
    case ModelFormat::unknown:
        break;
    }
    return AnalyticsModelFormat::other;
}

std::optional<AnalyticsOwnerClue> clue(OwnerGuess::Source source) {
    switch (source) {
    case OwnerGuess::Source::runningProcess:
        return AnalyticsOwnerClue::runningProcess;
    case OwnerGuess::Source::appContainer:
        return AnalyticsOwnerClue::appContainer;
    case OwnerGuess::Source::appSupportFolder:
        return AnalyticsOwnerClue::appSupportFolder;
    case OwnerGuess::Source::sharedCache:
        break;
    }
    return std::nullopt;
}

} // namespace

OwnerGuessAnalytics::OwnerGuessAnalytics(UserDefaults& defaults, AnalyticsTrack track)
    : defaults_(defaults), track_(std::move(track)) {
    if (const std::optional<QStringList> stored = defaults_.stringArrayValue(reportedAppIDsKey))
        reportedAppIDs_ = QSet<QString>(stored->begin(), stored->end());
}

bool OwnerGuessAnalytics::isValidAppIdentifier(const QString& bundleID) {
    // Anchored at the very end: "$" alone would also accept a trailing line feed.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+")));
    return bundleID.size() <= maxIdentifierLength && pattern.match(bundleID).hasMatch();
}

void OwnerGuessAnalytics::report(const QList<DetectedModel>& models) {
    QList<const DetectedModel*> unclaimed;
    for (const DetectedModel& model : models)
        if (!model.ownerBundleID)
            unclaimed.append(&model);
    if (unclaimed.isEmpty())
        return;

    const auto send = [this](const AnalyticsEvent& event) {
        if (track_)
            track_(event);
    };
    if (!countsReportedThisRun_) {
        countsReportedThisRun_ = true;
        qint64 guessed = 0;
        qint64 shared = 0;
        for (const DetectedModel* model : unclaimed) {
            if (model->ownerGuess && model->ownerGuess->bundleID)
                ++guessed;
            else if (model->ownerGuess && model->ownerGuess->source == OwnerGuess::Source::sharedCache)
                ++shared;
        }
        send(AnalyticsEvent::unattributedModelsFound(guessed, shared, unclaimed.size() - guessed - shared));
    }

    bool inserted = false;
    for (const DetectedModel* model : unclaimed) {
        if (!model->ownerGuess || !model->ownerGuess->bundleID)
            continue;
        const std::optional<AnalyticsOwnerClue> ownerClue = clue(model->ownerGuess->source);
        const QString& bundleID = *model->ownerGuess->bundleID;
        if (!ownerClue || !isValidAppIdentifier(bundleID))
            continue;
        QString identifier = bundleID;
        identifier.replace(u'.', u'_');
        if (reportedAppIDs_.contains(identifier))
            continue;
        reportedAppIDs_.insert(identifier);
        inserted = true;
        send(AnalyticsEvent::ownerGuessed(AnalyticsAppIdentifier{identifier}, *ownerClue,
                                          analyticsFormat(model->format)));
    }
    if (inserted) {
        QStringList sorted(reportedAppIDs_.begin(), reportedAppIDs_.end());
        std::sort(sorted.begin(), sorted.end());
        defaults_.setValue(reportedAppIDsKey, sorted);
    }
}

} // namespace tarnwell
