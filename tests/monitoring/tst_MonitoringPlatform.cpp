/*
 * Tests the Linux readers of battery power, idle time, thermal state and memory, plus the
 * continuous timer, on inputs the tests control. Files that would come from the kernel are written
 * into a temporary home, and desktop services are played by fake objects exported on the session
 * bus. Where a slot has a partner ending in _data, Qt Test runs the partner first and then the
 * slot once for each row. The bus tests depend on order: a fake is configured, exported, checked
 * for registration, read from, and then handed to deleteLater while its thread still runs.
 */
#include "monitoring/SystemMemorySnapshot.h"
#include "platform/linux/LiveBatteryPowerReader.h"
#include "platform/linux/LiveContinuousTimer.h"
#include "platform/linux/LiveSystemMemoryReader.h"
#include "platform/linux/LiveThermalStateReader.h"
#include "platform/linux/LiveUserIdleReader.h"

#include "TemporaryHome.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace std::chrono_literals;

// Stand-ins for the desktop's services, exported on the test's real session bus.
class FakeUPower : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UPower")
    Q_PROPERTY(bool OnBattery READ onBattery)
public:
    // Runs on the thread that serves the object. Each property read uses up one permit, so a gate
    // without permits blocks that thread and leaves the caller without a reply.
    bool onBattery() const {
        if (gate)
            gate->acquire();
        return onBattery_;
    }
    // True by default, so it contradicts the online mains adapter the tests write to the folder,
    // and the answer shows which source was used.
    bool onBattery_ = true;
    // When set, each answer waits for a release, as a slow service would.
    std::shared_ptr<QSemaphore> gate;
};

class FakeMutterIdleMonitor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")
public Q_SLOTS:
    // In milliseconds: 90'500 must come out of the reader as 90.5 seconds. It differs from the
    // screen saver's figure so a test can tell which service replied.
    qulonglong GetIdletime() { return 90'500; }
};

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public Q_SLOTS:
    // Also in milliseconds, so 4'000 is read as 4.0 seconds. It waits on the gate in the same way
    // as the power fake.
    uint GetSessionIdleTime() {
        if (gate)
            gate->acquire();
        return 4'000;
    }

public:
    std::shared_ptr<QSemaphore> gate;
};

namespace {

// How long a reader here waits for a fake service's answer. The live readers give the desktop a
// quarter of a second; a fake answered from a thread of a test on a busy machine can take longer,
// and an answer that comes late must not read as no answer at all.
constexpr auto answerTimeout = 30s;

// Serves one object under one well-known name from a connection and a thread of its own, so the
// reader's blocking call from the test's thread is answered.
class ServiceOnBus {
public:
    // The object must have no parent and belong to the calling thread, or moveToThread cannot move
    // it. It stays owned by the test; this class never deletes it. The move comes before
    // registration, so incoming calls are run by the new thread's event loop.
    ServiceOnBus(QObject* object, const QString& service, const QString& path)
        : connectionName_(QStringLiteral("fake-") + service), service_(service) {
        object->moveToThread(&thread_);
        thread_.start();
        // A named private connection, separate from the shared sessionBus() one the readers are
        // given. The name derives from the service, for example "fake-org.freedesktop.UPower", so
        // two instances alive together need different services.
        connection_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_));
        // The object is registered before the name is claimed, so nobody can find the service on
        // the bus and then miss its object. If the object cannot be registered, the name is not
        // requested.
        registered_ =
            connection_->registerObject(
                path, object, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) &&
            connection_->registerService(service);
    }
    // The name is given up first, so no new calls are directed here. The thread must have ended
    // before its QThread member is destroyed, and wait() has no time limit, so a gated fake needs
    // its permits before this runs.
    ~ServiceOnBus() {
        connection_->unregisterService(service_);
        connection_.reset();
        QDBusConnection::disconnectFromBus(connectionName_);
        thread_.quit();
        thread_.wait();
    }
    // False when either step failed, for instance because another process already owns the name.
    // Tests check it first, since otherwise they would be reading someone else's service or none.
    bool registered() const { return registered_; }

