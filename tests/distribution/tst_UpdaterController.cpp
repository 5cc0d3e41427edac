#include "distribution/UpdaterController.h"

#include "platform/UserDefaults.h"
#include "preferences/PreferenceEnums.h"
#include "telemetry/BundleInfo.h"
#include "telemetry/analytics/AnalyticsEvent.h"

#include "FakeUpdateFramework.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarnwell;

namespace {

using FakeFramework = testing::FakeUpdateFramework;

const QString goodFeed = QStringLiteral("https://updates.tarnwell.app/appcast.xml");
const QString goodKey = QStringLiteral("pQ6sVwCHhAkuYvQvTg9DB5kxuQ9U2n2oLv0VjHhRn5Y=");

struct Fixture {
    InMemoryUserDefaults defaults;
    QList<AnalyticsEvent> events;
    FakeFramework* framework = nullptr;
    int factoryCalls = 0;

    std::unique_ptr<UpdaterController> make(const QString& feed = goodFeed, const QString& key = goodKey,
                                            UpdateCadence cadence = UpdateCadence::automatic) {
        return std::make_unique<UpdaterController>(
            feed, key, cadence, defaults, [this](const AnalyticsEvent& event) { events.append(event); },
            [this](const QUrl&, const QString&, UpdateFrameworkDelegate& delegate) {
                ++factoryCalls;
                auto fake = std::make_unique<FakeFramework>(delegate);
                framework = fake.get();
                return fake;
            });
    }
    QStringList names() const {
        QStringList list;
        for (const AnalyticsEvent& event : events)
            list << event.name();
        return list;
    }
};

// The handlers continue as queued calls on the main thread.
void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

class tst_UpdaterController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void configuration_data() {
        QTest::addColumn<QString>("feed");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("configured");
        QTest::newRow("https with host and key") << goodFeed << goodKey << true;
        QTest::newRow("scheme in any case")
            << QStringLiteral("HTTPS://updates.tarnwell.app/feed") << goodKey << true;
        QTest::newRow("plain http") << QStringLiteral("http://updates.tarnwell.app/appcast.xml") << goodKey
                                    << false;
        QTest::newRow("file scheme") << QStringLiteral("file:///tmp/appcast.xml") << goodKey << false;
        QTest::newRow("no host") << QStringLiteral("https:///appcast.xml") << goodKey << false;
        QTest::newRow("empty feed") << QString() << goodKey << false;
        QTest::newRow("empty key") << goodFeed << QString() << false;
        QTest::newRow("placeholder in feed, lower case")
            << QStringLiteral("https://replace-me.tarnwell.app/a") << goodKey << false;
        QTest::newRow("example domain")
            << QStringLiteral("https://updates.example.com/appcast.xml") << goodKey << false;
        QTest::newRow("your.domain") << QStringLiteral("https://your.domain/appcast.xml") << goodKey << false;
        QTest::newRow("placeholder key") << goodFeed << QStringLiteral("your_public_key") << false;
        QTest::newRow("todo key") << goodFeed << QStringLiteral("todo") << false;
        QTest::newRow("xxxx key") << goodFeed << QStringLiteral("abcxxxxdef") << false;
        QTest::newRow("changeme key") << goodFeed << QStringLiteral("ChangeMe") << false;
    }
    void configuration() {
        QFETCH(QString, feed);
        QFETCH(QString, key);
        QFETCH(bool, configured);
        QCOMPARE(UpdaterController::hasValidSettings(feed, key), configured);
        Fixture f;
        auto updater = f.make(feed, key);
        QCOMPARE(updater->isConfigured(), configured);
        QCOMPARE(updater->controller() != nullptr, configured);
        QCOMPARE(f.factoryCalls, configured ? 1 : 0);
        if (configured) {
            QVERIFY(f.framework->automaticDownloads);
            QVERIFY(f.framework->automaticChecks);
            QCOMPARE(f.framework->interval, 86400);
        } else {
            updater->checkForUpdates(); // nothing to call, and no crash
            QCOMPARE(updater->updatePhase(), UpdatePhase::none);
        }
    }

