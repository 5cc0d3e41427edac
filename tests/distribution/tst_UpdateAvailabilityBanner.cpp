#include "distribution/widgets/UpdateAvailabilityBanner.h"

#include "distribution/UpdaterController.h"
#include "platform/UserDefaults.h"
#include "preferences/PreferenceEnums.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace tarnwell;

namespace {

class FakeFramework : public UpdateFramework {
public:
    void setAutomaticallyChecksForUpdates(bool) override {}
    bool automaticallyChecksForUpdates() const override { return true; }
    void setUpdateCheckInterval(qint64) override {}
    qint64 updateCheckInterval() const override { return 86400; }
    void setAutomaticallyDownloadsUpdates(bool) override {}
    bool automaticallyDownloadsUpdates() const override { return true; }
    void checkForUpdates() override { ++checks; }
    int checks = 0;
};

} // namespace

class tst_UpdateAvailabilityBanner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void updateBanner() {
        InMemoryUserDefaults defaults;
        FakeFramework* framework = nullptr;
        UpdaterController updater(QStringLiteral("https://updates.tarnwell.app/appcast.xml"),
                                  QStringLiteral("a2V5"), UpdateCadence(0), defaults, {},
                                  [&](const QUrl&, const QString&, UpdateFrameworkDelegate&) {
                                      auto fake = std::make_unique<FakeFramework>();
                                      framework = fake.get();
                                      return fake;
                                  });
        QWidget window;
        auto* banner = new UpdateAvailabilityBanner(updater, &window);
        window.show();
        QVERIFY(!banner->isVisible());
        updater.bridge().didFindValidUpdate({QStringLiteral("21"), QStringLiteral("2.1"), {}, 0, {}});
        QTRY_VERIFY(banner->isVisible());
        QCOMPARE(banner->titleLabel()->text(), QStringLiteral("Version 2.1 is available"));
        QCOMPARE(banner->statusLabel()->text(),
                 QStringLiteral("Version 2.1 is downloading in the background."));
        QCOMPARE(banner->button()->text(), QStringLiteral("Download update"));
        QVERIFY(banner->button()->isEnabled());
        updater.bridge().didExtractUpdate({});
        QTRY_COMPARE(banner->button()->text(), QStringLiteral("Restart to update"));
        banner->button()->click();
        QCOMPARE(framework->checks, 1);
        updater.bridge().didNotFindUpdate();
        QTRY_VERIFY(!banner->isVisible());

        // The version comes from the feed: shown as the text it is, never as markup.
        updater.bridge().didFindValidUpdate({QStringLiteral("22"), QStringLiteral("<b>2.2</b>"), {}, 0, {}});
        QTRY_VERIFY(banner->isVisible());
        QCOMPARE(banner->titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(banner->statusLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(banner->titleLabel()->text(), QStringLiteral("Version <b>2.2</b> is available"));
    }
};

QTEST_MAIN(tst_UpdateAvailabilityBanner)
#include "tst_UpdateAvailabilityBanner.moc"
