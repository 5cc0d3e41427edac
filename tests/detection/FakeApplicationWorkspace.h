#pragma once

#include "detection/ApplicationWorkspace.h"

#include <QHash>

namespace tarnwell::testing {

// A desktop whose running and installed applications a test lists by hand.
class FakeApplicationWorkspace : public ApplicationWorkspace {
public:
    QList<RunningApplication> running;
    // Identifier (exact) to location.
    QHash<QString, QString> installed;
    mutable QStringList locationQueries;

    QList<RunningApplication> runningApplications(const QList<ProcessSample>&) const override {
        return running;
    }
    std::optional<QString> applicationLocation(const QString& bundleID) const override {
        locationQueries.append(bundleID);
        const auto found = installed.constFind(bundleID);
        if (found == installed.cend())
            return std::nullopt;
        return *found;
    }
};

} // namespace tarnwell::testing
