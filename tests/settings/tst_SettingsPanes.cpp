/*
 * Drives the settings panes and their building blocks as real widgets and checks what each action
 * leaves in three places: the widget, the stored preferences and the recorded analytics. A pane
 * test builds a SettingsFixture, puts a pane over it on screen with shown(), acts through flip(),
 * clicks, keys or a control's own signal, and then compares. Event lists are mostly compared whole
 * and in order, so the sequence of actions inside a test is part of what it expects. The smaller
 * widgets, such as the segmented picker and the application chooser, are tested alone with no
 * fixture. The last test joins the panes, the navigation and the update dot in one screen.
 */
#include "distribution/widgets/UpdateAvailabilityBanner.h"
#include "preferences/PreferenceKeys.h"
#include "settings/DetectionPaneRules.h"
#include "settings/GeneralPaneRules.h"
#include "settings/widgets/AlertsSettingsPane.h"
#include "settings/widgets/ApplicationChooser.h"
#include "settings/widgets/DetectionSettingsPane.h"
#include "settings/widgets/GeneralSettingsPane.h"
#include "settings/widgets/MonitoringSettingsPane.h"
#include "settings/widgets/SettingsScreen.h"
#include "ui/FocusRingColor.h"
#include "ui/widgets/FocusRing.h"
#include "ui/widgets/PaletteScope.h"

#include "SettingsTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace tarnwell;
using testing::SettingsFixture;
using testing::flip;
using testing::shown;

