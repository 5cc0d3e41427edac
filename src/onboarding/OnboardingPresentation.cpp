#include "onboarding/OnboardingPresentation.h"

#include "detection/LastUsedStore.h"
#include "ui/SharedTexts.h"

namespace tarnwell::onboarding {

namespace {

QString found(qsizetype count) { return QString::number(count) + QStringLiteral(" found"); }

} // namespace

ScanningPresentation scanningPresentation(bool hasLoadedOnce, const EngineSnapshot& snapshot) {
    const QString processes = QStringLiteral("Running processes");
    const QString apps = QStringLiteral("Apps that use local models");
    const QString models = QStringLiteral("Models on disk");
    if (!hasLoadedOnce) {
        const QString scanning = QStringLiteral("scanning…");
        return {QStringLiteral("Looking around your computer"),
                {{processes, OnboardingCheckState::active, scanning},
                 {apps, OnboardingCheckState::active, scanning},
                 {models, OnboardingCheckState::waiting, QStringLiteral("waiting")}}};
    }
    return {QStringLiteral("Done looking around"),
            {{processes, OnboardingCheckState::done, found(snapshot.processes.size())},
             {apps, OnboardingCheckState::done, found(snapshot.apps.size())},
             {models, OnboardingCheckState::done, found(snapshot.models.size())}}};
}

namespace {

qsizetype notObservedInUseCount(const EngineSnapshot& snapshot) {
    return std::count_if(snapshot.models.cbegin(), snapshot.models.cend(),
                         [](const DetectedModel& model) { return !model.lastUsed.has_value(); });
}

} // namespace

QList<ResultsTile> resultsTiles(const EngineSnapshot& snapshot) {
    // A file that several models name (tags of one Ollama blob, hard links) takes its room once. The
    // figure is the models' alone, which the caption says: the model folders Settings → Storage
    // measures may hold other files too.
    const quint64 onDisk = onDiskTotal(snapshot.models);
    return {{QString::number(snapshot.apps.size()), QStringLiteral("apps that use local models"), false},
            {QString::number(snapshot.models.size()), QStringLiteral("models on your disk"), false},
            {formatMemoryBytes(onDisk), totalOnDiskCaption, false},
            {QString::number(notObservedInUseCount(snapshot)), QStringLiteral("not observed in use"), true}};
}

int wholeDaysOfMonitoring(const EngineSnapshot& snapshot) {
    if (!snapshot.monitoringStartedAt.isValid() || !snapshot.capturedAt.isValid())
        return 0;
    const qint64 seconds = snapshot.monitoringStartedAt.secsTo(snapshot.capturedAt);
    return seconds <= 0 ? 0 : int(std::min<qint64>(seconds / 86'400, std::numeric_limits<int>::max()));
}

std::optional<QString> resultsNote(const EngineSnapshot& snapshot) {
    const qsizetype count = notObservedInUseCount(snapshot);
    if (count < 1)
        return std::nullopt;
    return notObservedInUseSummary(int(count), wholeDaysOfMonitoring(snapshot));
}

QString menuBarTitle() { return QStringLiteral("How should it live in your tray?"); }

QList<std::pair<MenuBarDisplayMode, QString>> displayModeChoices() {
    return {{MenuBarDisplayMode::iconOnly, QStringLiteral("Icon only")},
            {MenuBarDisplayMode::iconAndMemory, QStringLiteral("Icon + memory")},
            {MenuBarDisplayMode::iconAndTopApp, QStringLiteral("Icon + top app")}};
}

QList<ChoiceRowTexts> menuBarChoiceRows(bool trayAvailable) {
    // Where the tray sits differs from desktop to desktop, so the caption does not place it; desktop
    // trays show no text beside an icon, so the figure goes into the icon's tooltip.
    const ChoiceRowTexts tray =
        trayAvailable
            ? ChoiceRowTexts{QStringLiteral("Show Tarnwell in the tray"), QStringLiteral("A quiet status item in the tray")}
            : ChoiceRowTexts{QStringLiteral("Show Tarnwell in the tray"),
                             QStringLiteral("This desktop has no tray right now, so Tarnwell stays in its window")};
    return {tray,
            {QStringLiteral("What it shows in the tray"), QStringLiteral("The number in its tooltip, or just the icon")},
            {QStringLiteral("Start Tarnwell at login"), QStringLiteral("So it's watching from the moment you sit down")}};
}

QUrl websiteAddress() { return QUrl(QStringLiteral(TARNWELL_WEBSITE_URL)); }

} // namespace tarnwell::onboarding
