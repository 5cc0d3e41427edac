#pragma once

#include "detection/DetectionRecords.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <optional>

namespace tarnwell {

// Texts that several screens show and that must read the same everywhere. All are pure: the caller
// passes the current time, so a view refreshes them by calling again with a later "now".

// A byte count for memory or disk: "—" when unknown, "0" for zero, otherwise one unit in multiples of
// 1,024 ("512 bytes", "12 KB", "1.5 MB", "7.25 GB"), digits in the given locale.
QString formatMemoryBytes(std::optional<quint64> bytes, const QLocale& locale = QLocale());

// A percentage rounded to a whole number, halves away from zero ("13%"); "—" when unknown or not a
// finite number.
QString formatPercent(std::optional<double> percent);

// The pause between samples as the status line says it ("Updating every 10 seconds").
QString samplingCadenceText(std::chrono::duration<double> interval);

// The age of the latest sample ("Updated 12s ago"), or "Waiting for first sample" before there is one.
QString sampleAgeText(const std::optional<QDateTime>& lastSampledAt, const QDateTime& now);

// A date in words relative to now, with named forms where English has them ("yesterday", "last
// week", "now") and full unit names otherwise ("3 hours ago", "in 2 days"). Calendar units (days,
// months, years) are counted in local time.
QString relativeDateText(const QDateTime& date, const QDateTime& now);

// One sentence about how a model sits in memory, or none when there is nothing worth saying.
std::optional<QString> modelStateSentence(bool isLoaded, const std::optional<QDateTime>& keepAliveExpiresAt,
                                          const std::optional<QDateTime>& lastUsed, const QDateTime& now);

std::optional<QString> modelStateSentence(const DetectedModel& model, const QDateTime& now);

// When a model was last seen in use ("Last observed yesterday.").
QString lastUseText(bool isLoaded, const std::optional<QDateTime>& lastUsed, const QDateTime& now);
QString lastUseText(const DetectedModel& model, const QDateTime& now);

} // namespace tarnwell
