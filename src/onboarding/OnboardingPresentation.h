#pragma once

#include "detection/DetectionRecords.h"
#include "preferences/PreferenceEnums.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace tarnwell {

// How far one check of the first scan has come, as its icon shows it.
enum class OnboardingCheckState { done, active, waiting };

namespace onboarding {

// --- Scanning page: two states, decided by whether the first sample is in.

struct ScanCheckRow {
    QString label;
    OnboardingCheckState state;
    QString detail;
    friend bool operator==(const ScanCheckRow&, const ScanCheckRow&) = default;
};

struct ScanningPresentation {
    QString title;
    QList<ScanCheckRow> rows; // running processes, apps, models on disk
};

ScanningPresentation scanningPresentation(bool hasLoadedOnce, const EngineSnapshot& snapshot);

// --- Results page: four figures and, when some models were never seen in use, a note.

struct ResultsTile {
    QString value;
    QString caption;
    bool highlighted;
    friend bool operator==(const ResultsTile&, const ResultsTile&) = default;
};

// What the third tile's figure counts: the files of the models the scan found, each once.
inline const QString totalOnDiskCaption = QStringLiteral("on disk for the models found");
// Applications, models, what those models take on disk, not observed in use (highlighted whatever its
// value).
QList<ResultsTile> resultsTiles(const EngineSnapshot& snapshot);
// Whole days from the start of monitoring to the sample, truncated; 0 when negative.
int wholeDaysOfMonitoring(const EngineSnapshot& snapshot);
// The note under the tiles; none when every model has been seen in use.
std::optional<QString> resultsNote(const EngineSnapshot& snapshot);

// --- Menu-bar page.

// The page's title; it speaks of the tray, as its rows do.
QString menuBarTitle();

// The display modes a picker offers, in order, with their titles (the graph mode is not offered).
QList<std::pair<MenuBarDisplayMode, QString>> displayModeChoices();

struct ChoiceRowTexts {
    QString title;
    QString caption;
};

// The three rows: the tray item, what it shows, launch at login. Without a tray the first row says
// so, and that the window stays the way in.
QList<ChoiceRowTexts> menuBarChoiceRows(bool trayAvailable);

// --- The product's web site, which "See supported apps" opens (a build setting).
QUrl websiteAddress();

} // namespace onboarding
} // namespace tarnwell