    void cadence() {
        InMemoryUserDefaults defaults;
        FakeFramework framework(*new UpdaterDelegateBridge);
        UpdaterController::applyCadence(UpdateCadence::weekly, framework);
        QVERIFY(framework.automaticChecks);
        QCOMPARE(framework.interval, 604800);
        UpdaterController::applyCadence(UpdateCadence::never, framework);
        QVERIFY(!framework.automaticChecks);
        QCOMPARE(framework.interval, 604800); // left as it was
        UpdaterController::applyCadence(UpdateCadence::automatic, framework);
        QVERIFY(framework.automaticChecks);
        QCOMPARE(framework.interval, 86400);
        delete &framework.delegate;
    }

    void phasesAndAnnouncements() {
        Fixture f;
        auto updater = f.make();
        QSignalSpy phaseSpy(updater.get(), &UpdaterController::updatePhaseChanged);

        f.framework->found(QStringLiteral("2.1"));
        QCOMPARE(updater->updatePhase(), UpdatePhase::none); // the handler runs later, on the main thread
        settle();
        QCOMPARE(updater->updatePhase(), UpdatePhase::available);
        QCOMPARE(updater->availableVersion(), QStringLiteral("2.1"));
        f.framework->found(QStringLiteral("2.1"));
        settle();
        QCOMPARE(phaseSpy.count(), 1);
        QCOMPARE(f.names(), QStringList{QStringLiteral("update_available_shown")});
        QCOMPARE(f.events[0], AnalyticsEvent::updateAvailableShown(QStringLiteral("2.1")));

        f.framework->downloading(QStringLiteral("2.1"));
        f.framework->downloading(QStringLiteral("2.1"));
        settle();
        QCOMPARE(updater->updatePhase(), UpdatePhase::available);
        QCOMPARE(f.names().count(QStringLiteral("update_started")), 1);

        f.framework->delegate.didDownloadUpdate({});
        f.framework->delegate.didExtractUpdate({});
        settle();
        QCOMPARE(updater->updatePhase(), UpdatePhase::readyToInstall);
        QCOMPARE(phaseSpy.count(), 2);

        // A later find updates the version but never lowers the phase; a new version is announced again.
        f.framework->found(QStringLiteral("2.2"));
        settle();
        QCOMPARE(updater->updatePhase(), UpdatePhase::readyToInstall);
        QCOMPARE(updater->availableVersion(), QStringLiteral("2.2"));
        QCOMPARE(f.names().count(QStringLiteral("update_available_shown")), 2);
        QCOMPARE(f.defaults.stringValue(UpdaterController::announcedVersionKey()), QStringLiteral("2.2"));

        f.framework->delegate.didNotFindUpdate();
        settle();
        QCOMPARE(updater->updatePhase(), UpdatePhase::none);
        QVERIFY(!updater->availableVersion());

        // Announcements are once per version across launches too.
        Fixture again;
        again.defaults.setValue(UpdaterController::announcedVersionKey(), QStringLiteral("2.2"));
        auto second = again.make();
        again.framework->found(QStringLiteral("2.2"));
        settle();
        QCOMPARE(second->updatePhase(), UpdatePhase::available);
        QVERIFY(again.events.isEmpty());

        updater->checkForUpdates();
        QCOMPARE(f.framework->checks, 1);
    }

    void readyBeforeFound() {
        Fixture f;
        auto updater = f.make();
        f.framework->delegate.didExtractUpdate({});
        settle();
        QCOMPARE(updater->updatePhase(), UpdatePhase::readyToInstall);
    }

