/*
 * Checks the rules behind the settings panes without building a window. Most tests write through
 * AppPreferences over an in-memory store, or call a pane's rule functions directly, then compare
 * what was stored with what RecordingAnalytics collected. A binding or reporter joins the two
 * sides: a changed value travels from the preference's signal to the reporter and from there to
 * analytics and to an optional follow-up. Tests with a _data twin run once per row of that table.
 * Each test builds its own store, so they share no state and can run in any order.
 */
#include "detection/DetectionSettings.h"
#include "preferences/PreferenceKeys.h"
#include "settings/AlertsPaneRules.h"
#include "settings/DetectionPaneRules.h"
#include "settings/GeneralPaneRules.h"
#include "settings/InstalledApplications.h"
#include "settings/MonitoringPaneRules.h"
#include "settings/SettingChangeReporter.h"
#include "settings/SettingsPaneCatalogue.h"
#include "settings/SettingsSelection.h"
#include "settings/SettingsTexts.h"

#include "SettingsTestSupport.h"

#include <QShowEvent>
#include <QtTest>

using namespace tarnwell;
using testing::RecordingAnalytics;
using testing::SettingsFixture;

class SettingsRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Walks one reporter through shown, hidden and shown again. The reporter keeps a last known
    // value, compares each change signal with it, and takes a fresh starting value whenever the
    // view comes on screen.
    void theReporterSendsOnlyRealChangesWhileOnScreen() {
        InMemoryUserDefaults defaults;
        AppPreferences prefs(defaults);
        RecordingAnalytics analytics;
        QObject view;
        // The reporter follows the QObject it is given: the show and hide events sent to view
        // below are what switch it on and off, so a plain object stands in for a widget here. As
        // analytics is declared before view, it is still alive when view is destroyed.
        auto* reporter = new SettingChangeReporter(&view, analytics);
        QList<qint64> followUps;
        reporter->report<qint64>(preferenceBinding(prefs, &AppPreferences::idleThresholdMinutes,
                                                   &AppPreferences::setIdleThresholdMinutes,
                                                   &AppPreferences::idleThresholdMinutesChanged),
                                 AnalyticsToken("idle_threshold_minutes"), integerSetting,
                                 [&followUps](const qint64& value) { followUps << value; });

        // Off screen: nothing, and the value found on coming on screen is no change.
        prefs.setIdleThresholdMinutes(7);
        // sendEvent delivers at once instead of queuing, so the reporter is already on screen at
        // the next line and no event loop has to run.
        QShowEvent show;
        QCoreApplication::sendEvent(&view, &show);
        QVERIFY(reporter->isOnScreen());
        QVERIFY(analytics.events.isEmpty());

        // A write of the same value is no change; a change made anywhere is reported, then followed up.
        prefs.setIdleThresholdMinutes(7);
        // The stored value goes from 7 to 8, so one event with 8 is expected. The follow-up list
        // must hold 8 alone: had the 7 found on coming on screen been treated as a change, it
        // would stand there too.
        prefs.setIdleThresholdMinutes(8);
        QCOMPARE(analytics.settingChanges(), QStringList{u"idle_threshold_minutes=int:8"_qs});
        QCOMPARE(followUps, QList<qint64>{8});

        // Hidden, then shown again: the change made meanwhile is the new starting point.
        QHideEvent hide;
        QCoreApplication::sendEvent(&view, &hide);
        // Written while hidden, 9 is not reported. The show event then adopts it, so writing 9
        // once more leaves the count at one event. Had the reporter kept the 8 from before, this 9
        // would look like a change.
        prefs.setIdleThresholdMinutes(9);
        QCoreApplication::sendEvent(&view, &show);
        prefs.setIdleThresholdMinutes(9);
        QCOMPARE(analytics.events.size(), 1);
        // Proves that the reporter still works after the second showing: 3 differs from the
        // adopted 9 and is sent.
        prefs.setIdleThresholdMinutes(3);
        QCOMPARE(analytics.settingChanges().last(), u"idle_threshold_minutes=int:3"_qs);
    }

    // Covers a follow-up that writes the same preference from inside the change being reported,
    // which is what happens when launch at login is refused and switched back off. The inner
    // change must neither be lost nor overtake the outer one.
    void aFollowUpThatChangesTheValueAgainIsReportedToo() {
        InMemoryUserDefaults defaults;
        AppPreferences prefs(defaults);
        RecordingAnalytics analytics;
        QObject view;
        auto* reporter = new SettingChangeReporter(&view, analytics);
        const auto binding = preferenceBinding(prefs, &AppPreferences::launchAtLogin,
                                               &AppPreferences::setLaunchAtLogin, &AppPreferences::launchAtLoginChanged);
        reporter->report<bool>(binding, AnalyticsToken("launch_at_login"), booleanSetting,
                               [&prefs](const bool& on) {
                                   // Ends the recursion: the write of false calls this follow-up a
                                   // second time, now with on being false, and nothing more is
                                   // written.
                                   if (on)
                                       prefs.setLaunchAtLogin(false);
                               });
        // Called directly in place of a show event. Without it the reporter counts as off screen
        // and neither change below would be sent.
        reporter->appeared();
        prefs.setLaunchAtLogin(true);
        // The order shows that an event goes out before its follow-up runs. With the follow-up
        // first, the nested false would be recorded ahead of the true that caused it.
        QCOMPARE(analytics.settingChanges(),
                 (QStringList{u"launch_at_login=true"_qs, u"launch_at_login=false"_qs}));
    }

    void theCatalogueNamesEveryPane_data() {
        QTest::addColumn<SettingsPane>("pane");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("analytics");
        QTest::newRow("general") << SettingsPane::general << u"General"_qs << u"gearshape"_qs << u"general"_qs;
        QTest::newRow("detection") << SettingsPane::detection << u"Detection"_qs
                                   << u"dot.radiowaves.left.and.right"_qs << u"detection"_qs;
        // Three spellings meet in this row: the enumerator is menuBar, the user reads Tray and
        // analytics receives menu_bar. Changing the visible title must leave the reported value
        // alone, or the figures for this pane would split in two.
        QTest::newRow("tray") << SettingsPane::menuBar << u"Tray"_qs << u"menubar.rectangle"_qs << u"menu_bar"_qs;
        QTest::newRow("privacy") << SettingsPane::privacy << u"Privacy & Data"_qs << u"hand.raised"_qs
                                 << u"privacy"_qs;
        QTest::newRow("about") << SettingsPane::about << u"About"_qs << u"info.circle"_qs << u"about"_qs;
    }
    void theCatalogueNamesEveryPane() {
        QFETCH(SettingsPane, pane);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        QFETCH(QString, analytics);
        QCOMPARE(settingsPaneTitle(pane), title);
        QCOMPARE(settingsPaneSymbol(pane), symbol);
        QCOMPARE(settingsPaneAnalyticsValue(pane).rawValue, analytics);
        // Only About, the application's own pane, shows the application's mark in its row.
        QCOMPARE(settingsPaneShowsAppMark(pane), pane == SettingsPane::about);
    }

    // Follows two visits to Settings that share one AppNavigation. SettingsSelection belongs to a
    // single visit, while the navigation outlives it and carries the chosen pane over to the next
    // one.
    void openingSettingsReportsThePaneShown() {
        AppNavigation navigation;
        RecordingAnalytics analytics;
        {
            // The first visit of a run: General, reported once.
            SettingsSelection selection(navigation, analytics);
            // Reporting starts here and not in the constructor. The navigation is new and holds no
            // other pane, so the selection stays at General and one opening is sent.
            selection.appeared();
            QCOMPARE(selection.selection(), SettingsPane::general);
            QCOMPARE(analytics.panesOpened(), QStringList{u"general"_qs});

            // The row already selected changes nothing; another row reports once and is remembered.
            selection.pick(SettingsPane::general);
            // Picking storage does two things: it sends one opening and writes the pane into the
            // navigation. The second visit below depends on that write.
            selection.pick(SettingsPane::storage);
            QCOMPARE(analytics.panesOpened(), (QStringList{u"general"_qs, u"storage"_qs}));
            QCOMPARE(navigation.settingsPane(), SettingsPane::storage);

            // "Settings…" while Settings is shown changes nothing.
            navigation.select(Screen::settings);
            QCOMPARE(analytics.panesOpened().size(), 2);
            // Ends the visit before the object goes out of scope, in the order a closing view
            // would follow.
            selection.disappeared();
        }
        analytics.events.clear();
        // The next visit starts at General and adopts the remembered pane: a change and an opening.
        SettingsSelection selection(navigation, analytics);
        // The spy has to be connected before appeared(), because the move from General to the
        // remembered pane happens inside that call.
        QSignalSpy changes(&selection, &SettingsSelection::selectionChanged);
        selection.appeared();
        QCOMPARE(selection.selection(), SettingsPane::storage);
        QCOMPARE(changes.size(), 1);
        // One selectionChanged signal, yet two openings: the adopted pane is sent once as a change
        // of selection and once as the pane shown on appearing. General, which was selected only
        // until appeared() ran, is not reported.
        QCOMPARE(analytics.panesOpened(), (QStringList{u"storage"_qs, u"storage"_qs}));

        // A pane chosen from elsewhere while shown is followed and reported once.
        navigation.openSettings(SettingsPane::alerts);
        QCOMPARE(selection.selection(), SettingsPane::alerts);
        QCOMPARE(analytics.panesOpened().last(), u"alerts"_qs);
        QCOMPARE(analytics.panesOpened().size(), 3);
    }

    // Seconds are split into whole minutes and a rest, and a part that is zero is left out: 250 is
    // 4 * 60 + 10 and gives "4 min 10 s", 300 gives "5 min" with no "0 s", and 50 has no minutes
    // part.
    void theIntervalTextAndSliderRounding_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("10") << qint64(10) << u"10 s"_qs;
        QTest::newRow("50") << qint64(50) << u"50 s"_qs;
        QTest::newRow("60") << qint64(60) << u"1 min"_qs;
        QTest::newRow("90") << qint64(90) << u"1 min 30 s"_qs;
        QTest::newRow("250") << qint64(250) << u"4 min 10 s"_qs;
        QTest::newRow("300") << qint64(300) << u"5 min"_qs;
    }
    void theIntervalTextAndSliderRounding() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(monitoringpane::samplingIntervalText(seconds), text);
    }

    // A slider position is rounded to the nearest multiple of 10, halves upwards, and held within
    // 10 to 300. So 14.9 is 1.49 steps and gives 10, 15.0 is 1.5 steps and gives 20, and 137.0 is
    // 13.7 steps and gives 140.
    void sliderPositionsBecomeWholeSteps_data() {
        QTest::addColumn<double>("position");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("left end") << 10.0 << qint64(10);
        QTest::newRow("below half a step") << 14.9 << qint64(10);
        QTest::newRow("half a step goes up") << 15.0 << qint64(20);
        // A position meant as 60 can arrive a little short of it. Cutting off the fraction would
        // drop it to the step below, so this row holds the code to rounding.
        QTest::newRow("floating noise") << 59.999999 << qint64(60);
        QTest::newRow("between steps") << 137.0 << qint64(140);
        QTest::newRow("right end") << 300.0 << qint64(300);
        QTest::newRow("past the end") << 320.0 << qint64(300);
        QTest::newRow("before the start") << -4.0 << qint64(10);
    }
    void sliderPositionsBecomeWholeSteps() {
        QFETCH(double, position);
        QFETCH(qint64, seconds);
        QCOMPARE(monitoringpane::sliderSeconds(position), seconds);
    }

    void smallTexts() {
        QCOMPARE(monitoringpane::idleCaption(5), u"After 5 minutes of no activity."_qs);
        // The caption uses the plural for 1 as well; the wording is fixed and only the number
        // varies.
        QCOMPARE(monitoringpane::idleCaption(1), u"After 1 minutes of no activity."_qs);
        QCOMPARE(minutesText(30), u"30 min"_qs);
        QCOMPARE(tildeAbbreviatedPath(u"/home/ada/models"_qs, u"/home/ada"_qs), u"~/models"_qs);
        // The home folder may be given with a trailing slash, and the home folder itself becomes a
        // bare "~" with nothing after it.
        QCOMPARE(tildeAbbreviatedPath(u"/home/ada"_qs, u"/home/ada/"_qs), u"~"_qs);
        // The home path is a textual prefix of this path but not its parent folder. The match must
        // end at a path separator, or the result would be "~m/models".
        QCOMPARE(tildeAbbreviatedPath(u"/home/adam/models"_qs, u"/home/ada"_qs), u"/home/adam/models"_qs);
        QCOMPARE(tildeAbbreviatedPath(u"/srv/models"_qs, u"/home/ada"_qs), u"/srv/models"_qs);
    }

    // A step adds the direction, limits the result to 1 to 120, and counts only if the value
    // really moves that way. From 500, down gives 499, limited to 120. From 500, up would also
    // land on 120, which is below 500, so that way is closed. A stored value outside the range
    // therefore stays as it is until a step brings it back in.
    void steppingKeepsOutOfRangeValuesUntilTheUserSteps_data() {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<int>("direction");
        QTest::addColumn<qint64>("result"); // -1: the way is closed
        QTest::newRow("up") << qint64(5) << 1 << qint64(6);
        QTest::newRow("down") << qint64(5) << -1 << qint64(4);
        QTest::newRow("top") << qint64(120) << 1 << qint64(-1);
        QTest::newRow("bottom") << qint64(1) << -1 << qint64(-1);
        QTest::newRow("above, down") << qint64(500) << -1 << qint64(120);
        QTest::newRow("above, up") << qint64(500) << 1 << qint64(-1);
        QTest::newRow("below, up") << qint64(0) << 1 << qint64(1);
        QTest::newRow("below, down") << qint64(-3) << -1 << qint64(-1);
    }
    void steppingKeepsOutOfRangeValuesUntilTheUserSteps() {
        QFETCH(qint64, value);
        QFETCH(int, direction);
        QFETCH(qint64, result);
        // Results lie between 1 and 120, so -1 can stand for the empty optional without being
        // mistaken for a real step.
        QCOMPARE(steppedValue(value, direction, 1, 120).value_or(-1), result);
    }

    // Typed text is trimmed, must then consist of the digits 0 to 9 alone, and is limited to 1 to
    // 512. Text that fails the digit rule gives no value, while a number out of range gives the
    // nearer end: "600" becomes 512 and "0" becomes 1.
    void typedStepperValues_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("result"); // -1: none, the field shows the stored value again
        QTest::newRow("a figure in range") << u"4"_qs << qint64(4);
        QTest::newRow("blanks around it") << u"  64 "_qs << qint64(64);
        QTest::newRow("the top") << u"512"_qs << qint64(512);
        QTest::newRow("above the range") << u"600"_qs << qint64(512);
        QTest::newRow("below the range") << u"0"_qs << qint64(1);
        QTest::newRow("leading zeros") << u"007"_qs << qint64(7);
        // This number does not fit into qint64, so a plain conversion fails. It must still count
        // as above the range and give 512, unlike text that is no number at all.
        QTest::newRow("too many digits for a number") << u"99999999999999999999999"_qs << qint64(512);
        QTest::newRow("empty") << QString() << qint64(-1);
        QTest::newRow("blanks only") << u"   "_qs << qint64(-1);
        // The sign already breaks the digit rule, so "-3" is refused instead of being raised to 1
        // as "0" is.
        QTest::newRow("a sign") << u"-3"_qs << qint64(-1);
        QTest::newRow("with its unit") << u"16 GB"_qs << qint64(-1);
        // U+0664 is the Arabic-Indic digit four. Unicode classes it as a decimal digit, so a test
        // with QChar::isDigit would let it through.
        QTest::newRow("other digits") << u"\u0664"_qs << qint64(-1);
    }
    void typedStepperValues() {
        QFETCH(QString, typed);
        QFETCH(qint64, result);
        QCOMPARE(typedStepperValue(typed, 1, 512).value_or(-1), result);
    }

    // Quiet hours are stored as minutes since midnight: 1425 is 23 * 60 + 45, shown as 23:45 and
    // reported as hour 23. Outside 0 to 1439 the two results part: 2000 is shown as 00:00 but
    // reported as hour 23, the last of the day, while -30 gives 00:00 and hour 0.
    void quietHoursTimes_data() {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<qint64>("hour");
        QTest::newRow("22:00") << qint64(1320) << QTime(22, 0) << qint64(22);
        QTest::newRow("08:00") << qint64(480) << QTime(8, 0) << qint64(8);
        QTest::newRow("23:45") << qint64(1425) << QTime(23, 45) << qint64(23);
        QTest::newRow("00:30") << qint64(30) << QTime(0, 30) << qint64(0);
        QTest::newRow("last minute") << qint64(1439) << QTime(23, 59) << qint64(23);
        QTest::newRow("past the day") << qint64(2000) << QTime(0, 0) << qint64(23);
        QTest::newRow("negative") << qint64(-30) << QTime(0, 0) << qint64(0);
    }
    void quietHoursTimes() {
        QFETCH(qint64, minutes);
        QFETCH(QTime, time);
        QFETCH(qint64, hour);
        QCOMPARE(alertspane::timeForMinuteOfDay(minutes), time);
        QCOMPARE(alertspane::reportedHour(minutes), hour);
        // Only minutes within the day can make the round trip. 2000 and -30 are both shown as
        // 00:00, and that time cannot tell which of them was stored.
        if (minutes >= 0 && minutes < 1440)
            QCOMPARE(alertspane::minuteOfDayForTime(time), minutes);
    }

    // The alert rows follow the notifications switch alone, the guard's alerts need both switches,
    // and automatic unloading follows the guard alone. "guard only" is the telling row: the guard
    // may still unload a model while the alerts about it are disabled.
    void theAlertsEnabledStateTable_data() {
        QTest::addColumn<bool>("master");
        QTest::addColumn<bool>("guard");
        QTest::addColumn<bool>("alertsRows");
        QTest::addColumn<bool>("guardAlerts");
        QTest::addColumn<bool>("autoUnload");
        QTest::newRow("all off") << false << false << false << false << false;
        QTest::newRow("guard only") << false << true << false << false << true;
        QTest::newRow("notifications only") << true << false << true << false << false;
        QTest::newRow("both") << true << true << true << true << true;
    }
    void theAlertsEnabledStateTable() {
        QFETCH(bool, master);
        QFETCH(bool, guard);
        QFETCH(bool, alertsRows);
        QFETCH(bool, guardAlerts);
        QFETCH(bool, autoUnload);
        const alertspane::EnabledState state = alertspane::enabledState(master, guard);
        // Four fields are compared with the same column, since these rows are enabled and disabled
        // together. A row that gets a condition of its own needs a column of its own.
        QCOMPARE(state.backgroundLoad, alertsRows);
        QCOMPARE(state.idleModel, alertsRows);
        QCOMPARE(state.delivery, alertsRows);
        QCOMPARE(state.quietHoursTimes, alertsRows);
        QCOMPARE(state.guardAlerts, guardAlerts);
        QCOMPARE(state.guardAutoUnload, autoUnload);
    }

    // Values picked from a list are sent as quoted text, quiet hours as an integer hour. The hour
    // is the stored minutes divided by 60 without the rest, so 1425 and 1430 both give 23 and 30
    // gives 0.
    void alertsChoicesReportTheirOwnForms() {
        InMemoryUserDefaults defaults;
        AppPreferences prefs(defaults);
        RecordingAnalytics analytics;
        QObject view;
        auto* reporter = new SettingChangeReporter(&view, analytics);
        alertspane::reportIdleMinutes(*reporter, prefs);
        alertspane::reportDelivery(*reporter, prefs);
        alertspane::reportQuietHoursStart(*reporter, prefs);
        alertspane::reportQuietHoursEnd(*reporter, prefs);
        // Comes after the four registrations and before the writes, so the defaults become the
        // starting values and each write below counts as a change.
        reporter->appeared();
        prefs.setAlertIdleModelMinutes(30);
        prefs.setAlertDelivery(AlertDelivery::both);
        prefs.setQuietHoursStartMinutes(1425);
        // A change of the minutes within the hour still reports, with the same hour.
        prefs.setQuietHoursStartMinutes(1430);
        prefs.setQuietHoursEndMinutes(30);
        QCOMPARE(analytics.settingChanges(),
                 (QStringList{u"alert_idle_model_minutes=\"30\""_qs, u"alert_delivery=\"both\""_qs,
                              u"quiet_hours_start_hour=int:23"_qs, u"quiet_hours_start_hour=int:23"_qs,
                              u"quiet_hours_end_hour=int:0"_qs}));
    }

    // Covers the fallbacks of the texts on the General pane: a missing build number shows as a
    // dash, and a missing or empty version leaves a sentence that reads well without it.
    void generalTexts() {
        BundleInfo bundle;
        bundle.shortVersion = u"1.4"_qs;
        QCOMPARE(generalpane::versionLine(bundle), u"Version 1.4 (build —)"_qs);
        bundle.buildNumber = u"212"_qs;
        QCOMPARE(generalpane::versionLine(bundle), u"Version 1.4 (build 212)"_qs);
        // The first argument wins over the phase: with updates not configured, even an available
        // version 2.1 is not mentioned.
        QCOMPARE(generalpane::updateStatusCaption(false, UpdatePhase::available, u"2.1"_qs),
                 u"Updates aren't configured in this build yet."_qs);
        QCOMPARE(generalpane::updateStatusCaption(true, UpdatePhase::none, std::nullopt),
                 u"Tarnwell checks for updates automatically."_qs);
        QCOMPARE(generalpane::updateStatusCaption(true, UpdatePhase::available, u"2.1"_qs),
                 u"Version 2.1 is downloading in the background."_qs);
        // An empty version text is treated like none, so the caption says "A newer version" and
        // not "Version" followed by a gap.
        QCOMPARE(generalpane::updateStatusCaption(true, UpdatePhase::readyToInstall, u""_qs),
                 u"A newer version is ready — restart to install."_qs);
        QCOMPARE(generalpane::updateButtonTitle(UpdatePhase::none), u"Check for updates…"_qs);
        QCOMPARE(generalpane::updateButtonTitle(UpdatePhase::readyToInstall), u"Restart to update"_qs);
    }

    // Runs the launch at login rule against a real autostart folder in a temporary home, first
    // with a write that must fail and then with one that works.
    void aRefusedRegistrationTurnsLaunchAtLoginBackOff() {
        SettingsFixture fixture;
        // A file where the autostart folder should be: the entry cannot be written.
        fixture.home.writeFile(u".config/autostart"_qs, "not a folder");
        // The preference is stored first and the rule applied afterwards, as when the user flips
        // the switch. That leaves a stored true for the failed registration to take back.
        fixture.preferences->setLaunchAtLogin(true);
        const std::optional<QString> caption =
            generalpane::applyLaunchAtLogin(true, *fixture.launchAtLogin, *fixture.preferences);
        QCOMPARE(caption, std::optional<QString>(u"Couldn't register Tarnwell to launch at login."_qs));
        QCOMPARE(fixture.preferences->launchAtLogin(), false);
        // Reads the store itself besides the preference object, since a value put right only in
        // memory would come back as true at the next start.
        QCOMPARE(fixture.defaults.value(u"pref.general.launchAtLogin"_qs), QVariant(false));
        QCOMPARE(fixture.log.messages.size(), 1);

        // A working folder registers, and turning it off removes the entry.
        QFile::remove(fixture.home.path(u".config/autostart"_qs));
        // An empty optional means success: there is no caption to show. The blocking file is gone,
        // and no folder has been put in its place, so registering has to create it.
        QVERIFY(!generalpane::applyLaunchAtLogin(true, *fixture.launchAtLogin, *fixture.preferences));
        QVERIFY(QFile::exists(fixture.launchAtLogin->entryPath()));
        QVERIFY(!generalpane::applyLaunchAtLogin(false, *fixture.launchAtLogin, *fixture.preferences));
        QVERIFY(!QFile::exists(fixture.launchAtLogin->entryPath()));
    }

    // Each source has its own switch, but all of them share one stored list. A switch reads the
    // list, adds or takes out its source and writes the whole list back.
    void sourceSwitchesStoreTheWholeSetAndReportTheSource() {
        InMemoryUserDefaults defaults;
        AppPreferences prefs(defaults);
        RecordingAnalytics analytics;
        for (const DetectionSource source : allCases<DetectionSource>()) {
            const SettingBinding<bool> binding = detectionpane::sourceBinding(prefs, analytics, source);
            // Nothing is stored yet at the first source, and the later ones still read as on after
            // the earlier ones were switched off. An absent list thus means every source, and one
            // switch does not disturb the others.
            QVERIFY(binding.get());
            binding.set(false);
            QVERIFY(!binding.get());
        }
        // Every source off is an empty list, not a missing key.
        QVERIFY(defaults.keys().contains(QString(prefkeys::enabledDetectionSources)));
        // A missing key would also read as an empty list here, which is why the key's presence is
        // checked first. The difference matters: a missing key means every source on, the empty
        // list means every source off.
        QCOMPARE(defaults.value(QString(prefkeys::enabledDetectionSources)).toStringList(), QStringList());
        QCOMPARE(analytics.settingChanges().size(), 9);
        // The event names the source that was switched and not its new state, so switching it on
        // again further down produces the same text.
        QCOMPARE(analytics.settingChanges().at(1), u"detection_source=\"lmStudio\""_qs);

        // Starting from the stored empty list, switching on one source must store that one alone
        // and must not fall back to the full default set.
        detectionpane::sourceBinding(prefs, analytics, DetectionSource::lmStudio).set(true);
        QCOMPARE(defaults.value(QString(prefkeys::enabledDetectionSources)).toStringList(),
                 QStringList{u"lmStudio"_qs});
        QCOMPARE(analytics.settingChanges().last(), u"detection_source=\"lmStudio\""_qs);
    }

    // Typed names are trimmed before they are compared or stored, and the comparison is exact. "
    // Jan \n" is stored as "Jan", so " Jan" is a duplicate while "jan" is new. The return value
    // says whether something was added.
    void ignoredApplicationsAreTrimmedAndKeptOnce() {
        InMemoryUserDefaults defaults;
        AppPreferences prefs(defaults);
        QVERIFY(!detectionpane::canAddIgnoredApplication(u" \t\n"_qs));
        QVERIFY(!detectionpane::addIgnoredApplication(prefs, u"   "_qs));
        QVERIFY(detectionpane::addIgnoredApplication(prefs, u"  Jan \n"_qs));
        // Another letter case is another entry; the same text again is refused.
        QVERIFY(detectionpane::addIgnoredApplication(prefs, u"jan"_qs));
        QVERIFY(!detectionpane::addIgnoredApplication(prefs, u" Jan"_qs));
        // An application picked from the list goes through the same check for duplicates, so
        // choosing it twice leaves one entry.
        detectionpane::addChosenApplication(prefs, u"org.gpt4all.chat"_qs);
        detectionpane::addChosenApplication(prefs, u"org.gpt4all.chat"_qs);
        QCOMPARE(prefs.ignoredApplications(), (QStringList{u"Jan"_qs, u"jan"_qs, u"org.gpt4all.chat"_qs}));

        // Entries written twice by other means go together.
        prefs.setIgnoredApplications({u"a"_qs, u"b"_qs, u"a"_qs});
        // Removal takes out every equal entry and not just the first; otherwise the row would seem
        // to survive the click.
        detectionpane::removeIgnoredApplication(prefs, u"a"_qs);
        QCOMPARE(prefs.ignoredApplications(), QStringList{u"b"_qs});
    }

    // New folders are appended in the order given and those already stored are skipped. With b
    // stored, adding a, b and c gives b, a, c: the existing entry keeps its place.
    void watchedFoldersKeepTheirOrderAndAppearOnce() {
        InMemoryUserDefaults defaults;
        AppPreferences prefs(defaults);
        prefs.setWatchedFolderPaths({u"/srv/b"_qs});
        detectionpane::addWatchedFolders(prefs, {u"/srv/a"_qs, u"/srv/b"_qs, u"/srv/c"_qs});
        QCOMPARE(prefs.watchedFolderPaths(), (QStringList{u"/srv/b"_qs, u"/srv/a"_qs, u"/srv/c"_qs}));
        detectionpane::removeWatchedFolder(prefs, u"/srv/a"_qs);
        QCOMPARE(prefs.watchedFolderPaths(), (QStringList{u"/srv/b"_qs, u"/srv/c"_qs}));
    }

    // Builds two application folders on disk and reads them as the desktop would. An entry is
    // offered only if its type is Application and neither Hidden nor NoDisplay is set.
    void installedApplicationsComeFromVisibleDesktopEntries() {
        testing::TemporaryHome home;
        home.writeFile(u"user/zed.desktop"_qs, "[Desktop Entry]\nType=Application\nName=Zed\nIcon=zed\nExec=zed\n");
        // Has no Icon key, so the icon in the expected list is an empty string and the application
        // is still offered.
        home.writeFile(u"user/jan.desktop"_qs, "[Desktop Entry]\nType=Application\nName=jan\nExec=jan %U\n");
        // Hidden here hides the system's entry of the same id.
        home.writeFile(u"user/gone.desktop"_qs, "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");
        home.writeFile(u"system/gone.desktop"_qs, "[Desktop Entry]\nType=Application\nName=Gone\n");
        home.writeFile(u"system/helper.desktop"_qs, "[Desktop Entry]\nType=Application\nName=Helper\nNoDisplay=true\n");
        home.writeFile(u"system/link.desktop"_qs, "[Desktop Entry]\nType=Link\nName=Site\nURL=https://x\n");
        // The identifier comes from the path below the application folder with the slash turned
        // into a dash, so kde/lmstudio.desktop becomes kde-lmstudio. The plain Name is expected
        // although a German one follows it.
        home.writeFile(u"system/kde/lmstudio.desktop"_qs,
                       "[Desktop Entry]\nType=Application\nName=LM Studio\nName[de]=LM Studio DE\nIcon=/opt/lm.png\n");
        // The order of the folders is their precedence: the user's folder comes first, so its
        // hidden entry masks the system's. The empty registry maps nothing, which leaves the
        // identifiers as the desktop has them.
        const DesktopEntryApplications source({home.path(u"user"_qs), home.path(u"system"_qs)}, KnownAppRegistry());
        // The order belongs to the comparison. Sorting the names with regard to letter case would
        // put the lower-case jan last, after LM Studio and Zed.
        const QList<InstalledApplication> expected{{u"jan"_qs, u"jan"_qs, QString()},
                                                   {u"kde-lmstudio"_qs, u"LM Studio"_qs, u"/opt/lm.png"_qs},
                                                   {u"zed"_qs, u"Zed"_qs, u"zed"_qs}};
        QCOMPARE(source.installedApplications(), expected);
    }

    // "Choose app…" must store what the detection filter matches, or picking a known application
    // ignores nothing: detection knows it by the registry's identifier, the desktop by another id.
    void aChosenApplicationIsIgnoredByDetection_data() {
        // Each row writes one desktop file and names the identifier that must be stored for it.
        // The last column is the registry application that detection must then leave out; it is
        // empty where the registry does not know the file.
        QTest::addColumn<QString>("desktopFile");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("ignoredKnownApp");
        QTest::newRow("AppImage entry") << u"user/lm-studio.desktop"_qs << u"ai.elementlabs.lmstudio"_qs
                                        << u"ai.elementlabs.lmstudio"_qs;
        QTest::newRow("Flatpak export") << u"flatpak/io.gpt4all.gpt4all.desktop"_qs << u"com.nomic.gpt4all"_qs
                                        << u"com.nomic.gpt4all"_qs;
        QTest::newRow("other letter case") << u"user/Jan.desktop"_qs << u"jan.ai.app"_qs << u"jan.ai.app"_qs;
        QTest::newRow("named by its identifier") << u"user/ai.elementlabs.lmstudio.desktop"_qs
                                                 << u"ai.elementlabs.lmstudio"_qs << u"ai.elementlabs.lmstudio"_qs;
        // With no match in the registry the desktop's own identifier is kept. It equals no
        // registry identifier, so nothing may be filtered out.
        QTest::newRow("not in the registry") << u"user/org.gnome.TextEditor.desktop"_qs
                                             << u"org.gnome.TextEditor"_qs << QString();
    }
    void aChosenApplicationIsIgnoredByDetection() {
        QFETCH(QString, desktopFile);
        QFETCH(QString, stored);
        QFETCH(QString, ignoredKnownApp);
        testing::TemporaryHome home;
        home.writeFile(desktopFile, "[Desktop Entry]\nType=Application\nName=Chosen\nExec=chosen\n");
        // The registry the application ships, as detection reads it.
        const KnownAppRegistry registry = KnownAppRegistry::load();
        // Source and filter check share one registry, so both speak of the same identifiers. Both
        // folders are passed for every row although only one of them exists; the other must simply
        // contribute nothing.
        const DesktopEntryApplications source({home.path(u"user"_qs), home.path(u"flatpak"_qs)}, registry);
        const QList<InstalledApplication> offered = source.installedApplications();
        QCOMPARE(offered.size(), 1);
        QCOMPARE(offered.first().identifier, stored);

        InMemoryUserDefaults defaults;
        AppPreferences prefs(defaults);
        detectionpane::addChosenApplication(prefs, offered.first().identifier);
        QCOMPARE(prefs.ignoredApplications(), QStringList{stored});

        // Every application of the registry as detection reports it, with a model it owns.
        QList<DetectedApp> apps;
        QList<DetectedModel> models;
        // Takes in the whole registry and not just the chosen application, so that an entry which
        // hides too much is noticed as well.
        for (const KnownApp& known : registry.apps()) {
            DetectedApp app;
            app.id = known.bundleID;
            app.bundleID = known.bundleID;
            app.name = known.name;
            app.runtimeKinds = known.runtimes;
            apps.append(app);
            DetectedModel model;
            model.id = known.bundleID + u"/model"_qs;
            model.name = u"model"_qs;
            model.runtime = known.runtimes.value(0, Runtime::unknown);
            model.ownerBundleID = known.bundleID;
            models.append(model);
        }
        // Detection reads its settings from the same store the preferences wrote to, so this must
        // come after the application was added. It ties the pane's stored form to the form the
        // filter expects.
        const DetectionSettings settings = readSettings(defaults);
        QStringList leftOut;
        for (const DetectedApp& app : apps) {
            // Each application is filtered on its own, so an empty result names exactly the one
            // that was left out.
            if (filterApps({app}, settings).isEmpty())
                leftOut.append(app.id);
        }
        QStringList modelsLeftOut;
        for (const DetectedModel& model : models) {
            // The model carries no entry of its own in the ignore list; it is left out because of
            // the application that owns it.
            if (filterModels({model}, settings).isEmpty())
                modelsLeftOut.append(*model.ownerBundleID);
        }
        const QStringList expected = ignoredKnownApp.isEmpty() ? QStringList() : QStringList{ignoredKnownApp};
        QCOMPARE(leftOut, expected);
        QCOMPARE(modelsLeftOut, expected);
    }
};

// Starts a QCoreApplication only, so these tests need no display. A test that creates a widget
// cannot be added here.
QTEST_GUILESS_MAIN(SettingsRulesTest)
#include "tst_SettingsRules.moc"
