#include "app/tray/widgets/TrayController.h"
#include "app/tray/widgets/TrayPopover.h"
#include "ui/widgets/MemoryAmountLabel.h"
#include "ui/widgets/PaletteScope.h"

#include "FakeStatusNotifierWatcher.h"
#include "TrayTestSupport.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QLabel>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QtTest/QtTest>

#include <algorithm>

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

// The demo's models with the two Ollama models holding `extra` more bytes: a sample of figures only.
QList<DetectedModel> demoModelsHolding(quint64 extra) {
    QList<DetectedModel> models = demoModels();
    models[0].loadedSizeBytes = *models[0].loadedSizeBytes + extra;
    models[1].loadedSizeBytes = *models[1].loadedSizeBytes + extra;
    return models;
}

QRect availableArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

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

        // A click on the icon closes it; the same click must not open it again.
        fixture.controller.togglePopover();
        QVERIFY(!popover.isVisible());
        fixture.controller.togglePopover();
        QVERIFY(!popover.isVisible());

        // A later click opens it again, and a command acts.
        QTRY_VERIFY(!popover.justClosed());
        fixture.controller.togglePopover();
        QVERIFY(popover.isVisible());
        QTest::mouseClick(child<QAbstractButton>(popover, QStringLiteral("command:Settings…")), Qt::LeftButton);
        QCOMPARE(fixture.tray.navigation.selection(), Screen::settings);
        QCOMPARE(fixture.windowShown, 1);
    }

    // A command that brings the window up closes the popover, as a tray menu closes once an item is
    // chosen, rather than leaving it over the window it opened; the rest leave it open.
    void eachCommandThatOpensTheWindowClosesThePopover_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<Screen>("screen");
        QTest::newRow("Open Tarnwell") << QStringLiteral("Open Tarnwell") << Screen::models;
        QTest::newRow("Settings…") << QStringLiteral("Settings…") << Screen::settings;
        QTest::newRow("Reclaim Space…") << QStringLiteral("Reclaim Space…") << Screen::reclaimSpace;
    }
    void eachCommandThatOpensTheWindowClosesThePopover() {
        QFETCH(QString, command);
        QFETCH(Screen, screen);
        TrayFixture fixture;
        fixture.tray.rig.sample(demoModels());
        fixture.tray.navigation.select(Screen::models);
        fixture.controller.togglePopover();
        TrayPopover& popover = fixture.controller.popover();
        QVERIFY(popover.isVisible());
        // Pausing is no command that leaves: the popover stays to show the new state.
        QTest::mouseClick(child<QAbstractButton>(popover, QStringLiteral("pause")), Qt::LeftButton);
        QVERIFY(popover.isVisible());

        QTest::mouseClick(child<QAbstractButton>(popover, QStringLiteral("command:") + command), Qt::LeftButton);
        QCOMPARE(fixture.windowShown, 1);
        QCOMPARE(fixture.tray.navigation.selection(), screen);
        QVERIFY(!popover.isVisible());
        // The click that closed it is no click on the icon: the next one opens it.
        QTRY_VERIFY(!popover.justClosed());
        fixture.controller.togglePopover();
        QVERIFY(popover.isVisible());
    }

    // A row is kept while its model is listed: samples that change figures leave it and a press on its
    // button alone, and the click that spans them runs its action once.
    void rowsSurviveFigureSamples() {
        TrayFixture fixture;
        fixture.tray.rig.sample(demoModels());
        fixture.controller.togglePopover();
        TrayPopover& popover = fixture.controller.popover();
        QVERIFY(popover.isVisible());
        const QString llama = QStringLiteral("ollama/llama3.2:latest");
        QPointer<QWidget> row = popover.row(llama);
        QPointer<QAbstractButton> action = child<QAbstractButton>(*row, QStringLiteral("action"));
        const QPoint placed = popover.pos();
        QTest::mousePress(action, Qt::LeftButton, {}, action->rect().center());
        QVERIFY(action->isDown());

        for (int i = 1; i <= 20; ++i) {
            fixture.tray.rig.clock.advanceSeconds(10);
            fixture.tray.rig.sample(demoModelsHolding(quint64(i) * 10'000'000));
            QApplication::processEvents();
        }
        QVERIFY(row);
        QVERIFY(action);
        QCOMPARE(popover.row(llama), row.data());
        QVERIFY(action->isDown());
        QCOMPARE(row->findChild<MemoryAmountLabel*>()->bytes(), std::optional<quint64>(3571231744ull + 200'000'000));
        QCOMPARE(popover.pos(), placed);

        QTest::mouseRelease(action, Qt::LeftButton, {}, action->rect().center());
        QCOMPARE(fixture.tray.actions.calls, QStringList{QStringLiteral("unload ") + llama});
    }

    // The model of a pressed row is unloaded elsewhere: its row goes, cleanly, and the press runs nothing.
    void aRowWhoseModelLeavesGoesCleanly() {
        TrayFixture fixture;
        fixture.tray.rig.sample(demoModels());
        fixture.controller.togglePopover();
        TrayPopover& popover = fixture.controller.popover();
        const QString llama = QStringLiteral("ollama/llama3.2:latest");
        QPointer<QAbstractButton> action = child<QAbstractButton>(*popover.row(llama), QStringLiteral("action"));
        QTest::mousePress(action, Qt::LeftButton, {}, action->rect().center());
        const int tallWithThreeRows = popover.height();

        QList<DetectedModel> models = demoModels();
        models[1].isLoaded = false;
        fixture.tray.rig.sample(models);
        QTRY_VERIFY(!action);
        QVERIFY(!popover.row(llama));
        QTRY_VERIFY(popover.height() < tallWithThreeRows);
        QVERIFY(fixture.tray.actions.calls.isEmpty());
    }

    // A model unloaded and loaded again comes back as a new row, first on screen: Tab reaches it first
    // too, not after the commands at the bottom.
    void aRowThatComesBackTakesItsPlaceInTabOrder() {
        TrayFixture fixture;
        fixture.tray.rig.sample(demoModels());
        fixture.controller.togglePopover();
        TrayPopover& popover = fixture.controller.popover();
        const QString qwen = QStringLiteral("ollama/qwen2.5:7b");
        const QString llama = QStringLiteral("ollama/llama3.2:latest");
        QList<DetectedModel> models = demoModels();
        models[0].isLoaded = false;
        fixture.tray.rig.sample(models);
        QTRY_VERIFY(!popover.row(qwen));
        fixture.tray.rig.sample(demoModels());
        QTRY_VERIFY(popover.row(qwen));
        popover.refreshNow();
        popover.layout()->activate();
        QVERIFY(popover.row(qwen)->y() < popover.row(llama)->y());

        // Each stop's place on screen: the top of its row for a row's buttons, else its own top; then
        // from the leading edge.
        const QList<QWidget*> rows = {popover.row(qwen), popover.row(llama),
                                      popover.row(QStringLiteral("lmstudio/meta-llama-3.1-8b-instruct"))};
        const auto place = [&popover, &rows](QWidget* stop) {
            QWidget* block = stop;
            for (QWidget* row : rows) {
                if (row && row->isAncestorOf(stop))
                    block = row;
            }
            return std::make_pair(block->mapTo(&popover, QPoint(0, 0)).y(), stop->mapTo(&popover, QPoint(0, 0)).x());
        };
        QList<QWidget*> stops;
        for (QWidget* widget : popover.findChildren<QWidget*>()) {
            if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible())
                stops.append(widget);
        }
        QVERIFY(stops.size() >= 6);
        QList<QWidget*> onScreen = stops;
        std::sort(onScreen.begin(), onScreen.end(), [&place](QWidget* a, QWidget* b) { return place(a) < place(b); });
        // Tab in the opened popover starts from the window itself.
        QList<QWidget*> byTab;
        for (QWidget* widget = popover.nextInFocusChain(); widget != &popover; widget = widget->nextInFocusChain()) {
            if (stops.contains(widget))
                byTab.append(widget);
        }
        QCOMPARE(byTab, onScreen);
        QVERIFY(popover.row(qwen)->isAncestorOf(byTab.first()));
    }

    // Placed at the size the content really takes, and placed again from the same anchor when a sample
    // changes that size: it never hangs off the screen.
    void placementFollowsTheLaidOutSize_data() {
        QTest::addColumn<bool>("panelAtBottom");
        QTest::newRow("panel at the top") << false;
        QTest::newRow("panel at the bottom") << true;
    }
    void placementFollowsTheLaidOutSize() {
        QFETCH(bool, panelAtBottom);
        TrayFixture fixture;
        QList<DetectedModel> models = demoModels();
        models[1].isLoaded = false;
        fixture.tray.rig.sample(models);
        const QRect available = availableArea();
        const QRect icon(available.right() - 30, panelAtBottom ? available.bottom() - 23 : available.top(), 24, 24);
        TrayPopover& popover = fixture.controller.popover();
        popover.popUp(icon);
        QVERIFY(QTest::qWaitForWindowExposed(&popover));
        const auto expected = [&] {
            return QRect(PopoverPlacement::topLeft(icon, QCursor::pos(), popover.size(), available), popover.size());
        };
        QCOMPARE(popover.width(), TrayPopover::popoverWidth);
        QCOMPARE(popover.geometry(), expected());

        // Another model loads: a row more, so a taller popover, hung again from the icon.
        const int before = popover.height();
        fixture.tray.rig.sample(demoModels());
        QTRY_VERIFY(popover.height() > before);
        QApplication::processEvents();
        QCOMPARE(popover.width(), TrayPopover::popoverWidth);
        QCOMPARE(popover.geometry(), expected());
        QVERIFY(available.contains(popover.geometry()));
    }

    // Clicking the names swaps them with a short cross-fade; with reduced motion they swap at once.
    void titleCrossFadesUnlessMotionIsReduced_data() {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("motion") << false;
        QTest::newRow("reduced motion") << true;
    }
    void titleCrossFadesUnlessMotionIsReduced() {
        QFETCH(bool, reduceMotion);
        TrayFixture fixture;
        fixture.tray.rig.sample(demoModels());
        TrayPopover& popover = fixture.controller.popover();
        setReducesMotion(&popover, reduceMotion);
        fixture.controller.togglePopover();
        QVERIFY(QTest::qWaitForWindowExposed(&popover));
        QWidget* row = popover.row(QStringLiteral("ollama/qwen2.5:7b"));
        auto* title = child<ElidingText>(*row, QStringLiteral("title"));
        QCOMPARE(title->text(), QStringLiteral("Ollama"));

        QTest::mouseClick(child<QAbstractButton>(*row, QStringLiteral("names")), Qt::LeftButton);
        popover.refreshNow();
        QCOMPARE(title->text(), QStringLiteral("qwen2.5:7b"));
        if (reduceMotion) {
            QCOMPARE(title->fadingText(), std::nullopt);
        } else {
            QCOMPARE(title->fadingText(), std::optional<QString>(QStringLiteral("Ollama")));
            QTRY_COMPARE(title->fadingText(), std::nullopt);
        }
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
            popover.refreshNow();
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
