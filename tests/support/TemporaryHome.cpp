#include "TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarnwell::testing {

namespace {
QString canonicalTemporaryRoot(const QTemporaryDir& directory) {
    // The temporary folder may itself sit behind a link; tests compare resolved paths.
    const QString canonical = QFileInfo(directory.path()).canonicalFilePath();
    return canonical.isEmpty() ? directory.path() : canonical;
}
} // namespace

TemporaryHome::TemporaryHome(Style style)
    : layout_(style == Style::MacShaped ? FixedPlatformLayout::macStyle(canonicalTemporaryRoot(directory_))
                                        : FixedPlatformLayout::xdgStyle(canonicalTemporaryRoot(directory_))) {
    QDir().mkpath(layout_.applicationSupportDirectory());
    QDir().mkpath(layout_.cachesDirectory());
    QDir().mkpath(layout_.configDirectory());
}

QString TemporaryHome::path(const QString& relative) const { return layout_.homeDirectory() + QLatin1Char('/') + relative; }

QString TemporaryHome::inApplicationSupport(const QString& rest) const {
    const QString support =
        QDir(layout_.homeDirectory()).relativeFilePath(layout_.applicationSupportDirectory());
    return support + QLatin1Char('/') + rest;
}

QString TemporaryHome::writeFile(const QString& relative, const QByteArray& contents) {
    const QString absolute = path(relative);
    QDir().mkpath(QFileInfo(absolute).absolutePath());
    QFile file(absolute);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(contents);
    return absolute;
}

QString TemporaryHome::writeSparseFile(const QString& relative, qint64 size) {
    const QString absolute = writeFile(relative);
    QFile file(absolute);
    if (file.open(QIODevice::ReadWrite))
        file.resize(size);
    return absolute;
}

QString TemporaryHome::makeFolder(const QString& relative) {
    const QString absolute = path(relative);
    QDir().mkpath(absolute);
    return absolute;
}

QString TemporaryHome::makeLink(const QString& relative, const QString& target) {
    const QString absolute = path(relative);
    QDir().mkpath(QFileInfo(absolute).absolutePath());
    QFile::link(target, absolute);
    return absolute;
}

} // namespace tarnwell::testing
