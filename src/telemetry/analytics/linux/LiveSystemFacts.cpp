// The machine's facts as Linux tells them: the kernel's device tree names Apple's own processors, and
// sysconf counts the physical pages.
#include "telemetry/analytics/AppLifecycleAnalytics.h"

#include <QFile>
#include <QSysInfo>

#include <unistd.h>

namespace tarnwell {

SystemFacts SystemFacts::current() {
    SystemFacts facts;
    const QString version = QSysInfo::productVersion();
    qsizetype digits = 0;
    while (digits < version.size() && version[digits].isDigit())
        ++digits;
    facts.osMajorVersion = version.left(digits);
    if (QSysInfo::currentCpuArchitecture() == QLatin1String("arm64")) {
        QFile compatible(QStringLiteral("/proc/device-tree/compatible"));
        facts.appleSilicon = compatible.open(QIODevice::ReadOnly) && compatible.readAll().contains("apple,");
    }
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        facts.physicalMemoryBytes = quint64(pages) * quint64(pageSize);
    return facts;
}

} // namespace tarnwell
