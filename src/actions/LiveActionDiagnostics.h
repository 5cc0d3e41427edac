#pragma once

#include "actions/ModelActions.h"

namespace tarnwell {

class CrashReporting;

// The model-action service's breadcrumbs (category "action") and non-fatal events, through crash
// reporting, which decides what leaves the machine.
class LiveActionDiagnostics : public ActionDiagnostics {
public:
    static inline const QString category = QStringLiteral("action");

    // `reporting` must outlive this object.
    explicit LiveActionDiagnostics(CrashReporting& reporting);
    void breadcrumb(const QString& message) override;
    void nonFatal(const QString& message) override;

private:
    CrashReporting& reporting_;
};

} // namespace tarnwell
