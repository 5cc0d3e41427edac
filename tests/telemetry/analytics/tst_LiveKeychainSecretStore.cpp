#include "telemetry/analytics/linux/LiveKeychainSecretStore.h"

#include <QElapsedTimer>
#include <QUuid>
#include <QtTest/QtTest>

using namespace tarnwell;

// The test session bus has no secret service: the store must answer "nothing" in bounded time rather
// than hang. Where a secret service does answer, what is written reads back.
class LiveKeychainSecretStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answersWithinItsTimeout() {
        LiveKeychainSecretStore store(std::chrono::milliseconds(1500));
        const QString account = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString service = QStringLiteral("com.glimbrook.tarnwell.tests");
        QElapsedTimer timer;
        timer.start();
        const bool written = store.write(service, account, "value");
        const auto read = store.read(service, account);
        QVERIFY2(timer.elapsed() < 8000, "each call is bounded by its time-out");
        if (written)
            QCOMPARE(read, std::optional(QByteArray("value")));
        else
            QVERIFY(!read);
    }
};

QTEST_GUILESS_MAIN(LiveKeychainSecretStoreTest)
#include "tst_LiveKeychainSecretStore.moc"
