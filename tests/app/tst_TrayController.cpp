#include "app/tray/TrayController.h"
#include "app/tray/TrayPopover.h"
#include "ui/widgets/PaletteScope.h"

#include "FakeStatusNotifierWatcher.h"
#include "TrayTestSupport.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QtTest/QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

constexpr quint64 GiB = 1024ull * 1024 * 1024;

// What the demo home shows: two Ollama models and one of LM Studio whose figure is not in yet.
QList<DetectedModel> demoModels() {
    return {makeModel(QStringLiteral("ollama/qwen2.5:7b"), Runtime::ollama, true, 6654289920ull),
            makeModel(QStringLiteral("ollama/llama3.2:latest"), Runtime::ollama, true, 3571231744ull),
            makeModel(QStringLiteral("lmstudio/meta-llama-3.1-8b-instruct"), Runtime::lmStudio, true,
                      std::nullopt),
            makeModel(QStringLiteral("gguf/ggml-vocab-falcon"), Runtime::llamaCpp, false)};
}

struct TrayFixture {
    explicit TrayFixture(bool trayAvailable = true)
        : controller(TrayController::Services{tray.rig.activity, tray.badges, tray.rig.prefs, tray.navigation,
                                              tray.actions, tray.updater, tray.analytics.tracking()},
                     TrayController::Callbacks{[this] { ++windowShown; }, [this] { ++quits; },
                                               [this] { ++appeared; },
                                               [trayAvailable] { return trayAvailable; }}) {}
    TrayRig tray;
    int windowShown = 0;
    int quits = 0;
    int appeared = 0;
    TrayController controller;
};

// A controller that follows the desktop's own tray hosts: no stand-in says whether a tray exists.
struct LiveHostsTray {
    TrayRig tray;
    int appeared = 0;
    TrayController controller{TrayController::Services{tray.rig.activity, tray.badges, tray.rig.prefs,
                                                       tray.navigation, tray.actions, tray.updater,
                                                       tray.analytics.tracking()},
                              TrayController::Callbacks{{}, {}, [this] { ++appeared; }, {}}};
};

template <typename T> T* child(QWidget& parent, const QString& name) {
    T* found = parent.findChild<T*>(name);
    if (!found)
        qFatal("no child named %s", qPrintable(name));
    return found;
}

} // namespace

class TrayControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void iconFollowsThePreferenceAndWiresEachTimeItAppears() {
        TrayFixture fixture;
        QVERIFY(fixture.controller.isIconShown());
        QCOMPARE(fixture.appeared, 1);
        QSignalSpy shown(&fixture.controller, &TrayController::iconShownChanged);
        fixture.tray.rig.prefs.setShowInMenuBar(false);
        QVERIFY(!fixture.controller.isIconShown());
        fixture.tray.rig.prefs.setShowInMenuBar(true);
        QVERIFY(fixture.controller.isIconShown());
        QCOMPARE(fixture.appeared, 2);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0).at(0).toBool(), false);
        QCOMPARE(shown.at(1).at(0).toBool(), true);
    }

    void withoutATrayTheIconStaysAwayAndThePreferenceStays() {
        TrayFixture fixture(false);
        QVERIFY(!fixture.controller.isIconShown());
        QCOMPARE(fixture.appeared, 0);
        QVERIFY(fixture.tray.rig.prefs.showInMenuBar());
    }

    void iconAndToolTipFollowTheLiveState() {
        TrayFixture fixture;
        QSystemTrayIcon& icon = fixture.controller.trayIcon();
        QVERIFY(!fixture.controller.iconShowsSweep());
        QCOMPARE(icon.toolTip(), QStringLiteral("Tarnwell"));
        QVERIFY(!icon.icon().isNull());

        fixture.tray.rig.sample({makeModel(QStringLiteral("ollama/a"), Runtime::ollama, true, 2 * GiB)});
        QVERIFY(fixture.controller.iconShowsSweep());
        QCOMPARE(icon.toolTip(), QStringLiteral("Tarnwell · 2 GB"));
        fixture.tray.rig.prefs.setMenuBarDisplayMode(MenuBarDisplayMode::iconOnly);
        QCOMPARE(icon.toolTip(), QStringLiteral("Tarnwell"));

        QCOMPARE(fixture.controller.iconDot(), AttentionDot::none);
        fixture.tray.badges.recordAlert();
        QCOMPARE(fixture.controller.iconDot(), AttentionDot::orange);
        fixture.tray.badges.updateGuardState(MemoryGuardState::critical);
        QCOMPARE(fixture.controller.iconDot(), AttentionDot::red);

        // The dot is cut into the icon's upper right corner.
        const QImage image = icon.icon().pixmap(QSize(32, 32)).toImage();
        const QColor corner = image.pixelColor(image.width() - 5, 5);
        QVERIFY2(corner.red() > 200 && corner.green() < 120, qPrintable(corner.name(QColor::HexArgb)));
    }

    // A panel started after Tarnwell (launch at login racing it): the icon comes when the panel's tray
    // host does, and goes again with it, each time saying so to the application.
    void aTrayHostThatComesLaterBringsTheIcon() {
        FakeStatusNotifierWatcher panel;
        LiveHostsTray live;
        TrayRig& tray = live.tray;
        TrayController& controller = live.controller;
        const int& appeared = live.appeared;
        QSignalSpy shown(&controller, &TrayController::iconShownChanged);
        QVERIFY(!controller.isIconShown());

        // The watcher comes first; its host a moment later.
        QVERIFY(panel.appear());
        QTRY_VERIFY(panel.reads >= 1);
        QTest::qWait(100);
        QVERIFY(!controller.isIconShown());
        QCOMPARE(appeared, 0);

        panel.registerHost();
        QTRY_VERIFY(controller.isIconShown());
        QCOMPARE(appeared, 1);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).at(0).toBool(), true);

        panel.leave();
        QTRY_VERIFY(!controller.isIconShown());
        QCOMPARE(shown.size(), 2);
        // With "show in tray" off the icon stays away whatever the panel does.
        tray.rig.prefs.setShowInMenuBar(false);
        QVERIFY(panel.appear());
        QTRY_VERIFY(panel.reads >= 3);
        QTest::qWait(100);
        QVERIFY(!controller.isIconShown());
        tray.rig.prefs.setShowInMenuBar(true);
        QVERIFY(controller.isIconShown());
    }

    void clickOpensThePopoverWhichActsOnItsRows() {
        TrayFixture fixture;
        fixture.tray.rig.sample(demoModels());
        fixture.tray.badges.recordAlert();
        fixture.controller.togglePopover();
        TrayPopover& popover = fixture.controller.popover();
        QVERIFY(popover.isVisible());
        QCOMPARE(popover.width(), TrayPopover::popoverWidth);
        QCOMPARE(fixture.tray.badges.attentionCount(), 0);
        QCOMPARE(fixture.tray.analytics.events(), QStringList{QStringLiteral("menu_bar_opened")});
        QCOMPARE(fixture.controller.iconDot(), AttentionDot::none);

        QWidget* row = child<QWidget>(popover, QStringLiteral("row:ollama/llama3.2:latest"));
        QTest::mouseClick(child<QAbstractButton>(*row, QStringLiteral("action")), Qt::LeftButton);
        QCOMPARE(fixture.tray.actions.calls, QStringList{QStringLiteral("unload ollama/llama3.2:latest")});
        fixture.tray.actions.finishOldest(ActionOutcome::succeeded(QStringLiteral("Unloaded llama3.2:latest")));
        spinUntil([&] {
            QWidget* current = popover.findChild<QWidget*>(QStringLiteral("row:ollama/llama3.2:latest"));
            auto* outcome = current ? current->findChild<QLabel*>(QStringLiteral("outcome")) : nullptr;
            return outcome && outcome->text() == QStringLiteral("Unloaded llama3.2:latest");
        });

        QTest::mouseClick(child<QAbstractButton>(popover, QStringLiteral("command:Settings…")), Qt::LeftButton);
        QCOMPARE(fixture.tray.navigation.selection(), Screen::settings);
        QCOMPARE(fixture.windowShown, 1);

        // A click on the icon closes it; the same click must not open it again.
        fixture.controller.togglePopover();
        QVERIFY(!popover.isVisible());
        fixture.controller.togglePopover();
        QVERIFY(!popover.isVisible());
    }

    // Under a real X server with a tray host (run by hand: QT_QPA_PLATFORM=xcb DISPLAY=... with trayer
    // started), the icon is embedded and the popover hangs from the rectangle the tray reports.
    void realTrayPlacesThePopoverAtTheIcon() {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("needs an X server with a tray host");
        LiveHostsTray live;
        TrayRig& tray = live.tray;
        TrayController& controller = live.controller;
        const int& appeared = live.appeared;
        tray.rig.sample(demoModels());
        QVERIFY(controller.isIconShown());
        QCOMPARE(appeared, 1);
        QVERIFY(QTest::qWaitFor([&] { return !controller.trayIcon().geometry().isEmpty(); }, 5000));
        const QRect icon = controller.trayIcon().geometry();
        controller.togglePopover();
        TrayPopover& popover = controller.popover();
        QVERIFY(QTest::qWaitForWindowExposed(&popover));
        const QRect available = popover.screen()->availableGeometry();
        QCOMPARE(popover.pos(), PopoverPlacement::topLeft(icon, QCursor::pos(), popover.size(), available));
        QVERIFY(available.contains(popover.frameGeometry()));
        qInfo() << "tray icon at" << icon << "popover at" << popover.geometry();
        QTest::qWait(300);
        QVERIFY(popover.screen()->grabWindow(0).save(QCoreApplication::applicationDirPath() +
                                                     QStringLiteral("/tray-on-x.png")));
    }

    // Pictures of the popover with the demo's data, light and dark, beside the test program.
    void renderPictures() {
        TrayFixture fixture;
        fixture.tray.rig.sample(demoModels());
        fixture.tray.findUpdate(QStringLiteral("2.4.1"));
        fixture.controller.popoverModel().perform(QStringLiteral("lmstudio/meta-llama-3.1-8b-instruct"),
                                                  PrimaryModelAction::quit);
        fixture.tray.actions.finishOldest(ActionOutcome::unsupported(
            QStringLiteral("Tarnwell can't identify which app is hosting this model, so it won't try to quit "
                           "anything.")));
        spinUntil([&] { return fixture.tray.actions.runningCount() == 0 && fixture.tray.analytics.events().size() == 2; });
        TrayPopover& popover = fixture.controller.popover();
        for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
            setColorScheme(&popover, scheme);
            popover.rebuildNow();
            const QString file = QCoreApplication::applicationDirPath() +
                                 (scheme == ColorScheme::dark ? QStringLiteral("/tray-popover-dark.png")
                                                              : QStringLiteral("/tray-popover-light.png"));
            QVERIFY(popover.grab().save(file));
        }
        QVERIFY(popover.height() > 200);
    }
};

QTEST_MAIN(TrayControllerTest)
#include "tst_TrayController.moc"
