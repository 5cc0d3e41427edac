// The root of the main window over the real services: the onboarding gate, the window as a consumer of
// sampling, navigation breadcrumbs, the sidebar on Settings and the post-crash prompt.

#include "app/ShellRules.h"
#include "app/widgets/MainWindow.h"
#include "app/widgets/RootView.h"
#include "app/widgets/ScreenScaffold.h"
#include "app/widgets/ScreenSwitch.h"
#include "app/widgets/SidebarView.h"
#include "monitoring/ActivityModel.h"
#include "preferences/AppPreferences.h"
#include "telemetry/crash/PostCrashPrompt.h"
#include "telemetry/crash/widgets/PostCrashPromptSheet.h"
#include "telemetry/diagnostics/LocalDiagnosticsStore.h"
#include "ui/AppNavigation.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/ScreenContent.h"
#include "watchers/BudgetController.h"
#include "watchers/SampleIngestionCoordinator.h"
#include "watchers/widgets/BudgetWarningBanner.h"

#include "platform/linux/LiveClock.h"

#include "AppTestSupport.h"

#include <QAbstractButton>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSet>
#include <QtTest/QtTest>

using namespace Qt::StringLiterals;

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

std::unique_ptr<UserDefaults> onboarded() {
    auto defaults = std::make_unique<InMemoryUserDefaults>();
    defaults->setValue(shell::onboardingCompletedKey, true);
    return defaults;
}

QString logOf(AppServices& services) {
    services.diagnostics().drain();
    QFile log(services.diagnostics().logPath());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// Where `widget` lies in `root`'s coordinates.
QRect rectIn(QWidget* root, QWidget* widget) {
    return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size());
}

// The visible label inside `within` that reads `text`, or none.
QLabel* labelNamed(QWidget* within, const QString& text) {
    for (QLabel* label : within->findChildren<QLabel*>()) {
        if (label->text() == text && label->isVisible())
            return label;
    }
    return nullptr;
}

BundleInfo withCrashEndpoint() {
    BundleInfo bundle;
    // Nothing listens there; the prompt only needs an endpoint to exist.
    bundle.crashReportingDSN = QStringLiteral("https://key@127.0.0.1:9/1");
    return bundle;
}

} // namespace

class RootViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onboardingCoversTheWindowUntilCompleted() {
        TemporaryHome home;
        TarnwellApp app(appOptions(home));
        app.start();
        RootView* root = app.rootView();
        QVERIFY(app.rootController()->showsOnboarding());
        QVERIFY(root->onboarding() && root->onboarding()->isVisible());
        QCOMPARE(root->onboarding()->geometry(), root->rect());
        QCOMPARE(app.rootController()->banner(), shell::Banner::none);
        app.services().navigation().setSelection(Screen::reports);

