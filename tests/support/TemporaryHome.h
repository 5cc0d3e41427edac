#pragma once

#include "platform/PlatformLayout.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace tarnwell::testing {

// A throw-away home folder for one test, laid out as the program finds a home on Linux (.local/share,
// .cache, .config). Style::MacShaped puts those folders under Library/ instead, for the tests about
// that layout. Files and links are created relative to the home folder.
class TemporaryHome {
public:
    enum class Style { Linux, MacShaped };
    explicit TemporaryHome(Style style = Style::Linux);

    bool isValid() const { return directory_.isValid(); }
    QString path() const { return directory_.path(); }
    QString path(const QString& relative) const;
    const PlatformLayout& layout() const { return layout_; }
    // A place in the layout's application-support folder, relative to the home folder
    // (".local/share/<rest>" in the Linux layout), for writeFile and its kin.
    QString inApplicationSupport(const QString& rest) const;

    // Creates the file (and its folders) with the given bytes; returns its absolute path.
    QString writeFile(const QString& relative, const QByteArray& contents = {});
    // Creates a file of exactly `size` bytes without writing them (a sparse file).
    QString writeSparseFile(const QString& relative, qint64 size);
    QString makeFolder(const QString& relative);
    // Creates a symbolic link at `relative` pointing at `target` (absolute, or relative to the link).
    QString makeLink(const QString& relative, const QString& target);

private:
    QTemporaryDir directory_;
    FixedPlatformLayout layout_;
};

} // namespace tarnwell::testing
