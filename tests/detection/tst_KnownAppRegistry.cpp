#include "detection/KnownAppRegistry.h"

#include "FakeApplicationWorkspace.h"
#include "TemporaryHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest/QtTest>

using namespace tarnwell;

namespace {

RunningApplication running(std::optional<QString> bundleID, const QString& name, qint32 pid = 100,
                           std::optional<QString> location = std::nullopt) {
    return {std::move(bundleID), name, pid, std::move(location)};
}

ProcessSample process(qint32 id, const QString& name, const QString& path,
                      std::optional<QString> bundleID = {}) {
    ProcessSample sample;
    sample.id = id;
    sample.name = name;
    sample.executablePath = path;
    sample.bundleID = std::move(bundleID);
    return sample;
}

DetectedModel ownedModel(const QString& id, std::optional<QString> owner) {
    DetectedModel model;
    model.id = id;
    model.name = id;
    model.ownerBundleID = std::move(owner);
    return model;
}

QStringList idsOf(const QList<DetectedApp>& apps) {
    QStringList ids;
    for (const DetectedApp& app : apps)
        ids.append(app.id);
    return ids;
}

} // namespace

Q_DECLARE_METATYPE(std::optional<qint32>)
Q_DECLARE_METATYPE(QList<ProcessSample>)

class KnownAppRegistryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The shipped list, read from the resource.
    void shippedTable() {
        const auto apps = KnownAppRegistry::load().apps();
        QCOMPARE(apps.size(), 12);
        QCOMPARE(apps.first().bundleID, QStringLiteral("app.cotypist.Cotypist"));
        QCOMPARE(apps.last().bundleID, QStringLiteral("com.superduper.superwhisper"));
        const KnownApp msty = apps.at(7);
        QCOMPARE(msty.runtimes, (QList<Runtime>{Runtime::ollama, Runtime::llamaCpp, Runtime::mlx}));
        QVERIFY(msty.proxiesOllama);
        QCOMPARE(apps.at(2).confidence, KnownAppConfidence::bestGuess);
        // The Linux keys come with it.
        QCOMPARE(apps.at(2).systemModelFolders, QStringList{QStringLiteral("/usr/share/ollama/.ollama/models")});
        QCOMPARE(apps.at(3).desktopFileIDs, QStringList{QStringLiteral("lm-studio")});
    }

    void decodesEntries() {
        const auto apps = KnownAppRegistry::decode(
            R"([{"bundleID": "a.b", "name": "Minimal"},)"
            R"( {"bundleID": "c.d", "name": "Full", "runtimes": ["ollama", "tensorflow"], "bundledModels": true,)"
            R"(  "modelSubpaths": ["x/\u002a/y"], "proxiesOllama": null, "confidence": "best_guess", "extra": 5}])");
        QVERIFY(apps.has_value());
        QCOMPARE(apps->size(), 2);
        const KnownApp minimal = apps->at(0);
        QCOMPARE(minimal, (KnownApp{QStringLiteral("a.b"),
                                    QStringLiteral("Minimal"),
                                    {},
                                    false,
                                    {},
                                    false,
                                    KnownAppConfidence::unknown,
                                    {},
                                    {}}));
        const KnownApp full = apps->at(1);
        QCOMPARE(full.runtimes, (QList<Runtime>{Runtime::ollama, Runtime::unknown}));
        QVERIFY(full.bundledModels);
        QCOMPARE(full.modelSubpaths, QStringList{QStringLiteral("x/*/y")});
        QVERIFY(!full.proxiesOllama);
        QCOMPARE(full.confidence, KnownAppConfidence::bestGuess);

        // Written back, an entry carries all seven keys and reads back the same.
        const QJsonObject written = minimal.toJson();
        QCOMPARE(written.size(), 7);
        QCOMPARE(written[QStringLiteral("confidence")].toString(), QStringLiteral("unknown"));
        QCOMPARE(KnownApp::fromJson(full.toJson()), std::optional<KnownApp>(full));
    }

    // The Linux keys: optional, lists of texts, written back only when they hold something.
    void decodesLinuxKeys() {
        const auto apps = KnownAppRegistry::decode(
            R"([{"bundleID": "a.b", "name": "A", "desktopFileIDs": ["a-desktop"],)"
            R"(  "systemModelFolders": ["/srv/a/models"]}])");
        QVERIFY(apps.has_value());
        QCOMPARE(apps->at(0).desktopFileIDs, QStringList{QStringLiteral("a-desktop")});
        QCOMPARE(apps->at(0).systemModelFolders, QStringList{QStringLiteral("/srv/a/models")});
        QCOMPARE(KnownApp::fromJson(apps->at(0).toJson()), std::optional<KnownApp>(apps->at(0)));
        QVERIFY(!KnownAppRegistry::decode(R"([{"bundleID": "a", "name": "A", "desktopFileIDs": [1]}])"));
        QVERIFY(!KnownAppRegistry::decode(R"([{"bundleID": "a", "name": "A", "systemModelFolders": "/x"}])"));
        // Found by a desktop-file id as by its identifier, ignoring case.
        const KnownAppRegistry registry(*apps);
        QCOMPARE(registry.appForBundleID(QStringLiteral("A-Desktop"))->bundleID, QStringLiteral("a.b"));
    }

    void oneBadEntryFailsTheWholeResource_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("unknown confidence") << QByteArray(
            R"([{"bundleID": "a", "name": "A"}, {"bundleID": "b", "name": "B", "confidence": "high"}])");
        QTest::newRow("missing name") << QByteArray(R"([{"bundleID": "a", "name": "A"}, {"bundleID": "b"}])");
        QTest::newRow("null name") << QByteArray(R"([{"bundleID": "a", "name": null}])");
        QTest::newRow("flag of the wrong kind")
            << QByteArray(R"([{"bundleID": "a", "name": "A", "bundledModels": 1}])");
        QTest::newRow("runtime not a string")
            << QByteArray(R"([{"bundleID": "a", "name": "A", "runtimes": [1]}])");
        QTest::newRow("subpaths not a list")
            << QByteArray(R"([{"bundleID": "a", "name": "A", "modelSubpaths": "x"}])");
        QTest::newRow("entry not an object") << QByteArray(R"([{"bundleID": "a", "name": "A"}, 3])");
        QTest::newRow("not an array") << QByteArray(R"({"bundleID": "a", "name": "A"})");
        QTest::newRow("not JSON") << QByteArray("[{");
    }
    void oneBadEntryFailsTheWholeResource() {
        QFETCH(QByteArray, json);
        QCOMPARE(KnownAppRegistry::decode(json), std::nullopt);
        testing::TemporaryHome home;
        const QString path = home.writeFile(QStringLiteral("KnownApps.json"), json);
        QCOMPARE(KnownAppRegistry::load(path).apps(), KnownAppRegistry::load().apps());
    }

    void loadingPrefersAReadableResource() {
        testing::TemporaryHome home;
        const QString empty = home.writeFile(QStringLiteral("empty.json"), "[]");
        QVERIFY(KnownAppRegistry::load(empty).apps().isEmpty());
        const QString one =
            home.writeFile(QStringLiteral("one.json"), R"([{"bundleID": "x.y", "name": "X"}])");
        QCOMPARE(KnownAppRegistry::load(one).apps().size(), 1);
        QCOMPARE(KnownAppRegistry::load(home.path(QStringLiteral("missing.json"))).apps(),
                 KnownAppRegistry::load().apps());
    }

    void shippedResourceDecodes() {
        QFile resource(KnownAppRegistry::resourcePath());
        QVERIFY(resource.open(QIODevice::ReadOnly));
        const auto apps = KnownAppRegistry::decode(resource.readAll());
        QVERIFY(apps.has_value());
        QVERIFY(!apps->isEmpty());
        QCOMPARE(KnownAppRegistry::load().apps(), *apps);
    }

    void nameMatching_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("contains an entry's name")
            << QStringLiteral("Jan Nightly") << QStringLiteral("jan.ai.app");
        QTest::newRow("contained in an entry's name")
            << QStringLiteral("Ray") << QStringLiteral("com.raycast.macos");
        QTest::newRow("letter case") << QStringLiteral("lm studio")
                                     << QStringLiteral("ai.elementlabs.lmstudio");
        QTest::newRow("buzz exactly") << QStringLiteral("BUZZ") << QStringLiteral("xyz.block.buzz.app");
        QTest::newRow("buzz inside another name") << QStringLiteral("Buzz Studio") << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("unrelated") << QStringLiteral("Terminal") << QString();
    }
    void nameMatching() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const KnownAppRegistry registry = KnownAppRegistry::load();
        const auto match = registry.appMatchingName(name);
        QCOMPARE(match ? match->bundleID : QString(), expected);
    }

    void anEntryWithoutNameMatchesNothing() {
        const KnownAppRegistry registry(
            {KnownApp{QStringLiteral("a.b"), QString(), {}, false, {}, false, {}, {}, {}}});
        QCOMPARE(registry.appMatchingName(QStringLiteral("Anything")), std::nullopt);
    }

    void runningApplications() {
        const KnownAppRegistry registry = KnownAppRegistry::load();
        testing::FakeApplicationWorkspace workspace;
        workspace.running = {
            running(QStringLiteral("COM.RAYCAST.MACOS"), QStringLiteral("Raycast"), 10,
                    QStringLiteral("/apps/Raycast")),
            running(QStringLiteral("org.example.jan-nightly"), QStringLiteral("Jan Nightly"), 11),
            running(QStringLiteral("org.example.studio"), QStringLiteral("Buzz Studio"), 12),
            running(std::nullopt, QString(), 13),
            running(QStringLiteral("org.example.terminal"), QStringLiteral("Terminal"), 14),
            // Two applications matching one entry: the later one wins.
            running(std::nullopt, QStringLiteral("jan"), 15),
        };
        const auto apps = registry.runningApps({}, workspace);
        QCOMPARE(idsOf(apps),
                 (QStringList{QStringLiteral("com.raycast.macos"), QStringLiteral("jan.ai.app")}));
        const DetectedApp raycast = apps.at(0);
        QCOMPARE(raycast.bundleID, std::optional<QString>(QStringLiteral("com.raycast.macos")));
        QCOMPARE(raycast.name, QStringLiteral("Raycast"));
        QVERIFY(raycast.isRunning && raycast.isProxy);
        QCOMPARE(raycast.pid, std::optional<qint32>(10));
        QCOMPARE(raycast.installURL, std::optional<QString>(QStringLiteral("/apps/Raycast")));
        QCOMPARE(raycast.runtimeKinds, QList<Runtime>{Runtime::ollama});
        QVERIFY(raycast.modelIDs.isEmpty());
        QCOMPARE(apps.at(1).pid, std::optional<qint32>(15));
        QCOMPARE(apps.at(1).installURL, std::nullopt);
    }

    void processOfARunningApplication_data() {
        QTest::addColumn<qint32>("ownPID");
        QTest::addColumn<QList<ProcessSample>>("processes");
        QTest::addColumn<std::optional<qint32>>("expected");
        const QList<ProcessSample> processes{
            process(1, QStringLiteral("helper"), QStringLiteral("/opt/other/helper")),
            process(2, QStringLiteral("lm-studio"), QStringLiteral("/opt/LM Studio/lm-studio")),
            process(3, QStringLiteral("worker"), QStringLiteral("/opt/x/worker"),
                    QStringLiteral("ai.elementlabs.lmstudio")),
        };
        QTest::newRow("its own") << 42 << processes << std::optional<qint32>(42);
        QTest::newRow("by identifier") << 0 << processes << std::optional<qint32>(3);
        QTest::newRow("by path or name") << -1 << processes.mid(0, 2) << std::optional<qint32>(2);
        QTest::newRow("none") << 0 << processes.mid(0, 1) << std::optional<qint32>();
    }
    void processOfARunningApplication() {
        QFETCH(qint32, ownPID);
        QFETCH(QList<ProcessSample>, processes);
        QFETCH(std::optional<qint32>, expected);
        const KnownAppRegistry registry = KnownAppRegistry::load();
        const KnownApp lmStudio = *registry.appForBundleID(QStringLiteral("ai.elementlabs.lmstudio"));
        QCOMPARE(KnownAppRegistry::processID(
                     lmStudio, running(std::nullopt, QStringLiteral("LM Studio"), ownPID), processes),
                 expected);
    }

    void installedApplicationsOwningModels() {
        const KnownAppRegistry registry = KnownAppRegistry::load();
        testing::FakeApplicationWorkspace workspace;
        workspace.installed = {{QStringLiteral("app.spokenly"), QStringLiteral("/apps/spokenly")},
                               {QStringLiteral("com.nomic.gpt4all"), QStringLiteral("/apps/gpt4all")},
                               {QStringLiteral("com.raycast.macos"), QStringLiteral("/apps/raycast")}};
        DetectedApp raycast;
        raycast.id = QStringLiteral("com.raycast.macos");
        raycast.bundleID = QStringLiteral("COM.raycast.macos");
        const QList<DetectedModel> models{
            ownedModel(QStringLiteral("m1"), QStringLiteral("com.nomic.gpt4all")),
            ownedModel(QStringLiteral("m2"), QStringLiteral("APP.SPOKENLY")),
            ownedModel(QStringLiteral("m3"), QStringLiteral("com.raycast.macos")), // already listed
            ownedModel(QStringLiteral("m4"), QStringLiteral("org.unknown.app")),   // not in the registry
            ownedModel(QStringLiteral("m5"), QStringLiteral("jan.ai.app")),        // not installed
            ownedModel(QStringLiteral("m6"), std::nullopt),
        };
        const auto apps = registry.installedApps(models, {raycast}, workspace);
        QCOMPARE(idsOf(apps),
                 (QStringList{QStringLiteral("app.spokenly"), QStringLiteral("com.nomic.gpt4all")}));
        QVERIFY(!apps.at(0).isRunning);
        QCOMPARE(apps.at(0).pid, std::nullopt);
        QCOMPARE(apps.at(0).installURL, std::optional<QString>(QStringLiteral("/apps/spokenly")));
        // The workspace is asked by the identifier as the registry writes it.
        QVERIFY(workspace.locationQueries.contains(QStringLiteral("app.spokenly")));

        workspace.locationQueries.clear();
        QVERIFY(registry.installedApps({models.at(5)}, {}, workspace).isEmpty());
        QVERIFY(workspace.locationQueries.isEmpty());
    }
};

QTEST_GUILESS_MAIN(KnownAppRegistryTest)
#include "tst_KnownAppRegistry.moc"
