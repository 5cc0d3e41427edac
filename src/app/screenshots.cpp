// Renders the application as a user meets it into PNG files, light and dark: the first-run flow page by
// page, every main-window screen (with a row picked where the data gives one), every Settings pane, the
// tray popover, a few controls reached with Tab (so their focus marks show, accent-filled ones among
// them) and the memory budget's banner. It runs the real application objects on the home this process is started with;
// scripts/screenshots gives it a demo home under a virtual X server with a tray host. Not installed: a
// tool for looking at the screens.
//
// Usage: tarnwell-screenshots OUTPUT-FOLDER [OLLAMA-URL]
//   OLLAMA-URL  where Ollama's local interface answers (scripts/screenshots starts a stand-in there)
//
// Files are named <screen-or-group>-<state-or-pane>-<light|dark>.png; the Activity, Applications and
// Models screens are also taken at 960 × 600, 1100 × 720 and 1920 × 1080 (…-selected-1100x720-light.png).
// The exit status is 1 when any picture could not be made or written.

#include "app/tray/widgets/TrayController.h"
#include "app/tray/widgets/TrayPopover.h"
#include "app/widgets/MainWindow.h"
#include "app/widgets/RootView.h"
#include "app/widgets/ScreenSwitch.h"
#include "app/widgets/SidebarView.h"
#include "app/widgets/TarnwellApp.h"
#include "monitoring/ActivityModel.h"
#include "preferences/AppPreferences.h"
#include "onboarding/widgets/OnboardingMenuBarView.h"
#include "onboarding/widgets/OnboardingPermissionView.h"
#include "onboarding/widgets/OnboardingResultsView.h"
#include "onboarding/widgets/OnboardingScanningView.h"
#include "onboarding/widgets/OnboardingView.h"
#include "onboarding/widgets/OnboardingWelcomeView.h"
#include "screens/activity/widgets/ActivityScreen.h"
#include "screens/activity/widgets/ActivityTable.h"
#include "screens/applications/widgets/ApplicationsScreen.h"
#include "screens/models/ModelsScreenController.h"
#include "screens/models/widgets/ModelsScreen.h"
#include "screens/models/widgets/ModelsTable.h"
#include "screens/reclaim/ReclaimScreenController.h"
#include "screens/reclaim/widgets/ReclaimConfirmationSheet.h"
#include "screens/reclaim/widgets/ReclaimScreen.h"
#include "settings/widgets/GeneralSettingsPane.h"
#include "settings/widgets/SettingsScreen.h"
#include "ui/AppNavigation.h"
#include "ui/AppearanceController.h"
#include "watchers/BudgetController.h"
#include "watchers/SampleIngestionCoordinator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QUrl>

#include <cstdio>
#include <functional>
#include <optional>

using namespace tarnwell;

