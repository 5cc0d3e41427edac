#include "settings/InstalledApplications.h"

#include "detection/InstalledAppIndex.h"

#include <algorithm>

namespace tarnwell {

QString ignoredApplicationEntry(const QString& desktopID, const KnownAppRegistry& registry) {
    if (const std::optional<KnownApp> known = registry.appForBundleID(desktopID))
        return known->bundleID;
    return desktopID;
}

QList<InstalledApplication> DesktopEntryApplications::installedApplications() const {
    QList<InstalledApplication> applications;
    for (const InstalledAppIndex::DesktopEntryFile& file : InstalledAppIndex::desktopEntryFiles(folders_)) {
        const QHash<QString, QString> values = InstalledAppIndex::desktopEntryValues(file.path);
        const auto isTrue = [&values](const char* key) {
            return values.value(QLatin1String(key)) == QLatin1String("true");
        };
        const QString name = values.value(QStringLiteral("Name"));
        if (values.value(QStringLiteral("Type")) != QLatin1String("Application") || name.isEmpty() ||
            isTrue("Hidden") || isTrue("NoDisplay"))
            continue;
        applications.append(
            {ignoredApplicationEntry(file.desktopID, registry_), name, values.value(QStringLiteral("Icon"))});
    }
    std::stable_sort(applications.begin(), applications.end(),
                     [](const InstalledApplication& a, const InstalledApplication& b) {
                         return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
                     });
    return applications;
}

} // namespace tarnwell
