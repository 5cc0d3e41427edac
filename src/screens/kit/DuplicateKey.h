#pragma once

#include "detection/DetectionRecords.h"

#include <QList>
#include <QString>

namespace tarnwell {

// Name-similar copies of one model. The Models screen's Duplicates filter and the reclaim planner both
// use these, so the two agree on which models are copies of one another.

// The model's base name and parameter count: the part of the name after its last "/" and before the
// first ":" that follows, trimmed and lower-cased, then "#" and the count in decimal, or "?" when the
// count is unknown. Format, quantisation, runtime, path and size take no part. "/" and ":" split only
// where they stand as characters of their own, never inside a combined character, and names that
// differ only in how an accent is encoded give one key.
QString duplicateKey(const DetectedModel& model);

// The models that share a key with at least one other, grouped by key: the groups in the order in which
// their keys were first seen, each group's models in input order. Linear in the number of models.
QList<QList<DetectedModel>> duplicateGroups(const QList<DetectedModel>& models);

// Every model of every duplicate group, group after group.
QList<DetectedModel> duplicateModels(const QList<DetectedModel>& models);

} // namespace tarnwell
