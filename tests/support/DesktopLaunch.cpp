#include "DesktopLaunch.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace tarnwell::testing {

namespace {

QString launcher() {
    return QStandardPaths::findExecutable(QStringLiteral("gio"));
}

} // namespace

QString writeLaunchRecorder(TemporaryHome& home, const QString& relative) {
    const QString path =
        home.writeFile(relative, "#!/bin/sh\nprintf '%s|%s' \"$0\" \"$#\" > \"$TARNWELL_MARKER\"\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

bool hasDesktopLauncher() {
    return !launcher().isEmpty();
}

QByteArray launchAndRecord(const TemporaryHome& home, const QString& entry) {
    const QString marker = home.path(QStringLiteral("launch-marker"));
    QFile::remove(marker);
    QProcess gio;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARNWELL_MARKER"), marker);
    gio.setProcessEnvironment(environment);
    gio.setWorkingDirectory(home.path());
    gio.start(launcher(), {QStringLiteral("launch"), entry});
    if (!gio.waitForFinished(10000) || gio.exitCode() != 0)
        return {};
    // The started program runs on after gio returns; its record is whole once it holds the separator and
    // something after it.
    QByteArray record;
    const bool recorded = QTest::qWaitFor(
        [&] {
            QFile file(marker);
            record = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            const qsizetype separator = record.lastIndexOf('|');
            return separator >= 0 && separator + 1 < record.size();
        },
        10000);
    return recorded ? record : QByteArray();
}

} // namespace tarnwell::testing
