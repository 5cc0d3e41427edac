// The application's objects torn down while a scan is held up in the system, as at Quit: the scan is
// left running and, when it finishes later, writes nothing anywhere (ASan catches a line written to the
// diagnostics log after the log is gone).

#include "adapters/LiveDetectionEngine.h"
#include "app/AppServices.h"
#include "monitoring/ActivityModel.h"
#include "telemetry/diagnostics/LocalDiagnosticsStore.h"

#include "../adapters/FakeOllamaServerFacts.h"
#include "../detection/FakeProcessSource.h"
#include "AppTestSupport.h"

#include <QSemaphore>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

// A process table that holds the first scan up until the test lets it go.
class HeldProcessSource : public FakeProcessSource {
public:
    QList<qint32> listAllPIDs() const override {
        if (!held_.exchange(true)) {
            entered.release();
            letGo.acquire();
        }
        return FakeProcessSource::listAllPIDs();
    }

    mutable QSemaphore entered;
    mutable QSemaphore letGo;

private:
    mutable std::atomic<bool> held_{false};
};

QString fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class AppTeardownTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aScanFinishingAfterTeardownWritesNothing() {
        TemporaryHome home;
        auto processes = std::make_shared<HeldProcessSource>();
        // Ollama's system store belongs to its service user and cannot be read: a scan that gets past
        // its adapters has a line for the diagnostics log.
        auto ollama = std::make_shared<FakeOllamaServerFacts>();
        const QString serviceHome = home.path(QStringLiteral("usr/share/ollama"));
        ollama->unreadable.insert(serviceHome);
        ollama->folderOwners.insert(serviceHome, 64'999);
        ollama->accounts.insert(64'999, {QStringLiteral("ollama"), serviceHome});

        AppServices::Options options = appOptions(home);
        // The machine's places are below the home: /usr/share/ollama is <home>/usr/share/ollama.
        options.systemRoot = home.path();
        options.adjustDetection = [&](LiveDetectionOptions& detection) {
            quieten(detection);
            detection.processSource = processes;
            detection.ollamaServer = ollama;
        };
        auto services = std::make_unique<AppServices>(std::move(options));
        const QString log = services->diagnostics().logPath();
        const QFuture<void> sample = services->activity().sampleOnce();
        QVERIFY(processes->entered.tryAcquire(1, 10'000));

        // Quit: the held scan is left behind.
        services.reset();
        QVERIFY(!fileText(log).contains(QLatin1String("can't read")));

        // The scan goes on to its end and lets go of what it holds, its process table among them.
        processes->letGo.release();
        QTRY_VERIFY_WITH_TIMEOUT(processes.use_count() == 1, 30'000);
        QVERIFY2(!fileText(log).contains(QLatin1String("can't read")), qPrintable(fileText(log)));
    }
};

QTEST_MAIN(AppTeardownTest)
#include "tst_AppTeardown.moc"
