/*
 * Checks the shell's decisions as plain functions, without a window: which activation tokens are
 * usable, which banner shows, each screen's texts, when the taskbar entry stays, how large the
 * window opens and whether onboarding counts as done. Most tests are tables: a slot ending in
 * _data fills the rows, and Qt Test runs the slot of the same name once for each row. There QTEST
 * compares a result with the expected column it names, so a column's name and type must match in
 * both slots.
 */
#include "app/ActivationToken.h"
#include "app/ShellRules.h"
#include "platform/UserDefaults.h"

#include <QtTest/QtTest>

using namespace tarnwell;
using shell::Banner;

class ShellRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Tokens come from other processes' environments and from the notification server: only a plain one
    // is used, and only a startup id's own time.
    void activationTokens_data() {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QByteArray>("plain");
        // Signed 64 bits hold every 32-bit time and still leave -1 free to mean that there is
        // none.
        QTest::addColumn<qint64>("time"); // -1: none
        // The digits after _TIME are read as the time, while the token itself is kept whole,
        // suffix included.
        QTest::newRow("startup id") << QByteArray("openbox-1204-host-tarnwell-0_TIME2817311")
                                    << QByteArray("openbox-1204-host-tarnwell-0_TIME2817311") << qint64(2817311);
        QTest::newRow("xdg-activation token") << QByteArray("6a1b4f0e-91d2") << QByteArray("6a1b4f0e-91d2")
                                              << qint64(-1);
        // Digits followed by other text give no time at all, not 12. The token stays usable.
        QTest::newRow("time not at the end") << QByteArray("x_TIME12abc") << QByteArray("x_TIME12abc") << qint64(-1);
        QTest::newRow("the last _TIME counts") << QByteArray("a_TIME1_TIME2") << QByteArray("a_TIME1_TIME2")
                                               << qint64(2);
        // This is 2 to the power of 32, one more than 32 bits can hold. An unsigned long is wider
        // on 64-bit Linux, so the limit has to come from the parsing and not from the type.
        QTest::newRow("time beyond 32 bits") << QByteArray("x_TIME4294967296") << QByteArray("x_TIME4294967296")
                                             << qint64(-1);
        QTest::newRow("empty") << QByteArray() << QByteArray() << qint64(-1);
        // The two functions judge separately: the blank makes the token unusable, yet its time of
        // 5 is still read.
        QTest::newRow("a blank") << QByteArray("a b_TIME5") << QByteArray() << qint64(5);
        QTest::newRow("a quote") << QByteArray("a\"b") << QByteArray() << qint64(-1);
        QTest::newRow("a backslash") << QByteArray("a\\b") << QByteArray() << qint64(-1);
        QTest::newRow("a line break") << QByteArray("a\nb") << QByteArray() << qint64(-1);
        QTest::newRow("not ASCII") << QByteArray("caf\xc3\xa9") << QByteArray() << qint64(-1);
        // The limit is 256 bytes inclusive. One byte more gives an empty result, not a shortened
        // token.
        QTest::newRow("too long") << QByteArray(257, 'a') << QByteArray() << qint64(-1);
        QTest::newRow("longest") << QByteArray(256, 'a') << QByteArray(256, 'a') << qint64(-1);
    }
    void activationTokens() {
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, plain);
        QFETCH(qint64, time);
        QCOMPARE(plainActivationToken(token), plain);
        const std::optional<unsigned long> stamp = startupTimestamp(token);
        QCOMPARE(stamp ? qint64(*stamp) : qint64(-1), time);
    }

    // The rows fix an order of precedence: onboarding hides everything, then an enabled guard at
    // warning or critical wins, then the budget. With the guard on, growing and a budget warning
    // together give the budget banner, because growing alone does not claim the place.
    void oneBannerAtMost_data() {
        QTest::addColumn<bool>("onboarding");
        QTest::addColumn<bool>("guardOn");
        QTest::addColumn<MemoryGuardState>("state");
        QTest::addColumn<bool>("budget");
        QTest::addColumn<Banner>("shown");
        QTest::newRow("calm") << false << true << MemoryGuardState::watching << false << Banner::none;
        QTest::newRow("growing shows nothing") << false << true << MemoryGuardState::growing << false
                                               << Banner::none;
        QTest::newRow("warning") << false << true << MemoryGuardState::warning << false << Banner::memoryGuard;
        QTest::newRow("critical") << false << true << MemoryGuardState::critical << false << Banner::memoryGuard;
        QTest::newRow("guard off hides its warning") << false << false << MemoryGuardState::critical << false
                                                     << Banner::none;
        // A guard that is switched off must not block the budget by its state, even a critical
        // one.
        QTest::newRow("guard off leaves the budget") << false << false << MemoryGuardState::critical << true
                                                     << Banner::budget;
        QTest::newRow("budget alone") << false << true << MemoryGuardState::growing << true << Banner::budget;
        QTest::newRow("both: only the guard") << false << true << MemoryGuardState::warning << true
                                              << Banner::memoryGuard;
        QTest::newRow("none under the onboarding") << true << true << MemoryGuardState::critical << true
                                                   << Banner::none;
    }
    void oneBannerAtMost() {
        QFETCH(bool, onboarding);
        QFETCH(bool, guardOn);
        QFETCH(MemoryGuardState, state);
        QFETCH(bool, budget);
        QTEST(shell::chooseBanner(onboarding, guardOn, state, budget), "shown");
    }

    // The texts are written as char literals; Qt Test stores those as QString, which is what the
    // columns expect.
    void screenTexts_data() {
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<AnalyticsScreen>("analytics");
        QTest::addColumn<bool>("ownHeader");
        QTest::newRow("activity") << Screen::activity << "Activity" << "What's loaded and using memory right now"
                                  << AnalyticsScreen::activity << false;
        QTest::newRow("applications") << Screen::applications << "Applications"
                                      << "Every app on this computer that can run a local model"
                                      << AnalyticsScreen::applications << false;
        QTest::newRow("models") << Screen::models << "Models" << "Every model file on this computer, whoever owns it"
                                << AnalyticsScreen::models << false;
        // The analytics name differs from the screen's own here, so one can't be derived from the
        // other by spelling.
        QTest::newRow("reclaim reports as reclaim")
            << Screen::reclaimSpace << "Reclaim Space" << "Models not observed in use during monitoring"
            << AnalyticsScreen::reclaim << false;
        QTest::newRow("reports") << Screen::reports << "Reports"
                                 << "How much memory local models have held over time" << AnalyticsScreen::reports
                                 << false;
        QTest::newRow("settings") << Screen::settings << "Settings" << "Configure Tarnwell"
                                  << AnalyticsScreen::settings << true;
    }
    void screenTexts() {
        QFETCH(Screen, screen);
        QTEST(title(screen), "title");
        QTEST(subtitle(screen), "subtitle");
        QTEST(shell::analyticsScreen(screen), "analytics");
        QTEST(shell::drawsOwnHeader(screen), "ownHeader");
    }

    // The entry stays if it is wanted or if there is no tray, since a window with neither would be
    // hard to reach. Closing the window quits exactly when there is no tray, whatever the taskbar
    // setting.
    void taskbarAndQuit_data() {
        QTest::addColumn<bool>("showInDock");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("keepsEntry");
        QTest::addColumn<bool>("quitsOnClose");
        QTest::newRow("taskbar on, tray") << true << true << true << false;
        QTest::newRow("taskbar off, tray: no entry") << false << true << false << false;
        QTest::newRow("taskbar off, no tray: the entry stays") << false << false << true << true;
        QTest::newRow("taskbar on, no tray") << true << false << true << true;
    }
    void taskbarAndQuit() {
        QFETCH(bool, showInDock);
        QFETCH(bool, tray);
        QTEST(shell::keepsTaskbarEntry(showInDock, tray), "keepsEntry");
        QTEST(shell::quitsWhenWindowCloses(tray), "quitsOnClose");
    }

    void appearance() {
        // An empty optional means no override, which leaves the choice to the system.
        QCOMPARE(shell::appearanceOverride(AppearancePreference::system), std::optional<ColorScheme>());
        QCOMPARE(shell::appearanceOverride(AppearancePreference::light), std::optional<ColorScheme>(ColorScheme::light));
        QCOMPARE(shell::appearanceOverride(AppearancePreference::dark), std::optional<ColorScheme>(ColorScheme::dark));
    }

    // The window opens larger where the screen's free area allows and never larger than it, its frame
    // included; its minimum gives way only to a screen smaller than itself (a 1920 × 1080 screen at scale
    // 2 has 960 × 540 points, less a panel).
    void windowSizes_data() {
        // The frame's margins come off the available area first; then each side of both sizes is
        // capped by what is left, and never falls below 1.
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QSize>("initial");
        QTest::addColumn<QSize>("minimum");
        // These sizes must stay equal to the ones windowSizes() passes in, or the expected values
        // no longer fit.
        const QSize preferred(1420, 760);
        const QMargins none;
        // Openbox's: a 20-point title bar, 1-point sides and a 5-point bottom edge.
        const QMargins openbox(1, 20, 1, 5);
        QTest::newRow("large screen") << QSize(1920, 1048) << none << preferred << QSize(960, 600);
        QTest::newRow("large screen, framed") << QSize(1920, 1048) << openbox << preferred << QSize(960, 600);
        QTest::newRow("laptop: as wide as it goes")
            << QSize(1366, 740) << none << QSize(1366, 740) << QSize(960, 600);
        // The frame takes 1 + 1 from the width and 20 + 5 from the height: 1366 - 2 = 1364 and 740
        // - 25 = 715.
        QTest::newRow("laptop with a panel, framed")
            << QSize(1366, 740) << openbox << QSize(1364, 715) << QSize(960, 600);
        QTest::newRow("exactly the minimum") << QSize(960, 600) << none << QSize(960, 600) << QSize(960, 600);
        // 960 + 2 by 600 + 25 is the smallest area that still holds the full minimum inside this
        // frame.
        QTest::newRow("the minimum with its frame")
            << QSize(962, 625) << openbox << QSize(960, 600) << QSize(960, 600);
        QTest::newRow("minimum less its frame")
            << QSize(960, 600) << openbox << QSize(958, 575) << QSize(958, 575);
        QTest::newRow("scale 2 on 1920 x 1080")
            << QSize(960, 516) << none << QSize(960, 516) << QSize(960, 516);
        QTest::newRow("scale 2, framed") << QSize(960, 516) << openbox << QSize(958, 491) << QSize(958, 491);
        // Width and height are capped separately: the width drops to 800 in both sizes, while the
        // heights of 760 and 600 stand.
        QTest::newRow("narrow and tall") << QSize(800, 1200) << none << QSize(800, 760) << QSize(800, 600);
        // 20 - 30 leaves -10 on each side, which is raised to 1 so that the sizes stay valid.
        QTest::newRow("a frame wider than the screen")
            << QSize(20, 20) << QMargins(15, 15, 15, 15) << QSize(1, 1) << QSize(1, 1);
        // A default QSize is invalid, at -1 by -1. It counts as unknown and not as tiny, so
        // nothing is capped.
        QTest::newRow("no screen known") << QSize() << openbox << preferred << QSize(960, 600);
    }
    void windowSizes() {
        QFETCH(QSize, available);
        QFETCH(QMargins, frame);
        const shell::WindowSizes sizes =
            shell::windowSizes(QSize(1420, 760), QSize(960, 600), available, frame);
        QTEST(sizes.initial, "initial");
        QTEST(sizes.minimum, "minimum");
    }

    void onboardingFlag_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("completed");
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        // QVariant::toBool() would turn this text, and the number below, into true, so the stored
        // type has to be checked before the value.
        QTest::newRow("the text true is no Boolean") << QVariant(QStringLiteral("true")) << false;
        QTest::newRow("a number is no Boolean") << QVariant(1) << false;
    }
    void onboardingFlag() {
        QFETCH(QVariant, stored);
        InMemoryUserDefaults defaults;
        // An invalid QVariant stands for a missing key, so nothing is written and the lookup meets
        // a store that is really empty.
        if (stored.isValid())
            defaults.setValue(shell::onboardingCompletedKey, stored);
        QTEST(shell::isOnboardingCompleted(defaults), "completed");
    }
};

// These rules need no widgets or display, so a QCoreApplication is enough and the test runs
// without a window system.
QTEST_GUILESS_MAIN(ShellRulesTest)
#include "tst_ShellRules.moc"
