// The one opener of files someone else may have placed: whatever stands at the path, it never waits,
// reads only a regular file and never more than its cap.

#include "platform/linux/RegularFileRead.h"

#include "StrangeEntries.h"
#include "TemporaryHome.h"

#include <QFile>
#include <QtTest/QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwell;
using namespace tarnwell::testing;

Q_DECLARE_METATYPE(tarnwell::LinkPolicy)
Q_DECLARE_METATYPE(tarnwell::RegularFileRead::State)

namespace {

constexpr qint64 cap = 1024;

enum class Place { regularFile, fileAtTheCap, fileOverTheCap, linkToFile, missing, folder, unreadableFile };

} // namespace

Q_DECLARE_METATYPE(Place)

class RegularFileReadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ordinaryPlaces_data() {
        QTest::addColumn<Place>("place");
        QTest::addColumn<LinkPolicy>("links");
        QTest::addColumn<RegularFileRead::State>("state");
        using State = RegularFileRead::State;
        for (const auto& [links, name] : {std::pair{LinkPolicy::follow, "follow"}, std::pair{LinkPolicy::refuse, "refuse"}}) {
            QTest::addRow("%s: a regular file", name) << Place::regularFile << links << State::read;
            QTest::addRow("%s: a file of exactly the cap", name) << Place::fileAtTheCap << links << State::read;
            QTest::addRow("%s: a file over the cap", name) << Place::fileOverTheCap << links << State::unusable;
            QTest::addRow("%s: nothing", name) << Place::missing << links << State::missing;
            QTest::addRow("%s: a folder", name) << Place::folder << links << State::unusable;
            QTest::addRow("%s: a file we may not read", name) << Place::unreadableFile << links << State::unusable;
        }
        QTest::newRow("follow: a link to a file") << Place::linkToFile << LinkPolicy::follow << State::read;
        QTest::newRow("refuse: a link to a file") << Place::linkToFile << LinkPolicy::refuse << State::unusable;
    }
    void ordinaryPlaces() {
        QFETCH(Place, place);
        QFETCH(LinkPolicy, links);
        QFETCH(RegularFileRead::State, state);
        TemporaryHome home;
        const QString path = home.path(QStringLiteral("models/config.json"));
        QByteArray contents = "{\"model_type\": \"llama\"}";
        switch (place) {
        case Place::regularFile:
            home.writeFile(QStringLiteral("models/config.json"), contents);
            break;
        case Place::fileAtTheCap:
            contents = QByteArray(cap, 'x');
            home.writeFile(QStringLiteral("models/config.json"), contents);
            break;
        case Place::fileOverTheCap:
            home.writeFile(QStringLiteral("models/config.json"), QByteArray(cap + 1, 'x'));
            break;
        case Place::linkToFile:
            home.writeFile(QStringLiteral("blobs/abc"), contents);
            home.makeLink(QStringLiteral("models/config.json"), home.path(QStringLiteral("blobs/abc")));
            break;
        case Place::missing:
            home.makeFolder(QStringLiteral("models"));
            break;
        case Place::folder:
            home.makeFolder(QStringLiteral("models/config.json"));
            break;
        case Place::unreadableFile:
            home.writeFile(QStringLiteral("models/config.json"), contents);
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0) == 0);
            if (::access(QFile::encodeName(path).constData(), R_OK) == 0)
                QSKIP("this user reads files of mode 000");
            break;
        }
        const RegularFileRead read = readRegularFile(path, cap, links);
        QCOMPARE(read.state, state);
        QCOMPARE(read.bytes, state == RegularFileRead::State::read ? contents : QByteArray());
        // A regular file opens whatever its size; the cap is the reader's.
        const int descriptor = openRegularFile(path, links);
        QCOMPARE(descriptor >= 0, state == RegularFileRead::State::read || place == Place::fileOverTheCap);
        if (descriptor >= 0) {
            QVERIFY(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC);
            ::close(descriptor);
        }
    }

    // A FIFO (also behind a link, as in a Hugging Face snapshot) or a device is opened without waiting,
    // then refused; a link is refused itself where links must not be followed.
    void strangeEntries_data() {
        QTest::addColumn<StrangeEntry>("entry");
        QTest::addColumn<LinkPolicy>("links");
        QTest::addColumn<RegularFileRead::State>("state");
        using State = RegularFileRead::State;
        QTest::newRow("follow: a FIFO") << StrangeEntry::fifo << LinkPolicy::follow << State::unusable;
        QTest::newRow("refuse: a FIFO") << StrangeEntry::fifo << LinkPolicy::refuse << State::unusable;
        QTest::newRow("follow: a link to /dev/zero") << StrangeEntry::linkToDevZero << LinkPolicy::follow << State::unusable;
        QTest::newRow("refuse: a link to /dev/zero") << StrangeEntry::linkToDevZero << LinkPolicy::refuse << State::unusable;
        QTest::newRow("follow: a dangling link") << StrangeEntry::danglingLink << LinkPolicy::follow << State::missing;
        QTest::newRow("refuse: a dangling link") << StrangeEntry::danglingLink << LinkPolicy::refuse << State::unusable;
        QTest::newRow("follow: a file of 64 MiB") << StrangeEntry::oversizedFile << LinkPolicy::follow << State::unusable;
    }
    void strangeEntries() {
        QFETCH(StrangeEntry, entry);
        QFETCH(LinkPolicy, links);
        QFETCH(RegularFileRead::State, state);
        TemporaryHome home;
        const QString path = home.path(QStringLiteral("models/config.json"));
        const PlantedEntry planted = plantStrangeEntry(entry, path, home.path(QStringLiteral("elsewhere")));
        RegularFileRead read;
        int descriptor = -2;
        QVERIFY(returnsWithoutWaitingOnFifos({path}, [&] {
            read = readRegularFile(path, cap, links);
            descriptor = openRegularFile(path, links);
        }));
        QCOMPARE(read.state, state);
        QVERIFY(read.bytes.isEmpty());
        if (entry == StrangeEntry::oversizedFile)
            ::close(descriptor);
        else
            QCOMPARE(descriptor, -1);
        QVERIFY(planted.standsAt(path));
    }

    void aFifoBehindALinkIsNotWaitedOn() {
        TemporaryHome home;
        const QString blob = makeFifo(home.path(QStringLiteral("hub/models--org--name/blobs/abc")));
        home.makeLink(QStringLiteral("hub/models--org--name/snapshots/rev/config.json"), QStringLiteral("../../blobs/abc"));
        const QString config = home.path(QStringLiteral("hub/models--org--name/snapshots/rev/config.json"));
        RegularFileRead read;
        QVERIFY(returnsWithoutWaitingOnFifos({blob}, [&] { read = readRegularFile(config, cap, LinkPolicy::follow); }));
        QVERIFY(read.isUnusable());
    }
};

QTEST_GUILESS_MAIN(RegularFileReadTest)
#include "tst_RegularFileRead.moc"
