// The main window brought back by every way in, under a real X server with a real window manager
// (openbox) and a tray host: minimized, or left on another desktop, the window must come back
// un-minimized, onto the desktop the user is looking at, raised and focused, whether the user starts
// Tarnwell again, chooses "Open Tarnwell" in the tray, clicks a notification or chooses "Settings…".
// What the window manager did is read back from the X server (WM_STATE, _NET_WM_DESKTOP,
// _NET_ACTIVE_WINDOW), not from what the program asked for.
//
// The X server and the window manager are started before the QApplication exists (the platform
// plugin connects to the display on construction), so this test has its own main().

#include "app/ShellRules.h"
#include "app/SingleInstance.h"
#include "app/tray/PopoverModel.h"
#include "app/tray/widgets/TrayController.h"
#include "app/widgets/MainWindow.h"
#include "app/widgets/TarnwellApp.h"
#include "platform/linux/LiveNotificationScheduler.h"
#include "preferences/AppPreferences.h"
#include "ui/AppNavigation.h"
#include "watchers/AlertNotifications.h"
#include "watchers/SampleIngestionCoordinator.h"

#include "../watchers/FakeNotificationServer.h"
#include "AppTestSupport.h"
#include "VirtualDesktop.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

enum class Minimized { no, byUser, byProgram };

constexpr long iconicState = 3;
constexpr long normalState = 1;
// openbox answers within milliseconds on an idle machine; on a loaded two-core one a panel's strut or a
// window's state can take several seconds to be told.
constexpr int windowManagerWait = 20000;

Display* display() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
}

Window root() {
    return DefaultRootWindow(display());
}

// The first `count` 32-bit items of a property, or none without one.
QList<unsigned long> propertyItems(Window window, const char* name, Atom type, long count) {
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    QList<unsigned long> values;
    if (XGetWindowProperty(display(), window, XInternAtom(display(), name, False), 0, count, False, type,
                           &actualType, &format, &items, &remaining, &data) == Success &&
        format == 32 && data) {
        const auto* first = reinterpret_cast<const unsigned long*>(data);
        values = QList<unsigned long>(first, first + items);
    }
    if (data)
        XFree(data);
    return values;
}

// The first 32-bit item of a property, or -1 without one.
long windowProperty(Window window, const char* name, Atom type) {
    const QList<unsigned long> values = propertyItems(window, name, type, 1);
    return values.isEmpty() ? -1 : long(values.first());
}

long wmState(Window window) {
    return windowProperty(window, "WM_STATE", XInternAtom(display(), "WM_STATE", False));
}
long desktopOf(Window window) {
    return windowProperty(window, "_NET_WM_DESKTOP", XA_CARDINAL);
}
long currentDesktop() {
    return windowProperty(root(), "_NET_CURRENT_DESKTOP", XA_CARDINAL);
}
long activeWindow() {
    return windowProperty(root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
}

// A pager's request to the window manager.
void askWindowManager(const char* type, long value) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = root();
    message.xclient.message_type = XInternAtom(display(), type, False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = value;
    message.xclient.data.l[1] = CurrentTime;
    XSendEvent(display(), root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    XFlush(display());
}

// A panel as a desktop's own would be: a dock window of another client that reserves `strut` (left,
// right, top, bottom, as _NET_WM_STRUT_PARTIAL takes them) along the edge it sits on.
class Panel {
public:
    Panel(QRect place, const std::array<long, 12>& strut) : display_(XOpenDisplay(nullptr)) {
        if (!display_)
            return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), place.x(), place.y(),
                                      unsigned(place.width()), unsigned(place.height()), 0, 0, 0);
        const Atom dock = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(strut.data()), 12);
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(strut.data()), 4);
        XMapWindow(display_, window_);
        XFlush(display_);
    }
    ~Panel() {
        if (!display_)
            return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    bool isValid() const { return display_ != nullptr; }

private:
    Display* display_;
    Window window_ = None;
};

// The free area the window manager works out from the panels (_NET_WORKAREA of the current desktop).
QRect workArea() {
    const long desktop = std::max(currentDesktop(), 0L);
    const QList<unsigned long> values =
        propertyItems(root(), "_NET_WORKAREA", XA_CARDINAL, 4 * (desktop + 1));
    if (values.size() < 4 * (desktop + 1))
        return {};
    const qsizetype at = 4 * desktop;
    return QRect(int(values[at]), int(values[at + 1]), int(values[at + 2]), int(values[at + 3]));
}

