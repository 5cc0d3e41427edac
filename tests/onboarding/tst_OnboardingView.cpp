/*
 * Walks the real onboarding view by mouse and keyboard and checks what the user, the analytics and
 * the stored preferences get from it. A Gate builds the view over a rig; tests find the page on
 * show through page(), act on its buttons with click or press, and feed the scan with rig.sample
 * and rig.advance. The road runs from welcome over permission and scanning to either the empty
 * page or the results and then the menu bar page, and its end stores the first-run flag. Other
 * tests cover focus, colours, sizes, the animation between pages and which object outlives which.
 * A rig has to be declared before its Gate, because the Gate's callback refers to it.
 */
#include "onboarding/OnboardingGate.h"
#include "onboarding/widgets/OnboardingBlocks.h"
#include "onboarding/widgets/OnboardingEmptyView.h"
#include "onboarding/widgets/OnboardingMenuBarView.h"
#include "onboarding/widgets/OnboardingPermissionView.h"
#include "onboarding/widgets/OnboardingResultsView.h"
#include "onboarding/widgets/OnboardingScanningView.h"
#include "onboarding/widgets/OnboardingWelcomeView.h"
#include "settings/widgets/SettingsScaffolding.h"
#include "ui/FocusRingColor.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/PaletteScope.h"

#include "OnboardingTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace tarnwell;
using namespace tarnwell::testing;
using namespace std::chrono_literals;

namespace {

// Stands in for the main window's gate: the flow while the first-run flag is unset, the flag stored when
// the flow calls back.
struct Gate {
    // Leaves view null when the flag is already stored, so a test can tell from the pointer
    // whether onboarding would show. The callbacks hold references to the rig and to this Gate, so
    // neither may go or move while the view exists.
    explicit Gate(OnboardingRig& rig) {
        if (onboarding::isCompleted(rig.live.defaults))
            return;
        view = rig.makeView([&rig, this] {
            onboarding::markCompleted(rig.live.defaults);
            ++completions;
        });
        QObject::connect(view.get(), &OnboardingView::finished, [this] { ++finishedSignals; });
        // Without motion a page change is complete at once, which lets the tests ask for the next
        // page right after a click.
        setReducesMotion(view.get(), true);
        view->show();
    }
    // Null when a page of another type is on show, so the tests also use it to check where the
    // flow has arrived. It needs a view, so it must not be called on a Gate that was built with
    // the flag set.
    template <typename Page> Page* page() const { return qobject_cast<Page*>(view->currentPage()); }

    std::unique_ptr<OnboardingView> view;
    int completions = 0;
    int finishedSignals = 0;
};

// Presses a button from the keyboard: focus on it, then the key, as a keyboard user does.
void press(QAbstractButton* button, Qt::Key key) {
    // A failed check returns from this helper only: the test is marked as failed, but its next
    // line still runs.
    QVERIFY(button);
    QVERIFY(button->isVisible());
    // The reason given is the Tab key, so the button takes the focus as it would from a keyboard
    // user.
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, key);
    // Lets events posted by the key press be handled before the caller looks at the page.
    QCoreApplication::processEvents();
}

// Clicks the middle of the button. It has to be visible, so a button on a page that has been left
// behind fails here instead of being pressed unnoticed.
void click(QAbstractButton* button) {
    QVERIFY(button);
    QVERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
}

// The argument is the step's analytics name, such as "menu_bar", and not the title of the page.
QString shown(const char* step) { return QStringLiteral("onboarding_step_shown step=") + QLatin1String(step); }

// From the welcome page to the scanning page by the pages' own buttons.
void walkToScanning(Gate& gate) {
    click(gate.page<OnboardingWelcomeView>()->getStartedButton());
    auto* permission = gate.page<OnboardingPermissionView>();
    QVERIFY(permission);
    // The check comes first because the page has no "Continue" button until the folders have been
    // checked.
    click(permission->checkButton());
    click(permission->continueButton());
    QVERIFY(gate.page<OnboardingScanningView>());
}

} // namespace

