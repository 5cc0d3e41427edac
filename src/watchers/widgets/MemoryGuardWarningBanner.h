#pragma once

#include "watchers/MemoryGuard.h"
#include "watchers/widgets/WarningBanner.h"

namespace tarnwell {

// Tells the user in the main window that a model keeps growing in memory: the assessment's severity as
// a title and symbol, and its summary sentence. The main window shows it while the guard is on and its
// published assessment is a warning or critical one.
class MemoryGuardWarningBanner : public WarningBanner {
    Q_OBJECT

public:
    explicit MemoryGuardWarningBanner(const MemoryGuardAssessment& assessment, QWidget* parent = nullptr);

    const MemoryGuardAssessment& assessment() const { return assessment_; }
    void setAssessment(const MemoryGuardAssessment& assessment);

    // The title for a state; empty while watching.
    static QString titleFor(MemoryGuardState state);
    static QString symbolFor(MemoryGuardState state);

private:
    MemoryGuardAssessment assessment_;
};

} // namespace tarnwell
