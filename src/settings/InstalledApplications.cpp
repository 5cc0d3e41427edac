#include "settings/InstalledApplications.h"

#include "detection/InstalledAppIndex.h"

#include <algorithm>

namespace tarnwell {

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
        applications.append({file.desktopID, name, values.value(QStringLiteral("Icon"))});
    }
    std::stable_sort(applications.begin(), applications.end(),
                     [](const InstalledApplication& a, const InstalledApplication& b) {
                         return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
                     });
    return applications;
}

} // namespace tarnwell
