/*
 * Works the tray, Advanced, Privacy and About panes as a user would and checks what they show,
 * store and report. A test that needs state builds its own SettingsFixture, so nothing carries
 * over from one to the next; it makes the pane with shown(), clicks or types, and reads the effect
 * from the fixture's preferences, raw defaults and recorders. The fixture is declared before its
 * panes and so outlives them. Choices a pane copies while it is built are set before shown().
 * Where an effect arrives through the event loop, such as a found update or a change of focus, the
 * QTRY macros wait for it.
 */
#include "distribution/widgets/UpdateAvailabilityBanner.h"
#include "settings/AboutPaneRules.h"
#include "settings/widgets/AboutSettingsPane.h"
#include "settings/widgets/AdvancedSettingsPane.h"
#include "settings/widgets/FeedbackSection.h"
#include "settings/widgets/MenuBarSettingsPane.h"
#include "settings/widgets/PrivacySettingsPane.h"
#include "settings/widgets/SettingsScreen.h"
#include "telemetry/privacy/FeedbackMailLink.h"

#include "SettingsTestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace tarnwell;
using testing::SettingsFixture;
using testing::flip;
using testing::shown;

namespace {

// Sets no last use, so one found on the model later was put there by the store.
DetectedModel loadedModel(const QString& id, bool loaded) {
    DetectedModel model;
    model.id = id;
    model.name = id;
    model.isLoaded = loaded;
    return model;
}

// A file that is missing or cannot be opened reads as empty, so callers compare with content that
// is not.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int count(const SettingsFixture& fixture, AnalyticsEvent::Kind kind) {
    // Cast to int because QCOMPARE wants both sides of one type and the tests compare with plain
    // int literals.
    return int(std::count_if(fixture.analytics.events.begin(), fixture.analytics.events.end(),
                             [kind](const AnalyticsEvent& event) { return event.kind() == kind; }));
}

} // namespace

