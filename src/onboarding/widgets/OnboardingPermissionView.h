#pragma once

#include "onboarding/widgets/OnboardingBlocks.h"

namespace tarnwell {

class OnboardingPermissionStep;

// What Tarnwell reads and never does, a check of the model folders it will read (the page's second
// state: each folder listed with whether it is readable, a status line and "Continue"), and the way on
// with or without looking.
class OnboardingPermissionView : public OnboardingCard {
    Q_OBJECT
public:
    // `homeDirectory` is written "~" in the listed paths.
    OnboardingPermissionView(OnboardingPermissionStep& step, const QString& homeDirectory, QWidget* parent = nullptr);

    OnboardingButton* checkButton() const { return check_; }
    OnboardingButton* skipButton() const { return skip_; }
    // Null while the page is in its first state.
    OnboardingTextButton* continueButton() const { return continue_->isHidden() ? nullptr : continue_; }
    OnboardingText* statusLine() const { return status_->isHidden() ? nullptr : status_; }
    // The listed folders as "path: readable" lines; empty before the first answer.
    QStringList listedFolders() const;

private:
    void refresh();

    OnboardingPermissionStep& step_;
    QString home_;
    OnboardingText* status_;
    OnboardingPanel* folderBox_;
    QWidget* folderRows_ = nullptr;
    QStringList listed_;
    OnboardingButton* check_;
    OnboardingButton* skip_;
    OnboardingTextButton* continue_;
};

} // namespace tarnwell
