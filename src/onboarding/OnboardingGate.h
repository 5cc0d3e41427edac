#pragma once

#include <QString>

namespace tarnwell {

class UserDefaults;

// The first-run flag: the main window shows the onboarding until it is set, and whoever shows the flow
// sets it when the flow calls back. Leaving the application in the middle of the flow leaves it unset,
// so the next start begins at the welcome page again.
namespace onboarding {

inline const QString completedKey = QStringLiteral("onboarding.completed");

// True only when the stored value is the Boolean true.
bool isCompleted(const UserDefaults& defaults);
void markCompleted(UserDefaults& defaults);

} // namespace onboarding
} // namespace tarnwell
