#include "onboarding/OnboardingPermissionStep.h"

#include "platform/Async.h"
#include "telemetry/analytics/Analytics.h"

#include <QtConcurrent/QtConcurrentRun>

namespace tarnwell {

OnboardingPermissionStep::OnboardingPermissionStep(AnalyticsTracking& analytics, FolderList folders,
                                                   std::function<void()> onContinue, std::function<void()> onSkip,
                                                   Prober prober, QObject* parent)
    : QObject(parent), analytics_(analytics), folderList_(std::move(folders)), onContinue_(std::move(onContinue)),
      onSkip_(std::move(onSkip)), prober_(prober ? std::move(prober) : liveProber()) {}

void OnboardingPermissionStep::checkFolders() {
    hasCheckedFolders_ = true;
    const int check = ++checksStarted_;
    Q_EMIT changed();
    prober_(folderList_ ? folderList_() : QStringList(), this, [this, check](QList<FolderAccess> answer) {
        // An older check that ends after a newer one started says nothing new.
        if (check != checksStarted_)
            return;
        folders_ = std::move(answer);
        Q_EMIT changed();
    });
}

void OnboardingPermissionStep::continueOn() {
    analytics_.track(AnalyticsEvent::plain(AnalyticsEvent::Kind::onboardingPermissionGranted));
    if (onContinue_)
        onContinue_();
}

void OnboardingPermissionStep::skip() {
    analytics_.track(AnalyticsEvent::plain(AnalyticsEvent::Kind::onboardingPermissionDenied));
    if (onSkip_)
        onSkip_();
}

OnboardingPermissionStep::Prober OnboardingPermissionStep::liveProber() {
    return [](QStringList paths, QObject* context, std::function<void(QList<FolderAccess>)> done) {
        whenFinished(context, QtConcurrent::run([paths] { return probeFolderAccess(paths); }),
                     [done = std::move(done)](const QFuture<QList<FolderAccess>>& future) {
                         done(future.isValid() && future.resultCount() > 0 ? future.result() : QList<FolderAccess>());
                     });
    };
}

namespace onboarding {

const PermissionTexts& permissionTexts() {
    static const PermissionTexts texts{
        QStringLiteral("One check, then we're done"),
        QStringLiteral("Linux asks for no extra permission. Tarnwell reads model folders with your own rights "
                       "and never sends their contents anywhere."),
        QStringLiteral("It reads file names, sizes and dates in model folders"),
        QStringLiteral("It never opens your documents or your messages, and never sends the contents of a "
                       "model anywhere"),
        QStringLiteral("Check model folders"),
        QStringLiteral("Skip for now"),
        QStringLiteral("Continue"),
        QStringLiteral("These are the folders Tarnwell reads. You can continue, or skip for now."),
        QStringLiteral("Checking folders…"),
        QStringLiteral("None of the usual model folders exist yet."),
        QStringLiteral("readable"),
        QStringLiteral("not readable"),
        QStringLiteral("Where a folder isn't readable, Tarnwell still sees running processes — but not what's "
                       "on disk there."),
    };
    return texts;
}

} // namespace onboarding
} // namespace tarnwell
