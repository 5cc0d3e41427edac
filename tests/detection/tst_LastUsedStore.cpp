#include "detection/LastUsedStore.h"
#include "platform/linux/StoreFiles.h"

#include "FakeClock.h"
#include "StrangeEntries.h"
#include "TemporaryHome.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwell;

namespace {

DetectedModel model(const QString& id, bool loaded = false) {
    DetectedModel result;
    result.id = id;
    result.name = id;
    result.isLoaded = loaded;
    return result;
}

QJsonObject fileObject(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QDateTime at(const QJsonObject& object, const QString& key) {
    return dateFromReferenceSeconds(object.value(key).toDouble());
}

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

} // namespace

class LastUsedStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstLaunchWithoutModelsWritesNothing() {
        testing::TemporaryHome home;
        testing::FakeClock clock;
        const QDateTime launch = clock.now();
        {
            LastUsedStore store(home.layout(), clock);
            QCOMPARE(store.filePath(), LastUsedStore::defaultFilePath(home.layout()));
            QCOMPARE(store.monitoringStartedAt(), launch);
            QVERIFY(store.annotate({}, clock.now()).isEmpty());
            QVERIFY(!QFileInfo::exists(store.filePath()));
        }
        clock.advanceSeconds(3600);
        LastUsedStore relaunched(home.layout(), clock);
        QCOMPARE(relaunched.monitoringStartedAt(), launch.addSecs(3600));
    }

    void recordsFirstSightingsAndLoadsAcrossLaunches() {
        testing::TemporaryHome home;
        testing::FakeClock clock;
        const QDateTime created = clock.now();
        LastUsedStore store(home.layout(), clock);
        clock.advanceSeconds(10);
        const QDateTime firstScan = clock.now();
        DetectedModel idle = model(QStringLiteral("gguf/idle"));
        idle.lastUsed = created.addDays(-3); // what an adapter said is replaced outright
        const auto first = store.annotate({model(QStringLiteral("ollama/a"), true), idle}, firstScan);
        QCOMPARE(first[0].firstSeen, std::optional<QDateTime>(firstScan));
        QCOMPARE(first[0].lastUsed, std::optional<QDateTime>(firstScan));
        QCOMPARE(first[1].firstSeen, std::optional<QDateTime>(firstScan));
        QCOMPARE(first[1].lastUsed, std::nullopt);

        const QByteArray raw = [&] {
            QFile file(store.filePath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        QVERIFY2(!raw.contains('\n') && !raw.contains(' '), raw.constData());
        const QJsonObject written = fileObject(store.filePath());
        QCOMPARE(at(written, QStringLiteral("monitoringStartedAt")), created);
        QCOMPARE(dateFromReferenceSeconds(
                     written[QStringLiteral("lastUsed")][QStringLiteral("ollama/a")].toDouble()),
                 firstScan);

        // Staying loaded does not move the date; loaded again after a pause does.
        clock.advanceSeconds(60);
        QCOMPARE(store.annotate({model(QStringLiteral("ollama/a"), true)}, clock.now())[0].lastUsed,
                 std::optional<QDateTime>(firstScan));
        clock.advanceSeconds(60);
        store.annotate({model(QStringLiteral("ollama/a"), false)}, clock.now());
        clock.advanceSeconds(60);
        const QDateTime reloaded = clock.now();
        QCOMPARE(store.annotate({model(QStringLiteral("ollama/a"), true)}, reloaded)[0].lastUsed,
                 std::optional<QDateTime>(reloaded));

        // A new launch reads everything back; a model loaded at its first scan counts as newly loaded,
        // and a model that comes back keeps its first sighting.
        clock.advanceSeconds(600);
        const QDateTime nextLaunch = clock.now();
        LastUsedStore relaunched(home.layout(), clock);
        QCOMPARE(relaunched.monitoringStartedAt(), created);
        const auto again = relaunched.annotate(
            {model(QStringLiteral("ollama/a"), true), model(QStringLiteral("gguf/idle"))}, nextLaunch);
        QCOMPARE(again[0].lastUsed, std::optional<QDateTime>(nextLaunch));
        QCOMPARE(again[0].firstSeen, std::optional<QDateTime>(firstScan));
        QCOMPARE(again[1].firstSeen, std::optional<QDateTime>(firstScan));
        QCOMPARE(again[1].lastUsed, std::nullopt);
    }

    void readsTheOlderFormat() {
        testing::TemporaryHome home;
        testing::FakeClock clock;
        const QString path = LastUsedStore::defaultFilePath(home.layout());
        const QDateTime early = QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);
        const QDateTime later = early.addDays(2);
        home.writeFile(
            QFileInfo(path).absoluteFilePath().mid(home.path().size() + 1),
            QJsonDocument(QJsonObject{{QStringLiteral("m/later"), secondsSinceReferenceDate(later)},
                                      {QStringLiteral("m/early"), secondsSinceReferenceDate(early)}})
                .toJson());
        LastUsedStore store(home.layout(), clock);
        QCOMPARE(store.monitoringStartedAt(), early);
        const auto models = store.annotate({model(QStringLiteral("m/later"))}, clock.now());
        QCOMPARE(models[0].lastUsed, std::optional<QDateTime>(later));
        QCOMPARE(models[0].firstSeen, std::optional<QDateTime>(clock.now()));
        // The next save writes the current form.
        const QJsonObject written = fileObject(path);
        QCOMPARE(at(written, QStringLiteral("monitoringStartedAt")), early);
        QVERIFY(written[QStringLiteral("firstSeen")].isObject());
    }

    void olderFormatWithoutDatesStartsAtTheFilesCreation() {
        testing::TemporaryHome home;
        testing::FakeClock clock(QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));
        const QString path = LastUsedStore::defaultFilePath(home.layout());
        home.writeFile(path.mid(home.path().size() + 1), "{}");
        const QDateTime born = QFileInfo(path).birthTime().toUTC();
        LastUsedStore store(home.layout(), clock);
        // Where the file system keeps no creation date, the window starts now.
        QCOMPARE(store.monitoringStartedAt(), born.isValid() ? born : clock.now());
    }

