#include "platform/UserDefaults.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "platform/linux/StoreFiles.h"

#include "StrangeEntries.h"
#include "TemporaryHome.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtTest/QtTest>

#include <sys/stat.h>

using namespace tarnwell;

// Both stores must give back exactly the kind that was written: readers decode a value of the wrong
// kind to a default, so a Boolean that comes back as a number would change behaviour.
class UserDefaultsTest : public QObject {
    Q_OBJECT

private:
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
};

QTEST_GUILESS_MAIN(UserDefaultsTest)
#include "tst_UserDefaults.moc"
