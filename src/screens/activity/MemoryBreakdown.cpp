#include "screens/activity/MemoryBreakdown.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tarnwell {

double bytesPerParameter(const std::optional<QString>& quantization) {
    if (!quantization)
        return 1.0;
    // Tried in order, so a text holding two markers takes the earlier one ("F16" before "Q4").
    static const std::array<std::pair<QLatin1String, double>, 13> factors{{
        {QLatin1String("F32"), 4.0},
        {QLatin1String("F16"), 2.0},
        {QLatin1String("BF16"), 2.0},
        {QLatin1String("Q8"), 1.0},
        {QLatin1String("8-BIT"), 1.0},
        {QLatin1String("INT8"), 1.0},
        {QLatin1String("Q6"), 0.75},
        {QLatin1String("Q5"), 0.65},
        {QLatin1String("Q4"), 0.55},
        {QLatin1String("4-BIT"), 0.55},
        {QLatin1String("Q3"), 0.43},
        {QLatin1String("Q2"), 0.33},
        {QLatin1String("2-BIT"), 0.33},
    }};
    const QString upper = quantization->toUpper();
    for (const auto& [marker, factor] : factors) {
        if (upper.contains(marker))
            return factor;
    }
    return 1.0;
}

MemoryBreakdown MemoryBreakdown::estimate(const DetectedModel& model, quint64 total) {
    MemoryBreakdown breakdown;
    breakdown.total = total;
    if (total == 0)
        return breakdown;
    quint64 weightsGuess = 0;
    if (model.diskSize && *model.diskSize != 0) {
        weightsGuess = *model.diskSize;
    } else if (model.parameterCount && *model.parameterCount >= 1) {
        weightsGuess = static_cast<quint64>(static_cast<double>(*model.parameterCount) *
                                            bytesPerParameter(model.quantization));
    } else if (total <= overheadAllowance) {
        weightsGuess = total / 2;
    } else {
        weightsGuess = static_cast<quint64>(static_cast<double>(total - overheadAllowance) * 0.8);
    }
    breakdown.weights = std::min(total, weightsGuess);
    const quint64 rest = total - breakdown.weights;
    breakdown.overhead = std::min(rest, overheadAllowance);
    breakdown.kvCache = rest - breakdown.overhead;
    return breakdown;
}

double breakdownFraction(quint64 part, quint64 total) {
    if (total == 0)
        return 0;
    return static_cast<double>(part) / static_cast<double>(total);
}

} // namespace tarnwell