namespace {

// How a row brought the application into its state: the widget to grab, or why it could not.
struct Reached {
    QWidget* picture = nullptr;
    QString failure;
};

// One picture, taken light and dark: a group (a screen, "settings", "onboarding", "tray") in a state,
// with what it takes to get there from the row before. Rows run in order, and the first-run flow only
// goes forward, so its rows follow its road.
struct Shot {
    QString group;
    QString state;
    std::function<Reached(TarnwellApp&)> prepare;
    // The main window's size for the picture; none keeps the size it opened at.
    std::optional<QSize> windowSize = {};
};

// Runs the event loop until `done` holds or the time is up; says whether it held.
bool waitUntil(const std::function<bool()>& done, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // processEvents leaves deleteLater's deletions to the event loop, which does not run here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Lets layouts, repaints and posted refreshes run.
void settle(int milliseconds) {
    waitUntil([] { return false; }, milliseconds);
}

Reached failed(const QString& why) { return {nullptr, why}; }

// --- The keyboard ----------------------------------------------------------------------------------

// Presses Tab, as a keyboard user does, until `target` has the keyboard; false when Tab never reaches
// it. Focus marks show from then on, until usePointer().
bool tabTo(QWidget* target) {
    target->window()->activateWindow();
    if (!waitUntil([target] { return QApplication::activeWindow() == target->window(); }, 5000))
        return false;
    for (int presses = 0; presses < 80; ++presses) {
        QWidget* focused = QApplication::focusWidget();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
        QWidget* receiver = focused ? focused : target->window();
        QCoreApplication::sendEvent(receiver, &press);
        QCoreApplication::sendEvent(receiver, &release);
        settle(20);
        if (QApplication::focusWidget() == target)
            return true;
    }
    return false;
}

// A press of the pointer that lands on nothing, so the pictures after a keyboard one show no focus
// marks, as for a user of the pointer.
void usePointer() {
    QObject nowhere;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(), QPointF(), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&nowhere, &press);
}

// The window once Tab has brought the keyboard to `target`.
Reached focusedOn(TarnwellApp& app, QWidget* target, const QString& what) {
    if (!target)
        return failed(QStringLiteral("no %1 to reach").arg(what));
    if (!tabTo(target))
        return failed(QStringLiteral("Tab never reached %1").arg(what));
    return {app.mainWindow(), {}};
}

// --- The first-run flow ---------------------------------------------------------------------------

OnboardingView* onboardingView(TarnwellApp& app) {
    return qobject_cast<OnboardingView*>(app.rootView()->onboarding());
}

// The flow's page of type Page once it is shown and its page change has finished.
template <typename Page>
Page* onboardingPage(TarnwellApp& app, int milliseconds = 5000) {
    Page* page = nullptr;
    waitUntil(
        [&] {
            OnboardingView* view = onboardingView(app);
            page = view && !view->isChangingPage() ? qobject_cast<Page*>(view->currentPage()) : nullptr;
            return page != nullptr;
        },
        milliseconds);
    return page;
}

// The main window while the flow shows the page of type Page.
template <typename Page>
Reached onboardingState(TarnwellApp& app, const char* page, int milliseconds = 5000) {
    if (!onboardingView(app))
        return failed(QStringLiteral("the first-run flow is not showing (this home has been through it)"));
    if (!onboardingPage<Page>(app, milliseconds))
        return failed(QStringLiteral("the first-run flow did not reach its %1 page").arg(QLatin1String(page)));
    return {app.mainWindow(), {}};
}

// Presses a button of the page of type Page the way a click does, once that page shows.
template <typename Page>
bool press(TarnwellApp& app, QAbstractButton* (*button)(Page&)) {
    Page* page = onboardingPage<Page>(app);
    QAbstractButton* pressed = page ? button(*page) : nullptr;
    if (!pressed)
        return false;
    pressed->click();
    return true;
}

// Presses a button of the page of type From and waits for the page of type Next.
template <typename From, typename Next>
Reached pressOn(TarnwellApp& app, QAbstractButton* (*button)(From&), const char* buttonText, const char* next) {
    if (!press<From>(app, button))
        return failed(QStringLiteral("no \"%1\" to press").arg(QLatin1String(buttonText)));
    return onboardingState<Next>(app, next);
}

Reached welcome(TarnwellApp& app) { return onboardingState<OnboardingWelcomeView>(app, "welcome"); }

Reached welcomeFocused(TarnwellApp& app) {
    auto* page = onboardingPage<OnboardingWelcomeView>(app);
    return focusedOn(app, page ? page->getStartedButton() : nullptr, QStringLiteral("\"Get started\""));
}

Reached permission(TarnwellApp& app) {
    return pressOn<OnboardingWelcomeView, OnboardingPermissionView>(
        app, [](OnboardingWelcomeView& page) -> QAbstractButton* { return page.getStartedButton(); },
        "Get started", "permission");
}

Reached permissionChecked(TarnwellApp& app) {
    Reached reached = pressOn<OnboardingPermissionView, OnboardingPermissionView>(
        app, [](OnboardingPermissionView& page) -> QAbstractButton* { return page.checkButton(); },
        "Check model folders", "permission");
    OnboardingPermissionView* page = onboardingPage<OnboardingPermissionView>(app);
    // The folders are probed on a worker; the page lists them when the answer is in.
    if (reached.picture && (!page || !waitUntil([page] { return page->continueButton() != nullptr; }, 10000)))
        return failed(QStringLiteral("the permission page's folder check never answered"));
    return reached;
}

Reached scanning(TarnwellApp& app) {
    // "Continue" once the folders are checked, else "Skip for now".
    return pressOn<OnboardingPermissionView, OnboardingScanningView>(
        app,
        [](OnboardingPermissionView& page) -> QAbstractButton* {
            if (page.continueButton())
                return page.continueButton();
            return page.skipButton();
        },
        "Continue", "scanning");
}

Reached results(TarnwellApp& app) {
    // Sampling runs again, and the flow moves on by itself once the first scan has settled.
    ActivityModel& activity = app.services().activity();
    activity.setPaused(false);
    activity.sampleOnce();
    return onboardingState<OnboardingResultsView>(app, "results", 60000);
}

Reached menuBar(TarnwellApp& app) {
    return pressOn<OnboardingResultsView, OnboardingMenuBarView>(
        app, [](OnboardingResultsView& page) -> QAbstractButton* { return page.laterButton(); }, "Later",
        "menu bar");
}

// Finishes the flow, so the screens come next.
bool finishOnboarding(TarnwellApp& app) {
    return press<OnboardingMenuBarView>(
               app, [](OnboardingMenuBarView& page) -> QAbstractButton* { return page.finishButton(); }) &&
           waitUntil([&app] { return onboardingView(app) == nullptr; }, 5000);
}

// --- The main window's screens ---------------------------------------------------------------------

template <typename Body>
Body* screenBody(TarnwellApp& app, Screen screen) {
    if (OnboardingView* view = onboardingView(app); view && !view->flow().isFinished() && !finishOnboarding(app))
        return nullptr;
    // Should the flow have stopped short, the screens still show what the first scan found.
    ActivityModel& activity = app.services().activity();
    if (activity.isPaused()) {
        activity.setPaused(false);
        activity.sampleOnce();
    }
    if (!waitUntil([&activity] { return activity.hasLoadedOnce(); }, 60000))
        std::fputs("no sample within a minute; the screens show the state before it\n", stderr);
    app.services().navigation().select(screen);
    Body* body = nullptr;
    waitUntil(
        [&] {
            body = qobject_cast<Body*>(app.rootView()->screenSwitch()->content());
            return body != nullptr;
        },
        5000);
    return body;
}

Reached onScreen(TarnwellApp& app, Screen screen) {
    if (!screenBody<ScreenContent>(app, screen))
        return failed(QStringLiteral("the %1 screen did not come up").arg(rawValue(screen)));
    return {app.mainWindow(), {}};
}

// The screen with its first row picked, as a click on it picks it; `firstRow` finds the row's id.
template <typename Body>
Reached withFirstRow(TarnwellApp& app, Screen screen, const std::function<QString(Body&)>& firstRow,
                     const std::function<void(Body&, const QString&)>& pick) {
    Body* body = screenBody<Body>(app, screen);
    if (!body)
        return failed(QStringLiteral("the %1 screen did not come up").arg(rawValue(screen)));
    settle(200);
    const QString id = firstRow(*body);
    if (id.isEmpty())
        return failed(QStringLiteral("the %1 screen has no row to pick").arg(rawValue(screen)));
    pick(*body, id);
    return {app.mainWindow(), {}};
}

Reached settingsPane(TarnwellApp& app, SettingsPane pane) {
    SettingsScreen* settings = screenBody<SettingsScreen>(app, Screen::settings);
    SettingsPaneRow* row = settings ? settings->paneRow(pane) : nullptr;
    if (!row)
        return failed(QStringLiteral("Settings has no row for the %1 pane").arg(rawValue(pane)));
    row->click();
    if (settings->selection() != pane)
        return failed(QStringLiteral("Settings did not show the %1 pane").arg(rawValue(pane)));
    return {app.mainWindow(), {}};
}

// The confirmation over Reclaim Space, as "Move to Trash" opens it for what is selected (everything, when
// the screen selected nothing by itself).
Reached reclaimSheet(TarnwellApp& app) {
    auto* body = screenBody<ReclaimScreen>(app, Screen::reclaimSpace);
    if (!body)
        return failed(QStringLiteral("the reclaimSpace screen did not come up"));
    settle(200);
    if (body->controller().selection().isEmpty())
        body->controller().toggleAll();
    body->controller().requestMoveToTrash();
    if (!waitUntil([body] { return body->sheet()->isVisible(); }, 5000))
        return failed(QStringLiteral("the confirmation did not open (nothing to move?)"));
    settle(200);
    return {body->sheet(), {}};
}

// The sidebar's item of the screen shown, filled with the accent, with the keyboard on it.
Reached sidebarFocused(TarnwellApp& app) {
    if (!screenBody<ScreenContent>(app, Screen::activity))
        return failed(QStringLiteral("the activity screen did not come up"));
    return focusedOn(app, app.rootView()->sidebar()->itemButton(Screen::activity),
                     QStringLiteral("the sidebar's Activity item"));
}

// The Appearance picker of Settings → General with the keyboard on it.
Reached appearanceFocused(TarnwellApp& app) {
    if (!settingsPane(app, SettingsPane::general).picture)
        return failed(QStringLiteral("Settings did not show the general pane"));
    auto* settings = qobject_cast<SettingsScreen*>(app.rootView()->screenSwitch()->content());
    auto* general = settings ? qobject_cast<GeneralSettingsPane*>(settings->currentPane()) : nullptr;
    return focusedOn(app, general ? general->appearancePicker() : nullptr, QStringLiteral("the Appearance picker"));
}

// The banner the main window shows while the loaded models hold more than the memory budget. The demo's
// models hold less than the smallest budget (1 GB), so the walk turns the budget on at 1 GB and has it
// weigh a total above that, with sampling held so no sample of the demo's own figures clears it; the
// screen behind keeps the demo's figures. Taken last, as sampling stays held.
Reached budgetBanner(TarnwellApp& app) {
    if (!screenBody<ScreenContent>(app, Screen::activity))
        return failed(QStringLiteral("the activity screen did not come up"));
    ActivityModel& activity = app.services().activity();
    activity.setPaused(true);
    AppPreferences& prefs = app.services().preferences();
    prefs.setRamBudgetWarningEnabled(true);
    prefs.setRamBudgetCeilingGB(1);
    BudgetController& budget = app.services().ingestion().budget();
    budget.evaluate(2ull << 30, QDateTime::currentDateTimeUtc());
    if (!waitUntil([&app] { return app.rootView()->banner() != nullptr; }, 5000))
        return failed(QStringLiteral("the budget banner did not show"));
    settle(200);
    return {app.mainWindow(), {}};
}

Reached trayPopover(TarnwellApp& app) {
    if (!screenBody<ScreenContent>(app, Screen::activity) || !app.tray())
        return failed(QStringLiteral("no tray item"));
    TrayController& tray = *app.tray();
    if (!tray.popover().isVisible())
        tray.togglePopover();
    if (!waitUntil([&tray] { return tray.popover().isVisible(); }, 5000))
        return failed(QStringLiteral("the tray popover did not open"));
    tray.popover().refreshNow();
    return {&tray.popover(), {}};
}

// --- The tables ------------------------------------------------------------------------------------

// The flow's empty page is not among them: LM Studio is always listed as an application, so a first
// scan never comes back with nothing.
QList<Shot> firstRunShots() {
    return {
        {QStringLiteral("onboarding"), QStringLiteral("welcome"), welcome},
        {QStringLiteral("onboarding"), QStringLiteral("welcome-focused"), welcomeFocused},
        {QStringLiteral("onboarding"), QStringLiteral("permission"), permission},
        {QStringLiteral("onboarding"), QStringLiteral("permission-checked"), permissionChecked},
        {QStringLiteral("onboarding"), QStringLiteral("scanning"), scanning},
        {QStringLiteral("onboarding"), QStringLiteral("results"), results},
        {QStringLiteral("onboarding"), QStringLiteral("menuBar"), menuBar},
    };
}

QList<Shot> demoShots() {
    QList<Shot> rows = firstRunShots();
    for (const Screen screen : allScreens) {
        if (screen != Screen::settings)
            rows.append({rawValue(screen), QStringLiteral("default"), [screen](TarnwellApp& app) {
                             return onScreen(app, screen);
                         }});
    }
    rows.append({rawValue(Screen::activity), QStringLiteral("selected"), [](TarnwellApp& app) {
                     return withFirstRow<ActivityScreen>(
                         app, Screen::activity,
                         [](ActivityScreen& body) { return body.table()->rowIDs().value(0); },
                         [](ActivityScreen& body, const QString& id) { body.clickRow(id); });
                 }});
    rows.append({rawValue(Screen::applications), QStringLiteral("selected"), [](TarnwellApp& app) {
                     return withFirstRow<ApplicationsScreen>(
                         app, Screen::applications,
                         [](ApplicationsScreen& body) { return body.rows().isEmpty() ? QString() : body.rows().first().id; },
                         [](ApplicationsScreen& body, const QString& id) { body.clickRow(id); });
                 }});
    rows.append({rawValue(Screen::models), QStringLiteral("selected"), [](TarnwellApp& app) {
                     return withFirstRow<ModelsScreen>(
                         app, Screen::models,
                         [](ModelsScreen& body) {
                             return body.table()->rows().isEmpty() ? QString() : body.table()->rows().first().id;
                         },
                         [](ModelsScreen& body, const QString& id) { body.controller().selectRow(id); });
                 }});
    // The screens with tables again at the smallest window, the design's size and a large screen's.
    const QList<Shot> selected = rows.mid(rows.size() - 3);
    for (const QSize size : {QSize(960, 600), QSize(1100, 720), QSize(1920, 1080)}) {
        for (Shot shot : selected) {
            shot.state += QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
            shot.windowSize = size;
            rows.append(shot);
        }
    }
    for (const SettingsPane pane : allSettingsPanes)
        rows.append({QStringLiteral("settings"), rawValue(pane), [pane](TarnwellApp& app) {
                         return settingsPane(app, pane);
                     }});
    // The keyboard's rows come before the confirmation and the popover, which would hold the keyboard.
    rows.append({QStringLiteral("settings"), QStringLiteral("general-appearance-focused"), appearanceFocused});
    rows.append({rawValue(Screen::activity), QStringLiteral("sidebar-focused"), sidebarFocused});
    rows.append({rawValue(Screen::reclaimSpace), QStringLiteral("sheet"), reclaimSheet});
    rows.append({QStringLiteral("tray"), QStringLiteral("popover"), trayPopover});
    rows.append({rawValue(Screen::activity), QStringLiteral("budget-banner"), budgetBanner});
    return rows;
}

QString schemeName(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwell"));
    QApplication::setOrganizationName(QStringLiteral("Tarnwell"));
    const QStringList arguments = QApplication::arguments().mid(1);
    if (arguments.isEmpty() || arguments.size() > 2) {
        std::fputs("usage: tarnwell-screenshots OUTPUT-FOLDER [OLLAMA-URL]\n", stderr);
        return 64;
    }
    const QString output = arguments.at(0);
    if (!QDir().mkpath(output)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(output));
        return 1;
    }