// Qt Test runs each private slot as a test of its own; a slot whose name ends in _data fills the
// table for the test of the same name, which then runs once per row. The class has no data
// members, so whatever a test needs is built inside it and nothing carries over to the next.
class SettingsPanesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scaffoldingDrawsHairlinesBetweenShownRowsOnly() {
        SettingsSection untitled(std::nullopt, new QLabel(u"accessory"_qs));
        QVERIFY(!untitled.titleLabel());
        SettingsCard& card = *untitled.card();
        auto* first = new SettingsRow(u"One"_qs, std::nullopt, false, nullptr);
        auto* second = new SettingsRow(u"Two"_qs, u"Caption"_qs, false, nullptr);
        auto* third = new SettingsRow(u"Three"_qs, std::nullopt, true, nullptr);
        card.addRow(first);
        // A hairline separates two shown rows, so the count is the shown rows less one: one row
        // gives 0, three give 2, and hiding the middle one gives 1. The card itself is never put
        // on screen here, so isVisible() would be false for all three rows; a row has to count as
        // shown until it is hidden itself.
        QCOMPARE(card.hairlineCount(), 0);
        card.addRow(second);
        card.addRow(third);
        QCOMPARE(card.hairlineCount(), 2);
        second->hide();
        QCOMPARE(card.hairlineCount(), 1);
        QVERIFY(!first->captionView());
        QCOMPARE(second->caption(), std::optional<QString>(u"Caption"_qs));
        QCOMPARE(third->labelView()->font().weight(), QFont::DemiBold);
    }

    void aToggleRowReportsEveryChangeWhileOnScreen() {
        // The row is tested without a pane, bound straight to the preference through its getter,
        // its setter and its change signal. The list is declared before the row because the
        // callback holds a reference to it, and locals are destroyed in reverse order.
        SettingsFixture fixture;
        AppPreferences& prefs = *fixture.preferences;
        QList<bool> calls;
        SettingsToggleRow row(u"Quiet hours"_qs, std::nullopt, false,
                              preferenceBinding(prefs, &AppPreferences::quietHoursEnabled,
                                                &AppPreferences::setQuietHoursEnabled,
                                                &AppPreferences::quietHoursEnabledChanged),
                              AnalyticsToken("quiet_hours_enabled"), fixture.analytics,
                              [&calls](bool on) { calls << on; });
        row.show();
        // Coming on screen with the stored value is not a change, so the event list must still be
        // empty before the first flip.
        QVERIFY(fixture.analytics.events.isEmpty());
        flip(&row);
        QCOMPARE(prefs.quietHoursEnabled(), true);
        // Changed elsewhere: the switch follows and the row reports it as well.
        prefs.setQuietHoursEnabled(false);
        QVERIFY(!row.isOn());
        QCOMPARE(fixture.analytics.settingChanges(),
                 (QStringList{u"quiet_hours_enabled=true"_qs, u"quiet_hours_enabled=false"_qs}));
        // The callback must see the same two changes as the analytics, in the same order: true
        // from the flip, false from the setter called outside the row.
        QCOMPARE(calls, (QList<bool>{true, false}));
    }

    void generalShowsTheDefaultsAndSendsNothing() {
        SettingsFixture fixture;
        // Filling the controls from the defaults must not write anything back. The two checks at
        // the end catch a control that stores or reports its first value while the pane is being
        // built: the event list and the list of stored keys both have to stay empty.
        auto pane = shown<GeneralSettingsPane>(fixture);
        QVERIFY(!pane->launchAtLoginRow()->isOn());
        QVERIFY(pane->trayRow()->isOn());
        QVERIFY(pane->taskbarRow()->isOn());
        QCOMPARE(pane->appearancePicker()->currentIndex(), 0);
        QCOMPARE(pane->cadencePicker()->currentText(), u"Automatically"_qs);
        QCOMPARE(pane->versionRow()->label(), u"Version 1.4 (build 212)"_qs);
        // This build's updater is not configured.
        QCOMPARE(pane->versionRow()->caption(), std::optional<QString>(u"Updates aren't configured in this build yet."_qs));
        QVERIFY(!pane->cadencePicker()->isEnabled());
        QVERIFY(!pane->updateButton()->isEnabled());
        QVERIFY(pane->banner()->isHidden());
        QVERIFY(fixture.analytics.events.isEmpty());
        QVERIFY(fixture.defaults.keys().isEmpty());
    }

    // The Appearance picker works from the keyboard as the desktop's exclusive toggle buttons do: one
    // stop of Tab, Left and Right choose the neighbouring segment at once and stop at the ends, and its
    // focus ring stands out from it in both sets.
    void theAppearancePickerWorksFromTheKeyboard() {
        SettingsFixture fixture;
        auto pane = shown<GeneralSettingsPane>(fixture);
        // QApplication::focusWidget() only names a widget while its window is active, so the test
        // waits for activation before it relies on focus.
        pane->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(pane.get()));
        SegmentedPicker* picker = pane->appearancePicker();
        // Each entry of appearanceChoices() is a pair: first is the value stored in the
        // preferences, second the title on the segment. This turns a segment index into the value
        // expected in the store.
        const auto choice = [](int index) { return generalpane::appearanceChoices().at(index).first; };

        // Tab leaves it at the next Tab, and Shift+Tab comes back to it.
        picker->setFocus(Qt::TabFocusReason);
        QTest::keyClick(picker, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != picker);
        // keyClick() delivers to the widget it is given, not to the one with focus, so the way
        // back has to be sent to whichever widget the first Tab reached.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), picker);

        // The index goes 0, 1, 2, stays at 2 on the third Right, and Left brings it back to 1. The
        // preference is checked beside the index because each move has to reach the store at once,
        // with no confirming key.
        QCOMPARE(picker->currentIndex(), 0);
        QTest::keyClick(picker, Qt::Key_Right);
        QCOMPARE(fixture.preferences->appearance(), choice(1));
        QCOMPARE(picker->currentIndex(), 1);
        QTest::keyClick(picker, Qt::Key_Right);
        QTest::keyClick(picker, Qt::Key_Right);
        QCOMPARE(picker->currentIndex(), picker->count() - 1);
        QCOMPARE(fixture.preferences->appearance(), choice(picker->count() - 1));
        QTest::keyClick(picker, Qt::Key_Left);
        QCOMPARE(fixture.preferences->appearance(), choice(1));
        // The chosen segment is already chosen: Space and Return change nothing.
        QTest::keyClick(picker, Qt::Key_Space);
        QTest::keyClick(picker, Qt::Key_Return);
        QCOMPARE(picker->currentIndex(), 1);
        // Six keys that could choose a segment give three events: the Right at the last segment,
        // the Space and the Return change nothing and so report nothing.
        QCOMPARE(fixture.analytics.settingChanges(),
                 (QStringList{u"appearance=\"light\""_qs, u"appearance=\"dark\""_qs, u"appearance=\"light\""_qs}));

        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            setColorScheme(pane.get(), scheme);
            QVERIFY(showsFocusRing(picker));
            // The counter is read before the grab so that the drawing found afterwards can be told
            // from an older one. A serial above it proves the ring was painted in this pass, with
            // the colours of this scheme and not those of the previous turn of the loop.
            const quint64 painted = focusRingsPainted();
            picker->grab();
            const std::optional<FocusRingDrawing> ring = lastFocusRing(picker);
            QVERIFY(ring && ring->serial > painted);
            QCOMPARE(ring->backdrop, Palette::forScheme(scheme).control);
            QCOMPARE(ring->surround, Palette::forScheme(scheme).sunken);
            // The ring is measured against the colour behind it and the colour around it, since
            // passing against one of them says nothing about the other.
            QVERIFY(contrastRatio(ring->ring, ring->backdrop) >= focusMarkContrast);
            QVERIFY(contrastRatio(ring->ring, ring->surround) >= focusMarkContrast);
        }
    }

    // Which segment is chosen can be seen: its fill stands out 3 to 1 from the others' face in both
    // sets, and its title from its fill.
    void theChosenSegmentStandsOut_data() {
        QTest::addColumn<ColorScheme>("scheme");
        QTest::addColumn<int>("chosen");
        // Gives six rows, each scheme with each of three segments, named like "dark, segment 2".
        // The bound of 3 goes with the number of entries in appearanceChoices(); a further entry
        // would not be tested as the chosen one until the bound is raised.
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            for (int chosen = 0; chosen < 3; ++chosen)
                QTest::newRow(qPrintable(u"%1, segment %2"_qs.arg(scheme == ColorScheme::dark ? u"dark"_qs : u"light"_qs)
                                             .arg(chosen)))
                    << scheme << chosen;
        }
    }
    void theChosenSegmentStandsOut() {
        QFETCH(ColorScheme, scheme);
        QFETCH(int, chosen);
        QStringList titles;
        for (const auto& choice : generalpane::appearanceChoices())
            titles << choice.second;
        // The picker has the real titles but no pane around it. grab() renders a widget that is
        // not on screen, and the size is set first so that the segment positions worked out below
        // belong to the picture taken.
        SegmentedPicker picker(titles);
        picker.resize(picker.sizeHint());
        setColorScheme(&picker, scheme);
        picker.setCurrentIndex(chosen);
        const QImage image = picker.grab().toImage();
        // The width less one pixel is shared equally among the segments. With a width of 301 and
        // three segments each gets 100, so segment 1 starts at x = 100 and its fill is sampled at
        // x = 106, halfway down. Widget coordinates are used directly as image coordinates, which
        // holds at a device pixel ratio of 1.
        const qreal segment = (picker.width() - 1.0) / picker.count();
        // Beside each title, clear of the dividers and of the chosen fill's rounded corners.
        const auto fillOf = [&](int index) {
            return image.pixelColor(int(0.5 + index * segment) + 6, picker.height() / 2);
        };
        const QColor chosenFill = fillOf(chosen);
        for (int other = 0; other < picker.count(); ++other) {
            if (other == chosen)
                continue;
            const double contrast = contrastRatio(chosenFill, fillOf(other));
            QVERIFY2(contrast >= 3.0, qPrintable(u"%1 against %2: %3 to 1"_qs.arg(chosenFill.name(), fillOf(other).name())
                                                   .arg(contrast, 0, 'f', 2)));
        }
        // The chosen title's ink: the pixel inside its fill that stands out most from the fill.
        double title = 0;
        // The scan keeps 5 pixels away from each edge, so dividers and borders are not taken for
        // ink; in a segment from 100 to 200 it covers x = 105 to 194. It takes the maximum because
        // the edges of smoothed letters blend into the fill, and only the solid part of a stroke
        // shows the real contrast. An average would be pulled down by the fill.
        const int left = int(0.5 + chosen * segment);
        for (int y = 5; y < image.height() - 5; ++y) {
            for (int x = left + 5; x < int(left + segment) - 5; ++x)
                title = std::max(title, contrastRatio(image.pixelColor(x, y), chosenFill));
        }
        QVERIFY2(title >= 3.0, qPrintable(QString::number(title)));
    }

    // With no segment chosen, Space and Return choose the first; the arrows start from the end they
    // point away from.
    void aPickerWithNothingChosenTakesTheKeyboard() {
        SegmentedPicker picker({u"One"_qs, u"Two"_qs, u"Three"_qs});
        picker.setCurrentIndex(-1);
        // The expected values also show that the picker alone does not move its index when it
        // emits activated(): had Space set it to 0, the later Right would report 1. So each of the
        // four keys starts from "nothing chosen", and Right gives the first segment, 0, while Left
        // gives the last, 2. Taking over the new index is left to whoever listens.
        QSignalSpy activated(&picker, &SegmentedPicker::activated);
        QTest::keyClick(&picker, Qt::Key_Space);
        QTest::keyClick(&picker, Qt::Key_Return);
        QTest::keyClick(&picker, Qt::Key_Right);
        QTest::keyClick(&picker, Qt::Key_Left);
        QCOMPARE(activated.count(), 4);
        QCOMPARE(activated.at(0).at(0).toInt(), 0);
        QCOMPARE(activated.at(1).at(0).toInt(), 0);
        QCOMPARE(activated.at(2).at(0).toInt(), 0);
        QCOMPARE(activated.at(3).at(0).toInt(), 2);
    }

    void turningTheTrayOffWithoutTaskbarEntrySendsTwoEvents() {
        SettingsFixture fixture;
        auto pane = shown<GeneralSettingsPane>(fixture);
        // In the store and in the events the taskbar row is show_in_dock and the tray row
        // show_in_menu_bar. Both start on, so switching the taskbar entry off first is allowed and
        // sends a single event; it leaves the tray as the only one on, which the next flip needs.
        flip(pane->taskbarRow());
        QCOMPARE(fixture.analytics.settingChanges(), QStringList{u"show_in_dock=false"_qs});
        QVERIFY(pane->trayRow()->isOn());

        flip(pane->trayRow());
        // The store keeps one of the two on: the taskbar entry comes back, and its row says so.
        QVERIFY(!pane->trayRow()->isOn());
        QVERIFY(pane->taskbarRow()->isOn());
        QCOMPARE(fixture.preferences->showInMenuBar(), false);
        QCOMPARE(fixture.preferences->showInDock(), true);
        // mid(1) drops the event of the first flip. The remaining two are looked up with
        // contains() because which of them comes first is not part of the expectation; the size
        // check before it rules out a third.
        const QStringList changes = fixture.analytics.settingChanges().mid(1);
        QCOMPARE(changes.size(), 2);
        QVERIFY(changes.contains(u"show_in_menu_bar=false"_qs));
        QVERIFY(changes.contains(u"show_in_dock=true"_qs));
    }

    void aRefusedLoginItemTurnsTheSwitchBackWithACaption() {
        SettingsFixture fixture;
        // A plain file sits where the autostart folder belongs, so no entry can be created below
        // that path and the registration fails without any change to permissions.
        fixture.home.writeFile(u".config/autostart"_qs, "not a folder");
        auto pane = shown<GeneralSettingsPane>(fixture);
        flip(pane->launchAtLoginRow());
        QVERIFY(!pane->launchAtLoginRow()->isOn());
        QCOMPARE(fixture.preferences->launchAtLogin(), false);
        QCOMPARE(pane->launchAtLoginRow()->caption(),
                 std::optional<QString>(u"Couldn't register Tarnwell to launch at login."_qs));
        // The failed attempt shows as two events, the switch going on and then back off, with one
        // message in the log. The preference has to end at false, so the store does not claim a
        // login item that was never written.
        QCOMPARE(fixture.analytics.settingChanges(),
                 (QStringList{u"launch_at_login=true"_qs, u"launch_at_login=false"_qs}));
        QCOMPARE(fixture.log.messages.size(), 1);

        // Once the folder can take the entry, the switch stays on and the caption is the usual one.
        QFile::remove(fixture.home.path(u".config/autostart"_qs));
        flip(pane->launchAtLoginRow());
        QVERIFY(pane->launchAtLoginRow()->isOn());
        QVERIFY(QFile::exists(fixture.launchAtLogin->entryPath()));
        QCOMPARE(pane->launchAtLoginRow()->caption(),
                 std::optional<QString>(u"Start watching as soon as you log in."_qs));
    }

    void choicesReportAndTheCadenceReachesTheUpdater() {
        SettingsFixture fixture(true);
        auto pane = shown<GeneralSettingsPane>(fixture);
        QVERIFY(fixture.framework);
        QVERIFY(pane->cadencePicker()->isEnabled());
        pane->appearancePicker()->activate(2);
        pane->appearancePicker()->activate(0);
        // The combo box signal is emitted by hand because activated() stands for a choice by the
        // user and setCurrentIndex() does not send it. Emitting it leaves currentIndex() alone, so
        // the pane has to work from the index in the argument.
        pane->cadencePicker()->activated(1);
        // The weekly cadence reaches the framework in seconds: 7 days of 86,400 seconds are
        // 604,800.
        QCOMPARE(fixture.framework->interval, 604800);
        QVERIFY(fixture.framework->automaticChecks);
        const qint64 interval = fixture.framework->interval;
        // Choosing "never" switches the automatic checks off and leaves the interval as it was, so
        // the last interval is saved beforehand and compared afterwards.
        pane->cadencePicker()->activated(2);
        QVERIFY(!fixture.framework->automaticChecks);
        QCOMPARE(fixture.framework->interval, interval);
        QCOMPARE(fixture.analytics.settingChanges(),
                 (QStringList{u"appearance=\"dark\""_qs, u"appearance=\"system\""_qs,
                              u"update_cadence=\"weekly\""_qs, u"update_cadence=\"never\""_qs}));
        QCOMPARE(fixture.defaults.value(u"pref.general.updateCadence"_qs).toString(), u"never"_qs);

        pane->updateButton()->click();
        QCOMPARE(fixture.framework->checks, 1);
        // Plays the framework's part and reports version 2.1 to its delegate. The button text is
        // awaited with QTRY_COMPARE, which keeps processing events until it matches; the caption
        // and the banner are read only after that wait.
        fixture.framework->delegate.didFindValidUpdate({u"2.1"_qs, u"2.1"_qs, {}, 0, {}});
        QTRY_COMPARE(pane->updateButton()->text(), u"Download update"_qs);
        QCOMPARE(pane->versionRow()->caption(),
                 std::optional<QString>(u"Version 2.1 is downloading in the background."_qs));
        QVERIFY(!pane->banner()->isHidden());
    }

    void theSliderStoresWholeStepsAndReportsEach() {
        SettingsFixture fixture;
        auto pane = shown<MonitoringSettingsPane>(fixture);
        QCOMPARE(pane->intervalText()->text(), u"10 s"_qs);
        QCOMPARE(pane->intervalSlider()->value(), 10);
        // 56 is stored as 60 and the slider itself is moved to 60. That correction changes the
        // slider's value a second time, yet only one event for 60 may result. Later 62 falls back
        // to 60, which is already stored, and 94 becomes 90, so three moves give two events.
        pane->intervalSlider()->setValue(56);
        QCOMPARE(fixture.preferences->samplingIntervalSeconds(), 60);
        QCOMPARE(pane->intervalText()->text(), u"1 min"_qs);
        QCOMPARE(pane->intervalSlider()->value(), 60);
        // Inside the same step: nothing new stored, nothing reported.
        pane->intervalSlider()->setValue(62);
        pane->intervalSlider()->setValue(94);
        QCOMPARE(pane->intervalText()->text(), u"1 min 30 s"_qs);
        QCOMPARE(fixture.analytics.settingChanges(),
                 (QStringList{u"sampling_interval_seconds=int:60"_qs, u"sampling_interval_seconds=int:90"_qs}));
    }

    void theIdleRowFollowsThePauseAndSteps() {
        SettingsFixture fixture;
        auto pane = shown<MonitoringSettingsPane>(fixture);
        // isHidden() tells whether the row itself was hidden, whatever its parents do, and that is
        // what the pause switch controls. The caption is checked on the pause row because it
        // quotes the threshold even while the row for setting it is left out.
        QVERIFY(pane->idleAfterRow()->isHidden());
        QCOMPARE(pane->pauseRow()->caption(), std::optional<QString>(u"After 5 minutes of no activity."_qs));
        flip(pane->pauseRow());
        QVERIFY(!pane->idleAfterRow()->isHidden());
        QCOMPARE(pane->idleStepper()->text(), u"5 min"_qs);
        // Two clicks take the threshold from 5 to 7 one minute at a time, and each step is stored
        // and reported by itself: first 6, then 7.
        pane->idleStepper()->upButton()->click();
        pane->idleStepper()->upButton()->click();
        QCOMPARE(fixture.preferences->idleThresholdMinutes(), 7);
        QCOMPARE(pane->pauseRow()->caption(), std::optional<QString>(u"After 7 minutes of no activity."_qs));
        QCOMPARE(fixture.analytics.settingChanges(),
                 (QStringList{u"pause_when_idle=true"_qs, u"idle_threshold_minutes=int:6"_qs,
                              u"idle_threshold_minutes=int:7"_qs}));
        // Switching the pause off only takes the row away; the chosen 7 minutes stay stored for
        // the next time it is switched on.
        flip(pane->pauseRow());
        QVERIFY(pane->idleAfterRow()->isHidden());
        QCOMPARE(fixture.preferences->idleThresholdMinutes(), 7);
    }

    // A picker or stepper inside a row that comes and goes with a switch reports only while its row is
    // shown: a change made elsewhere while the row is left out is no change of the pane.
    void aHiddenRowReportsNothing_data() {
        // The first column selects the pane to open, the second the preference to change, and the
        // third the one event expected once the row is shown and the value is set to 15.
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QString>("valueKey");
        QTest::addColumn<QString>("event");
        QTest::newRow("idle after") << u"monitoring"_qs << QString(prefkeys::idleThresholdMinutes)
                                    << u"idle_threshold_minutes=int:15"_qs;
        QTest::newRow("idle model minutes") << u"alerts"_qs << QString(prefkeys::alertIdleModelMinutes)
                                            << u"alert_idle_model_minutes=\"15\""_qs;
        // Quiet hours are stored in minutes after midnight but reported as whole hours, so 15
        // minutes appear as hour 0. The same holds for the row below.
        QTest::newRow("quiet hours from") << u"alerts"_qs << QString(prefkeys::quietHoursStartMinutes)
                                          << u"quiet_hours_start_hour=int:0"_qs;
        QTest::newRow("quiet hours to") << u"alerts"_qs << QString(prefkeys::quietHoursEndMinutes)
                                        << u"quiet_hours_end_hour=int:0"_qs;
    }
    void aHiddenRowReportsNothing() {
        QFETCH(QString, pane);
        QFETCH(QString, valueKey);
        QFETCH(QString, event);
        // The idle-model switch is on by default, so it is stored as off to make its row start
        // hidden like the others; pausing when idle and quiet hours already start off.
        SettingsFixture fixture(false, {{QString(prefkeys::alertIdleModelEnabled), false}});
        AppPreferences& prefs = *fixture.preferences;
        // The value, and the switch that brings its row, as code elsewhere would change them.
        const auto setValue = [&](qint64 value) {
            if (valueKey == QString(prefkeys::idleThresholdMinutes))
                prefs.setIdleThresholdMinutes(value);
            else if (valueKey == QString(prefkeys::alertIdleModelMinutes))
                prefs.setAlertIdleModelMinutes(value);
            else if (valueKey == QString(prefkeys::quietHoursStartMinutes))
                prefs.setQuietHoursStartMinutes(value);
            else
                prefs.setQuietHoursEndMinutes(value);
        };
        // The two quiet-hours values share the last branch because one switch brings both of their
        // rows.
        const auto showRow = [&] {
            if (valueKey == QString(prefkeys::idleThresholdMinutes))
                prefs.setPauseWhenIdle(true);
            else if (valueKey == QString(prefkeys::alertIdleModelMinutes))
                prefs.setAlertIdleModelEnabled(true);
            else
                prefs.setQuietHoursEnabled(true);
        };
        std::unique_ptr<QWidget> shownPane;
        if (pane == u"monitoring"_qs)
            shownPane = shown<MonitoringSettingsPane>(fixture);
        else
            shownPane = shown<AlertsSettingsPane>(fixture);
        // For "idle_threshold_minutes=int:15" the key is "idle_threshold_minutes". Filtering on
        // the key and its equals sign leaves out the event of the switch that showRow() turns on,
        // which is a proper change of its own.
        const QString key = event.section(u'=', 0, 0);
        const auto reported = [&] { return fixture.analytics.settingChanges().filter(key + u'='); };

        // 30 and 15 differ from each other and from the defaults, so both calls are real changes.
        // The first comes while the row is hidden and must leave no trace; the second comes after
        // the row is shown and must be reported exactly once.
        setValue(30);
        QCOMPARE(reported(), QStringList());
        // The value found when the row comes is no change either; the next one is.
        showRow();
        QCOMPARE(reported(), QStringList());
        setValue(15);
        QCOMPARE(reported(), QStringList{event});
    }

    void anOutOfRangeStoredValueShowsUnchanged() {
        // The odd values are in the store before a pane exists, and both switches are on so that
        // the idle and quiet-hours rows are shown. Opening a pane must neither correct nor report
        // such a value; only an action by the user may replace it.
        SettingsFixture fixture(false, {{QString(prefkeys::idleThresholdMinutes), 500},
                                        {QString(prefkeys::alertIdleModelMinutes), 7},
                                        {QString(prefkeys::quietHoursStartMinutes), 2000},
                                        {u"pref.alerts.quietHoursEnabled"_qs, true},
                                        {u"pref.monitoring.pauseWhenIdle"_qs, true}});
        {
            // The inner block ends the monitoring pane's life before the alerts pane opens, so the
            // two never listen to the same preferences at once.
            auto pane = shown<MonitoringSettingsPane>(fixture);
            QCOMPARE(pane->idleStepper()->text(), u"500 min"_qs);
            QVERIFY(!pane->idleStepper()->upButton()->isEnabled());
            QCOMPARE(fixture.defaults.value(QString(prefkeys::idleThresholdMinutes)).toLongLong(), 500);
            // The first step lands inside the range.
            pane->idleStepper()->downButton()->click();
            // One step down from 500 gives 120 and not 499, which would still be out of range.
            QCOMPARE(fixture.preferences->idleThresholdMinutes(), 120);
        }
        auto alerts = shown<AlertsSettingsPane>(fixture);
        // 7 minutes is not among the picker's choices, so nothing is selected. 2000 minutes is
        // more than the 1440 of a day and has no time to show, so the field falls back to 00:00.
        // Both stored numbers must remain, and the single event at the end belongs to the stepper
        // click above.
        QCOMPARE(alerts->idleMinutesPicker()->currentIndex(), -1);
        QCOMPARE(alerts->fromPicker()->time(), QTime(0, 0));
        QCOMPARE(fixture.defaults.value(QString(prefkeys::alertIdleModelMinutes)).toLongLong(), 7);
        QCOMPARE(fixture.defaults.value(QString(prefkeys::quietHoursStartMinutes)).toLongLong(), 2000);
        QCOMPARE(fixture.analytics.settingChanges(), QStringList{u"idle_threshold_minutes=int:120"_qs});
    }

    void alertsFollowTheirSwitches() {
        SettingsFixture fixture;
        auto pane = shown<AlertsSettingsPane>(fixture);
        // With notifications off, the alert rows that depend on them are disabled, but the guard's
        // own switch can still be used: it works without notifications.
        QVERIFY(!pane->notificationsRow()->isOn());
        QVERIFY(!pane->backgroundLoadRow()->isEnabled());
        QVERIFY(!pane->idleMinutesPicker()->isEnabled());
        QCOMPARE(pane->idleMinutesPicker()->currentText(), u"10 min"_qs);
        QCOMPARE(pane->deliveryPicker()->currentText(), u"Desktop notifications"_qs);
        QVERIFY(pane->fromRow()->isHidden());
        QVERIFY(pane->guardRow()->isEnabled());
        QVERIFY(!pane->guardAlertsRow()->isEnabled());
        QVERIFY(!pane->guardAutoUnloadRow()->isEnabled());
        QVERIFY(fixture.analytics.events.isEmpty());
        // The guard's alerts point to the delivery and quiet-hours settings where they are: below.
        QCOMPARE(pane->guardAlertsRow()->caption(),
                 std::optional<QString>(u"Uses the delivery and quiet-hours settings below."_qs));
        // Positions are mapped into the pane's coordinates because y() is relative to each
        // widget's own parent and could not be compared between cards.
        const auto top = [&pane](const QWidget* widget) { return widget->mapTo(pane.get(), QPoint(0, 0)).y(); };
        QVERIFY(top(pane->deliveryPicker()) > top(pane->guardAlertsRow()));
        QVERIFY(top(pane->quietHoursRow()) > top(pane->guardAlertsRow()));

        // The guard alone enables its automatic unloading. Its alerts need the guard and the
        // notifications both, so they stay disabled until the second flip.
        flip(pane->guardRow());
        QVERIFY(!pane->guardAlertsRow()->isEnabled());
        QVERIFY(pane->guardAutoUnloadRow()->isEnabled());
        flip(pane->notificationsRow());
        QVERIFY(pane->guardAlertsRow()->isEnabled());
        QVERIFY(pane->deliveryPicker()->isEnabled());

        flip(pane->quietHoursRow());
        QVERIFY(!pane->fromRow()->isHidden());
        QCOMPARE(pane->fromPicker()->time(), QTime(22, 0));
        QCOMPARE(pane->toPicker()->time(), QTime(8, 0));
        // 23:45 is stored as 23 × 60 + 45 = 1425 minutes and 00:30 as 30, while the events carry
        // only the hours, 23 and 0.
        pane->fromPicker()->setTime(QTime(23, 45));
        pane->toPicker()->setTime(QTime(0, 30));
        QCOMPARE(fixture.preferences->quietHoursStartMinutes(), 1425);
        QCOMPARE(fixture.preferences->quietHoursEndMinutes(), 30);

        // The minutes are chosen before the idle-model switch goes off, because that flip hides
        // their row and a hidden row reports nothing. The choice at index 3 is 30 minutes.
        pane->idleMinutesPicker()->activated(3);
        pane->deliveryPicker()->activated(2);
        flip(pane->idleModelRow());
        QVERIFY(pane->idleAfterRow()->isHidden());
        QCOMPARE(fixture.preferences->alertIdleModelMinutes(), 30);
        QCOMPARE(fixture.defaults.value(u"pref.alerts.delivery"_qs).toString(), u"both"_qs);
        QCOMPARE(fixture.analytics.settingChanges(),
                 (QStringList{u"memory_guard_enabled=true"_qs, u"alerts_master_enabled=true"_qs,
                              u"quiet_hours_enabled=true"_qs, u"quiet_hours_start_hour=int:23"_qs,
                              u"quiet_hours_end_hour=int:0"_qs, u"alert_idle_model_minutes=\"30\""_qs,
                              u"alert_delivery=\"both\""_qs, u"alert_idle_model_enabled=false"_qs}));
    }

    void detectionListsAndItsActions() {
        SettingsFixture fixture;
        auto pane = shown<DetectionSettingsPane>(fixture);
        // Each offered source starts on, so one flip apiece switches it off and sends one event,
        // eight in all.
        for (const DetectionSource source : detectionpane::offeredSources())
            flip(pane->sourceRow(source));
        // Core ML has no switch on this system; it stays in the set as stored (all sources by default).
        QCOMPARE(fixture.defaults.value(QString(prefkeys::enabledDetectionSources)).toStringList(),
                 QStringList{u"coreML"_qs});
        QVERIFY(!pane->sourceRow(DetectionSource::ollama)->isOn());
        QCOMPARE(fixture.analytics.settingChanges().size(), 8);
        QVERIFY(!pane->rescanButton()->isEnabled());

        const QString inHome = fixture.home.path(u"models/gguf"_qs);
        // The same folder is chosen twice in one go; it must be stored once, and the order of
        // first appearance is kept.
        fixture.foldersToChoose = {inHome, u"/srv/models"_qs, inHome};
        pane->addFolderButton()->click();
        QCOMPARE(fixture.preferences->watchedFolderPaths(), (QStringList{inHome, u"/srv/models"_qs}));
        // The chooser opens at the home folder, not the program's working folder.
        QCOMPARE(fixture.folderDialogStarts, QStringList{fixture.home.layout().homeDirectory()});
        QStringList labels;
        // The card may hold rows of other kinds or hidden ones, so only shown SettingsRow objects
        // are read. The folder inside the home folder is labelled with a tilde, the other with its
        // full path.
        for (QWidget* row : pane->foldersCard()->rows()) {
            if (auto* settingsRow = qobject_cast<SettingsRow*>(row); settingsRow && !row->isHidden())
                labels << settingsRow->label();
        }
        QCOMPARE(labels, (QStringList{u"~/models/gguf"_qs, u"/srv/models"_qs}));

        // Typed names are trimmed; Add stays off for blanks; the field empties once stored.
        QTest::keyClicks(pane->ignoredField(), u"   "_qs);
        QVERIFY(!pane->addIgnoredButton()->isEnabled());
        pane->ignoredField()->setText(u"  Jan "_qs);
        QTest::keyClick(pane->ignoredField(), Qt::Key_Return);
        QCOMPARE(pane->ignoredField()->text(), QString());
        // "Jan" is already in the list from the step before, so this second attempt stores nothing
        // and the text stays in the field.
        pane->ignoredField()->setText(u"Jan"_qs);
        pane->addIgnoredButton()->click();
        QCOMPARE(pane->ignoredField()->text(), u"Jan"_qs);

        fixture.applications.applications = {{u"org.gpt4all.chat"_qs, u"GPT4All"_qs, QString()}};
        fixture.applicationToChoose = u"org.gpt4all.chat"_qs;
        pane->chooseAppButton()->click();
        // Choosing the same application again must not add its identifier a second time.
        pane->chooseAppButton()->click();
        QCOMPARE(fixture.applicationsOffered, fixture.applications.applications);
        QCOMPARE(fixture.preferences->ignoredApplications(), (QStringList{u"Jan"_qs, u"org.gpt4all.chat"_qs}));
        // Still the eight events of the source switches: adding folders and ignored applications
        // sends no setting change.
        QCOMPARE(fixture.analytics.settingChanges().size(), 8);

        pane->sizePicker()->activated(3);
        QCOMPARE(fixture.analytics.settingChanges().last(), u"min_model_size=\"gb1\""_qs);
    }

    // A source this system cannot have is not offered, and switching the others keeps whatever was
    // stored for it.
    void coreMLIsNotOfferedAndKeepsItsStoredValue_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("afterOllamaOff");
        QTest::newRow("stored with it") << QStringList{u"ollama"_qs, u"coreML"_qs, u"mlx"_qs}
                                        << QStringList{u"mlx"_qs, u"coreML"_qs};
        QTest::newRow("stored without it") << QStringList{u"ollama"_qs, u"mlx"_qs} << QStringList{u"mlx"_qs};
    }
    void coreMLIsNotOfferedAndKeepsItsStoredValue() {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, afterOllamaOff);
        SettingsFixture fixture(false, {{QString(prefkeys::enabledDetectionSources), stored}});
        auto pane = shown<DetectionSettingsPane>(fixture);
        // sourceRow() gives null for a source that has no row. The titles are searched as well, so
        // a Core ML switch added by some other path would also be noticed.
        QVERIFY(!pane->sourceRow(DetectionSource::coreML));
        QStringList titles;
        for (SettingsToggleRow* row : pane->findChildren<SettingsToggleRow*>())
            titles << row->label();
        QVERIFY2(!titles.join(u'|').contains(u"Core ML"_qs), qPrintable(titles.join(u'|')));
        QCOMPARE(titles.size(), 8);
        flip(pane->sourceRow(DetectionSource::ollama));
        QStringList written = fixture.defaults.value(QString(prefkeys::enabledDetectionSources)).toStringList();
        // The sources form a set, so the order in which they are written does not matter. Both
        // lists are sorted before comparing; the fetched one is a local copy, so the table row is
        // not altered.
        written.sort();
        afterOllamaOff.sort();
        QCOMPARE(written, afterOllamaOff);
    }

    void removingARowFromItsOwnButtonIsSafe() {
        SettingsFixture fixture(false, {{QString(prefkeys::ignoredApplications), QStringList{u"a"_qs, u"b"_qs}}});
        auto pane = shown<DetectionSettingsPane>(fixture);
        QAbstractButton* remove = nullptr;
        // The row is found by its label, and its remove button is the trailing widget.
        for (QWidget* row : pane->exclusionsCard()->rows()) {
            auto* settingsRow = qobject_cast<SettingsRow*>(row);
            if (settingsRow && settingsRow->label() == u"a"_qs)
                remove = qobject_cast<QAbstractButton*>(settingsRow->trailing());
        }
        QVERIFY(remove);
        QTest::mouseClick(remove, Qt::LeftButton);
        // The click removes the row that holds the clicked button while that button is still
        // handling its mouse event, so the row has to be deleted later. The test does not return
        // to an event loop, so pending deletions are carried out here, where a wrong one would
        // surface. The button pointer must not be used after this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(fixture.preferences->ignoredApplications(), QStringList{u"b"_qs});
    }

    void theChooserListsAndReturnsTheIdentifier() {
        // The second entry has markup in its name and an icon path that leads to no file; neither
        // may keep it out of the list.
        ApplicationChooser chooser({{u"org.gpt4all.chat"_qs, u"GPT4All"_qs, u"gpt4all"_qs},
                                    {u"jan"_qs, u"Jan <b>bold</b>"_qs, u"/nonexistent/icon.png"_qs}});
        QCOMPARE(chooser.list()->count(), 2);
        QVERIFY(!chooser.ignoreButton()->isEnabled());
        chooser.filterField()->setText(u"jan"_qs);
        // Filtering hides items without removing them, so row 1 is still the second entry after
        // the first is filtered away. The Ignore button needs a current row before it can be used.
        QVERIFY(chooser.list()->item(0)->isHidden());
        chooser.list()->setCurrentRow(1);
        QVERIFY(chooser.ignoreButton()->isEnabled());
        QCOMPARE(chooser.chosenIdentifier(), std::optional<QString>(u"jan"_qs));
    }

    // The desktop's folder dialog behind "Add a folder…" opens where it is told (the panes tell it the
    // home folder), never in whatever folder the program was started from.
    void theFolderDialogOpensAtItsStartFolder() {
        testing::TemporaryHome home;
        const QString start = home.makeFolder(u"start here"_qs);
        QString shownFolder;
        // chooseFolders() blocks in the dialog's own event loop, so the timer is set beforehand
        // and fires inside that loop. It notes the folder shown and rejects the dialog, without
        // which the call would not return; the rejection is also why the result is an empty list.
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            shownFolder = dialog->directory().absolutePath();
            dialog->reject();
        });
        QCOMPARE(SettingsDialogs::live().chooseFolders(nullptr, start), QStringList());
        QCOMPARE(shownFolder, start);
    }

    void theScreenShowsThePaneAndTheUpdateDot() {
        SettingsFixture fixture(true);
        // The pane is chosen in the navigation before the screen exists, so the screen has to take
        // its first pane from there and not start at a fixed one.
        fixture.navigation.openSettings(SettingsPane::detection);
        SettingsScreen screen(*fixture.services);
        screen.resize(1100, 720);
        screen.show();
        QCOMPARE(screen.selection(), SettingsPane::detection);
        QVERIFY(qobject_cast<DetectionSettingsPane*>(screen.currentPane()));
        QCOMPARE(fixture.analytics.panesOpened(), (QStringList{u"detection"_qs, u"detection"_qs}));
        QVERIFY(screen.paneRow(SettingsPane::detection)->isSelected());
        QVERIFY(!screen.paneRow(SettingsPane::general)->showsBadge());

        // A click on a pane's row has to change the content and the navigation together, so the
        // shared state is checked beside the widget.
        QTest::mouseClick(screen.paneRow(SettingsPane::alerts), Qt::LeftButton);
        QVERIFY(qobject_cast<AlertsSettingsPane*>(screen.currentPane()));
        QCOMPARE(fixture.navigation.settingsPane(), SettingsPane::alerts);
        QCOMPARE(fixture.analytics.panesOpened().last(), u"alerts"_qs);
        // A slot still to be filled shows its pane's title.
        QTest::mouseClick(screen.paneRow(SettingsPane::storage), Qt::LeftButton);
        QCOMPARE(static_cast<SettingsPaneContainer*>(screen.currentPane())->titleLabel()->text(), u"Storage"_qs);

        // A found update puts the dot on General, the pane with the update controls, and on no row
        // without them, for which Storage is the sample. The dot is awaited because it may follow
        // the report through the event loop.
        fixture.framework->delegate.didFindValidUpdate({u"2.1"_qs, u"2.1"_qs, {}, 0, {}});
        QTRY_VERIFY(screen.paneRow(SettingsPane::general)->showsBadge());
        QVERIFY(!screen.paneRow(SettingsPane::storage)->showsBadge());

        // Done goes back to the screen that was selected before the settings, so Models is set
        // first and the settings are entered from there.
        fixture.navigation.setSelection(Screen::models);
        fixture.navigation.select(Screen::settings);
        screen.doneButton()->click();
        QCOMPARE(fixture.navigation.selection(), Screen::models);
        QVERIFY(fixture.analytics.events.first().kind() == AnalyticsEvent::Kind::screenViewed);
    }
};

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(SettingsPanesTest)
#include "tst_SettingsPanes.moc"
