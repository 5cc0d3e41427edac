#include "settings/PrivacyPaneRules.h"

#include "detection/LastUsedStore.h"
#include "telemetry/diagnostics/LocalDiagnosticsStore.h"

#include <QFileInfo>

namespace tarnwell::privacypane {

QList<std::pair<RetentionPeriod, QString>> retentionChoices() {
    return {{RetentionPeriod::week, QStringLiteral("7 days")},
            {RetentionPeriod::month, QStringLiteral("30 days")},
            {RetentionPeriod::quarter, QStringLiteral("90 days")},
            {RetentionPeriod::forever, QStringLiteral("Forever")}};
}

QString defaultFootnote() {
    return QStringLiteral(
        "Export bundles the local diagnostics and preferences. Delete clears the on-disk idle-time history.");
}

std::optional<QString> exportData(const std::function<DiagnosticsExport()>& makeArchive,
                                  const std::function<std::optional<QString>(const QString& proposedName)>& chooseLocation) {
    const QString failed = QStringLiteral("Couldn't export: ");
    const DiagnosticsExport archive = makeArchive();
    if (!archive.succeeded())
        return failed + archive.errorDescription;
    const std::optional<QString> chosen = chooseLocation(QFileInfo(archive.archivePath).fileName());
    if (!chosen || chosen->isEmpty()) {
        discardDiagnosticsExport(archive.archivePath);
        return std::nullopt;
    }
    const QString destination = diagnosticsArchiveDestination(*chosen);
    if (const std::optional<QString> error = saveDiagnosticsExport(archive.archivePath, destination))
        return failed + *error;
    return QStringLiteral("Exported to %1.").arg(QFileInfo(destination).fileName());
}

QString deleteHistory(LastUsedStore& store) {
    const QString path = store.filePath();
    if (path.isEmpty())
        return QStringLiteral("Couldn't locate the history file.");
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return QStringLiteral("No history to delete yet.");
    QString failure;
    if (!store.clear(&failure))
        return QStringLiteral("Couldn't delete history: ") + failure;
    return QStringLiteral("History deleted.");
}

} // namespace tarnwell::privacypane