// QtTest finds the private slots through the meta-object and runs each as a test, except that a
// slot ending in "_data" supplies the rows for the test it is named after. A helper placed among
// them would run as a test too.
class LaterSettingsPanesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Tray

    void trayPaneShowsTheDefaultsAndSendsNothing() {
        SettingsFixture fixture;
        auto pane = shown<MenuBarSettingsPane>(fixture);
        QCOMPARE(pane->displayModePicker()->currentText(), u"Icon + memory"_qs);
        for (SettingsToggleRow* row : {pane->memorySummaryRow(), pane->loadedModelsRow(), pane->quickTogglesRow(),
                                       pane->reclaimShortcutRow()})
            QVERIFY(row->isOn());
        QCOMPARE(pane->rowsStepper()->text(), u"8"_qs);
        // The stepper's row depends on the loaded-models switch, which is on by default.
        QVERIFY(pane->maxRowsRow()->isEnabled());
        QVERIFY(fixture.analytics.events.isEmpty());
        // Showing a default must not store it: the keys stay absent until the user makes a choice.
        QVERIFY(fixture.defaults.keys().isEmpty());
    }

    // The window that drops from the tray icon is the popover wherever the panes name it, and as most
    // trays on Linux draw no text beside an icon, the display row says the figure shows in its tooltip.
    void trayPanesNameThePopoverAndWhereTheFigureShows() {
        SettingsFixture fixture;
        auto tray = shown<MenuBarSettingsPane>(fixture);
        auto advanced = shown<AdvancedSettingsPane>(fixture);
        // The list type is spelled out because the two get() calls return pointers to different
        // classes, from which a bare braced list could not be deduced.
        for (QWidget* pane : std::initializer_list<QWidget*>{tray.get(), advanced.get()}) {
            QStringList texts;
            for (const QLabel* label : pane->findChildren<QLabel*>())
                texts << label->text();
            // Searched without regard to case, so "Dropdown" at the start of a sentence is caught
            // too; on failure the message lists the offending labels.
            QVERIFY2(texts.filter(u"dropdown"_qs, Qt::CaseInsensitive).isEmpty(),
                     qPrintable(texts.filter(u"dropdown"_qs, Qt::CaseInsensitive).join(u" | "_qs)));
            QVERIFY(!texts.filter(u"popover"_qs).isEmpty());
        }
        SettingsRow* displayRow = nullptr;
        // Climbs from the picker through its parents to the nearest SettingsRow. Past the top
        // window the parent is null, which ends the loop and fails the check below.
        for (QWidget* up = tray->displayModePicker(); up && !displayRow; up = up->parentWidget())
            displayRow = qobject_cast<SettingsRow*>(up);
        QVERIFY(displayRow);
        QCOMPARE(displayRow->label(), u"What to display"_qs);
        QVERIFY(displayRow->caption() && displayRow->caption()->contains(u"tooltip"_qs));
        // Checks the widget as well as the text, since a caption that is set but has no view would
        // not be seen.
        QVERIFY(displayRow->captionView());
    }

    void loadedModelsSwitchGatesTheRowsStepper() {
        SettingsFixture fixture;
        auto pane = shown<MenuBarSettingsPane>(fixture);
        flip(pane->loadedModelsRow());
        QVERIFY(!pane->maxRowsRow()->isEnabled());
        QVERIFY(!pane->rowsStepper()->isEnabled());
        // Switching the models off greys the stepper but leaves the stored number alone.
        QCOMPARE(fixture.preferences->menuBarMaxRows(), 8);
        flip(pane->loadedModelsRow());
        QVERIFY(pane->rowsStepper()->upButton()->isEnabled());
        // Starting from 8, the first 12 clicks reach 20. The button is then disabled, and click()
        // on a disabled button does nothing, so the last two have no effect.
        for (int i = 0; i < 14; ++i)
            pane->rowsStepper()->upButton()->click();
        QCOMPARE(fixture.preferences->menuBarMaxRows(), 20);
        QVERIFY(!pane->rowsStepper()->upButton()->isEnabled());
        QStringList expected{u"menu_bar_show_loaded_models=false"_qs, u"menu_bar_show_loaded_models=true"_qs};
        // One event for each step from 9 to 20, twelve in all; the two clicks past the end must
        // add none.
        for (int rows = 9; rows <= 20; ++rows)
            expected << u"menu_bar_max_rows=int:"_qs + QString::number(rows);
        QCOMPARE(fixture.analytics.settingChanges(), expected);
    }

    void displayModeIsStoredAndReportedAndTheGraphIsNotOffered() {
        // Stores a mode the picker does not offer, as its three entries leave the graph out.
        SettingsFixture fixture(false, {{u"pref.general.menuBarDisplayMode"_qs, u"iconAndGraph"_qs}});
        auto pane = shown<MenuBarSettingsPane>(fixture);
        QCOMPARE(pane->displayModePicker()->count(), 3);
        // Index -1 is a combo box with nothing selected. The stored mode must survive this:
        // showing the pane may not swap it for one of the offered ones.
        QCOMPARE(pane->displayModePicker()->currentIndex(), -1);
        QCOMPARE(fixture.preferences->menuBarDisplayMode(), MenuBarDisplayMode::iconAndGraph);
        // Emits the signal QComboBox sends when a user picks an entry; setting the index from code
        // would not send it. Entry 2 is the one stored as "iconAndTopApp".
        pane->displayModePicker()->activated(2);
        QCOMPARE(fixture.defaults.value(u"pref.general.menuBarDisplayMode"_qs).toString(), u"iconAndTopApp"_qs);
        QCOMPARE(fixture.analytics.settingChanges(), QStringList{u"menu_bar_display_mode=\"iconAndTopApp\""_qs});
        // A change made elsewhere shows at once.
        fixture.preferences->setMenuBarDisplayMode(MenuBarDisplayMode::iconOnly);
        // No events are processed in between, so the picker has to follow within the setter's
        // call.
        QCOMPARE(pane->displayModePicker()->currentText(), u"Icon only"_qs);
    }

    // Advanced

    void ceilingRowFollowsTheWarningAndStepsWithinRange() {
        SettingsFixture fixture;
        auto pane = shown<AdvancedSettingsPane>(fixture);
        QVERIFY(!pane->budgetRow()->isOn());
        // The pane is on screen, so a row that is not visible has been hidden by the pane itself.
        QVERIFY(!pane->ceilingRow()->isVisible());
        QVERIFY(!pane->batterySaverRow()->isOn());
        QVERIFY(fixture.analytics.events.isEmpty());

        flip(pane->budgetRow());
        QVERIFY(pane->ceilingRow()->isVisible());
        QCOMPARE(pane->ceilingStepper()->text(), u"16 GB"_qs);
        // Three clicks from 16 give 17, 18 and 19, each reported on its own.
        for (int i = 0; i < 3; ++i)
            pane->ceilingStepper()->upButton()->click();
        flip(pane->budgetRow());
        QVERIFY(!pane->ceilingRow()->isVisible());
        // Off screen the ceiling reports nothing; shown again it keeps the stored value.
        fixture.preferences->setRamBudgetCeilingGB(40);
        flip(pane->budgetRow());
        QCOMPARE(pane->ceilingStepper()->text(), u"40 GB"_qs);
        // The 40 is missing from the list because it was set in the preferences, not stepped;
        // bringing the row back must not report it either.
        QCOMPARE(fixture.analytics.settingChanges(),
                 (QStringList{u"ram_budget_warning_enabled=true"_qs, u"ram_budget_ceiling_gb=int:17"_qs,
                              u"ram_budget_ceiling_gb=int:18"_qs, u"ram_budget_ceiling_gb=int:19"_qs,
                              u"ram_budget_warning_enabled=false"_qs, u"ram_budget_warning_enabled=true"_qs}));
    }

    void aCeilingStoredOutOfRangeShowsAsItIsUntilStepped() {
        SettingsFixture fixture(false, {{u"pref.advanced.ramBudgetWarningEnabled"_qs, true},
                                        {u"pref.advanced.ramBudgetCeilingGB"_qs, 900}});
        auto pane = shown<AdvancedSettingsPane>(fixture);
        QCOMPARE(pane->ceilingStepper()->text(), u"900 GB"_qs);
        // Already above the top of 512, so there is no way further up.
        QVERIFY(!pane->ceilingStepper()->upButton()->isEnabled());
        // A plain step down would give 899; the result is clamped to the range, so a single click
        // lands on 512, with one report.
        pane->ceilingStepper()->downButton()->click();
        QCOMPARE(fixture.preferences->ramBudgetCeilingGB(), 512);
        QCOMPARE(fixture.analytics.settingChanges(), QStringList{u"ram_budget_ceiling_gb=int:512"_qs});
    }

    // A figure typed into the ceiling's field counts on Return and when the field loses focus, clamped
    // to the range as the arrows are; anything that is no figure puts the stored value back.
    void aTypedCeilingCountsOnReturnAndFocusOutClamped() {
        // The warning is stored as on, since the ceiling row, and its field with it, would
        // otherwise be hidden.
        SettingsFixture fixture(false, {{u"pref.advanced.ramBudgetWarningEnabled"_qs, true}});
        auto pane = shown<AdvancedSettingsPane>(fixture);
        QLineEdit* field = pane->ceilingStepper()->field();
        QVERIFY(field);
        // The field holds the bare number; the unit belongs to the stepper's text(), which reads
        // "16 GB".
        QCOMPARE(field->text(), u"16"_qs);

        // Selected first so that the typed digit replaces the 16 instead of joining it.
        field->selectAll();
        QTest::keyClicks(field, u"4"_qs);
        // Typing alone stores nothing. Otherwise a figure such as 900 would pass through 9 and 90
        // on its way.
        QCOMPARE(fixture.preferences->ramBudgetCeilingGB(), 16);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(fixture.preferences->ramBudgetCeilingGB(), 4);
        QCOMPARE(pane->ceilingStepper()->text(), u"4 GB"_qs);

        // Leaving the field: typed above the range, stored at the top.
        pane->activateWindow();
        field->setFocus();
        // Focus is granted only in an active window, and activation comes through the event loop,
        // hence the wait.
        QTRY_VERIFY(field->hasFocus());
        field->selectAll();
        QTest::keyClicks(field, u"900"_qs);
        // Moves the focus to another control of the same pane, so the field loses it without
        // Return being pressed.
        pane->budgetRow()->switchControl()->setFocus();
        QTRY_VERIFY(!field->hasFocus());
        QCOMPARE(fixture.preferences->ramBudgetCeilingGB(), 512);
        // The field is rewritten too, so it does not go on showing the 900 that was refused.
        QCOMPARE(field->text(), u"512"_qs);

        field->selectAll();
        // The focus is elsewhere now, but QTest sends keys straight to the widget it is given. The
        // 0 is below the range and becomes 1.
        QTest::keyClicks(field, u"0"_qs);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(fixture.preferences->ramBudgetCeilingGB(), 1);

        // Nothing typed: the stored value shows again and nothing is stored.
        field->clear();
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->text(), u"1"_qs);
        // Three entries for four commits: the emptied field changed nothing and so reported
        // nothing.
        QCOMPARE(fixture.analytics.settingChanges(),
                 (QStringList{u"ram_budget_ceiling_gb=int:4"_qs, u"ram_budget_ceiling_gb=int:512"_qs,
                              u"ram_budget_ceiling_gb=int:1"_qs}));
        // The arrows go on from the typed value.
        pane->ceilingStepper()->upButton()->click();
        QCOMPARE(fixture.preferences->ramBudgetCeilingGB(), 2);
    }

    // Privacy & Data

    void exportReportsEachOutcomeInTheFootnote() {
        SettingsFixture fixture;
        QTemporaryDir dir;
        const QString archive = dir.filePath(u"Tarnwell-Diagnostics-1767225600.zip"_qs);
        // Each export makes its archive afresh and leaves none behind.
        const auto makeArchive = [&] {
            // The file is closed when this local goes out of scope, so the content is on disk
            // before the pane reads it.
            QFile made(archive);
            // Inside the lambda a failed QVERIFY leaves the lambda alone; the test records the
            // failure but runs on.
            QVERIFY(made.open(QIODevice::WriteOnly));
            made.write("zip");
        };
        makeArchive();
        auto pane = shown<PrivacySettingsPane>(fixture);
        // Taken before the first export, to recognise the untouched footnote later without
        // spelling out its text.
        const QString defaultText = pane->footnote()->text();

        fixture.privacy.archive = {QString(), u"No space left on device"_qs};
        QTest::mouseClick(pane->exportButton(), Qt::LeftButton);
        QCOMPARE(pane->footnote()->text(), u"Couldn't export: No space left on device"_qs);
        // The export failed before there was anything to save, so the user must not have been
        // asked for a place.
        QVERIFY(fixture.privacy.proposedNames.isEmpty());

        // Cancelled: the default text again, nothing copied.
        fixture.privacy.archive = {archive, QString()};
        // `saveLocation` is still empty, which is the answer of a cancelled dialog.
        QTest::mouseClick(pane->exportButton(), Qt::LeftButton);
        QCOMPARE(pane->footnote()->text(), defaultText);
        // The dialog was asked this time, and offered the bare file name without the folder of the
        // archive.
        QCOMPARE(fixture.privacy.proposedNames, QStringList{u"Tarnwell-Diagnostics-1767225600.zip"_qs});
        // A cancelled export removes its archive as well, which is why it has to be made again for
        // the next case.
        QVERIFY(!QFile::exists(archive));
        makeArchive();

        // A file of the chosen name is replaced; the message names it as the user did.
        const QString chosen = dir.filePath(u"my support bundle.zip"_qs);
        QFile older(chosen);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("an older export");
        // Closed so that the old content is really in the file. It is longer than the new one, so
        // the comparison below would also catch a file that was overwritten but not cut short.
        older.close();
        fixture.privacy.saveLocation = chosen;
        QTest::mouseClick(pane->exportButton(), Qt::LeftButton);
        QCOMPARE(pane->footnote()->text(), u"Exported to my support bundle.zip."_qs);
        QCOMPARE(readFile(chosen), QByteArray("zip"));
        QVERIFY(!QFile::exists(archive));

        // A name typed without ".zip" is saved with it, and the message says so.
        makeArchive();
        fixture.privacy.saveLocation = dir.filePath(u"for support"_qs);
        QTest::mouseClick(pane->exportButton(), Qt::LeftButton);
        QCOMPARE(pane->footnote()->text(), u"Exported to for support.zip."_qs);
        QCOMPARE(readFile(dir.filePath(u"for support.zip"_qs)), QByteArray("zip"));
        // The ending belongs to the one file saved; nothing may be left under the name as typed.
        QVERIFY(!QFile::exists(dir.filePath(u"for support"_qs)));
        makeArchive();

        // A folder of that name is never removed.
        const QString folder = dir.filePath(u"Reports.zip"_qs);
        // Creates "Reports.zip" as a folder along with a subfolder, which shows afterwards whether
        // the folder was touched.
        QVERIFY(QDir().mkpath(folder + u"/kept"_qs));
        fixture.privacy.saveLocation = folder;
        QTest::mouseClick(pane->exportButton(), Qt::LeftButton);
        QCOMPARE(pane->footnote()->text(), u"Couldn't export: “Reports.zip” already exists and isn’t a file."_qs);
        QVERIFY(QFileInfo(folder + u"/kept"_qs).isDir());
        // Covers all five exports above: neither success nor failure is reported to analytics.
        QVERIFY(fixture.analytics.events.isEmpty());
    }

    void deletingHistoryClearsTheRecordSoTheNextScanCannotBringItBack() {
        SettingsFixture fixture;
        // The very store the services hold, so the pane's button acts on this object and its file.
        LastUsedStore& store = *fixture.lastUsed;
        const QDateTime loadedAt = fixture.clock.now();
        // Seen unloaded a minute ago and loaded now, the model leaves a use in the record for the
        // deletion to remove.
        store.annotate({loadedModel(u"ollama/llama3:8b"_qs, false)}, loadedAt.addSecs(-60));
        store.annotate({loadedModel(u"ollama/llama3:8b"_qs, true)}, loadedAt);
        QVERIFY(QFile::exists(store.filePath()));
        auto pane = shown<PrivacySettingsPane>(fixture);

        // "Cancel" deletes nothing and says nothing.
        fixture.confirmDelete = false;
        const QString defaultText = pane->footnote()->text();
        QTest::mouseClick(pane->deleteButton(), Qt::LeftButton);
        // The question was put once, so what kept the file is the answer and not a button that did
        // nothing.
        QCOMPARE(fixture.deleteConfirmations, 1);
        QCOMPARE(pane->footnote()->text(), defaultText);
        QVERIFY(QFile::exists(store.filePath()));

        fixture.confirmDelete = true;
        QTest::mouseClick(pane->deleteButton(), Qt::LeftButton);
        QCOMPARE(pane->footnote()->text(), u"History deleted."_qs);
        QVERIFY(!QFile::exists(store.filePath()));
        // Deleting again with no file left is no error; it gets a message of its own.
        QTest::mouseClick(pane->deleteButton(), Qt::LeftButton);
        QCOMPARE(pane->footnote()->text(), u"No history to delete yet."_qs);

        // The next scan writes a fresh record without the deleted use.
        fixture.clock.advance(std::chrono::seconds(30));
        const QList<DetectedModel> annotated =
            store.annotate({loadedModel(u"ollama/llama3:8b"_qs, false)}, fixture.clock.now());
        // Asked of the same store object, this shows that no use was kept in memory after the file
        // went.
        QVERIFY(!annotated.first().lastUsed.has_value());
        // A second store over the same home starts from what is on disk, so the fresh file is
        // checked as well.
        LastUsedStore reread(fixture.home.layout(), fixture.clock);
        QVERIFY(!reread.annotate({loadedModel(u"ollama/llama3:8b"_qs, false)}, fixture.clock.now())
                     .first()
                     .lastUsed.has_value());
        QVERIFY(fixture.analytics.events.isEmpty());
    }

    void retentionAndRegistryOnlyStore() {
        SettingsFixture fixture;
        auto pane = shown<PrivacySettingsPane>(fixture);
        QCOMPARE(pane->retentionPicker()->currentText(), u"30 days"_qs);
        // Emitted as for a user's pick; entry 3 is the one stored as "forever".
        pane->retentionPicker()->activated(3);
        flip(pane->registryRow());
        // Read from the raw defaults, which fixes the stored spelling and not just the value the
        // preferences make of it.
        QCOMPARE(fixture.defaults.value(u"pref.privacy.historyRetention"_qs).toString(), u"forever"_qs);
        QCOMPARE(fixture.preferences->registryUpdatesEnabled(), false);
        QVERIFY(fixture.analytics.events.isEmpty());
        // The privacy controls start from the stored choices and change them.
        QVERIFY(pane->privacyControls()->analyticsEnabled());
        // The fixture starts with crash reports off, so one click turns them on, and the setter
        // carries the change back into the fake.
        pane->privacyControls()->crashSwitch()->click();
        QVERIFY(fixture.privacy.crashReportingEnabled);
    }

    // About

    void aboutNamesTheBuildAndTheCrashReportState_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("endpoint");
        QTest::addColumn<QString>("status");
        QTest::newRow("never opted in") << false << false << u"Off · local only · production"_qs;
        // This row and the next differ in the endpoint alone: with one the middle part reads
        // "remote ready", without one "local only".
        QTest::newRow("on with endpoint") << true << true << u"On · remote ready · production"_qs;
        QTest::newRow("on without endpoint") << true << false << u"On · local only · production"_qs;
    }
    void aboutNamesTheBuildAndTheCrashReportState() {
        QFETCH(bool, enabled);
        QFETCH(bool, endpoint);
        QFETCH(QString, status);
        SettingsFixture fixture;
        // Set before the pane is built, because the fake copies this choice into the services it
        // hands over.
        fixture.privacy.crashReportingEnabled = enabled;
        fixture.privacy.hasCrashEndpoint = endpoint;
        fixture.services->bundle.shortVersion = u"2.0"_qs;
        // Without a build number the line shows a dash in its place.
        fixture.services->bundle.buildNumber.reset();
        auto pane = shown<AboutSettingsPane>(fixture);
        // Just the start is compared, as the rest of the line is left open here.
        QVERIFY(pane->versionLabel()->text().startsWith(u"Version 2.0 (build —) · Linux"_qs));
        // The cast gives null if the row ends in something other than a label, which the next
        // check catches before the pointer is used.
        auto* trailing = qobject_cast<QLabel*>(pane->crashReportsRow()->trailing());
        QVERIFY(trailing);
        QCOMPARE(trailing->text(), status);
        // QLabel guesses the format by default and could take text with tags in it for markup.
        QCOMPARE(trailing->textFormat(), Qt::PlainText);
    }

    void theVersionLineComesFromTheBuild() {
        // Uses the bundle info of the build itself rather than the numbers the fixture fills in.
        const QString line = aboutpane::versionLine(BundleInfo::fromBuild());
        QVERIFY2(line.startsWith(u"Version "_qs + QStringLiteral(TARNWELL_VERSION) + u" (build "_qs), qPrintable(line));
    }

    void updateButtonAndStatusFollowTheUpdater() {
        SettingsFixture unconfigured;
        auto plain = shown<AboutSettingsPane>(unconfigured);
        QCOMPARE(plain->updateButton()->text(), u"Check for updates…"_qs);
        QVERIFY(!plain->updateButton()->isEnabled());
        QVERIFY(plain->updatesFootnote()->isVisible());
        QVERIFY(!plain->banner()->isVisible());

        // A second, configured fixture beside the first; each has its own updater and home, so
        // they do not affect one another.
        SettingsFixture fixture(true);
        auto pane = shown<AboutSettingsPane>(fixture);
        QVERIFY(pane->updateButton()->isEnabled());
        QVERIFY(!pane->updatesFootnote()->isVisible());
        QVERIFY(!pane->banner()->isVisible());
        pane->updateButton()->click();
        fixture.framework->found(u"2.1"_qs);
        // The title changes once the finding has reached the pane, hence the retry.
        QTRY_COMPARE(pane->updateButton()->text(), u"Download update"_qs);
        QVERIFY(pane->banner()->isVisible());
        pane->updateButton()->click();
        // The first click asked for a check and the second, on "Download update", goes to the
        // framework again; building the pane adds none.
        QCOMPARE(fixture.framework->checks, 2);
    }

    // The title keeps clear of the button's frame, whichever phase names it.
    void theUpdateButtonPadsItsTitle() {
        SettingsFixture fixture(true);
        auto pane = shown<AboutSettingsPane>(fixture);
        QPushButton* button = pane->updateButton();
        // Measures anew at each call with the title of that moment: a text 120 pixels wide needs a
        // button of at least 140, 10 on either side.
        const auto padded = [button] {
            return button->width() >= button->fontMetrics().horizontalAdvance(button->text()) + 2 * 10;
        };
        QVERIFY2(padded(), qPrintable(QString::number(button->width())));
        fixture.framework->found(u"2.1"_qs);
        QTRY_COMPARE(button->text(), u"Download update"_qs);
        // Waits again, because the button gets its new width from a later layout pass, which may
        // come after the new title.
        QTRY_VERIFY2(padded(), qPrintable(QString::number(button->width())));
    }

    void privacyPolicyOpensOnlyWithAnAddress() {
        SettingsFixture fixture;
        auto pane = shown<AboutSettingsPane>(fixture);
        QTest::mouseClick(pane->privacyButton(), Qt::LeftButton);
        QCOMPARE(fixture.urlOpener.opened, QList<QUrl>{QUrl(u"https://tarnwell.app/privacy"_qs)});
        // Takes the address away from the shared services, then builds a new pane, whose button
        // must start out disabled.
        fixture.services->privacyURL.reset();
        auto without = shown<AboutSettingsPane>(fixture);
        QVERIFY(!without->privacyButton()->isEnabled());
    }

    // Feedback

    void feedbackOpensAMailWithTheEncodedTexts() {
        SettingsFixture fixture;
        auto pane = shown<AboutSettingsPane>(fixture);
        // Shortcuts reach only the active window.
        pane->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(pane.get()));
        FeedbackSection& form = *pane->feedback();
        form.messageEditor()->setFocus();
        // The button is disabled while there is no message.
        QVERIFY(!form.sendButton()->isEnabled());
        QVERIFY(form.placeholder()->isVisible());

        // White space counts as text for the placeholder, which gives way, but not as a message
        // worth sending.
        form.messageEditor()->setPlainText(u"  \n "_qs);
        QVERIFY(!form.placeholder()->isVisible());
        QVERIFY(!form.sendButton()->isEnabled());
        // Ctrl+Return is a second way to send, so it has to refuse a blank message just as the
        // button does.
        QTest::keyClick(form.messageEditor(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(fixture.urlOpener.opened.isEmpty());

        form.emailField()->setText(u" ada@example.org "_qs);
        // Holds the characters that would mean something in a mailto link: "&", "?", "=" and a
        // line break, along with outer spaces that are to be trimmed.
        form.messageEditor()->setPlainText(u" Crashes & burns?\nbody=x&to=evil@example.com "_qs);
        QVERIFY(form.sendButton()->isEnabled());
        QTest::mouseClick(form.sendButton(), Qt::LeftButton);
        QCOMPARE(fixture.urlOpener.opened.size(), 1);
        // The encoded form is checked, since a decoded one would hide whether the "&" had been
        // escaped.
        const QByteArray link = fixture.urlOpener.opened.first().toEncoded();
        QVERIFY2(link.startsWith("mailto:" + FeedbackMailLink::feedbackAddress().toUtf8() +
                                 "?subject=Tarnwell%20feedback&body="),
                 link.constData());
        // Nothing typed can start another parameter or header of the link.
        const QByteArray body = link.mid(link.indexOf("&body=") + 6);
        for (const char c : body)
            QVERIFY2(QByteArrayView("-._~%").contains(c) || QChar::isLetterOrNumber(uchar(c)), link.constData());
        // Decoded, the body is the trimmed message, an empty line, the reply address, a dash and
        // the line about the app.
        QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(body)),
                 u"Crashes & burns?\nbody=x&to=evil@example.com\n\nReply to: ada@example.org\n—\n"_qs +
                     FeedbackMailLink::appInfoLine(fixture.services->bundle));
        QVERIFY(form.confirmation()->isVisible());

        // Again: a second mail, a second event, the same confirmation.
        form.emailField()->setText(u"   "_qs);
        // The message is still in the editor after the first mail; had it been cleared, this would
        // be refused as blank.
        QTest::keyClick(form.messageEditor(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(fixture.urlOpener.opened.size(), 2);
        // An address of nothing but spaces counts as none, so the reply line is left out.
        QVERIFY(!QUrl::fromPercentEncoding(fixture.urlOpener.opened.last().toEncoded()).contains(u"Reply to:"_qs));
        QCOMPARE(count(fixture, AnalyticsEvent::Kind::feedbackSubmitted), 2);
        // Opening is counted per showing of the pane, not per mail.
        QCOMPARE(count(fixture, AnalyticsEvent::Kind::feedbackOpened), 1);
    }

    void everyShowingOfAboutCountsAsFeedbackOpened() {
        SettingsFixture fixture;
        // Chosen before the screen exists, so the first showing is the one made as the screen
        // comes up.
        fixture.navigation.setSettingsPane(SettingsPane::about);
        SettingsScreen screen(*fixture.services);
        screen.show();
        fixture.navigation.setSettingsPane(SettingsPane::general);
        fixture.navigation.setSettingsPane(SettingsPane::about);
        fixture.navigation.setSettingsPane(SettingsPane::advanced);
        fixture.navigation.setSettingsPane(SettingsPane::about);
        // Once at the start, once back from General and once back from Advanced.
        QCOMPARE(count(fixture, AnalyticsEvent::Kind::feedbackOpened), 3);
        // A fresh form each time.
        auto* about = qobject_cast<AboutSettingsPane*>(screen.currentPane());
        QVERIFY(about);
        QVERIFY(about->feedback()->messageEditor()->toPlainText().isEmpty());
        QVERIFY(!about->feedback()->confirmation()->isVisible());
    }
};

// Supplies main() with the application object that widgets need before the first of them is built.
QTEST_MAIN(LaterSettingsPanesTest)
#include "tst_LaterSettingsPanes.moc"