// The tests keep no state in the class: each builds its own rig, and with it fresh preferences,
// clock and recorded events.
class OnboardingViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theRoadWithFindingsEndsOnTheMenuBarPageAndOpensTheGate() {
        OnboardingRig rig;
        {
            // The inner block destroys this Gate and its view while the rig lives on, as if the
            // application had closed and kept its settings.
            Gate gate(rig);
            QVERIFY(gate.view);
            walkToScanning(gate);
            auto* scanning = gate.page<OnboardingScanningView>();
            QCOMPARE(scanning->title(), u"Looking around your computer"_qs);
            rig.advance(1200ms);
            EngineSnapshot found = scanOf(2, 3, rig.live.clock.now());
            // One of the three models has been used, so the last tile and the note must both say
            // 2.
            found.models[0].lastUsed = rig.live.clock.now();
            rig.sample(found);
            // The title and counts change as soon as the sample is in, while the page itself stays
            // up for the 650 ms of the settle wait.
            QCOMPARE(scanning->title(), u"Done looking around"_qs);
            QCOMPARE(scanning->rows().at(2).detail->text(), u"3 found"_qs);
            QCOMPARE(rig.advance(650ms), 1);

            auto* results = gate.page<OnboardingResultsView>();
            QVERIFY(results);
            QStringList values;
            for (const auto& tile : results->tiles())
                values << tile.value->text() + QLatin1Char(' ') + tile.caption->text();
            QCOMPARE(values, QStringList({u"2 apps that use local models"_qs, u"3 models on your disk"_qs,
                                          u"0 on disk for the models found"_qs, u"2 not observed in use"_qs}));
            QVERIFY(results->noteBox());
            QCOMPARE(results->noteText(), u"2 of those models were not observed in use yet."_qs);
            // A later sample redraws the figures.
            rig.sample(scanOf(2, 0, rig.live.clock.now()));
            QCOMPARE(results->tiles().at(1).value->text(), u"0"_qs);
            QVERIFY(!results->noteBox());
            // "Later" leads to the menu bar page just as "Show me" does; it does not end the flow.
            click(results->laterButton());

            auto* menuBar = gate.page<OnboardingMenuBarView>();
            QVERIFY(menuBar);
            click(menuBar->finishButton());
            // The Gate leaves the view standing after completion, so the buttons can still be
            // clicked. Neither the second "Finish" nor "Skip setup" may add an event or another
            // callback.
            click(menuBar->finishButton());
            click(gate.view->skipButton());
            // The scan took 1200 ms before the sample and 650 ms of waiting, 1.85 s together,
            // hence seconds=2.
            QCOMPARE(rig.analytics.events(),
                     QStringList({u"onboarding_started"_qs, shown("welcome"), shown("permission"),
                                  u"onboarding_permission_granted"_qs, shown("scanning"),
                                  u"onboarding_scan_finished models_found=3 runtimes_found=2 seconds=2"_qs,
                                  shown("results"), shown("menu_bar"), u"onboarding_completed"_qs}));
            QCOMPARE(gate.completions, 1);
            QCOMPARE(gate.finishedSignals, 1);
            QVERIFY(onboarding::isCompleted(rig.live.defaults));
        }
        // The next start finds the flag and shows no onboarding.
        Gate nextStart(rig);
        QVERIFY(!nextStart.view);
    }

    void theRoadWithNothingFoundEndsOnTheEmptyPage() {
        OnboardingRig rig;
        // The first sample was in before the user reached the scanning page.
        rig.sample(scanOf(0, 0, rig.live.clock.now()));
        Gate gate(rig);
        click(gate.page<OnboardingWelcomeView>()->getStartedButton());
        // Declining the folder check is reported as onboarding_permission_denied, but the flow
        // goes on to the scanning page all the same.
        click(gate.page<OnboardingPermissionView>()->skipButton());
        auto* scanning = gate.page<OnboardingScanningView>();
        // With a sample already there the page opens in its finished state, and the settle wait
        // runs from the moment it is shown.
        QCOMPARE(scanning->title(), u"Done looking around"_qs);
        QCOMPARE(scanning->rows().at(0).detail->text(), u"0 found"_qs);
        rig.advance(650ms);
        auto* empty = gate.page<OnboardingEmptyView>();
        QVERIFY(empty);
        click(empty->supportedAppsButton());
        // The link opens again on each click and does not move the flow on.
        click(empty->supportedAppsButton());
        QCOMPARE(rig.urls.opened, QList<QUrl>({onboarding::websiteAddress(), onboarding::websiteAddress()}));
        QCOMPARE(gate.view->currentPage(), empty);
        // The explanation stays within 370 however wide the card offers.
        QCOMPARE(empty->explanation()->textWidth(1000), 370);
        // The label must also be laid out wide enough for its text: at least the 370 at which the
        // text is measured.
        QVERIFY(empty->explanation()->width() >= 370);
        click(empty->finishButton());
        QCOMPARE(rig.analytics.events(),
                 QStringList({u"onboarding_started"_qs, shown("welcome"), shown("permission"),
                              u"onboarding_permission_denied"_qs, shown("scanning"),
                              u"onboarding_scan_finished models_found=0 runtimes_found=0 seconds=1"_qs,
                              shown("empty"), u"onboarding_completed"_qs}));
        QCOMPARE(gate.completions, 1);
        QVERIFY(onboarding::isCompleted(rig.live.defaults));
    }

    void skipSetupOnEveryPage_data() {
        // How many entries of forwardBy are run before skipping. "empty" stops at 3 because the
        // end of the wait, the third entry, already lands there when nothing was found.
        QTest::addColumn<int>("forward");
        QTest::addColumn<bool>("foundSomething");
        QTest::addColumn<QString>("lastStep");
        QTest::newRow("welcome") << 0 << true << u"welcome"_qs;
        QTest::newRow("permission") << 1 << true << u"permission"_qs;
        QTest::newRow("scanning") << 2 << true << u"scanning"_qs;
        QTest::newRow("results") << 3 << true << u"results"_qs;
        QTest::newRow("menu bar") << 4 << true << u"menu_bar"_qs;
        QTest::newRow("empty") << 3 << false << u"empty"_qs;
    }
    void skipSetupOnEveryPage() {
        QFETCH(int, forward);
        QFETCH(bool, foundSomething);
        QFETCH(QString, lastStep);
        OnboardingRig rig;
        // In before the view is built, so the settle wait starts on arrival at the scanning page
        // and the walk needs no further sample.
        rig.sample(scanOf(foundSomething ? 1 : 0, foundSomething ? 1 : 0, rig.live.clock.now()));
        Gate gate(rig);
        // The scanning page has no button of its own, so the third move is made by letting the 650
        // ms pass.
        const std::function<void()> forwardBy[] = {
            [&] { click(gate.page<OnboardingWelcomeView>()->getStartedButton()); },
            [&] { click(gate.page<OnboardingPermissionView>()->skipButton()); },
            [&] { rig.advance(650ms); },
            [&] { click(gate.page<OnboardingResultsView>()->showMeButton()); }};
        for (int index = 0; index < forward; ++index)
            forwardBy[index]();
        click(gate.view->skipButton());
        // The second click comes after the flow has ended and must not complete it again.
        click(gate.view->skipButton());
        QCOMPARE(rig.analytics.events().last(), u"onboarding_abandoned last_step="_qs + lastStep);
        QCOMPARE(gate.completions, 1);
        // Skipping stores the flag as well, so somebody who skips is not asked again at the next
        // start.
        QVERIFY(onboarding::isCompleted(rig.live.defaults));
        QVERIFY(rig.analytics.events().filter(u"onboarding_completed"_qs).isEmpty());
    }

    // Every button of the flow answers Space and Return when it has focus (they once answered neither);
    // the flow still has no default button, so Return elsewhere does nothing (buttonsTakeNoDefaultKey).
    void everyButtonAnswersSpaceAndReturn_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        // Qt has separate codes for the main Return key and the Enter key of the number pad, so a
        // button that handles one of them need not answer the other.
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }
    void everyButtonAnswersSpaceAndReturn() {
        QFETCH(int, key);
        const auto pressKey = [key](QAbstractButton* button) { press(button, Qt::Key(key)); };
        {
            // With findings: Get started, Check model folders, Continue, Show me, Finish.
            OnboardingRig rig;
            Gate gate(rig);
            pressKey(gate.page<OnboardingWelcomeView>()->getStartedButton());
            auto* permission = gate.page<OnboardingPermissionView>();
            QVERIFY(permission);
            pressKey(permission->checkButton());
            // The button does not exist before the check, so this waits for it to appear instead
            // of reading it once.
            QTRY_VERIFY(permission->continueButton());
            pressKey(permission->continueButton());
            QVERIFY(gate.page<OnboardingScanningView>());
            // Here the sample comes while the scanning page is already up; in the two blocks below
            // it is there beforehand. Both ways have to reach the next page after 650 ms.
            rig.sample(scanOf(1, 2, rig.live.clock.now()));
            rig.advance(650ms);
            pressKey(gate.page<OnboardingResultsView>()->showMeButton());
            pressKey(gate.page<OnboardingMenuBarView>()->finishButton());
            QCOMPARE(gate.completions, 1);
            QCOMPARE(rig.analytics.events().last(), u"onboarding_completed"_qs);
        }
        {
            // Skip for now, Later, Skip setup.
            OnboardingRig rig;
            rig.sample(scanOf(1, 2, rig.live.clock.now()));
            Gate gate(rig);
            pressKey(gate.page<OnboardingWelcomeView>()->getStartedButton());
            pressKey(gate.page<OnboardingPermissionView>()->skipButton());
            rig.advance(650ms);
            pressKey(gate.page<OnboardingResultsView>()->laterButton());
            QVERIFY(gate.page<OnboardingMenuBarView>());
            // Having gone through the results page, the skip must name menu_bar as the last step.
            pressKey(gate.view->skipButton());
            QCOMPARE(gate.completions, 1);
            QCOMPARE(rig.analytics.events().last(), u"onboarding_abandoned last_step=menu_bar"_qs);
        }
        {
            // Nothing found: See supported apps, Finish.
            OnboardingRig rig;
            rig.sample(scanOf(0, 0, rig.live.clock.now()));
            Gate gate(rig);
            pressKey(gate.page<OnboardingWelcomeView>()->getStartedButton());
            pressKey(gate.page<OnboardingPermissionView>()->skipButton());
            rig.advance(650ms);
            auto* empty = gate.page<OnboardingEmptyView>();
            QVERIFY(empty);
            pressKey(empty->supportedAppsButton());
            // One key press must open the address once; a button that reacted to both the press
            // and the release would open it twice.
            QCOMPARE(rig.urls.opened, QList<QUrl>({onboarding::websiteAddress()}));
            pressKey(empty->finishButton());
            QCOMPARE(gate.completions, 1);
        }
    }

    // Each page hands the keyboard to its main button, so a keyboard user goes on from where the last
    // page left them.
    void eachPageTakesTheKeyboardOnItsMainButton() {
        OnboardingRig rig;
        Gate gate(rig);
        // This asks the view for its own focus widget, which is known even while the window is not
        // the active one.
        QCOMPARE(gate.view->focusWidget(), gate.page<OnboardingWelcomeView>()->getStartedButton());
        press(gate.page<OnboardingWelcomeView>()->getStartedButton(), Qt::Key_Space);
        auto* permission = gate.page<OnboardingPermissionView>();
        QVERIFY(permission);
        // The helper put the focus on the button of the old page, so it is the page change that
        // moved it here.
        QCOMPARE(gate.view->focusWidget(), permission->checkButton());
    }

    // Once the folders are checked from the keyboard, the keyboard moves on to "Continue": the next
    // Return goes on instead of checking again.
    void returnAfterTheCheckGoesOn() {
        OnboardingRig rig;
        Gate gate(rig);
        press(gate.page<OnboardingWelcomeView>()->getStartedButton(), Qt::Key_Return);
        auto* permission = gate.page<OnboardingPermissionView>();
        QVERIFY(permission);
        QCOMPARE(gate.view->focusWidget(), permission->checkButton());
        // The key goes to whatever has the focus, not to a button chosen by the test, so focus
        // left in the wrong place shows as a wrong page.
        QTest::keyClick(gate.view->focusWidget(), Qt::Key_Return);
        QVERIFY(permission->continueButton());
        QCOMPARE(gate.view->focusWidget(), permission->continueButton());
        // Had the focus stayed on the check button, this would check the folders again and the
        // scanning page would not come.
        QTest::keyClick(gate.view->focusWidget(), Qt::Key_Return);
        QVERIFY(gate.page<OnboardingScanningView>());
    }

    // The scanning page has no button, so the keyboard falls on "Skip setup" while it shows; the
    // results page takes it back onto its main button, as every page does.
    void theResultsPageTakesTheKeyboardBackFromSkipSetup() {
        OnboardingRig rig;
        Gate gate(rig);
        // QApplication::focusWidget(), used below, is set only while a window of the application
        // is active.
        gate.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(gate.view.get()));
        press(gate.page<OnboardingWelcomeView>()->getStartedButton(), Qt::Key_Space);
        auto* permission = gate.page<OnboardingPermissionView>();
        press(permission->checkButton(), Qt::Key_Space);
        press(permission->continueButton(), Qt::Key_Space);
        QVERIFY(gate.page<OnboardingScanningView>());
        // After "Continue" goes away with its page, "Skip setup" is the button left to take the
        // focus.
        QCOMPARE(QApplication::focusWidget(), gate.view->skipButton());
        rig.sample(scanOf(1, 2, rig.live.clock.now()));
        rig.advance(650ms);
        auto* results = gate.page<OnboardingResultsView>();
        QVERIFY(results);
        // The page took the focus when the wait ended, without a key press in between.
        QCOMPARE(QApplication::focusWidget(), results->showMeButton());
    }

    // The focus ring of "Get started" lies on its accent fill, where the theme's highlight and the
    // accent itself would not show, and borders the card; "Skip setup" marks its focus on the flow's
    // backdrop. Each stands out 3 to 1 from both in either scheme (the cards are always light).
    void focusRingsStandOutOnTheAccentAndTheBackdrop() {
        OnboardingRig rig;
        Gate gate(rig);
        gate.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(gate.view.get()));
        isKeyboardInteraction();
        QAbstractButton* getStarted = gate.page<OnboardingWelcomeView>()->getStartedButton();
        QCOMPARE(QApplication::focusWidget(), getStarted);
        // The keyboard goes round to "Skip setup" and back.
        QTest::keyClick(getStarted, Qt::Key_Tab);
        // One Tab from the page's only button leads out of the card to "Skip setup".
        QCOMPARE(QApplication::focusWidget(), gate.view->skipButton());
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            setColorScheme(gate.view.get(), scheme);
            // The count is taken before the grab paints the button. A ring with a higher serial
            // was drawn by this very grab and is not one remembered from the scheme before.
            quint64 painted = focusRingsPainted();
            gate.view->skipButton()->grab();
            std::optional<FocusRingDrawing> ring = lastFocusRing(gate.view->skipButton());
            QVERIFY(ring && ring->serial > painted);
            // Around "Skip setup" the fill and the surroundings are the same backdrop colour, so
            // one contrast check covers both.
            QCOMPARE(ring->backdrop, Palette::forScheme(scheme).desktop);
            QCOMPARE(ring->surround, Palette::forScheme(scheme).desktop);
            QVERIFY(contrastRatio(ring->ring, ring->backdrop) >= focusMarkContrast);
        }
        // Goes back with Shift+Tab, since a button paints its ring only while it has the focus.
        QTest::keyClick(gate.view->skipButton(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), getStarted);
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            setColorScheme(gate.view.get(), scheme);
            const quint64 painted = focusRingsPainted();
            getStarted->grab();
            const std::optional<FocusRingDrawing> ring = lastFocusRing(getStarted);
            QVERIFY(ring && ring->serial > painted);
            // The expected colours come from the light palette in both rounds, because the card
            // keeps it when the scheme around it turns dark.
            QCOMPARE(ring->backdrop, Palette::light().accent);
            QCOMPARE(ring->surround, Palette::light().window);
            // The ring lies between two different colours, the accent of the button and the window
            // colour of the card, and has to stand out from both.
            QVERIFY(contrastRatio(ring->ring, ring->backdrop) >= focusMarkContrast);
            QVERIFY(contrastRatio(ring->ring, ring->surround) >= focusMarkContrast);
        }
    }

    void thePermissionPageListsTheFoldersItWillRead() {
        OnboardingRig rig;
        Gate gate(rig);
        click(gate.page<OnboardingWelcomeView>()->getStartedButton());
        auto* page = gate.page<OnboardingPermissionView>();
        // Both are null until the folders have been checked, which is why other tests click the
        // check button first.
        QVERIFY(!page->continueButton());
        QVERIFY(!page->statusLine());
        click(page->checkButton());
        QVERIFY(page->continueButton());
        QVERIFY(page->statusLine());
        // Home is shortened to "~", and a folder that does not exist is left out of the list.
        QCOMPARE(page->listedFolders(),
                 QStringList({u"~/.ollama/models: readable"_qs, u"~/.cache/huggingface: readable"_qs}));
        // Checking again sends nothing and keeps the page.
        click(page->checkButton());
        QCOMPARE(gate.view->currentPage(), page);
        // The three are the start and the welcome and permission steps; neither check added one.
        QCOMPARE(rig.analytics.events().size(), 3);
    }

    // The check and cross read at the size of a bold 12-point symbol, not as a speck in their frame.
    void thePermissionMarksReadAtTheirSize() {
        OnboardingRig rig;
        Gate gate(rig);
        click(gate.page<OnboardingWelcomeView>()->getStartedButton());
        auto* page = gate.page<OnboardingPermissionView>();
        click(page->checkButton());
        const QList<OnboardingMark*> marks = page->findChildren<OnboardingMark*>();
        // The promise card's two, then one per listed folder.
        QCOMPARE(marks.size(), 2 + page->listedFolders().size());
        QCOMPARE(marks.at(0)->kind(), OnboardingMarkGeometry::Kind::check);
        QCOMPARE(marks.at(1)->kind(), OnboardingMarkGeometry::Kind::cross);
        for (OnboardingMark* mark : marks) {
            // Grabbing paints the mark by itself, so its size can be measured from the pixels and
            // not from its nominal frame.
            const QImage image = mark->grab().toImage();
            // Every pixel unlike the corner is ink.
            const QRgb background = image.pixel(0, 0);
            QRect ink;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (image.pixel(x, y) != background)
                        ink |= QRect(x, y, 1, 1);
                }
            }
            // The image is in device pixels, so the limits scale with it: at a ratio of 2 the ink
            // must cover at least 18 by 16.
            const qreal ratio = image.devicePixelRatio();
            QVERIFY2(ink.width() >= 9 * ratio && ink.height() >= 8 * ratio,
                     qPrintable(QStringLiteral("%1x%2").arg(ink.width()).arg(ink.height())));
        }
    }

    void theMenuBarPageBindsThePreferences() {
        OnboardingRig rig;
        // Set before the view is built, since the caption of the tray row depends on it.
        rig.trayAvailable = false;
        // Turned off here so that its return further down can be seen.
        rig.live.prefs.setShowInDock(false);
        rig.live.prefs.setMenuBarDisplayMode(MenuBarDisplayMode::iconAndGraph);
        rig.sample(scanOf(1, 0, rig.live.clock.now()));
        Gate gate(rig);
        // Goes straight through the controller, because only the last page matters in this test.
        gate.view->flow().getStarted();
        gate.view->flow().leavePermission();
        rig.advance(650ms);
        gate.view->flow().leaveResults();
        auto* page = gate.page<OnboardingMenuBarView>();
        QVERIFY(page);
        QVERIFY(page->traySwitch()->isChecked());
        // The graph is not offered: no choice shows, and nothing changes it until the user picks.
        QCOMPARE(page->displayModePicker()->currentIndex(), -1);
        QCOMPARE(rig.live.prefs.menuBarDisplayMode(), MenuBarDisplayMode::iconAndGraph);
        // A change made outside the page must reach the picker while the page is on show.
        rig.live.prefs.setMenuBarDisplayMode(MenuBarDisplayMode::iconAndMemory);
        QCOMPARE(page->displayModePicker()->currentText(), u"Icon + memory"_qs);
        QVERIFY(!page->launchAtLoginSwitch()->isChecked());
        QVERIFY(page->captions().at(0).contains(u"no tray"_qs));

        page->displayModePicker()->setCurrentIndex(0);
        // Setting the index from code does not emit activated, the signal a combo box sends for a
        // choice by the user, so it is sent by hand.
        Q_EMIT page->displayModePicker()->activated(0);
        QCOMPARE(rig.live.prefs.menuBarDisplayMode(), MenuBarDisplayMode::iconOnly);
        // Turning the tray off also disables the choice of what the tray shows.
        click(page->traySwitch());
        QVERIFY(!rig.live.prefs.showInMenuBar());
        QVERIFY(!page->displayModePicker()->isEnabled());
        // The taskbar entry comes back on so the window stays reachable.
        QVERIFY(rig.live.prefs.showInDock());
        click(page->traySwitch());
        QVERIFY(page->displayModePicker()->isEnabled());
        // The choice made earlier survives turning the tray off and on again.
        QCOMPARE(page->displayModePicker()->currentText(), u"Icon only"_qs);

        // The page is on show, so the change reaches the desktop at once: the autostart entry
        // appears with the first click and goes with the second.
        click(page->launchAtLoginSwitch());
        QVERIFY(QFile::exists(rig.launchAtLogin->entryPath()));
        click(page->launchAtLoginSwitch());
        QVERIFY(!QFile::exists(rig.launchAtLogin->entryPath()));
        // Choices made during onboarding are not reported as changed settings.
        QVERIFY(rig.analytics.events().filter(u"setting_changed"_qs).isEmpty());
    }

    void theShellMayRemoveTheViewFromInsideOnComplete() {
        OnboardingRig rig;
        OnboardingView* view = nullptr;
        // The pointer is captured by reference because it is still null when the callback is made.
        // The view is destroyed while its own flow is calling back, so nothing that runs after the
        // callback may touch it.
        view = new OnboardingView(rig.services(), [&view] {
            delete view;
            view = nullptr;
        });
        view->show();
        view->flow().skipSetup();
        QVERIFY(!view);
        // The skip is reported even though the view was gone before skipSetup returned.
        QCOMPARE(rig.analytics.events().last(), u"onboarding_abandoned last_step=welcome"_qs);
    }

    // The shell removes the flow as soon as "Skip setup" calls back: hidden at once, deleted on the
    // next turn of the event loop. A settle wait that had started still ends in the scan's report.
    void aSettleWaitOutlivesTheViewTheShellRemovesAfterSkipSetup() {
        OnboardingRig rig;
        OnboardingView* view = nullptr;
        // Ownership leaves the unique_ptr here and passes to deleteLater in the callback; holding
        // on to both would delete the view twice.
        view = rig.makeView([&view] {
                      view->hide();
                      view->deleteLater();
                  }).release();
        const QPointer<OnboardingView> alive(view);
        setReducesMotion(view, true);
        view->show();
        // Guarded pointers turn null when their object is destroyed, so the lifetimes of the view
        // and of its flow can be followed apart.
        const QPointer<OnboardingFlowController> flow(&view->flow());
        view->flow().getStarted();
        view->flow().leavePermission();
        QVERIFY(qobject_cast<OnboardingScanningView*>(view->currentPage()));
        rig.sample(scanOf(1, 2, rig.live.clock.now()));
        QCOMPARE(view->flow().pendingSettleWaits(), 1);

        click(view->skipButton());
        // Deferred deletes are delivered by name, because the test does not return to the event
        // loop that would otherwise carry them out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!alive);
        // One wait ends although its view is gone: the flow has outlived the view to finish it.
        QCOMPARE(rig.advance(650ms), 1);
        QCOMPARE(rig.analytics.events().mid(4),
                 QStringList({u"onboarding_abandoned last_step=scanning"_qs,
                              u"onboarding_scan_finished models_found=2 runtimes_found=2 seconds=1"_qs,
                              shown("results")}));
        // Its work done, the flow goes too.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!flow);
    }

    // An unfinished flow (the application quitting mid-way) goes with its view, wait and all.
    void anUnfinishedFlowGoesWithItsView() {
        OnboardingRig rig;
        // The callback is empty because this flow is neither finished nor skipped.
        auto view = rig.makeView([] {});
        setReducesMotion(view.get(), true);
        view->show();
        const QPointer<OnboardingFlowController> flow(&view->flow());
        view->flow().getStarted();
        view->flow().leavePermission();
        rig.sample(scanOf(1, 2, rig.live.clock.now()));
        QCOMPARE(view->flow().pendingSettleWaits(), 1);
        // Nobody has skipped or finished, so the flow has no reason to outlive the view. It is
        // gone at once, without deferred deletes having to be delivered.
        view.reset();
        QVERIFY(!flow);
        // No wait is left to end, so the scan is not reported later for a view that no longer
        // exists.
        QCOMPARE(rig.advance(650ms), 0);
        QVERIFY(rig.analytics.events().filter(u"onboarding_scan_finished"_qs).isEmpty());
    }

    void pagesChangeWithAnAnimationThatEnds() {
        OnboardingRig rig;
        Gate gate(rig);
        // Undoes the Gate's setting, as the animation is what this test is about.
        setReducesMotion(gate.view.get(), false);
        click(gate.page<OnboardingWelcomeView>()->getStartedButton());
        QVERIFY(gate.view->isChangingPage());
        // The new page counts as the current one from the start of the animation, not from its
        // end.
        QVERIFY(gate.page<OnboardingPermissionView>());
        QTRY_VERIFY(!gate.view->isChangingPage());
        // The page is larger than the card by the room for its shadow; taking the margins off
        // gives the card itself.
        const QRect card = gate.page<OnboardingPermissionView>()->geometry().marginsRemoved(OnboardingCard::shadowMargins);
        // One pixel of play covers the rounding when an odd width is halved.
        QVERIFY(qAbs(card.center().x() - gate.view->width() / 2) <= 1);
    }

    void inDarkTheBackdropAndSkipGoDarkWhileTheCardsStayLight() {
        OnboardingRig rig;
        Gate gate(rig);
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            setColorScheme(gate.view.get(), scheme);
            const QImage picture = gate.view->grab().toImage();
            // A point close to the bottom left corner, outside the card, shows the plain backdrop.
            QCOMPARE(picture.pixelColor(4, picture.height() - 4), Palette::forScheme(scheme).desktop);
            auto* page = gate.page<OnboardingWelcomeView>();
            const QRect card = page->geometry().marginsRemoved(OnboardingCard::shadowMargins);
            const qreal ratio = picture.devicePixelRatio();
            // The card's position is in logical pixels and the picture in device pixels, so the
            // point is scaled before it is read.
            QCOMPARE(picture.pixelColor(QPoint(card.left() + 20, card.top() + 40) * ratio), Palette::light().window);
            QCOMPARE(colorSchemeOf(gate.view->skipButton()), scheme);
            QCOMPARE(colorSchemeOf(page), ColorScheme::light);
        }
    }

    void buttonsTakeNoDefaultKey() {
        OnboardingRig rig;
        Gate gate(rig);
        auto* page = gate.page<OnboardingWelcomeView>();
        // The key goes to the view and not to a button, so only a default button could react to
        // it.
        QTest::keyClick(gate.view.get(), Qt::Key_Return);
        QTest::keyClick(gate.view.get(), Qt::Key_Escape);
        QCOMPARE(gate.view->currentPage(), page);
        QCOMPARE(page->getStartedButton()->sizeHint().height(), 38);
        OnboardingButton longer(OnboardingButtonKind::primary, u"Get started with a much longer title"_qs);
        // A longer title makes the button wider while its height stays at 38.
        QVERIFY(longer.sizeHint().width() > page->getStartedButton()->sizeHint().width());
        QCOMPARE(longer.sizeHint().height(), 38);
        QCOMPARE(page->cardRect().width(), OnboardingCard::width);
    }

    // Not a check: every page, light and dark, into the build folder's screenshots for looking at.
    void renderEveryPage() {
        const QString folder = QStringLiteral(TARNWELL_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        struct Shot {
            // Becomes part of the file name and also tells the shot without a tray from the one
            // with it.
            const char* name;
            // The number of steps taken past the welcome page. At 3 the walk ends on the results
            // page or, if nothing was found, on the empty page.
            int forward;
            bool found;
            bool checked;
        };
        for (const Shot& shot : {Shot{"welcome", 0, true, false}, Shot{"permission", 1, true, false},
                                 Shot{"permission-checked", 1, true, true}, Shot{"scanning", 2, true, false},
                                 Shot{"results", 3, true, false}, Shot{"menu-bar", 4, true, false},
                                 Shot{"menu-bar-no-tray", 4, true, false}, Shot{"empty", 3, false, false}}) {
            for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
                OnboardingRig rig;
                // The name is wrapped in a QByteArray to compare the text; comparing two plain
                // char pointers would compare addresses.
                rig.trayAvailable = QByteArray(shot.name) != "menu-bar-no-tray";
                Gate gate(rig);
                setColorScheme(gate.view.get(), scheme);
                // The shots up to the scanning page get no sample, so that page is pictured while
                // it is still looking around.
                if (shot.forward >= 3) {
                    EngineSnapshot found = scanOf(shot.found ? 3 : 0, shot.found ? 7 : 0, rig.live.clock.now());
                    // Sizes of 900 MiB, 1800 MiB and so on give the disk tile a real figure to
                    // show.
                    for (int index = 0; index < found.models.size(); ++index)
                        found.models[index].diskSize = quint64(index + 1) * (900ull << 20);
                    // The empty shot has no models, so there is no first one to mark as used.
                    if (shot.found)
                        found.models[0].lastUsed = rig.live.clock.now();
                    // Three whole days of monitoring, so the note on the results page names a
                    // duration.
                    found.monitoringStartedAt = rig.live.clock.now().addDays(-3);
                    rig.sample(found);
                }
                if (shot.forward >= 1)
                    gate.view->flow().getStarted();
                // Has to happen while the permission page is still up, that is, before
                // leavePermission below.
                if (shot.checked)
                    click(gate.page<OnboardingPermissionView>()->checkButton());
                if (shot.forward >= 2)
                    gate.view->flow().leavePermission();
                if (shot.forward >= 3)
                    rig.advance(650ms);
                if (shot.forward >= 4)
                    gate.view->flow().leaveResults();
                // Lets posted layout and paint work settle before the picture is taken.
                QCoreApplication::processEvents();
                const QString file = QStringLiteral("onboarding-%1-%2.png")
                                         .arg(QLatin1String(shot.name),
                                              scheme == ColorScheme::dark ? u"dark"_qs : u"light"_qs);
                // One file per shot and scheme, such as onboarding-results-dark.png. Only a
                // failure to save it fails the test.
                QVERIFY(gate.view->grab().save(QDir(folder).filePath(file)));
            }
        }
    }
};

// Widgets need a full QApplication, which this macro creates, so the tests run only where Qt finds
// a platform to show windows on.
QTEST_MAIN(OnboardingViewTest)
#include "tst_OnboardingView.moc"
