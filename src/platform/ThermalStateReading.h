#pragma once

#include <QString>

namespace tarnwell {

// How hot the machine runs, from cool to throttling hard. Ordered: a later case is a worse state.
enum class ThermalState { nominal, fair, serious, critical };

// The case name ("nominal", "fair", ...).
QString thermalStateName(ThermalState state);

// The machine's current thermal state; nominal when it cannot be told.
class ThermalStateReading {
public:
    virtual ~ThermalStateReading() = default;
    virtual ThermalState thermalState() const = 0;
};

} // namespace tarnwell
