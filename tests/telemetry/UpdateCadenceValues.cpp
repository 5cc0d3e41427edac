#include "UpdateCadenceValues.h"

#include "preferences/PreferenceEnums.h"

namespace tarnwell::testing {
UpdateCadence automaticCadence() {
    return UpdateCadence::automatic;
}
UpdateCadence weeklyCadence() {
    return UpdateCadence::weekly;
}
UpdateCadence neverCadence() {
    return UpdateCadence::never;
}
} // namespace tarnwell::testing