    AppServices::Options options;
    options.secrets = std::make_unique<NoSecretStore>();
    if (arguments.size() == 2) {
        const QUrl ollama(arguments.at(1), QUrl::StrictMode);
        if (!ollama.isValid() || ollama.scheme() != QStringLiteral("http") || ollama.host().isEmpty()) {
            std::fprintf(stderr, "not an http address: %s\n", qPrintable(arguments.at(1)));
            return 64;
        }
        options.ollamaBaseURL = ollama;
    }
    TarnwellApp app(std::move(options));
    // Held until the flow's scanning page is on screen, so the picture shows it before the first scan
    // settles and moves it on; the Activity screen's pause control does the same.
    app.services().activity().setPaused(true);
    app.start();
    std::printf("tray icon: %s\n", app.hasTrayIcon() ? "shown" : "no tray on this desktop");

    const QList<Shot> shots = demoShots();
    const QSize openedAt = app.mainWindow()->size();
    int failures = 0;
    for (const Shot& shot : shots) {
        app.mainWindow()->resize(shot.windowSize.value_or(openedAt));
        // Only the rows that press keys show focus marks.
        usePointer();
        const Reached reached = shot.prepare(app);
        if (!reached.picture) {
            std::fprintf(stderr, "%s-%s: %s\n", qPrintable(shot.group), qPrintable(shot.state),
                         qPrintable(reached.failure));
            failures += 2;
            continue;
        }
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            app.appearance().setAppearanceOverride(scheme);
            settle(400);
            const QString name =
                QDir(output).filePath(QStringLiteral("%1-%2-%3.png").arg(shot.group, shot.state, schemeName(scheme)));
            if (reached.picture->grab().save(name)) {
                std::printf("%s\n", qPrintable(name));
            } else {
                std::fprintf(stderr, "could not write %s\n", qPrintable(name));
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