    void unreadableContentStartsAfreshAndIsReplaced_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("garbage") << QByteArray("\x01not json");
        QTest::newRow("an array") << QByteArray("[1, 2]");
        QTest::newRow("a text date") << QByteArray(R"({"m/a": "2025-01-01"})");
        QTest::newRow("current form missing firstSeen")
            << QByteArray(R"({"monitoringStartedAt": 1, "lastUsed": {"m/a": 2}})");
        QTest::newRow("current form with a bad date")
            << QByteArray(R"({"monitoringStartedAt": 1, "lastUsed": {"m/a": "x"}, "firstSeen": {}})");
    }
    void unreadableContentStartsAfreshAndIsReplaced() {
        QFETCH(QByteArray, contents);
        testing::TemporaryHome home;
        testing::FakeClock clock;
        const QString path = LastUsedStore::defaultFilePath(home.layout());
        home.writeFile(path.mid(home.path().size() + 1), contents);
        LastUsedStore store(home.layout(), clock);
        QCOMPARE(store.monitoringStartedAt(), clock.now());
        QCOMPARE(store.annotate({model(QStringLiteral("m/a"))}, clock.now())[0].lastUsed, std::nullopt);
        const QJsonObject written = fileObject(path);
        QCOMPARE(written[QStringLiteral("lastUsed")].toObject(), QJsonObject());
        QVERIFY(written[QStringLiteral("firstSeen")].toObject().contains(QStringLiteral("m/a")));
    }

    // Something other than our own file at its place is never followed, waited on or read without
    // bound: the store sets it aside as it is, starts afresh, and its next save makes a file of its own.
    void strangeEntryIsReplacedNotFollowed_data() { testing::addStrangeEntryRows(); }
    void strangeEntryIsReplacedNotFollowed() {
        QFETCH(testing::StrangeEntry, entry);
        testing::TemporaryHome home;
        testing::FakeClock clock;
        const QString path = LastUsedStore::defaultFilePath(home.layout());
        const testing::PlantedEntry planted =
            testing::plantStrangeEntry(entry, path, home.path(QStringLiteral("elsewhere")));
        LastUsedStore store(home.layout(), clock);
        QCOMPARE(store.monitoringStartedAt(), clock.now());
        QVERIFY(planted.standsAt(store.setAsidePath()));
        store.annotate({model(QStringLiteral("m/a"), true)}, clock.now());
        QVERIFY(planted.outsideUntouched());
        QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        QVERIFY(fileObject(path)[QStringLiteral("lastUsed")].toObject().contains(QStringLiteral("m/a")));
    }

    // A record that cannot be read (unparsable, not ours to read, larger than any we write) is kept
    // beside the place as it was, under a name of its own, and a fresh record starts: the next save
    // never overwrites what the user had.
    void unreadableRecordIsSetAsideNotOverwritten_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<mode_t>("mode");
        QTest::newRow("not JSON") << QByteArray("\x01not json") << mode_t(0600);
        QTest::newRow("neither form") << QByteArray(R"({"m/a": "2025-01-01"})") << mode_t(0600);
        QTest::newRow("a file we may not read") << QByteArray(R"({"m/a": 1})") << mode_t(0);
        QTest::newRow("over 4 MiB") << QByteArray(5 * 1024 * 1024, ' ') << mode_t(0600);
    }
    void unreadableRecordIsSetAsideNotOverwritten() {
        QFETCH(QByteArray, contents);
        QFETCH(mode_t, mode);
        testing::TemporaryHome home;
        testing::FakeClock clock;
        const QString path = LastUsedStore::defaultFilePath(home.layout());
        home.writeFile(path.mid(home.path().size() + 1), contents);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
        if (mode == 0 && ::access(QFile::encodeName(path).constData(), R_OK) == 0)
            QSKIP("this user reads files of mode 000");
        LastUsedStore store(home.layout(), clock);
        QCOMPARE(store.monitoringStartedAt(), clock.now());
        const QString aside = store.setAsidePath();
        QVERIFY(!aside.isEmpty());
        QVERIFY(aside.startsWith(path + QStringLiteral(".corrupt-")));
        QVERIFY(::chmod(QFile::encodeName(aside).constData(), 0600) == 0);
        QFile kept(aside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), contents);

        store.annotate({model(QStringLiteral("m/b"), true)}, clock.now());
        QVERIFY(fileObject(path)[QStringLiteral("lastUsed")].toObject().contains(QStringLiteral("m/b")));
        QCOMPARE(QFileInfo(aside).size(), qint64(contents.size()));
    }

    // When the unreadable record cannot be moved aside, this run writes nothing over it.
    void unmovableUnreadableRecordIsNeverOverwritten() {
        testing::TemporaryHome home;
        testing::FakeClock clock;
        const QString path = LastUsedStore::defaultFilePath(home.layout());
        home.writeFile(path.mid(home.path().size() + 1), "{ not json");
        const QString base = path + QStringLiteral(".corrupt-") + QString::number(clock.now().toSecsSinceEpoch());
        for (int attempt = 1; attempt <= storefiles::maxSetAsideNames; ++attempt)
            home.writeFile((base + (attempt == 1 ? QString() : QStringLiteral("-%1").arg(attempt))).mid(home.path().size() + 1),
                           "taken");
        LastUsedStore store(home.layout(), clock);
        QVERIFY(store.setAsidePath().isEmpty());
        const QList<DetectedModel> annotated = store.annotate({model(QStringLiteral("m/a"), true)}, clock.now());
        QCOMPARE(annotated.first().lastUsed, std::optional<QDateTime>(clock.now()));
        QFile kept(path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("{ not json"));
        // Clearing the history removes it; from then on the record is written again.
        QVERIFY(store.clear());
        store.annotate({model(QStringLiteral("m/a"), true)}, clock.now());
        QVERIFY(fileObject(path)[QStringLiteral("lastUsed")].toObject().contains(QStringLiteral("m/a")));
    }

    void clearingRemovesALinkItself() {
        testing::TemporaryHome home;
        testing::FakeClock clock;
        LastUsedStore store(home.layout(), clock);
        const testing::PlantedEntry planted = testing::plantStrangeEntry(
            testing::StrangeEntry::danglingLink, store.filePath(), home.path(QStringLiteral("elsewhere")));
        QVERIFY(store.clear());
        QVERIFY(!planted.standsAt(store.filePath()));
    }

    // The revision moves with every change of the record and stays while the same models come again,
    // so what annotate gave for them still holds.
    void revisionMovesWithTheRecord() {
        testing::TemporaryHome home;
        testing::FakeClock clock;
        LastUsedStore store(home.layout(), clock);
        const QList<DetectedModel> models{model(QStringLiteral("ollama/a")), model(QStringLiteral("gguf/b"))};
        const auto annotated = [&](const QList<DetectedModel>& these) {
            store.annotate(these, clock.now());
            return *store.revision();
        };
        const quint64 seen = annotated(models);
        clock.advanceSeconds(10);
        QCOMPARE(annotated(models), seen);
        const quint64 loaded = annotated({model(QStringLiteral("ollama/a"), true), model(QStringLiteral("gguf/b"))});
        QVERIFY(loaded != seen);
        QCOMPARE(annotated({model(QStringLiteral("ollama/a"), true), model(QStringLiteral("gguf/b"))}), loaded);
        // Unloaded: the next load is a new use, so the record changed though no date did.
        const quint64 unloaded = annotated(models);
        QVERIFY(unloaded != loaded);
        const quint64 added = annotated(models + QList<DetectedModel>{model(QStringLiteral("gguf/c"))});
        QVERIFY(added != unloaded);
        QVERIFY(store.clear());
        QVERIFY(*store.revision() != added);
    }

    void clearingForgetsEverythingAndStaysCleared() {
        testing::TemporaryHome home;
        testing::FakeClock clock;
        LastUsedStore store(home.layout(), clock);
        store.annotate({model(QStringLiteral("ollama/a"), true), model(QStringLiteral("gguf/b"))},
                       clock.now());
        QVERIFY(QFileInfo::exists(store.filePath()));

        clock.advanceSeconds(100);
        const QDateTime clearedAt = clock.now();
        QVERIFY(store.clear());
        QVERIFY(!QFileInfo::exists(store.filePath()));
        QCOMPARE(store.monitoringStartedAt(), clearedAt);

        // The still-loaded model counts as newly loaded; the other one is seen for the first time again,
        // and nothing deleted reaches the file.
        clock.advanceSeconds(10);
        const QDateTime scan = clock.now();
        const auto models = store.annotate({model(QStringLiteral("ollama/a"), true)}, scan);
        QCOMPARE(models[0].lastUsed, std::optional<QDateTime>(scan));
        QCOMPARE(models[0].firstSeen, std::optional<QDateTime>(scan));
        const QJsonObject written = fileObject(store.filePath());
        QCOMPARE(at(written, QStringLiteral("monitoringStartedAt")), clearedAt);
        QCOMPARE(written[QStringLiteral("firstSeen")].toObject().keys(),
                 QStringList{QStringLiteral("ollama/a")});

        LastUsedStore relaunched(home.layout(), clock);
        QCOMPARE(relaunched.monitoringStartedAt(), clearedAt);
        QCOMPARE(relaunched.annotate({model(QStringLiteral("gguf/b"))}, clock.now())[0].firstSeen,
                 std::optional<QDateTime>(clock.now()));
    }

    void fallbackFolderIsPrivate_data() {
        QTest::addColumn<bool>("privateRuntimeFolder");
        QTest::newRow("session runtime folder") << true;
        QTest::newRow("fresh temporary folder") << false;
    }
    void fallbackFolderIsPrivate() {
        QFETCH(bool, privateRuntimeFolder);
        QTemporaryDir runtime;
        QTemporaryDir temporary;
        QVERIFY(runtime.isValid() && temporary.isValid());
        if (!privateRuntimeFolder)
            QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                      QFileDevice::ExeOther);
        ScopedEnvironment runtimeVariable("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        ScopedEnvironment temporaryVariable("TMPDIR", QFile::encodeName(temporary.path()));

        // The support folder cannot be made: a file stands where a folder should be.
        testing::TemporaryHome home;
        const QString blocker = home.writeFile(QStringLiteral("blocked"));
        const FixedPlatformLayout layout(home.path(), blocker + QStringLiteral("/support"), home.path(),
                                         home.path());
        testing::FakeClock clock;
        LastUsedStore store(layout, clock);
        store.annotate({model(QStringLiteral("m/a"), true)}, clock.now());

        const QString file = store.filePath();
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        const QString base = QFileInfo(QFileInfo(file).absolutePath()).absolutePath();
        if (privateRuntimeFolder) {
            QCOMPARE(base, runtime.path());
        } else {
            QCOMPARE(QFileInfo(base).absolutePath(), temporary.path());
            QVERIFY(QFileInfo(base).fileName().startsWith(QStringLiteral("Tarnwell-")));
        }
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(base).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_uid, ::geteuid());
        QCOMPARE(info.st_mode & 077, 0u);
        if (!privateRuntimeFolder)
            QDir(base).removeRecursively();
    }

    void phrases_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QString>("summary");
        QTest::newRow("none yet") << 2 << 0 << QStringLiteral("not observed in use yet")
                                  << QStringLiteral("2 of those models were not observed in use yet.");
        QTest::newRow("one day")
            << 1 << 1 << QStringLiteral("not observed in use during 1 day of monitoring")
            << QStringLiteral("1 of those models was not observed in use during 1 day of monitoring.");
        QTest::newRow("days")
            << 3 << 5 << QStringLiteral("not observed in use during 5 days of monitoring")
            << QStringLiteral("3 of those models were not observed in use during 5 days of monitoring.");
        QTest::newRow("zero models")
            << 0 << 2 << QStringLiteral("not observed in use during 2 days of monitoring")
            << QStringLiteral("0 of those models were not observed in use during 2 days of monitoring.");
        QTest::newRow("negative")
            << 1 << -3 << QStringLiteral("not observed in use during -3 days of monitoring")
            << QStringLiteral("1 of those models was not observed in use during -3 days of monitoring.");
    }
    void phrases() {
        QFETCH(int, count);
        QFETCH(int, days);
        QFETCH(QString, phrase);
        QFETCH(QString, summary);
        QCOMPARE(notObservedInUsePhrase(days), phrase);
        QCOMPARE(notObservedInUseSummary(count, days), summary);
    }
};

QTEST_GUILESS_MAIN(LastUsedStoreTest)
#include "tst_LastUsedStore.moc"
