#pragma once

#include "detection/DetectionRecords.h"
#include "screens/kit/ModelRow.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace tarnwell {

// The orders of the Models screen's sort menu, in menu order. Stored and compared by the case name.
enum class ModelsSort { size, lastRun, app };

inline constexpr std::array<ModelsSort, 3> allModelsSorts{ModelsSort::size, ModelsSort::lastRun,
                                                          ModelsSort::app};

QString rawValue(ModelsSort sort);
std::optional<ModelsSort> modelsSortFromRawValue(QStringView raw);
// The menu's text ("Last observed").
QString menuLabel(ModelsSort sort);
// The value the sort event carries ("last_run").
QString analyticsValue(ModelsSort sort);

// The models in the order's sequence; a stable sort whose every order ends on the id (code points of
// the composed form), so models with distinct ids come out in one order whatever the input order.
// - size: larger size on disk first, an unknown size counting 0;
// - lastRun: most recently observed in use first, never observed last;
// - app: owner name A to Z (case-insensitive, in the user's locale), models without a named owner
//   last, then the model's name the same way.
// Only `app` reads `ownerNames`.
QList<DetectedModel> sortModels(ModelsSort sort, QList<DetectedModel> models, const OwnerNames& ownerNames);

inline size_t qHash(ModelsSort sort, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(sort), seed);
}

} // namespace tarnwell
