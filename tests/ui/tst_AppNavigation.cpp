/*
 * Pins down how the navigation state moves between the main screens and Settings, and how screens
 * and panes map to and from their raw strings. The state is three values: the shown screen, the
 * settings pane, and the screen to go back to. Entering Settings from another screen records that
 * screen, and closing Settings shows it again. Each state test drives a fresh AppNavigation, and
 * those that check notifications count signals from the moment the spies are attached.
 */
#include "ui/AppNavigation.h"

#include <QtTest/QtTest>

using namespace tarnwell;

namespace {

// Records every change signal so a test can see both the final state and that nothing extra fired.
struct Signals {
    // The spies count from construction onwards, so a test creates this after its setup steps when
    // those should not be counted.
    explicit Signals(AppNavigation& navigation)
        : selection(&navigation, &AppNavigation::selectionChanged),
          pane(&navigation, &AppNavigation::settingsPaneChanged),
          returnScreen(&navigation, &AppNavigation::returnScreenChanged) {}
    QSignalSpy selection;
    QSignalSpy pane;
    QSignalSpy returnScreen;
    // Adds up all three signals, so a test that expects one change also fails when an unrelated
    // signal fires with it.
    int total() const { return selection.count() + pane.count() + returnScreen.count(); }
};

} // namespace

class AppNavigationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void screensHaveTheirTexts_data() {
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<int>("order");
        QTest::newRow("activity") << Screen::activity << "activity"
                                  << "Activity"
                                  << "waveform.path.ecg"
                                  << "What's loaded and using memory right now" << 0;
        QTest::newRow("applications") << Screen::applications << "applications"
                                      << "Applications"
                                      << "square.grid.2x2"
                                      << "Every app on this computer that can run a local model" << 1;
        QTest::newRow("models") << Screen::models << "models"
                                << "Models"
                                << "shippingbox"
                                << "Every model file on this computer, whoever owns it" << 2;
        QTest::newRow("reclaimSpace") << Screen::reclaimSpace << "reclaimSpace"
                                      << "Reclaim Space"
                                      << "trash"
                                      << "Models not observed in use during monitoring" << 3;
        QTest::newRow("reports") << Screen::reports << "reports"
                                 << "Reports"
                                 << "chart.bar"
                                 << "How much memory local models have held over time" << 4;
        QTest::newRow("settings") << Screen::settings << "settings"
                                  << "Settings"
                                  << "gearshape"
                                  << "Configure Tarnwell" << 5;
    }
    // Checks each text and then the way back: the raw value must parse to the same screen it came
    // from.
    void screensHaveTheirTexts() {
        QFETCH(Screen, screen);
        QFETCH(QString, raw);
        QCOMPARE(rawValue(screen), raw);
        QTEST(title(screen), "title");
        QTEST(symbol(screen), "symbol");
        QTEST(subtitle(screen), "subtitle");
        QCOMPARE(screenFromRawValue(raw), std::optional<Screen>(screen));
        // The order is the screen's index in allScreens. A screen missing from that list would
        // give the list's length, which with the six screens here matches no row.
        QTEST(static_cast<int>(std::find(allScreens.begin(), allScreens.end(), screen) - allScreens.begin()),
              "order");
    }

    void onlyExactRawValuesMakeAScreen_data() {
        QTest::addColumn<QString>("raw");
        QTest::newRow("empty") << QString();
        QTest::newRow("capitalised") << QStringLiteral("Activity");
        QTest::newRow("title instead of raw") << QStringLiteral("Reclaim Space");
        QTest::newRow("padded") << QStringLiteral(" models");
    }
    // Both parsers must refuse the same strings: matching is case sensitive, ignores no spaces,
    // and doesn't accept a display title such as "Reclaim Space" for "reclaimSpace".
    void onlyExactRawValuesMakeAScreen() {
        QFETCH(QString, raw);
        QVERIFY(!screenFromRawValue(raw).has_value());
        QVERIFY(!settingsPaneFromRawValue(raw).has_value());
    }

    void settingsPanesKeepTheirOrderAndRawValues() {
        const QStringList expected{
            QStringLiteral("general"), QStringLiteral("monitoring"), QStringLiteral("detection"),
            QStringLiteral("alerts"),  QStringLiteral("menuBar"),    QStringLiteral("storage"),
            QStringLiteral("privacy"), QStringLiteral("advanced"),   QStringLiteral("about")};
        QStringList raw;
        // Each pane must survive the trip to its raw value and back, and the collected list then
        // fixes both the spelling and the order of the panes.
        for (const SettingsPane pane : allSettingsPanes) {
            raw << rawValue(pane);
            QCOMPARE(settingsPaneFromRawValue(rawValue(pane)), std::optional<SettingsPane>(pane));
        }
        QCOMPARE(raw, expected);
    }

    // With Activity as both the shown screen and the return screen, closing Settings moves nowhere
    // and must stay silent.
    void freshStateAndCloseOnActivity() {
        AppNavigation navigation;
        Signals spy(navigation);
        QCOMPARE(navigation.selection(), Screen::activity);
        QCOMPARE(navigation.settingsPane(), SettingsPane::general);
        QCOMPARE(navigation.returnScreen(), Screen::activity);
        navigation.closeSettings();
        QCOMPARE(navigation.selection(), Screen::activity);
        QCOMPARE(spy.total(), 0);
    }

    void settingsReturnsToTheScreenLeft() {
        AppNavigation navigation;
        navigation.select(Screen::models);
        // Attached after the move to Models, so the counts below cover the trip into Settings
        // alone.
        Signals spy(navigation);
        navigation.select(Screen::settings);
        QCOMPARE(navigation.selection(), Screen::settings);
        QCOMPARE(navigation.returnScreen(), Screen::models);
        QCOMPARE(spy.returnScreen.count(), 1);
        // Selecting Settings again from Settings changes nothing and tells nobody.
        navigation.select(Screen::settings);
        // The two signals are one selection change and one return screen change, both from the
        // first select. If the repeated select recorded Settings as the screen to go back to, a
        // third would show up here.
        QCOMPARE(spy.total(), 2);
        navigation.closeSettings();
        QCOMPARE(navigation.selection(), Screen::models);
        // The second selection signal comes from closing, and it carries the newly shown screen as
        // its first argument.
        QCOMPARE(spy.selection.count(), 2);
        QCOMPARE(spy.selection.last().at(0).value<Screen>(), Screen::models);
    }

    // The second openSettings starts from Settings itself, so it may change the pane but must
    // leave Models as the return screen. Recording the current screen blindly would make closing
    // lead back into Settings.
    void openSettingsTwiceKeepsTheReturnScreen() {
        AppNavigation navigation;
        navigation.select(Screen::models);
        navigation.openSettings(SettingsPane::privacy);
        Signals spy(navigation);
        navigation.openSettings(SettingsPane::about);
        QCOMPARE(navigation.settingsPane(), SettingsPane::about);
        QCOMPARE(navigation.returnScreen(), Screen::models);
        QCOMPARE(spy.pane.count(), 1);
        // The pane change is the whole effect: neither the selection nor the return screen is
        // announced again.
        QCOMPARE(spy.total(), 1);
        navigation.closeSettings();
        QCOMPARE(navigation.selection(), Screen::models);
        // The pane stays where it was for the next visit.
        QCOMPARE(navigation.settingsPane(), SettingsPane::about);
    }

    void directSelectionWriteIsRememberedOnTheWayIntoSettings() {
        AppNavigation navigation;
        navigation.select(Screen::reports);
        navigation.setSelection(Screen::applications);
        // Neither moving between ordinary screens nor writing the selection directly touches the
        // return screen, so it still has its starting value. It is taken from the shown screen at
        // the moment Settings is entered, which is why Applications comes back below and not
        // Reports.
        QCOMPARE(navigation.returnScreen(), Screen::activity);
        navigation.select(Screen::settings);
        navigation.closeSettings();
        QCOMPARE(navigation.selection(), Screen::applications);
    }

    // Writes the starting value to each of the three parts of the state; none of them may signal.
    void selectingTheShownScreenNotifiesNobody() {
        AppNavigation navigation;
        Signals spy(navigation);
        navigation.select(Screen::activity);
        navigation.setSettingsPane(SettingsPane::general);
        navigation.setReturnScreen(Screen::activity);
        QCOMPARE(spy.total(), 0);
    }

    // The return screen outlives the visit to Settings. Reports is recorded on opening, closing
    // goes back to it, and moving to Models doesn't replace it, so a second close from Models
    // leads to Reports again.
    void closeSettingsOutsideSettingsGoesBack() {
        AppNavigation navigation;
        navigation.select(Screen::reports);
        navigation.openSettings(SettingsPane::storage);
        navigation.closeSettings();
        navigation.select(Screen::models);
        navigation.closeSettings();
        QCOMPARE(navigation.selection(), Screen::reports);
    }

    void settingsAsReturnScreenFallsBackToActivity() {
        AppNavigation navigation;
        navigation.select(Screen::models);
        navigation.setReturnScreen(Screen::settings);
        navigation.select(Screen::settings);
        // select from a non-Settings screen overwrote the odd value with the screen left.
        QCOMPARE(navigation.returnScreen(), Screen::models);
        // Written while Settings is already shown, so no later select replaces it. Closing must
        // not go from Settings to Settings, which would leave the user stuck there, and so ends on
        // Activity.
        navigation.setReturnScreen(Screen::settings);
        navigation.closeSettings();
        QCOMPARE(navigation.selection(), Screen::activity);
    }
};

QTEST_GUILESS_MAIN(AppNavigationTest)
#include "tst_AppNavigation.moc"