    void callbacksAfterTheControllerIsGone() {
        Fixture f;
        auto updater = f.make();
        UpdaterDelegateBridge& bridge = updater->bridge();
        // Callbacks already handed to the main thread still report analytics once the controller is gone.
        bridge.didFindValidUpdate({QStringLiteral("3.0"), QStringLiteral("3.0"), {}, 0, {}});
        bridge.didAbortWithError({UpdateError::frameworkDomain(), 4007, {}});
        updater.reset();
        settle();
        QCOMPARE(f.names(),
                 (QStringList{QStringLiteral("update_available_shown"), QStringLiteral("update_failed")}));
    }

    void failureReasons_data() {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason"); // empty: no event
        const QString own = UpdateError::frameworkDomain();
        const QString url = UpdateError::urlLoadingDomain();
        const auto row = [](const char* name, const QString& domain, int code, const char* reason) {
            QTest::newRow(name) << domain << code << QString::fromLatin1(reason);
        };
        row("1", own, 1, "not_configured");
        row("7", own, 7, "not_configured");
        row("1000", own, 1000, "decode_failed");
        row("1001 no update", own, 1001, "");
        row("1002", own, 1002, "network");
        row("1003", own, 1003, "running_from_disk_image");
        row("1004", own, 1004, "unknown");
        row("1005", own, 1005, "translocated");
        row("2000", own, 2000, "disk_full");
        row("2001", own, 2001, "network");
        row("3000", own, 3000, "decode_failed");
        row("3001", own, 3001, "signature_invalid");
        row("3002", own, 3002, "signature_invalid");
        row("4001", own, 4001, "permission_denied");
        row("4012", own, 4012, "permission_denied");
        row("4002", own, 4002, "not_found");
        row("4009", own, 4009, "not_found");
        row("4006", own, 4006, "downgrade");
        row("4007", own, 4007, "cancelled");
        row("4008", own, 4008, "cancelled");
        row("4010", own, 4010, "unknown");
        row("timeout", url, -1001, "timeout");
        row("other url error", url, -1009, "network");
        row("other domain", QStringLiteral("elsewhere"), 1001, "unknown");
    }
    void failureReasons() {
        QFETCH(QString, domain);
        QFETCH(int, code);
        QFETCH(QString, reason);
        Fixture f;
        auto updater = f.make();
        f.framework->found(QStringLiteral("5"));
        settle();
        f.events.clear();
        f.framework->delegate.didAbortWithError({domain, code, {}});
        settle();
        QCOMPARE(updater->updatePhase(), UpdatePhase::available); // failures change no state
        if (reason.isEmpty()) {
            QVERIFY(f.events.isEmpty());
        } else {
            QCOMPARE(f.events.size(), 1);
            QCOMPARE(f.events[0].name(), QStringLiteral("update_failed"));
            QCOMPARE(std::get<QString>(f.events[0].properties().value(QStringLiteral("reason"))), reason);
        }
    }

    void statusText() {
        QCOMPARE(UpdaterController::statusText(UpdatePhase::none, QStringLiteral("2")),
                 QStringLiteral("Tarnwell checks for updates automatically."));
        QCOMPARE(UpdaterController::statusText(UpdatePhase::available, std::nullopt),
                 QStringLiteral("A newer version is downloading in the background."));
        QCOMPARE(UpdaterController::statusText(UpdatePhase::available, QString()),
                 QStringLiteral("A newer version is downloading in the background."));
        QCOMPARE(UpdaterController::statusText(UpdatePhase::readyToInstall, QStringLiteral("2.1")),
                 QStringLiteral("Version 2.1 is ready \u2014 restart to install."));
        QCOMPARE(UpdaterController::bannerTitle(QStringLiteral("2.1")),
                 QStringLiteral("Version 2.1 is available"));
        QCOMPARE(UpdaterController::bannerTitle(std::nullopt),
                 QStringLiteral("A newer version is available"));
    }

    void buildHasNoFeedByDefault() {
        const UpdaterController::BundleSettings settings = UpdaterController::bundleSettings();
        QVERIFY(!UpdaterController::hasValidSettings(settings.feedURL, settings.publicKey));
    }
};

QTEST_GUILESS_MAIN(tst_UpdaterController)
#include "tst_UpdaterController.moc"