        // "Skip setup" is the way through at any step of the first-run flow.
        auto* skip = root->onboarding()->findChild<QAbstractButton*>(QStringLiteral("onboardingSkip"));
        QVERIFY(skip);
        skip->click();
        QVERIFY(!app.rootController()->showsOnboarding());
        QCOMPARE(app.services().defaults().value(shell::onboardingCompletedKey), QVariant(true));
        QCOMPARE(app.services().navigation().selection(), Screen::activity);
        QTRY_VERIFY(!root->onboarding());
    }

    // Completed, the flow fades out over the window, taking no more clicks or keys, and is then removed;
    // where motion is reduced it goes at once.
    void theCompletedOnboardingLeavesWithAFade_data() {
        QTest::addColumn<bool>("reducesMotion");
        QTest::newRow("full motion") << false;
        QTest::newRow("reduced motion") << true;
    }
    void theCompletedOnboardingLeavesWithAFade() {
        QFETCH(bool, reducesMotion);
        TemporaryHome home;
        TarnwellApp app(appOptions(home));
        app.start();
        RootView* root = app.rootView();
        setReducesMotion(root->window(), reducesMotion);
        const QPointer<QWidget> overlay = root->onboarding();
        QVERIFY(overlay && overlay->isVisible());
        auto* skip = overlay->findChild<QAbstractButton*>(QStringLiteral("onboardingSkip"));
        skip->setFocus();
        QCOMPARE(root->window()->focusWidget(), skip);
        skip->click();
        QVERIFY(!root->onboarding());
        QVERIFY(!overlay->isAncestorOf(root->window()->focusWidget()));

        if (reducesMotion) {
            QVERIFY(overlay->isHidden());
        } else {
            QCOMPARE(root->leavingOnboarding(), overlay.data());
            QVERIFY(overlay->isVisible());
            QVERIFY(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
            QCOMPARE(skip->focusPolicy(), Qt::NoFocus);
            auto* fade = qobject_cast<QGraphicsOpacityEffect*>(overlay->graphicsEffect());
            QVERIFY(fade);
            QCOMPARE(fade->opacity(), 1.0);
            auto* animation = overlay->findChild<QPropertyAnimation*>();
            QVERIFY(animation);
            animation->setCurrentTime(animation->duration() / 2);
            QVERIFY(fade->opacity() > 0 && fade->opacity() < 1);
            QVERIFY(overlay->isVisible());
            animation->setCurrentTime(animation->duration());
        }
        QTRY_VERIFY(!overlay);
        QVERIFY(!root->leavingOnboarding());
    }

    // While the first-run flow covers the window, the keyboard stays on it: it starts on the page's main
    // button, Tab goes round the page and "Skip setup" only (Space once opened the "Memory held" tip of
    // the screen underneath), and nothing under it can take focus at all. Afterwards the window is whole
    // again.
    void tabStaysInsideTheFirstRunFlow() {
        TemporaryHome home;
        TarnwellApp app(appOptions(home));
        app.start();
        MainWindow* window = app.mainWindow();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        RootView* root = app.rootView();
        QWidget* flow = root->onboarding();
        QVERIFY(flow);
        QWidget* start = QApplication::focusWidget();
        QVERIFY(start);
        QVERIFY2(flow->isAncestorOf(start), start->metaObject()->className());
        QCOMPARE(qobject_cast<QAbstractButton*>(start)->text(), u"Get started"_s);

        QSet<QWidget*> stops;
        for (int press = 0; press < 12; ++press) {
            QTest::keyClick(QApplication::focusWidget(), press % 3 == 2 ? Qt::Key_Backtab : Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused);
            QVERIFY2(flow->isAncestorOf(focused), focused->metaObject()->className());
            stops.insert(focused);
        }
        QVERIFY(stops.contains(flow->findChild<QAbstractButton*>(u"onboardingSkip"_s)));
        QVERIFY(stops.contains(start));
        for (QWidget* under : root->sidebar()->findChildren<QWidget*>())
            QVERIFY(!under->isEnabledTo(window) || under->focusPolicy() == Qt::NoFocus);
        for (QWidget* under : root->screenSwitch()->findChildren<QWidget*>())
            QVERIFY(!under->isEnabledTo(window) || under->focusPolicy() == Qt::NoFocus);

        // Space on the focused main button goes on to the next page, whose main button has the keyboard.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(flow->isAncestorOf(QApplication::focusWidget()));

        flow->findChild<QAbstractButton*>(u"onboardingSkip"_s)->click();
        QTRY_VERIFY(!root->onboarding());
        QVERIFY(root->sidebar()->isEnabled());
        QVERIFY(root->screenSwitch()->isEnabled());
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget());
        QVERIFY(root->isAncestorOf(QApplication::focusWidget()));
    }

    void aCompletedOnboardingStaysAway() {
        TemporaryHome home;
        TarnwellApp app(appOptions(home, onboarded()));
        app.start();
        QVERIFY(!app.rootController()->showsOnboarding());
        QVERIFY(!app.rootView()->onboarding());
    }

    void theBudgetBannerWaitsForTheOnboarding() {
        TemporaryHome home;
        TarnwellApp app(appOptions(home));
        app.start();
        AppPreferences& prefs = app.services().preferences();
        prefs.setRamBudgetWarningEnabled(true);
        prefs.setRamBudgetCeilingGB(1);
        BudgetController& budget = app.services().ingestion().budget();
        budget.evaluate(2ull << 30, QDateTime::currentDateTimeUtc()).waitForFinished();
        QVERIFY(budget.activeWarning().has_value());
        QVERIFY(!app.rootView()->banner());

        app.rootController()->completeOnboarding();
        RootView* root = app.rootView();
        auto* banner = qobject_cast<BudgetWarningBanner*>(root->banner());
        QVERIFY(banner);
        QVERIFY(banner->isVisible());
        // The banner takes its own room at the top of the content, centred over it, and pushes the
        // screen down: the title, its subtitle and the first tiles sit below it, on Activity and on
        // every Settings pane alike.
        QTRY_COMPARE(rectIn(root, banner).top(), 12);
        QVERIFY(banner->width() <= 520);
        const QRect content = rectIn(root, root->screenSwitch());
        QVERIFY(qAbs(rectIn(root, banner).center().x() - content.center().x()) <= 1);
        QVERIFY(content.top() >= rectIn(root, banner).bottom());
        QTRY_VERIFY(labelNamed(root->screenSwitch(), QStringLiteral("Activity")));
        QVERIFY(rectIn(root, labelNamed(root->screenSwitch(), QStringLiteral("Activity"))).top() > rectIn(root, banner).bottom());
        app.services().navigation().openSettings(SettingsPane::advanced);
        QTRY_VERIFY(labelNamed(root->screenSwitch(), QStringLiteral("Advanced")));
        QVERIFY(rectIn(root, labelNamed(root->screenSwitch(), QStringLiteral("Advanced"))).top() > rectIn(root, banner).bottom());
        QVERIFY(root->bannerBand()->isVisible());

        prefs.setRamBudgetWarningEnabled(false);
        budget.evaluate(2ull << 30, QDateTime::currentDateTimeUtc()).waitForFinished();
        QVERIFY(!budget.activeWarning().has_value());
        QTRY_VERIFY(!app.rootView()->banner());
        // Without a banner the screen takes the content's whole height again.
        QVERIFY(!root->bannerBand()->isVisible());
        QTRY_COMPARE(rectIn(root, root->screenSwitch()).top(), 0);
    }

    void sidebarButtonsNavigate() {
        TemporaryHome home;
        TarnwellApp app(appOptions(home, onboarded()));
        app.start();
        SidebarView* sidebar = app.rootView()->sidebar();
        AppNavigation& navigation = app.services().navigation();
        QVERIFY(sidebar->itemButton(Screen::activity)->isSelected());
        sidebar->itemButton(Screen::models)->click();
        QCOMPARE(navigation.selection(), Screen::models);
        QVERIFY(sidebar->itemButton(Screen::models)->isSelected());
        QVERIFY(!sidebar->itemButton(Screen::activity)->isSelected());
        // 228 wide, or wider where the desktop's font needs it to show every title whole.
        QVERIFY(sidebar->width() >= 228);
        for (const Screen screen : {Screen::activity, Screen::applications, Screen::models, Screen::reclaimSpace,
                                    Screen::reports})
            QCOMPARE(sidebar->itemButton(screen)->shownTitle(), sidebar->itemButton(screen)->text());

        // Without an update the gear opens the pane shown last.
        navigation.setSettingsPane(SettingsPane::alerts);
        sidebar->settingsButton()->click();
        QCOMPARE(navigation.selection(), Screen::settings);
        QCOMPARE(navigation.settingsPane(), SettingsPane::alerts);
        QCOMPARE(navigation.returnScreen(), Screen::models);
        QVERIFY(!sidebar->isVisible());
    }

    void theWindowCountsWhileShown() {
        TemporaryHome home;
        TarnwellApp app(appOptions(home, onboarded()));
        app.start();
        ActivityModel& model = app.services().activity();
        QCOMPARE(model.foregroundSamplingConsumerCount(), 1);
        app.mainWindow()->hide();
        QCOMPARE(model.foregroundSamplingConsumerCount(), 0);
        app.mainWindow()->hide();
        QCOMPARE(model.foregroundSamplingConsumerCount(), 0);
        app.showMainWindow();
        app.showMainWindow();
        QCOMPARE(model.foregroundSamplingConsumerCount(), 1);
    }

    // Closed to the tray, the window's sidebar asks nothing of the changes in between (a sample's
    // reclaimable total is planned over every model); shown again, it is up to date at once.
    void theClosedWindowsSidebarCatchesUpWhenShown() {
        TemporaryHome home;
        TarnwellApp app(appOptions(home, onboarded()));
        app.start();
        SidebarView* sidebar = app.rootView()->sidebar();
        QVERIFY(sidebar->isVisible());
        app.mainWindow()->hide();
        app.services().navigation().setSelection(Screen::models);
        QVERIFY(sidebar->itemButton(Screen::activity)->isSelected());
        QVERIFY(!sidebar->itemButton(Screen::models)->isSelected());
        app.showMainWindow();
        QVERIFY(sidebar->itemButton(Screen::models)->isSelected());
        QVERIFY(!sidebar->itemButton(Screen::activity)->isSelected());
    }

    void everyScreenChangeLeavesOneBreadcrumb() {
        TemporaryHome home;
        TarnwellApp app(appOptions(home, onboarded()));
        app.start();
        AppNavigation& navigation = app.services().navigation();
        navigation.setSelection(Screen::models);
        navigation.setSelection(Screen::models);
        navigation.openSettings(SettingsPane::privacy);
        const QString log = logOf(app.services());
        QCOMPARE(log.count(QStringLiteral("breadcrumb [navigation] models")), 1);
        QCOMPARE(log.count(QStringLiteral("breadcrumb [navigation] settings")), 1);
        QCOMPARE(log.count(QStringLiteral("breadcrumb [navigation] activity")), 0);
        // Crash reporting's launch line comes before "clean-launch".
        QVERIFY(log.indexOf(QStringLiteral("launch env=production")) >= 0);
        QVERIFY(log.indexOf(QStringLiteral("launch env=production")) < log.indexOf(QStringLiteral("clean-launch")));
    }

    void eachSelectionBuildsAFreshScreen() {
        TemporaryHome home;
        TarnwellApp app(appOptions(home, onboarded()));
        app.start();
        ScreenSwitch* screens = app.rootView()->screenSwitch();
        QPointer<ScreenContent> first = screens->content();
        auto* frame = qobject_cast<ScreenScaffold*>(screens->current());
        QVERIFY(frame);
        QCOMPARE(frame->titleLabel()->text(), QStringLiteral("Activity"));
        app.services().navigation().setSelection(Screen::models);
        app.services().navigation().setSelection(Screen::activity);
        QVERIFY(screens->content() != first.data());
        QTRY_VERIFY(!first);
        // Every screen shows in the common frame under its title, except Settings, which draws its own
        // header.
        for (Screen screen : allScreens) {
            app.services().navigation().setSelection(screen);
            frame = qobject_cast<ScreenScaffold*>(screens->current());
            if (shell::drawsOwnHeader(screen)) {
                QVERIFY(!frame);
                QVERIFY(screens->content() && screens->content()->isVisible());
                continue;
            }
            QVERIFY(frame);
            QCOMPARE(frame->titleLabel()->text(), title(screen));
            QVERIFY(frame->isVisible());
        }
    }

    void postCrashPromptAsksOnceForACrash() {
        TemporaryHome home;
        {
            LocalDiagnosticsStore store(home.layout(), LiveClock::shared(), withCrashEndpoint());
            store.writeCrashMarker(QStringLiteral("SIGSEGV"), QDateTime::currentDateTimeUtc().addDays(-2), false);
        }
        TarnwellApp app(appOptions(home, onboarded(), withCrashEndpoint()));
        app.start();
        QPointer<QWidget> prompt = app.rootView()->postCrashPrompt();
        QVERIFY(prompt);
        auto* sheet = qobject_cast<PostCrashPromptSheet*>(prompt.data());
        QVERIFY(sheet);
        sheet->notNowButton()->click();
        QTRY_VERIFY(!prompt);
        QVERIFY(!app.services().diagnostics().pendingCrashMarker());
        // Reopening the window asks nothing for this crash.
        app.mainWindow()->close();
        app.showMainWindow();
        QVERIFY(!app.rootView()->postCrashPrompt());
    }

    void neverAskedAgainAfterNever() {
        TemporaryHome home;
        {
            LocalDiagnosticsStore store(home.layout(), LiveClock::shared(), withCrashEndpoint());
            store.writeCrashMarker(QStringLiteral("SIGABRT"), QDateTime::currentDateTimeUtc().addDays(-1), false);
        }
        TarnwellApp app(appOptions(home, onboarded(), withCrashEndpoint()));
        app.start();
        auto* sheet = qobject_cast<PostCrashPromptSheet*>(app.rootView()->postCrashPrompt());
        QVERIFY(sheet);
        sheet->neverButton()->click();
        QCOMPARE(app.services().defaults().value(PostCrashPrompt::neverPromptKey), QVariant(true));
    }
};

QTEST_MAIN(RootViewTest)
#include "tst_RootView.moc"
