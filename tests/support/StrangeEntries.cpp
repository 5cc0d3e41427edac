#include "StrangeEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest/QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace tarnwell::testing {

namespace {
constexpr mode_t outsideMode = 0644;
constexpr qint64 oversizedBytes = qint64(64) << 20;
} // namespace

PlantedEntry plantStrangeEntry(StrangeEntry kind, const QString& path, const QString& scratchFolder) {
    PlantedEntry planted{kind, path, {}, {}};
    QDir().mkpath(QFileInfo(path).absolutePath());
    QDir().mkpath(scratchFolder);
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
    case StrangeEntry::linkToForeignFile: {
        planted.outsidePath = scratchFolder + QStringLiteral("/someone-elses-notes.txt");
        // Valid JSON, so a store that followed the link would take it for its own file and write back.
        planted.outsideBytes = "{}\n";
        QFile outside(planted.outsidePath);
        if (outside.open(QIODevice::WriteOnly | QIODevice::Truncate))
            outside.write(planted.outsideBytes);
        outside.close();
        ::chmod(QFile::encodeName(planted.outsidePath).constData(), outsideMode);
        QFile::link(planted.outsidePath, path);
        break;
    }
    case StrangeEntry::danglingLink:
        planted.outsidePath = scratchFolder + QStringLiteral("/never-created");
        QFile::link(planted.outsidePath, path);
        break;
    case StrangeEntry::fifo:
        ::mkfifo(native.constData(), 0600);
        break;
    case StrangeEntry::linkToDevZero:
        QFile::link(QStringLiteral("/dev/zero"), path);
        break;
    case StrangeEntry::oversizedFile: {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.resize(oversizedBytes);
        break;
    }
    }
    return planted;
}

bool PlantedEntry::outsideUntouched() const {
    switch (kind) {
    case StrangeEntry::linkToForeignFile: {
        QFile outside(outsidePath);
        struct stat status {};
        return outside.open(QIODevice::ReadOnly) && outside.readAll() == outsideBytes &&
               ::stat(QFile::encodeName(outsidePath).constData(), &status) == 0 &&
               (status.st_mode & 07777) == outsideMode;
    }
    case StrangeEntry::danglingLink: {
        struct stat status {};
        return ::lstat(QFile::encodeName(outsidePath).constData(), &status) != 0;
    }
    default:
        return true;
    }
}

bool PlantedEntry::standsAt(const QString& place) const {
    struct stat status {};
    if (::lstat(QFile::encodeName(place).constData(), &status) != 0)
        return false;
    switch (kind) {
    case StrangeEntry::linkToForeignFile:
    case StrangeEntry::danglingLink:
    case StrangeEntry::linkToDevZero:
        return S_ISLNK(status.st_mode);
    case StrangeEntry::fifo:
        return S_ISFIFO(status.st_mode);
    case StrangeEntry::oversizedFile:
        return S_ISREG(status.st_mode) && status.st_size == oversizedBytes;
    }
    return false;
}

void addStrangeEntryRows(bool withOversizedFile) {
    QTest::addColumn<StrangeEntry>("entry");
    QTest::newRow("a link to a foreign file") << StrangeEntry::linkToForeignFile;
    QTest::newRow("a dangling link") << StrangeEntry::danglingLink;
    QTest::newRow("a FIFO") << StrangeEntry::fifo;
    QTest::newRow("a link to /dev/zero") << StrangeEntry::linkToDevZero;
    if (withOversizedFile)
        QTest::newRow("a file of 64 MiB") << StrangeEntry::oversizedFile;
}

QString makeFifo(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
        QTest::qFail(qPrintable(QStringLiteral("could not make a FIFO at ") + path), __FILE__, __LINE__);
    return path;
}

bool returnsWithoutWaitingOnFifos(const QStringList& fifos, const std::function<void()>& work,
                                  std::chrono::milliseconds limit) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&work, &done] {
        work();
        done.set_value();
    });
    const bool inTime = finished.wait_for(limit) == std::future_status::ready;
    while (finished.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        for (const QString& fifo : fifos) {
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
        }
    }
    worker.join();
    return inTime;
}

} // namespace tarnwell::testing
