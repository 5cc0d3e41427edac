#include "platform/UserDefaults.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "platform/linux/StoreFiles.h"

#include "DefaultsWriterValues.h"
#include "StrangeEntries.h"
#include "TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest/QtTest>

#include <signal.h>
#include <sys/stat.h>

using namespace tarnwell;

// Both stores must give back exactly the kind that was written: readers decode a value of the wrong
// kind to a default, so a Boolean that comes back as a number would change behaviour.
class UserDefaultsTest : public QObject {
    Q_OBJECT

private:
    static ino_t inodeOf(const QString& path) {
        struct stat status {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
    }
    static QByteArray contentsOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QByteArray large(char fill, qsizetype extra = 0) {
        return QByteArray(JsonFileUserDefaults::ownFileBytes + extra, fill);
    }

    static QVariantList everyKind() {
        return {QVariant(true),
                QVariant(qlonglong(9007199254740993LL)), // beyond a double's exact range
                QVariant(qlonglong(-1)),
                QVariant(2.5),
                QVariant(QStringLiteral("ollama")),
                QVariant(QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)),
                QVariant(QDateTime(QDate(2001, 1, 1), QTime(0, 0, 0, 5), Qt::UTC)),
                QVariant(QByteArray("\x00\x01\xff", 3)),
                QVariant(QVariantList{QStringLiteral("a"), qlonglong(3), false}),
                QVariant(QVariantMap{{QStringLiteral("nested"), QVariantList{1.5}}})};
    }

private Q_SLOTS:
    void kindsSurviveTheJsonFile() {
        testing::TemporaryHome home;
        const QString file = home.path(QStringLiteral(".config/Tarnwell/defaults.json"));
        const QVariantList values = everyKind();
        {
            JsonFileUserDefaults defaults(file);
            for (int i = 0; i < values.size(); ++i)
                defaults.setValue(QStringLiteral("k%1").arg(i), values[i]);
        }
        JsonFileUserDefaults reloaded(file);
        for (int i = 0; i < values.size(); ++i) {
            const QVariant read = reloaded.value(QStringLiteral("k%1").arg(i));
            QCOMPARE(read.typeId(), values[i].typeId());
            QCOMPARE(read, values[i]);
        }
    }

    void normalisesIntegersAndStringLists() {
        InMemoryUserDefaults defaults;
        defaults.setValue(QStringLiteral("int"), 7);
        defaults.setValue(QStringLiteral("list"), QStringList{QStringLiteral("x")});
        defaults.setValue(QStringLiteral("unsupported"), QVariant(QPoint(1, 2)));
        QCOMPARE(defaults.value(QStringLiteral("int")).typeId(), int(QMetaType::LongLong));
        QCOMPARE(defaults.value(QStringLiteral("list")).typeId(), int(QMetaType::QVariantList));
        QVERIFY(!defaults.contains(QStringLiteral("unsupported")));
    }