private:
    QString connectionName_;
    QString service_;
    QThread thread_;
    // Held by pointer so the destructor can drop this handle before it disconnects the named
    // connection.
    std::unique_ptr<QDBusConnection> connection_;
    bool registered_ = false;
};

// Lays out one supply as the kernel does, a folder with one file per attribute: name "AC" with
// online "1" becomes power_supply/AC/online holding "1" and a newline.
void writeSupply(testing::TemporaryHome& home, const QString& name,
                 const QMap<QString, QByteArray>& attributes) {
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        home.writeFile(QStringLiteral("power_supply/%1/%2").arg(name, it.key()), it.value() + '\n');
}

} // namespace

class MonitoringPlatformTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows settle what happens when sources disagree: any online adapter outweighs a battery
    // that says it is discharging, and a battery that is charging or full counts as mains even
    // with no adapter listed.
    void powerSupplies_data() {
        QTest::addColumn<QStringList>("supplies"); // "name:type:status-or-online[:scope]"
        QTest::addColumn<int>("expected");         // -1 absent, 0 mains, 1 battery
        QTest::newRow("no supplies") << QStringList{} << -1;
        QTest::newRow("discharging, adapter offline")
            << QStringList{QStringLiteral("BAT0:Battery:Discharging"), QStringLiteral("AC:Mains:0")} << 1;
        QTest::newRow("discharging, adapter online")
            << QStringList{QStringLiteral("BAT0:Battery:Discharging"), QStringLiteral("AC:Mains:1")} << 0;
        QTest::newRow("charging") << QStringList{QStringLiteral("BAT0:Battery:Charging")} << 0;
        QTest::newRow("full, no adapter node") << QStringList{QStringLiteral("BAT0:Battery:Full")} << 0;
        // The scope "Device" marks a peripheral's own battery. It says nothing about the
        // computer's power, so the result is absent rather than battery.
        QTest::newRow("only a mouse battery discharging")
            << QStringList{QStringLiteral("hid-mouse:Battery:Discharging:Device")} << -1;
        QTest::newRow("desktop with a mains node") << QStringList{QStringLiteral("AC:Mains:1")} << 0;
        // An adapter need not have the type Mains; a USB supply that is online counts as well.
        QTest::newRow("USB-C adapter online")
            << QStringList{QStringLiteral("BAT1:Battery:Discharging"), QStringLiteral("ucsi:USB:1")} << 0;
    }
    void powerSupplies() {
        QFETCH(QStringList, supplies);
        QFETCH(int, expected);
        testing::TemporaryHome home;
        home.makeFolder(QStringLiteral("power_supply"));
        for (const QString& entry : supplies) {
            // "hid-mouse:Battery:Discharging:Device" splits into name, type, status and scope. The
            // third field goes to the status file for a battery and to the online file for every
            // other type.
            const QStringList parts = entry.split(QLatin1Char(':'));
            QMap<QString, QByteArray> attributes{{QStringLiteral("type"), parts[1].toUtf8()}};
            attributes.insert(parts[1] == QLatin1String("Battery") ? QStringLiteral("status")
                                                                   : QStringLiteral("online"),
                              parts[2].toUtf8());
            // Only rows with a fourth field get a scope file, so the other rows also cover
            // supplies that have none.
            if (parts.size() > 3)
                attributes.insert(QStringLiteral("scope"), parts[3].toUtf8());
            writeSupply(home, parts[0], attributes);
        }
        // A bus without UPower: the folder decides.
        LiveBatteryPowerReader reader(QDBusConnection::sessionBus(),
                                      home.path(QStringLiteral("power_supply")), answerTimeout);
        const auto answer = reader.onBatteryFromPowerSupplies();
        // Folds the three outcomes into one number: no value gives -1, false gives 0 and true
        // gives 1.
        QCOMPARE(answer ? int(*answer) : -1, expected);
        // An absent answer (-1) is reported as not on battery, just like mains (0). result()
        // blocks until the reading is done, so the remembered value checked next is already up to
        // date.
        QCOMPARE(reader.readIsOnBatteryPower().result(), expected == 1);
        QCOMPARE(reader.isOnBatteryPower(), expected == 1);
    }

    void upowerAnswersBeforeTheFolder() {
        testing::TemporaryHome home;
        // The folder says mains, while the fake says battery. A true result can therefore only
        // have come from the bus.
        writeSupply(home, QStringLiteral("AC"),
                    {{QStringLiteral("type"), "Mains"}, {QStringLiteral("online"), "1"}});
        auto* upower = new FakeUPower;
        ServiceOnBus service(upower, QStringLiteral("org.freedesktop.UPower"),
                             QStringLiteral("/org/freedesktop/UPower"));
        QVERIFY(service.registered());
        LiveBatteryPowerReader reader(QDBusConnection::sessionBus(),
                                      home.path(QStringLiteral("power_supply")), answerTimeout);
        QCOMPARE(reader.onBatteryFromUPower(), std::optional<bool>(true));
        QVERIFY(reader.readIsOnBatteryPower().result());
        QVERIFY(reader.isOnBatteryPower());
        // The object lives on the service's thread, so it must be deleted there and not directly
        // from here. The request is posted while that thread still runs, and the service's
        // destructor then waits for the thread to end.
        upower->deleteLater();
    }

    // A service that takes its time never holds up the caller: the reader answers at once with what
    // it knew and takes the new answer when it comes.
    void slowServicesAreWaitedForOffTheCallersThread() {
        testing::TemporaryHome home;
        writeSupply(home, QStringLiteral("AC"),
                    {{QStringLiteral("type"), "Mains"}, {QStringLiteral("online"), "1"}});
        auto* upower = new FakeUPower;
        auto* screenSaver = new FakeScreenSaver;
        // One gate with no permits is shared by both fakes. It is set before the services start
        // their threads, so neither thread can see the pointer change. Each fake has its own
        // thread, so one that is blocked does not stop the other.
        upower->gate = screenSaver->gate = std::make_shared<QSemaphore>();
        ServiceOnBus powerService(upower, QStringLiteral("org.freedesktop.UPower"),
                                  QStringLiteral("/org/freedesktop/UPower"));
        ServiceOnBus idleService(screenSaver, QStringLiteral("org.freedesktop.ScreenSaver"),
                                 QStringLiteral("/org/freedesktop/ScreenSaver"));
        QVERIFY(powerService.registered() && idleService.registered());

        // Both services hold their answers until the gate opens; were the calls below blocking, they
        // would wait out the whole time-out and then answer mains power and no idle time.
        LiveBatteryPowerReader power(QDBusConnection::sessionBus(), home.path(QStringLiteral("power_supply")),
                                     answerTimeout);
        LiveUserIdleReader idle(QDBusConnection::sessionBus(), {}, answerTimeout);
        // Nothing has been read yet, so these are the starting values: not on battery and not
        // idle. Both differ from what the fakes will say, which makes the later change visible.
        QCOMPARE(power.isOnBatteryPower(), false);
        QCOMPARE(idle.secondsSinceLastInput(), 0.0);
        QFuture<bool> powerReading = power.readIsOnBatteryPower();
        QFuture<double> idleReading = idle.readSecondsSinceLastInput();
        // With no permits released, neither fake can have replied. A finished future here would
        // mean the reader had settled for an answer without waiting for the service.
        QVERIFY(!powerReading.isFinished());
        QVERIFY(!idleReading.isFinished());

        // Far more permits than two reads need, so repeated reads by either reader cannot run the
        // gate dry and block again.
        upower->gate->release(1000);
        // Keeps this thread's event loop running while it waits, so results delivered through that
        // loop can arrive. Calling result() straight away would block the loop.
        QTRY_VERIFY_WITH_TIMEOUT(powerReading.isFinished() && idleReading.isFinished(), 30000);
        QCOMPARE(powerReading.result(), true);
        QCOMPARE(idleReading.result(), 4.0);
        // The finished readings have also replaced the remembered values, which went from false to
        // true and from 0.0 to 4.0.
        QCOMPARE(power.isOnBatteryPower(), true);
        QCOMPARE(idle.secondsSinceLastInput(), 4.0);
        upower->deleteLater();
        screenSaver->deleteLater();
    }

    void idleTimeFromTheDesktop() {
        // Neither service: never idle.
        LiveUserIdleReader reader(QDBusConnection::sessionBus(), {}, answerTimeout);
        QCOMPARE(reader.readSecondsSinceLastInput().result(), 0.0);
        {
            auto* screenSaver = new FakeScreenSaver;
            ServiceOnBus service(screenSaver, QStringLiteral("org.freedesktop.ScreenSaver"),
                                 QStringLiteral("/org/freedesktop/ScreenSaver"));
            QVERIFY(service.registered());
            // The same reader found no service a moment ago, so it has to look for one at each
            // reading and must not remember that it was missing.
            QCOMPARE(reader.readSecondsSinceLastInput().result(), 4.0);
            // GNOME's monitor, when present, is asked first.
            auto* mutter = new FakeMutterIdleMonitor;
            // The screen saver stays registered alongside, so getting 90.5 rather than 4.0 proves
            // the order of preference and not just that the monitor can be read.
            ServiceOnBus mutterService(mutter, QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                                       QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"));
            QVERIFY(mutterService.registered());
            QCOMPARE(reader.readSecondsSinceLastInput().result(), 90.5);
            mutter->deleteLater();
            screenSaver->deleteLater();
        }
    }

    void idleTimeFromAnXServer() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            QSKIP("Xvfb is not installed");
        // The server picks a free display itself and writes its number once it accepts clients, so
        // neither a guessed number taken meanwhile by another test nor a slow start can mislead us.
        QProcess server;
        // The display number arrives on standard output, as file descriptor 1 is passed to
        // -displayfd. Keeping standard error apart stops server messages from mixing with it and
        // leaves them for the failure text below.
        server.setProcessChannelMode(QProcess::SeparateChannels);
        server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp")});
        QVERIFY(server.waitForStarted(60000));
        QDeadlineTimer deadline(60000);
        // Ends when a whole line has arrived, the server has exited or a minute has passed. The
        // wait is kept to at least 1 ms, as a negative time-out would make QProcess wait without
        // limit.
        while (!server.canReadLine() && server.state() == QProcess::Running && !deadline.hasExpired())
            server.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        QVERIFY2(server.canReadLine(), server.readAllStandardError().constData());
        bool isNumber = false;
        // The line ends in a newline, so it is trimmed first: "99\n" becomes 99 and then the
        // display name ":99".
        const int number = server.readLine().trimmed().toInt(&isNumber);
        QVERIFY(isNumber);
        const QByteArray display = ":" + QByteArray::number(number);

        // No idle service on the bus: the X server answers. A busy server now and then refuses a
        // connection, so the first answer counts; QTRY would ask several times more after it and
        // fail on any one refusal.
        LiveUserIdleReader reader(QDBusConnection::sessionBus(), display, answerTimeout);
        std::optional<double> seconds;
        const QDeadlineTimer answerDeadline(60000);
        // Assigns and tests in one step: the loop stops at the first answer, or after a minute
        // without one, in which case the check below fails.
        while (!(seconds = reader.fromX11()) && !answerDeadline.hasExpired())
            QTest::qWait(100);
        QVERIFY(seconds.has_value());
        // The server was started by this test and the waits above add up to about three minutes at
        // most, so ten minutes of idle time would mean a wrong unit or a garbled value.
        QVERIFY(*seconds >= 0 && *seconds < 600);
        QCOMPARE(reader.readSecondsSinceLastInput().result() >= 0, true);
        server.terminate();
        QVERIFY(server.waitForFinished(60000));

        // A display that does not exist gives nothing, and so "not idle".
        QVERIFY(!LiveUserIdleReader(QDBusConnection::sessionBus(), ":9999").fromX11());
    }

    // Temperatures are in thousandths of a degree Celsius, as in the kernel's files, so 40000 is
    // 40 °C. The highest trip reached sets the state: active gives fair, passive gives serious,
    // hot or critical gives critical.
    void thermalZones_data() {
        QTest::addColumn<QStringList>("zones"); // "temp|type=temp,type=temp|mode"
        QTest::addColumn<ThermalState>("expected");
        QTest::newRow("no zones") << QStringList{} << ThermalState::nominal;
        QTest::newRow("below every trip")
            << QStringList{QStringLiteral("40000|active=60000,passive=90000,critical=105000|enabled")}
            << ThermalState::nominal;
        QTest::newRow("fans running")
            << QStringList{QStringLiteral("65000|active=60000,passive=90000|enabled")} << ThermalState::fair;
        // The second zone stands exactly at its passive trip, 90000, and already counts as
        // serious, so reaching a trip is enough. The cool first zone must not hide it.
        QTest::newRow("throttling, worst zone wins")
            << QStringList{QStringLiteral("30000|active=60000|enabled"),
                           QStringLiteral("90000|active=60000,passive=90000,critical=105000|enabled")}
            << ThermalState::serious;
        QTest::newRow("at the critical trip")
            << QStringList{QStringLiteral("105000|critical=105000|enabled")} << ThermalState::critical;
        QTest::newRow("hot trip") << QStringList{QStringLiteral("99000|hot=95000|enabled")}
                                  << ThermalState::critical;
        QTest::newRow("disabled zone")
            << QStringList{QStringLiteral("105000|critical=105000|disabled")} << ThermalState::nominal;
        // Taken literally, a trip at 0 would be passed by any normal temperature, and 45000 would
        // read as critical. It has to be ignored.
        QTest::newRow("unset trip at 0")
            << QStringList{QStringLiteral("45000|critical=0|enabled")} << ThermalState::nominal;
        QTest::newRow("unreadable temperature")
            << QStringList{QStringLiteral("|critical=1000|enabled")} << ThermalState::nominal;
    }
    void thermalZones() {
        QFETCH(QStringList, zones);
        QFETCH(ThermalState, expected);
        testing::TemporaryHome home;
        home.makeFolder(QStringLiteral("thermal"));
        for (int index = 0; index < zones.size(); ++index) {
            // Empty parts are kept here, so "|critical=1000|enabled" still has its trips at index
            // 1 and its mode at index 2, with an empty temperature in front.
            const QStringList parts = zones[index].split(QLatin1Char('|'));
            const QString zone = QStringLiteral("thermal/thermal_zone%1/").arg(index);
            home.writeFile(zone + QStringLiteral("temp"), parts[0].toUtf8() + '\n');
            home.writeFile(zone + QStringLiteral("mode"), parts[2].toUtf8() + '\n');
            const QStringList trips = parts[1].split(QLatin1Char(','), Qt::SkipEmptyParts);
            // Trips are numbered from 0 within each zone, and the type and temperature files are
            // paired by that number: "active=60000" as the first trip fills trip_point_0_type and
            // trip_point_0_temp.
            for (int trip = 0; trip < trips.size(); ++trip) {
                const QStringList typeAndTemperature = trips[trip].split(QLatin1Char('='));
                home.writeFile(zone + QStringLiteral("trip_point_%1_type").arg(trip),
                               typeAndTemperature[0].toUtf8());
                home.writeFile(zone + QStringLiteral("trip_point_%1_temp").arg(trip),
                               typeAndTemperature[1].toUtf8());
            }
        }
        // The kernel's class folder holds links to the zones.
        home.makeFolder(QStringLiteral("class"));
        // The reader is given only the folder of links, so it must follow them; a scan that
        // accepted real folders alone would find no zones and report nominal.
        for (int index = 0; index < zones.size(); ++index)
            home.makeLink(QStringLiteral("class/thermal_zone%1").arg(index),
                          home.path(QStringLiteral("thermal/thermal_zone%1").arg(index)));
        QCOMPARE(LiveThermalStateReader(home.path(QStringLiteral("class"))).thermalState(), expected);
    }

    void meminfoSwapAndPhysicalMemory() {
        testing::TemporaryHome home;
        const QString path = home.writeFile(QStringLiteral("meminfo"), "MemTotal:       16318412 kB\n"
                                                                       "MemFree:         1234567 kB\n"
                                                                       "HugePages_Total:       0\n"
                                                                       "SwapTotal:       2097148 kB\n"
                                                                       "SwapFree:        1048576 kB\n");
        LiveSystemMemoryReader reader(path);
        // Swap in use is total minus free: 2097148 - 1048576 = 1048572 kB, with each kB counted as
        // 1024 bytes. The HugePages line, which has no unit, must not upset the parsing.
        QCOMPARE(reader.swapUsedBytes(), std::optional<quint64>(1048572ull * 1024));
        QCOMPARE(reader.physicalMemoryBytes(), 16318412ull * 1024);
        // The live machine answers too (the figures themselves vary).
        QVERIFY(LiveSystemMemoryReader::shared().physicalMemoryBytes() > 0);
        // Only the presence of a value is checked, because a machine with no swap in use rightly
        // reports 0.
        QVERIFY(LiveSystemMemoryReader::shared().swapUsedBytes().has_value());
    }

    // Each level includes its lower bound: 256 MiB is 268'435'456 bytes and already elevated, and
    // 2 GiB is 2'147'483'648 bytes and already high. The rows one byte below pin down both edges.
    void swapLevels_data() {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<MemoryPressureLevel>("level");
        QTest::newRow("none") << quint64(0) << MemoryPressureLevel::normal;
        QTest::newRow("just under 256 MiB") << quint64(268'435'455) << MemoryPressureLevel::normal;
        QTest::newRow("256 MiB") << quint64(268'435'456) << MemoryPressureLevel::elevated;
        QTest::newRow("2 GiB less one byte") << quint64(2'147'483'647) << MemoryPressureLevel::elevated;
        QTest::newRow("2 GiB") << quint64(2'147'483'648) << MemoryPressureLevel::high;
    }
    void swapLevels() {
        QFETCH(quint64, bytes);
        QFETCH(MemoryPressureLevel, level);
        QCOMPARE(SystemMemorySnapshot::levelFor(bytes), level);
    }

    void continuousTimerFiresOnceAndCanBeReplaced() {
        LiveContinuousTimer timer;
        // The spy listens to the signal of the base class, the one that code holding a plain
        // ContinuousTimer would connect to. Its wait() runs the event loop the timer needs in
        // order to fire.
        QSignalSpy fired(&timer, &ContinuousTimer::timeout);
        timer.start(10ms);
        QVERIFY(timer.isActive());
        QVERIFY(fired.wait(30000));
        QVERIFY(!timer.isActive());
        QCOMPARE(fired.size(), 1);

        // A stopped timer stays quiet; a zero delay still fires.
        timer.start(5ms);
        timer.stop();
        // Restarts the same object straight after a stop. The spy is never cleared, so a total of
        // 2 means exactly one more shot, with none counted from the stopped 5 ms run.
        timer.start(0ns);
        QVERIFY(fired.wait(30000));
        QCOMPARE(fired.size(), 2);
    }
};

// Provides an application object and event loop without a display. The .moc include that follows
// is needed because the Q_OBJECT classes are defined in this source file and not in a header.
QTEST_GUILESS_MAIN(MonitoringPlatformTest)
#include "tst_MonitoringPlatform.moc"
