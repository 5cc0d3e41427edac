#include "onboarding/OnboardingGate.h"

#include "platform/UserDefaults.h"

namespace tarnwell::onboarding {

bool isCompleted(const UserDefaults& defaults) {
    const QVariant value = defaults.value(completedKey);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

void markCompleted(UserDefaults& defaults) { defaults.setValue(completedKey, true); }

} // namespace tarnwell::onboarding