    void typedReaders_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("asString");      // invalid = absent
        QTest::addColumn<bool>("isStringArray");
        QTest::newRow("string") << QVariant(QStringLiteral("gb8")) << QVariant(QStringLiteral("gb8")) << false;
        QTest::newRow("integer as text") << QVariant(qlonglong(42)) << QVariant(QStringLiteral("42")) << false;
        QTest::newRow("boolean") << QVariant(true) << QVariant(QStringLiteral("1")) << false;
        QTest::newRow("string array") << QVariant(QVariantList{QStringLiteral("a")}) << QVariant() << true;
        QTest::newRow("mixed array") << QVariant(QVariantList{QStringLiteral("a"), qlonglong(1)}) << QVariant() << false;
        QTest::newRow("empty array") << QVariant(QVariantList{}) << QVariant() << true;
        QTest::newRow("data") << QVariant(QByteArray("x")) << QVariant() << false;
    }

    void typedReaders() {
        QFETCH(QVariant, stored);
        QFETCH(QVariant, asString);
        QFETCH(bool, isStringArray);
        InMemoryUserDefaults defaults;
        defaults.setValue(QStringLiteral("key"), stored);
        const auto text = defaults.stringValue(QStringLiteral("key"));
        QCOMPARE(text.has_value(), asString.isValid());
        if (text)
            QCOMPARE(*text, asString.toString());
        QCOMPARE(defaults.stringArrayValue(QStringLiteral("key")).has_value(), isStringArray);
        QVERIFY(!defaults.stringValue(QStringLiteral("absent")).has_value());
    }

    void fileIsPrivateAndWrittenOnEverySet() {
        testing::TemporaryHome home;
        const QString file = home.path(QStringLiteral(".config/Tarnwell/defaults.json"));
        JsonFileUserDefaults defaults(file);
        QVERIFY(!QFile::exists(file));
        defaults.setValue(QStringLiteral("pref.general.showInDock"), true);
        QVERIFY(QFile::exists(file));
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, mode_t(0600));
        // A reader elsewhere sees the write as soon as the set returns.
        QCOMPARE(JsonFileUserDefaults(file).value(QStringLiteral("pref.general.showInDock")), QVariant(true));
        defaults.remove(QStringLiteral("pref.general.showInDock"));
        QVERIFY(!JsonFileUserDefaults(file).contains(QStringLiteral("pref.general.showInDock")));
    }

    void corruptFileIsKeptAsideNotOverwritten() {
        testing::TemporaryHome home;
        const QString file = home.writeFile(QStringLiteral(".config/Tarnwell/defaults.json"), "{ not json");
        JsonFileUserDefaults defaults(file);
        QVERIFY(defaults.keys().isEmpty());
        const QString aside = defaults.setAsidePath();
        QVERIFY(!aside.isEmpty());
        QFile kept(aside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("{ not json"));
        defaults.setValue(QStringLiteral("a"), 1);
        QCOMPARE(JsonFileUserDefaults(file).value(QStringLiteral("a")), QVariant(qlonglong(1)));
    }

    // Whatever stands at the file's place is neither followed, waited on nor read without bound: the
    // store starts empty, sets the entry aside as it is, and later writes make a file of its own there.
    void strangeEntryAtTheFilesPlaceIsSetAside_data() { testing::addStrangeEntryRows(); }
    void strangeEntryAtTheFilesPlaceIsSetAside() {
        QFETCH(testing::StrangeEntry, entry);
        testing::TemporaryHome home;
        const QString file = home.path(QStringLiteral(".config/Tarnwell/defaults.json"));
        const testing::PlantedEntry planted =
            testing::plantStrangeEntry(entry, file, home.path(QStringLiteral("elsewhere")));
        JsonFileUserDefaults defaults(file);
        QVERIFY(defaults.keys().isEmpty());
        QVERIFY(!defaults.setAsidePath().isEmpty());
        QVERIFY(planted.standsAt(defaults.setAsidePath()));
        defaults.setValue(QStringLiteral("pref.general.showInDock"), false);
        QVERIFY(planted.outsideUntouched());
        QVERIFY(QFileInfo(file).isFile() && !QFileInfo(file).isSymLink());
        QCOMPARE(JsonFileUserDefaults(file).value(QStringLiteral("pref.general.showInDock")), QVariant(false));
    }

    // A link that appears after the store was read is replaced by the next write, not written through.
    void writesReplaceALinkInsteadOfFollowingIt() {
        testing::TemporaryHome home;
        const QString file = home.path(QStringLiteral(".config/Tarnwell/defaults.json"));
        JsonFileUserDefaults defaults(file);
        const testing::PlantedEntry planted = testing::plantStrangeEntry(
            testing::StrangeEntry::linkToForeignFile, file, home.path(QStringLiteral("elsewhere")));
        defaults.setValue(QStringLiteral("a"), 1);
        QVERIFY(planted.outsideUntouched());
        QVERIFY(!QFileInfo(file).isSymLink());
        QCOMPARE(JsonFileUserDefaults(file).value(QStringLiteral("a")), QVariant(qlonglong(1)));
    }

    // Two unreadable files within one second: the second must not take the first one's place.
    void everyUnreadableFileKeepsItsOwnPlace() {
        testing::TemporaryHome home;
        const QString file = home.writeFile(QStringLiteral(".config/Tarnwell/defaults.json"), "first");
        const QString firstAside = JsonFileUserDefaults(file).setAsidePath();
        home.writeFile(QStringLiteral(".config/Tarnwell/defaults.json"), "second");
        const QString secondAside = JsonFileUserDefaults(file).setAsidePath();
        QVERIFY(!firstAside.isEmpty() && !secondAside.isEmpty());
        QVERIFY(firstAside != secondAside);
        QFile first(firstAside), second(secondAside);
        QVERIFY(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), QByteArray("first"));
        QCOMPARE(second.readAll(), QByteArray("second"));
    }

    // When the unreadable file cannot be moved aside, nothing is written over it: changes stay in memory.
    void unmovableUnreadableFileIsNeverOverwritten() {
        testing::TemporaryHome home;
        const QString file = home.writeFile(QStringLiteral(".config/Tarnwell/defaults.json"), "{ not json");
        // Every name the store could set it aside to is taken, for the seconds around the test.
        QStringList taken;
        const qint64 start = QDateTime::currentSecsSinceEpoch();
        for (qint64 second = start; second <= QDateTime::currentSecsSinceEpoch() + 3; ++second) {
            const QString base = file + QStringLiteral(".corrupt-") + QString::number(second);
            for (int attempt = 1; attempt <= storefiles::maxSetAsideNames; ++attempt) {
                const QString name = base + (attempt == 1 ? QString() : QStringLiteral("-%1").arg(attempt));
                QFile occupied(name);
                QVERIFY(occupied.open(QIODevice::WriteOnly));
                occupied.write(QFile::encodeName(name));
                taken.append(name);
            }
        }
        JsonFileUserDefaults defaults(file);
        QVERIFY(defaults.setAsidePath().isEmpty());
        defaults.setValue(QStringLiteral("a"), 1);
        QCOMPARE(defaults.value(QStringLiteral("a")), QVariant(qlonglong(1)));
        QFile kept(file);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("{ not json"));
        for (const QString& name : std::as_const(taken)) {
            QFile occupied(name);
            QVERIFY(occupied.open(QIODevice::ReadOnly));
            QCOMPARE(occupied.readAll(), QFile::encodeName(name));
        }
    }

    void badEntriesCostOnlyThemselves() {
        testing::TemporaryHome home;
        const QString file = home.writeFile(
            QStringLiteral("d.json"),
            R"({"good": {"int": "5"}, "badInt": {"int": "5.5"}, "badTag": {"float": 1}, "bare": 3,
                "badDate": {"date": "yesterday"}, "badArray": {"array": [{"int": "x"}]}})");
        JsonFileUserDefaults defaults(file);
        QCOMPARE(defaults.keys(), QStringList{QStringLiteral("good")});
        QVERIFY(defaults.setAsidePath().isEmpty());
    }

    void concurrentReadersSeeCompleteValues() {
        testing::TemporaryHome home;
        JsonFileUserDefaults defaults(home.path(QStringLiteral("d.json")));
        std::atomic<bool> stop{false};
        std::atomic<int> wrongKinds{0};
        QThread* reader = QThread::create([&] {
            while (!stop) {
                const QVariant read = defaults.value(QStringLiteral("counter"));
                if (read.isValid() && read.typeId() != QMetaType::LongLong)
                    ++wrongKinds;
            }
        });
        reader->start();
        for (int i = 0; i < 200; ++i)
            defaults.setValue(QStringLiteral("counter"), i);
        stop = true;
        reader->wait();
        delete reader;
        QCOMPARE(wrongKinds.load(), 0);
        QCOMPARE(defaults.value(QStringLiteral("counter")), QVariant(qlonglong(199)));
    }

    // A large value (the memory history) has a file of its own: changing a preference does not rewrite
    // it, and a new large value rewrites only its file, on the store's writer, the last of several sets.
    void largeValuesHaveAFileOfTheirOwn() {
        testing::TemporaryHome home;
        const QString file = home.path(QStringLiteral(".config/Tarnwell/defaults.json"));
        JsonFileUserDefaults defaults(file);
        defaults.setValue(QStringLiteral("pref.general.showInDock"), true);
        defaults.setValue(testing::largeKey, large('a'));
        const QString own = defaults.ownFilePath(testing::largeKey);
        QCOMPARE(QFileInfo(own).path(), home.path(QStringLiteral(".config/Tarnwell/defaults.values")));
        QCOMPARE(contentsOf(own), large('a'));
        QVERIFY(QFileInfo(file).size() < 1024);
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(own).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, mode_t(0600));

        const ino_t ownInode = inodeOf(own);
        defaults.setValue(QStringLiteral("pref.general.showInDock"), false);
        QCOMPARE(inodeOf(own), ownInode);

        const ino_t fileInode = inodeOf(file);
        for (char fill = 'b'; fill <= 'k'; ++fill)
            defaults.setValue(testing::largeKey, large(fill, fill));
        QCOMPARE(defaults.value(testing::largeKey), QVariant(large('k', 'k')));
        defaults.flush();
        QCOMPARE(inodeOf(file), fileInode);
        QCOMPARE(contentsOf(own), large('k', 'k'));

        JsonFileUserDefaults reloaded(file);
        QCOMPARE(reloaded.value(testing::largeKey).typeId(), int(QMetaType::QByteArray));
        QCOMPARE(reloaded.value(testing::largeKey), QVariant(large('k', 'k')));
        QCOMPARE(reloaded.value(QStringLiteral("pref.general.showInDock")), QVariant(false));
    }

    // The value's file goes when the value goes back into the preference file or is removed, and a later
    // large value has one again; every state reads back as set.
    void theOwnFileFollowsTheValue() {
        testing::TemporaryHome home;
        const QString file = home.path(QStringLiteral("d.json"));
        JsonFileUserDefaults defaults(file);
        const QString own = defaults.ownFilePath(testing::largeKey);
        defaults.setValue(testing::largeKey, large('a'));
        defaults.setValue(testing::largeKey, large('b'));
        defaults.setValue(testing::largeKey, QByteArray("small"));
        defaults.flush();
        QVERIFY(!QFileInfo::exists(own));
        QCOMPARE(JsonFileUserDefaults(file).value(testing::largeKey), QVariant(QByteArray("small")));

        defaults.setValue(testing::largeKey, large('c'));
        QCOMPARE(JsonFileUserDefaults(file).value(testing::largeKey), QVariant(large('c')));
        defaults.setValue(testing::largeKey, large('d'));
        defaults.remove(testing::largeKey);
        defaults.flush();
        QVERIFY(!QFileInfo::exists(own));
        QVERIFY(!JsonFileUserDefaults(file).contains(testing::largeKey));
    }

    // A preference file of an earlier version holds the history inside, base64 and indented, and may be
    // larger than the limit the store once read (4 MiB): it is read whole and the large value moved out.
    void anEarlierFileWithTheHistoryInsideMovesItOut() {
        testing::TemporaryHome home;
        QByteArray history;
        while (history.size() < 5 * 1024 * 1024)
            history += testing::largeValue(history.size());
        const QJsonObject earlier{
            {QStringLiteral("pref.general.showInDock"), QJsonObject{{QStringLiteral("bool"), false}}},
            {testing::largeKey, QJsonObject{{QStringLiteral("data"), QString::fromLatin1(history.toBase64())}}}};
        const QString file = home.writeFile(QStringLiteral("d.json"), QJsonDocument(earlier).toJson());
        QVERIFY(QFileInfo(file).size() > 4 * 1024 * 1024);
        {
            JsonFileUserDefaults defaults(file);
            QVERIFY(defaults.setAsidePath().isEmpty());
            QCOMPARE(defaults.value(testing::largeKey), QVariant(history));
            QCOMPARE(contentsOf(defaults.ownFilePath(testing::largeKey)), history);
            QVERIFY(QFileInfo(file).size() < 1024);
        }
        JsonFileUserDefaults reloaded(file);
        QCOMPARE(reloaded.value(testing::largeKey), QVariant(history));
        QCOMPARE(reloaded.value(QStringLiteral("pref.general.showInDock")), QVariant(false));
    }

    // The preference file names a value's file only by the name its key gives; an entry naming another
    // file, or a file that is not there, leaves that key unread and costs nothing else.
    void aValueIsReadOnlyFromItsOwnFile_data() {
        QTest::addColumn<QString>("named");
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<bool>("read");
        const QString own = QStringLiteral("reports.memoryHistory.v2.value");
        QTest::newRow("its own file") << own << true << true;
        QTest::newRow("its own file, gone") << own << false << false;
        QTest::newRow("a file outside the folder") << QStringLiteral("../outside") << true << false;
        QTest::newRow("another key's file") << QStringLiteral("pref.other.value") << true << false;
    }
    void aValueIsReadOnlyFromItsOwnFile() {
        QFETCH(QString, named);
        QFETCH(bool, fileThere);
        QFETCH(bool, read);
        testing::TemporaryHome home;
        home.writeFile(QStringLiteral("outside"), "secret");
        home.writeFile(QStringLiteral("d.values/pref.other.value"), "other");
        if (fileThere)
            home.writeFile(QStringLiteral("d.values/reports.memoryHistory.v2.value"), "history");
        const QJsonObject stored{{QStringLiteral("a"), QJsonObject{{QStringLiteral("int"), QStringLiteral("5")}}},
                                 {testing::largeKey, QJsonObject{{QStringLiteral("file"), named}}}};
        const QString file = home.writeFile(QStringLiteral("d.json"), QJsonDocument(stored).toJson());
        JsonFileUserDefaults defaults(file);
        QCOMPARE(defaults.value(QStringLiteral("a")), QVariant(qlonglong(5)));
        QCOMPARE(defaults.value(testing::largeKey), read ? QVariant(QByteArray("history")) : QVariant());
        QVERIFY(defaults.setAsidePath().isEmpty());
    }

    // Keys become file names that stay inside the values folder, whatever they hold.
    void keysOfAnyShapeStayInTheValuesFolder() {
        testing::TemporaryHome home;
        const QString file = home.path(QStringLiteral("d.json"));
        const QStringList keys{QStringLiteral("../../escape"), QStringLiteral(".."), QStringLiteral("a/b"),
                               QStringLiteral("caf\u00e9 \u2603")};
        {
            JsonFileUserDefaults defaults(file);
            for (const QString& key : keys) {
                defaults.setValue(key, large('x'));
                QCOMPARE(QFileInfo(defaults.ownFilePath(key)).path(), home.path(QStringLiteral("d.values")));
            }
        }
        QCOMPARE(QDir(home.path(QStringLiteral("d.values"))).entryList(QDir::Files | QDir::Hidden).size(), keys.size());
        JsonFileUserDefaults reloaded(file);
        for (const QString& key : keys)
            QCOMPARE(reloaded.value(key), QVariant(large('x')));
    }

    // A link at the values folder's place is not written through: the value stays in the preference file.
    void aLinkAtTheValuesFolderIsNotWrittenThrough() {
        testing::TemporaryHome home;
        const QString elsewhere = home.makeFolder(QStringLiteral("elsewhere"));
        home.makeLink(QStringLiteral("config/d.values"), elsewhere);
        const QString file = home.path(QStringLiteral("config/d.json"));
        {
            JsonFileUserDefaults defaults(file);
            defaults.setValue(testing::largeKey, large('a'));
            defaults.setValue(testing::largeKey, large('b'));
        }
        QVERIFY(QDir(elsewhere).isEmpty());
        QCOMPARE(JsonFileUserDefaults(file).value(testing::largeKey), QVariant(large('b')));
    }

    // A writer killed at any moment leaves, for each key, the value of a round it set (or, before its
    // first large value got its file, none), whole; never a mix of two rounds or a cut-off value. The
    // next writer carries on from what it finds.
    void killedWritersLeaveWholeValues() {
        testing::TemporaryHome home;
        const QString file = home.path(QStringLiteral(".config/Tarnwell/defaults.json"));
        const QString child = QCoreApplication::applicationDirPath() + QStringLiteral("/platform_defaults_writer_child");
        qint64 nextRound = 1;
        bool sawLargeValue = false;
        for (int kill = 0; kill < 12; ++kill) {
            QProcess writer;
            writer.setProgram(child);
            writer.setArguments({file, QString::number(nextRound)});
            writer.start();
            QVERIFY(writer.waitForStarted());
            // Kill it a few rounds in, at a moment that differs from kill to kill.
            const int rounds = 1 + int(QRandomGenerator::global()->bounded(6));
            qint64 lastReported = 0;
            while (lastReported < nextRound + rounds - 1) {
                QVERIFY2(writer.waitForReadyRead(30'000), "the writer stopped reporting");
                while (writer.canReadLine())
                    lastReported = writer.readLine().trimmed().toLongLong();
            }
            ::usleep(QRandomGenerator::global()->bounded(3000));
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished());
            while (writer.canReadLine())
                lastReported = std::max(lastReported, writer.readLine().trimmed().toLongLong());

            JsonFileUserDefaults reader(file);
            QVERIFY2(reader.setAsidePath().isEmpty(), "the preference file was unreadable");
            const QVariant largeValue = reader.value(testing::largeKey);
            if (largeValue.isValid()) {
                const std::optional<qint64> round = testing::roundOfLargeValue(largeValue.toByteArray());
                QVERIFY2(round, "the large value is not one a round set");
                QVERIFY(*round <= lastReported + 1);
                sawLargeValue = true;
            } else {
                QVERIFY2(!sawLargeValue, "a large value once there was lost");
            }
            const QVariant preference = reader.value(testing::preferenceKey);
            QVERIFY(preference.isValid());
            QVERIFY(preference.toLongLong() >= nextRound - 1 && preference.toLongLong() <= lastReported + 1);
            nextRound = lastReported + 2;
        }

        // Whatever the kills left beside the files is a temporary file of the writer's, named as ours,
        // which the clean-up at a start takes once it is a minute old, and not before.
        const QString folder = QFileInfo(file).absolutePath();
        const QString values = JsonFileUserDefaults(file).valuesFolder();
        const auto leftOver = [&] {
            QStringList paths;
            for (const QString& place : {folder, values}) {
                for (const QString& name : QDir(place).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                                 QDir::NoDotAndDotDot)) {
                    if (name != QLatin1String("defaults.json") && place + QLatin1Char('/') + name != values &&
                        !(place == values && name.endsWith(QLatin1String(".value"))))
                        paths.append(place + QLatin1Char('/') + name);
                }
            }
            return paths;
        };
        const QStringList temporaries = leftOver();
        for (const QString& path : temporaries)
            QVERIFY2(QFileInfo(path).fileName().contains(QLatin1String(storefiles::temporaryMarker)), qPrintable(path));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QCOMPARE(storefiles::removeStaleTemporaryFiles(folder, now) + storefiles::removeStaleTemporaryFiles(values, now), 0);
        QCOMPARE(leftOver(), temporaries);
        const QDateTime later = now.addSecs(storefiles::staleTemporaryAgeSeconds + 1);
        QCOMPARE(storefiles::removeStaleTemporaryFiles(folder, later) +
                     storefiles::removeStaleTemporaryFiles(values, later),
                 int(temporaries.size()));
        QCOMPARE(leftOver(), QStringList());
    }
};

QTEST_GUILESS_MAIN(UserDefaultsTest)
#include "tst_UserDefaults.moc"