// Where the window manager's frame around `client` lies on the screen, borders included: the client's
// ancestor that is a child of the root window.
QRect frameOnScreen(Window client) {
    Window window = client;
    for (int depth = 0; depth < 16; ++depth) {
        Window rootWindow = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display(), window, &rootWindow, &parent, &children, &count))
            return {};
        if (children)
            XFree(children);
        if (parent == rootWindow || parent == None)
            break;
        window = parent;
    }
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display(), window, &attributes))
        return {};
    const int border = attributes.border_width;
    return QRect(attributes.x, attributes.y, attributes.width + 2 * border, attributes.height + 2 * border);
}

QString describe(QRect frame, QRect free) {
    return QStringLiteral("the frame at %1,%2 %3 x %4 in a free area at %5,%6 %7 x %8")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(free.x())
        .arg(free.y())
        .arg(free.width())
        .arg(free.height());
}

bool frameExtentsKnown(Window window) {
    return propertyItems(window, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4).size() == 4;
}

} // namespace

Q_DECLARE_METATYPE(Minimized)

class WindowActivationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QTRY_VERIFY2_WITH_TIMEOUT(windowProperty(root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) > 0,
                                  "openbox runs but never took the virtual display", 20000);
        if (windowProperty(root(), "_NET_NUMBER_OF_DESKTOPS", XA_CARDINAL) < 2)
            askWindowManager("_NET_NUMBER_OF_DESKTOPS", 2);
        QTRY_VERIFY(windowProperty(root(), "_NET_NUMBER_OF_DESKTOPS", XA_CARDINAL) >= 2);

        notifications_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications"));
        QVERIFY(server_.registerOn(notifications_));

        home_ = std::make_unique<TemporaryHome>();
        auto defaults = std::make_unique<InMemoryUserDefaults>();
        defaults->setValue(shell::onboardingCompletedKey, true);
        app_ = std::make_unique<TarnwellApp>(appOptions(*home_, std::move(defaults)));
        app_->start();
        QVERIFY(QTest::qWaitForWindowActive(app_->mainWindow()));

        // This process is the running Tarnwell; a second start (the probe) hands over to it.
        instance_ = std::make_unique<SingleInstance>(runtime_.filePath(QStringLiteral("tarnwell")));
        QCOMPARE(instance_->claim(), SingleInstance::Outcome::primary);
        connect(instance_.get(), &SingleInstance::activationRequested, app_.get(), &TarnwellApp::showMainWindow);

        LiveNotificationScheduler* scheduler = app_->services().ingestion().notificationSchedulers().value(0);
        QVERIFY(scheduler);
        scheduler->setCategories(AlertNotification::categories());
    }

    void cleanupTestCase() {
        instance_.reset();
        app_.reset();
        notifications_.unregisterService(LiveNotificationScheduler::service);
        notifications_.unregisterObject(LiveNotificationScheduler::objectPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }

    void everyWayInBringsTheWindowBack_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<Minimized>("minimized");
        QTest::addColumn<bool>("elsewhere");
        for (const QString& way : {QStringLiteral("second start"), QStringLiteral("second start with a startup id"),
                                  QStringLiteral("tray"), QStringLiteral("notification"),
                                  QStringLiteral("notification with a token"), QStringLiteral("settings")}) {
            QTest::newRow(qPrintable(way + QStringLiteral(", minimized"))) << way << Minimized::byUser << false;
            QTest::newRow(qPrintable(way + QStringLiteral(", on another desktop"))) << way << Minimized::no << true;
            QTest::newRow(qPrintable(way + QStringLiteral(", minimized on another desktop")))
                << way << Minimized::byUser << true;
        }
        QTest::newRow("tray, minimized by the program") << QStringLiteral("tray") << Minimized::byProgram << false;
    }
    void everyWayInBringsTheWindowBack() {
        QFETCH(QString, way);
        QFETCH(Minimized, minimized);
        QFETCH(bool, elsewhere);
        MainWindow* window = app_->mainWindow();
        const Window id = Window(window->winId());
        QTRY_COMPARE_WITH_TIMEOUT(wmState(id), normalState, windowManagerWait);
        QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), windowManagerWait);
        // Qt sends an activation it had put off until the window was mapped again once it reads the
        // map event, which can come after the last row's checks passed; let it land before this row
        // iconifies the window, or it brings the window straight back.
        QTest::qWait(300);
        app_->services().navigation().setSelection(tarnwell::Screen::models);

        if (minimized == Minimized::byProgram)
            window->showMinimized();
        // The frame's button: the window manager iconifies the window without Qt asking for it.
        if (minimized == Minimized::byUser) {
            XIconifyWindow(display(), id, DefaultScreen(display()));
            XFlush(display());
        }
        if (minimized != Minimized::no) {
            QTRY_COMPARE_WITH_TIMEOUT(wmState(id), iconicState, windowManagerWait);
            QTRY_VERIFY_WITH_TIMEOUT(window->windowState() & Qt::WindowMinimized, windowManagerWait);
        }
        if (elsewhere) {
            const long other = (currentDesktop() + 1) % windowProperty(root(), "_NET_NUMBER_OF_DESKTOPS", XA_CARDINAL);
            askWindowManager("_NET_CURRENT_DESKTOP", other);
            QTRY_COMPARE_WITH_TIMEOUT(currentDesktop(), other, windowManagerWait);
            QVERIFY(desktopOf(id) != other);
        }

        bool opensActivity = false;
        if (way.startsWith(QStringLiteral("second start"))) {
            QProcess second;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
            if (way.endsWith(QStringLiteral("startup id")))
                environment.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QStringLiteral("test-launcher-1_TIME100"));
            second.setProcessEnvironment(environment);
            second.start(QStringLiteral(TARNWELL_SINGLE_INSTANCE_PROBE), {instance_->directory()});
            // The running instance answers while this waits.
            QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
            QCOMPARE(second.readAllStandardOutput().trimmed(), QByteArray("handed-over"));
        } else if (way == QStringLiteral("tray")) {
            app_->tray()->popoverModel().openApp();
        } else if (way == QStringLiteral("settings")) {
            app_->settingsAction()->trigger();
        } else {
            opensActivity = true;
            clickNotification(way.endsWith(QStringLiteral("token")));
        }

        QTRY_COMPARE_WITH_TIMEOUT(wmState(id), normalState, windowManagerWait);
        QTRY_COMPARE_WITH_TIMEOUT(desktopOf(id), currentDesktop(), windowManagerWait);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), long(id), windowManagerWait);
        QTRY_VERIFY_WITH_TIMEOUT(!(window->windowState() & Qt::WindowMinimized), windowManagerWait);
        QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), windowManagerWait);
        if (opensActivity)
            QCOMPARE(app_->services().navigation().selection(), tarnwell::Screen::activity);
        if (way == QStringLiteral("settings"))
            QCOMPARE(app_->services().navigation().selection(), tarnwell::Screen::settings);
    }

    // Closed, the window lets go of its window-system window; opened again it has a new one, brought
    // forward like the first, which leaves the taskbar as the first did (with the tray icon up and the
    // taskbar entry turned off).
    void aClosedWindowOpensAgainAsItWas() {
        QTRY_VERIFY_WITH_TIMEOUT(app_->hasTrayIcon(), windowManagerWait);
        MainWindow* window = app_->mainWindow();
        const Window before = Window(window->winId());
        QTRY_COMPARE_WITH_TIMEOUT(wmState(before), normalState, windowManagerWait);
        QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), windowManagerWait);
        const Atom skipTaskbar = XInternAtom(display(), "_NET_WM_STATE_SKIP_TASKBAR", False);
        const auto skipsTaskbar = [skipTaskbar](Window id) {
            return propertyItems(id, "_NET_WM_STATE", XA_ATOM, 16).contains(skipTaskbar);
        };
        AppPreferences& preferences = app_->services().preferences();
        const bool showedInTaskbar = preferences.showInDock();
        const auto restore = qScopeGuard([&] { preferences.setShowInDock(showedInTaskbar); });
        preferences.setShowInDock(false);
        QTRY_VERIFY_WITH_TIMEOUT(skipsTaskbar(before), windowManagerWait);

        window->hide();
        QTRY_COMPARE(window->internalWinId(), WId(0));
        app_->tray()->popoverModel().openApp();
        QTRY_VERIFY(window->internalWinId() != 0);
        const Window after = Window(window->internalWinId());
        QTRY_COMPARE_WITH_TIMEOUT(wmState(after), normalState, windowManagerWait);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), long(after), windowManagerWait);
        QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), windowManagerWait);
        QTRY_VERIFY_WITH_TIMEOUT(skipsTaskbar(after), windowManagerWait);
    }

    // On a screen with panels, the window opens with its frame (openbox's title bar and borders) inside
    // the free area the panels leave, as large as that area allows: whether the window manager told the
    // frame before the window was shown, or only once it managed it. Where the frame ended up is read
    // from the X server.
    void theFrameFitsBesideThePanels_data() {
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QList<long>>("strut");
        QTest::addColumn<QRect>("free");
        QTest::addColumn<bool>("frameToldFirst");
        // The virtual screen; trayer reserves no room of its own.
        const QRect screen(0, 0, 1280, 800);
        // left, right, top, bottom, then the start and end of each along its edge.
        const QList<long> bottom{0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0, screen.width() - 1};
        const QList<long> left{48, 0, 0, 0, 0, screen.height() - 1, 0, 0, 0, 0, 0, 0};
        const QRect bottomPlace(0, screen.height() - 32, screen.width(), 32);
        const QRect leftPlace(0, 0, 48, screen.height());
        const QRect aboveBottom = screen.adjusted(0, 0, 0, -32);
        const QRect rightOfLeft = screen.adjusted(48, 0, 0, 0);
        QTest::newRow("bottom panel, frame told first") << bottomPlace << bottom << aboveBottom << true;
        QTest::newRow("bottom panel, shown at once") << bottomPlace << bottom << aboveBottom << false;
        QTest::newRow("left panel, frame told first") << leftPlace << left << rightOfLeft << true;
        QTest::newRow("left panel, shown at once") << leftPlace << left << rightOfLeft << false;
    }
    void theFrameFitsBesideThePanels() {
        QFETCH(QRect, place);
        QFETCH(QList<long>, strut);
        QFETCH(QRect, free);
        QFETCH(bool, frameToldFirst);
        std::array<long, 12> reserved{};
        std::copy(strut.begin(), strut.end(), reserved.begin());
        {
            Panel panel(place, reserved);
            QVERIFY(panel.isValid());
            QTRY_COMPARE_WITH_TIMEOUT(workArea(), free, windowManagerWait);
            // The panel is part of what the window's screen reports.
            QTRY_COMPARE_WITH_TIMEOUT(qGuiApp->primaryScreen()->availableGeometry(), free, windowManagerWait);

            MainWindow window;
            const Window id = Window(window.winId());
            if (frameToldFirst)
                QTRY_VERIFY_WITH_TIMEOUT(frameExtentsKnown(id), windowManagerWait);
            window.show();
            QTRY_COMPARE_WITH_TIMEOUT(wmState(id), normalState, windowManagerWait);
            QTRY_VERIFY2_WITH_TIMEOUT(free.contains(frameOnScreen(id)), qPrintable(describe(frameOnScreen(id), free)), windowManagerWait);
            // No smaller than that: each way it fills the free area or has the size it asks for.
            QTRY_VERIFY_WITH_TIMEOUT(window.isVisible() && window.geometry().size() != QSize(), windowManagerWait);
            const QRect frame = frameOnScreen(id);
            QVERIFY(frame.width() == free.width() || window.width() == MainWindow::preferredSize.width());
            QVERIFY(frame.height() == free.height() || window.height() == MainWindow::preferredSize.height());
            QVERIFY(window.minimumSize().height() <= free.height());
        }
    }

