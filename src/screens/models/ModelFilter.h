#pragma once

#include "detection/DetectionRecords.h"
#include "screens/kit/DuplicateKey.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace tarnwell {

// The filters of the Models screen's chips, in chip order. Stored and compared by the case name.
enum class ModelFilter { all, loadedNow, onDisk, neverRun, duplicates };

inline constexpr std::array<ModelFilter, 5> allModelFilters{ModelFilter::all, ModelFilter::loadedNow,
                                                            ModelFilter::onDisk, ModelFilter::neverRun,
                                                            ModelFilter::duplicates};

QString rawValue(ModelFilter filter);
// The filter whose case name is exactly `raw`; none for any other text.
std::optional<ModelFilter> modelFilterFromRawValue(QStringView raw);
// The chip's text ("Loaded now").
QString chipTitle(ModelFilter filter);
// The value the filter event carries ("loaded_now").
QString analyticsValue(ModelFilter filter);

// Whether one model passes a filter that looks at the model alone; Duplicates needs the whole list
// and passes nothing here.
bool passesOnItsOwn(ModelFilter filter, const DetectedModel& model);

// The models a filter keeps: in input order, except Duplicates, which lists them group by group.
QList<DetectedModel> applyFilter(ModelFilter filter, const QList<DetectedModel>& models);

inline size_t qHash(ModelFilter filter, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(filter), seed);
}

} // namespace tarnwell
