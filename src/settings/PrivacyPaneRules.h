#pragma once

#include "preferences/PreferenceEnums.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace tarnwell {

class LastUsedStore;
struct DiagnosticsExport;

// The rules of the Privacy & Data pane that are not layout. The pane sends no event of its own.
namespace privacypane {

QList<std::pair<RetentionPeriod, QString>> retentionChoices();
// The footnote while no export or deletion has reported anything.
QString defaultFootnote();

// "Export my data": makes a fresh diagnostics archive, asks where to put it (offering the archive's
// own name) and saves it there, ".zip" added to a name without it, replacing only a regular file of
// that name (never a folder, never through a link). The outcome for the footnote, or none when the user
// cancelled. The made archive is removed in every outcome.
std::optional<QString> exportData(const std::function<DiagnosticsExport()>& makeArchive,
                                  const std::function<std::optional<QString>(const QString& proposedName)>& chooseLocation);

// "Delete": clears the record of when each model was first and last seen through the store, which
// forgets it in memory as well as on disk, so the next scan cannot write it back. The outcome for the
// footnote; with no history file "No history to delete yet." and nothing is touched.
QString deleteHistory(LastUsedStore& store);

} // namespace privacypane
} // namespace tarnwell
