#include "platform/FileReplacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace tarnwell;

namespace {

void write(const QString& path, const QByteArray& contents) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class FileReplacementTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void copiesOverNothingOrAFileAndLeavesNoTemporaryBehind_data() {
        QTest::addColumn<bool>("existing");
        QTest::newRow("nothing there") << false;
        QTest::newRow("a file there") << true;
    }
    void copiesOverNothingOrAFileAndLeavesNoTemporaryBehind() {
        QFETCH(bool, existing);
        QTemporaryDir dir;
        const QString source = dir.filePath(u"archive.zip"_qs);
        const QString target = dir.filePath(u"out/Export.zip"_qs);
        QVERIFY(QDir().mkpath(dir.filePath(u"out"_qs)));
        write(source, QByteArray(200000, 'z'));
        if (existing)
            write(target, "older and shorter");
        QCOMPARE(replaceFileWithCopy(source, target), std::nullopt);
        QCOMPARE(read(target), QByteArray(200000, 'z'));
        QCOMPARE(QDir(dir.filePath(u"out"_qs)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"Export.zip"_qs});
        // Diagnostics are the user's own: nobody else reads the copy.
        QCOMPARE(QFileInfo(target).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
        QCOMPARE(read(source), QByteArray(200000, 'z'));
    }

    void neverRemovesAFolderNorFollowsALink_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << u"folder"_qs;
        QTest::newRow("link to a file") << u"link"_qs;
        QTest::newRow("dangling link") << u"dangling"_qs;
    }
    void neverRemovesAFolderNorFollowsALink() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString source = dir.filePath(u"archive.zip"_qs);
        write(source, "archive");
        const QString target = dir.filePath(u"Export.zip"_qs);
        const QString elsewhere = dir.filePath(u"precious.txt"_qs);
        if (kind == u"folder"_qs) {
            QVERIFY(QDir().mkpath(target));
            write(target + u"/inside.txt"_qs, "kept");
        } else {
            if (kind == u"link"_qs)
                write(elsewhere, "precious");
            QVERIFY(QFile::link(elsewhere, target));
        }
        const std::optional<QString> error = replaceFileWithCopy(source, target);
        QCOMPARE(error, std::optional<QString>(u"“Export.zip” already exists and isn’t a file."_qs));
        if (kind == u"folder"_qs) {
            QCOMPARE(read(target + u"/inside.txt"_qs), QByteArray("kept"));
        } else {
            QVERIFY(QFileInfo(target).isSymLink());
            QCOMPARE(read(elsewhere), kind == u"link"_qs ? QByteArray("precious") : QByteArray());
            QCOMPARE(QFileInfo::exists(elsewhere), kind == u"link"_qs);
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System).size(),
                 kind == u"link"_qs ? 3 : 2);
    }

    void aMissingSourceOrFolderIsReported() {
        QTemporaryDir dir;
        write(dir.filePath(u"archive.zip"_qs), "archive");
        QVERIFY(replaceFileWithCopy(dir.filePath(u"gone.zip"_qs), dir.filePath(u"Export.zip"_qs)).has_value());
        QVERIFY(!QFileInfo::exists(dir.filePath(u"Export.zip"_qs)));
        QVERIFY(replaceFileWithCopy(dir.filePath(u"archive.zip"_qs), dir.filePath(u"no/such/Export.zip"_qs)).has_value());
    }
};

QTEST_GUILESS_MAIN(FileReplacementTest)
#include "tst_FileReplacement.moc"