private:
    // Posts an idle-model alert through the application's notification service, then clicks its body as
    // the notification server reports it: the server's activation token first where it gives one.
    void clickNotification(bool withToken) {
        LiveNotificationScheduler* scheduler = app_->services().ingestion().notificationSchedulers().value(0);
        AlertNotification idle;
        idle.kind = AlertNotification::Kind::idleModel;
        idle.identifier = QStringLiteral("idleModel|ollama/llama3:8b");
        idle.modelID = QStringLiteral("ollama/llama3:8b");
        idle.subjectName = QStringLiteral("llama3:8b");
        const uint before = server_.lastID;
        QFuture<bool> added = scheduler->add(AlertNotification::request(idle));
        QTRY_VERIFY(added.isFinished());
        QVERIFY(added.result());
        QCOMPARE(server_.lastID, before + 1);
        if (withToken)
            emitSignal(QStringLiteral("ActivationToken"), {server_.lastID, QStringLiteral("dunst-9_TIME100")});
        emitSignal(QStringLiteral("ActionInvoked"), {server_.lastID, QStringLiteral("default")});
    }
    void emitSignal(const QString& name, const QVariantList& arguments) {
        QDBusMessage message =
            QDBusMessage::createSignal(LiveNotificationScheduler::objectPath, LiveNotificationScheduler::service, name);
        message.setArguments(arguments);
        QVERIFY(notifications_.send(message));
    }

    QTemporaryDir runtime_;
    QDBusConnection notifications_{QString()};
    FakeNotificationServer server_;
    std::unique_ptr<TemporaryHome> home_;
    std::unique_ptr<TarnwellApp> app_;
    std::unique_ptr<SingleInstance> instance_;
};

int main(int argc, char** argv) {
    VirtualDesktop desktop;
    if (!desktop.start() || !desktop.startWindowManager()) {
        std::fprintf(stderr, "FAIL: the window test needs a virtual X server with a window manager: %s\n",
                     desktop.error().c_str());
        return EXIT_FAILURE;
    }
    // The real platform plugin on the virtual display.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("DESKTOP_STARTUP_ID");
    int status = EXIT_FAILURE;
    {
        QApplication application(argc, argv);
        WindowActivationTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "tst_WindowActivation.moc"
