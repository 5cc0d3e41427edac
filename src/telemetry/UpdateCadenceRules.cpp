// Kept apart from UpdaterController.cpp: the preference enumerations and the analytics tokens each
// declare a rawValue() template, so one translation unit cannot include both.
#include "preferences/PreferenceEnums.h"
#include "telemetry/UpdateFramework.h"

namespace tarnwell {

// Declared in UpdaterController.h as UpdaterController::applyCadence.
void applyUpdateCadence(UpdateCadence cadence, UpdateFramework& controller) {
    controller.setAutomaticallyChecksForUpdates(cadence != UpdateCadence::never);
    if (cadence == UpdateCadence::automatic)
        controller.setUpdateCheckInterval(86400);
    else if (cadence == UpdateCadence::weekly)
        controller.setUpdateCheckInterval(604800);
}

} // namespace tarnwell
