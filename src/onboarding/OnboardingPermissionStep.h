#pragma once

#include "onboarding/FolderAccess.h"

#include <QObject>

#include <functional>
#include <optional>

namespace tarnwell {

class AnalyticsTracking;

// The permission page's rules. Linux asks for no extra access: Tarnwell reads model folders with the
// user's own rights. So the page's main button checks the folders Tarnwell will read and lists them
// with whether each is readable, which takes the page to its second state (the status line and
// "Continue"). "Continue" and "Skip for now" each send their event before the flow moves on.
class OnboardingPermissionStep : public QObject {
    Q_OBJECT

public:
    // The folders Tarnwell reads (the detection's model folders); called on each check.
    using FolderList = std::function<QStringList()>;
    // Runs the probe and hands its answer back on this object's thread; the live form runs it on a
    // worker thread. Tests may answer at once.
    using Prober = std::function<void(QStringList paths, QObject* context,
                                      std::function<void(QList<FolderAccess>)> done)>;

    OnboardingPermissionStep(AnalyticsTracking& analytics, FolderList folders, std::function<void()> onContinue,
                             std::function<void()> onSkip, Prober prober = {}, QObject* parent = nullptr);

    // Second state: the folders were checked (once pressed, for as long as the page lives).
    bool hasCheckedFolders() const { return hasCheckedFolders_; }
    // The last answer; none while the first check runs.
    const std::optional<QList<FolderAccess>>& folders() const { return folders_; }

    // The main button: checks again on every press and shows the second state at once.
    void checkFolders();
    // "Continue": "onboarding_permission_granted", then the flow's action.
    void continueOn();
    // "Skip for now": "onboarding_permission_denied", then the flow's action.
    void skip();

    // The probe on a worker thread (QtConcurrent), the answer delivered through whenFinished.
    static Prober liveProber();

Q_SIGNALS:
    void changed();

private:
    AnalyticsTracking& analytics_;
    FolderList folderList_;
    std::function<void()> onContinue_;
    std::function<void()> onSkip_;
    Prober prober_;
    bool hasCheckedFolders_ = false;
    std::optional<QList<FolderAccess>> folders_;
    int checksStarted_ = 0;
};

namespace onboarding {

// The texts of the permission page, said as they are true here.
struct PermissionTexts {
    QString title;
    QString explanation;
    QString allowedRow;
    QString neverRow;
    QString checkButton;
    QString skipButton;
    QString continueButton;
    QString statusLine;
    QString checking;
    QString noFolders;
    QString readable;
    QString notReadable;
    QString footnote;
};
const PermissionTexts& permissionTexts();

} // namespace onboarding
} // namespace tarnwell
