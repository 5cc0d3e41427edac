/*
 * Drives a PopoverModel the way a tray popover would and checks the PopoverState it reports, with
 * no widget involved. A test builds a TrayRig, constructs the model over its services, feeds it
 * detected models through the rig's sample call or changes a preference, then reads a new state.
 * The rig is shared ground: its analytics list, badges, navigation, pause state and recorded
 * action calls show what a command did besides changing the state. Several tests check order as
 * well as result, such as an analytics event recorded before the change it announces, or the
 * popover closing before the window is shown.
 */
#include "app/tray/PopoverModel.h"
#include "telemetry/analytics/AnalyticsEvent.h"

#include "TrayTestSupport.h"

#include <QtTest/QtTest>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

// The ull suffix makes the whole product 64-bit and unsigned, the type the memory figures are
// compared in.
constexpr quint64 GiB = 1024ull * 1024 * 1024;

// `count` loaded Ollama models, the first holding the most memory.
QList<DetectedModel> loadedOllamaModels(int count) {
    QList<DetectedModel> models;
    // Memory falls by one GiB per step and never reaches zero: for a count of 3, m00 holds 3 GiB,
    // m01 holds 2 and m02 holds 1. Tests rely on this to know which rows come first and which fall
    // below the limit. The number is padded to two digits, so the ids also sort as text in that
    // order for up to 100 models.
    for (int i = 0; i < count; ++i)
        models.append(makeModel(QStringLiteral("ollama/m%1").arg(i, 2, 10, QLatin1Char('0')), Runtime::ollama,
                                true, quint64(count - i) * GiB));
    return models;
}

// Counts how often a callback ran and can take a snapshot at the moment it runs. The callback
// holds a pointer to this object, so the Counter has to stay in place and outlive whatever was
// given the callback.
struct Counter {
    int calls = 0;
    // Looked up when the callback runs, not when it is handed out, so a test may replace it after
    // the model has been built. It may stay empty; calling an empty std::function would throw,
    // hence the test before the call.
    std::function<void()> check;
    std::function<void()> callback() {
        return [this] {
            ++calls;
            if (check)
                check();
        };
    }
};

} // namespace

// Qt Test pairs a slot ending in _data with the slot of the same name and runs the latter once per
// row. The rig and the model are locals of the test slots, so no row sees what an earlier one left
// behind.
class PopoverModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void summaryAndList_data() {
        QTest::addColumn<QList<DetectedModel>>("models");
        QTest::addColumn<QString>("loadedText");
        QTest::addColumn<std::optional<quint64>>("memoryHeld");
        QTest::addColumn<bool>("showsList");
        QTest::addColumn<int>("measuringRows");

        // The model here is detected but not loaded, so the memory held is a known zero, not an
        // unknown figure, and the list is hidden while the summary stays.
        QTest::newRow("nothing loaded") << QList<DetectedModel>{makeModel(QStringLiteral("gguf/a"), Runtime::llamaCpp, false)}
                                        << QStringLiteral("No models loaded right now")
                                        << std::optional<quint64>(0) << false << 0;
        QTest::newRow("one loaded") << loadedOllamaModels(1) << QStringLiteral("1 model loaded")
                                    << std::optional<quint64>(GiB) << true << 0;
        // One missing figure makes the whole total unknown: the 2 GiB of the first model is not
        // shown as if it were the sum. The model without a figure still counts as loaded and has a
        // row, marked as measuring.
        QTest::newRow("one without a figure yet")
            << QList<DetectedModel>{makeModel(QStringLiteral("ollama/a"), Runtime::ollama, true, 2 * GiB),
                                    makeModel(QStringLiteral("lmstudio/b"), Runtime::lmStudio, true, std::nullopt)}
            << QStringLiteral("2 models loaded") << std::optional<quint64>() << true << 1;
    }

    void summaryAndList() {
        QFETCH(QList<DetectedModel>, models);
        TrayRig tray;
        PopoverModel model(tray.services(), {});
        tray.rig.sample(models);
        const PopoverState state = model.state();
        QVERIFY(state.showsMemorySummary);
        QTEST(state.loadedText, "loadedText");
        QTEST(state.memoryHeld, "memoryHeld");
        QTEST(state.showsLoadedModels, "showsList");
        // The count is cast because QTEST compares with the column of that name and needs the same
        // type, here int.
        QTEST(int(std::count_if(state.rows.begin(), state.rows.end(),
                                [](const PopoverRow& row) { return row.isMeasuring; })),
              "measuringRows");
        if (!state.showsLoadedModels)
            QVERIFY(state.rows.isEmpty());
    }

    void piecesFollowTheirPreferences() {
        TrayRig tray;
        PopoverModel model(tray.services(), {});
        tray.rig.sample(loadedOllamaModels(2));
        QSignalSpy changed(&model, &PopoverModel::changed);
        tray.rig.prefs.setMenuBarShowMemorySummary(false);
        tray.rig.prefs.setMenuBarShowLoadedModels(false);
        tray.rig.prefs.setMenuBarShowQuickToggles(false);
        tray.rig.prefs.setMenuBarShowReclaimShortcut(false);
        // Four preferences changed, four signals: a setter that signalled twice, or not at all,
        // would show up here.
        QCOMPARE(changed.size(), 4);
        const PopoverState state = model.state();
        QVERIFY(!state.showsMemorySummary);
        QVERIFY(!state.showsLoadedModels);
        QVERIFY(state.rows.isEmpty());
        QVERIFY(!state.showsPauseToggle);
        QStringList commands;
        for (const auto& item : state.commands)
            commands << item.text;
        // The list is wrapped in parentheses because the preprocessor would otherwise split the
        // macro's arguments at the commas inside the braces.
        QCOMPARE(commands, (QStringList{QStringLiteral("Open Tarnwell"), QStringLiteral("Settings…"),
                                        QStringLiteral("Quit Tarnwell")}));
        // The command returns to its own place, third of four, and is not appended after Quit.
        tray.rig.prefs.setMenuBarShowReclaimShortcut(true);
        QCOMPARE(model.state().commands.at(2).text, QStringLiteral("Reclaim Space…"));
        QCOMPARE(model.state().commands.size(), 4);
    }

    void rowLimit_data() {
        QTest::addColumn<int>("loaded");
        QTest::addColumn<qint64>("maxRows");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("more");

        QTest::newRow("ten loaded, limit eight") << 10 << qint64(8) << 8 << QStringLiteral("+2 more in the app");
        QTest::newRow("exactly eight") << 8 << qint64(8) << 8 << QString();
        // A limit below one is treated as one, so a loaded model is never hidden entirely: with 3
        // loaded and a limit of 0, one row is shown and 3 - 1 = 2 are counted as more.
        QTest::newRow("limit zero shows one") << 3 << qint64(0) << 1 << QStringLiteral("+2 more in the app");
        QTest::newRow("negative limit shows one") << 3 << qint64(-5) << 1 << QStringLiteral("+2 more in the app");
        QTest::newRow("limit one") << 2 << qint64(1) << 1 << QStringLiteral("+1 more in the app");
        QTest::newRow("limit two") << 2 << qint64(2) << 2 << QString();
    }

    void rowLimit() {
        QFETCH(int, loaded);
        QFETCH(qint64, maxRows);
        QFETCH(QString, more);
        TrayRig tray;
        tray.rig.prefs.setMenuBarMaxRows(maxRows);
        PopoverModel model(tray.services(), {});
        tray.rig.sample(loadedOllamaModels(loaded));
        const PopoverState state = model.state();
        QTEST(int(state.rows.size()), "shown");
        // The rows with the most memory come first.
        QCOMPARE(state.rows.first().row.id, QStringLiteral("ollama/m00"));
        // The table writes "nothing left over" as an empty string, so an absent text is turned
        // into one before comparing.
        QCOMPARE(state.moreText.value_or(QString()), more);
    }

    void updateBanner_data() {
        QTest::addColumn<UpdatePhase>("phase");
        QTest::addColumn<std::optional<QString>>("version");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("accessibleName");

        // The phase alone decides whether there is a banner; a known version does not bring one
        // up.
        QTest::newRow("none") << UpdatePhase::none << std::optional<QString>(QStringLiteral("2.4.1")) << QString()
                              << QString() << QString() << QString();
        QTest::newRow("available with version")
            << UpdatePhase::available << std::optional<QString>(QStringLiteral("2.4.1"))
            << QStringLiteral("Download update") << QStringLiteral("Version 2.4.1 available")
            << QStringLiteral("arrow.down.circle.fill") << QStringLiteral("Download Tarnwell update");
        // An empty version counts as no version, so the subtitle falls back to the general text
        // and does not leave a gap where the number would stand.
        QTest::newRow("available, empty version")
            << UpdatePhase::available << std::optional<QString>(QString()) << QStringLiteral("Download update")
            << QStringLiteral("Update available") << QStringLiteral("arrow.down.circle.fill")
            << QStringLiteral("Download Tarnwell update");
        QTest::newRow("ready, no version")
            << UpdatePhase::readyToInstall << std::optional<QString>() << QStringLiteral("Restart to update")
            << QStringLiteral("Update available") << QStringLiteral("arrow.triangle.2.circlepath.circle.fill")
            << QStringLiteral("Restart to install Tarnwell update");
    }

    void updateBanner() {
        QFETCH(UpdatePhase, phase);
        QFETCH(std::optional<QString>, version);
        QFETCH(QString, title);
        const auto banner = PopoverModel::updateBanner(phase, version);
        // An empty title in the table stands for "no banner expected". The return below then keeps
        // the remaining checks from dereferencing an empty optional.
        QCOMPARE(banner.has_value(), !title.isEmpty());
        if (!banner)
            return;
        QCOMPARE(banner->title, title);
        QTEST(banner->subtitle, "subtitle");
        QTEST(banner->symbol, "symbol");
        QTEST(banner->accessibleName, "accessibleName");
        QCOMPARE(banner->toolTip, QStringLiteral("A newer version of Tarnwell is available"));
    }

    void updateBannerFollowsTheUpdater() {
        TrayRig tray;
        PopoverModel model(tray.services(), {});
        QVERIFY(!model.state().updateBanner);
        QSignalSpy changed(&model, &PopoverModel::changed);
        tray.findUpdate(QStringLiteral("2.4.1"));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(model.state().updateBanner->subtitle, QStringLiteral("Version 2.4.1 available"));
        // Cleared so that the exact comparison below sees nothing but what handleUpdate sends.
        tray.analytics.clear();
        model.handleUpdate();
        QCOMPARE(tray.analytics.events(), QStringList{QStringLiteral("menu_bar_action action=update")});
        QCOMPARE(tray.updateChecks, 1);
    }

    void pauseToggleSendsItsEventBeforeTheChange() {
        TrayRig tray;
        PopoverModel model(tray.services(), {});
        QCOMPARE(model.state().pauseText, QStringLiteral("Pause monitoring"));
        QCOMPARE(model.state().pauseSymbol, QStringLiteral("pause.fill"));
        QCOMPARE(model.state().pauseTone, PopoverTone::text2);

        // A copy of the events taken while isPausedChanged is being emitted. If togglePause
        // changed the state first and reported afterwards, the copy would lack the event and the
        // comparison would fail.
        QStringList seenAtChange;
        connect(&tray.rig.activity, &ActivityModel::isPausedChanged, this,
                [&] { seenAtChange = tray.analytics.events(); });
        model.togglePause();
        QVERIFY(tray.rig.activity.isPaused());
        QCOMPARE(seenAtChange, QStringList{QStringLiteral("menu_bar_action action=pause_monitoring")});
        const PopoverState paused = model.state();
        QCOMPARE(paused.pauseText, QStringLiteral("Resume monitoring"));
        QCOMPARE(paused.pauseSymbol, QStringLiteral("play.fill"));
        QCOMPARE(paused.pauseTone, PopoverTone::accent);

        model.togglePause();
        QVERIFY(!tray.rig.activity.isPaused());
        // The analytics list was not cleared, so the second copy also holds the pause event; the
        // last entry is the one belonging to this toggle.
        QCOMPARE(seenAtChange.last(), QStringLiteral("menu_bar_action action=resume_monitoring"));
        QCOMPARE(model.state().pauseText, QStringLiteral("Pause monitoring"));
    }

    void commandsSendTheirTokenThenAct_data() {
        QTest::addColumn<PopoverCommand>("command");
        QTest::addColumn<QString>("event");
        QTest::addColumn<Screen>("selection");
        QTest::addColumn<int>("windowShown");
        QTest::addColumn<int>("quit");
        // Whether the popover closes: every command that brings the window up closes it before the window
        // comes.
        QTest::addColumn<bool>("closes");

        QTest::newRow("open") << PopoverCommand::openApp << QStringLiteral("menu_bar_action action=open_app")
                              << Screen::models << 1 << 0 << true;
        QTest::newRow("settings") << PopoverCommand::openSettings
                                  << QStringLiteral("menu_bar_action action=open_settings") << Screen::settings
                                  << 1 << 0 << true;
        QTest::newRow("reclaim") << PopoverCommand::openReclaim
                                 << QStringLiteral("menu_bar_action action=open_reclaim") << Screen::reclaimSpace
                                 << 1 << 0 << true;
        // Quitting neither brings the window up nor changes the selected screen, and the model
        // does not announce a choice for it.
        QTest::newRow("quit") << PopoverCommand::quitApp << QStringLiteral("menu_bar_action action=quit_app")
                              << Screen::models << 0 << 1 << false;
    }

    void commandsSendTheirTokenThenAct() {
        QFETCH(PopoverCommand, command);
        QFETCH(QString, event);
        TrayRig tray;
        // A known starting screen: the commands that don't navigate must leave it selected, and
        // settings must remember it as the screen to return to.
        tray.navigation.select(Screen::models);
        Counter shown;
        Counter quit;
        QStringList eventsAtEffect;
        shown.check = [&] { eventsAtEffect = tray.analytics.events(); };
        // This copies the function, so replacing shown.check further down leaves the quit counter
        // with the plain snapshot of the events.
        quit.check = shown.check;
        PopoverModel model(tray.services(), {shown.callback(), quit.callback()});
        // Minus one cannot be a signal count, so it tells "the window callback never ran" apart
        // from "it ran before any close".
        int closedBeforeTheWindow = -1;
        QSignalSpy closed(&model, &PopoverModel::choiceMade);
        // Set again here because the spy needs the model, and the model needs the callbacks first.
        // Reading closed.size() inside the callback is what proves the order: it must already be 1
        // when the window is asked for.
        shown.check = [&] {
            eventsAtEffect = tray.analytics.events();
            closedBeforeTheWindow = int(closed.size());
        };
        model.run(command);
        QCOMPARE(eventsAtEffect, QStringList{event});
        QFETCH(bool, closes);
        QCOMPARE(closed.size(), closes ? 1 : 0);
        if (shown.calls > 0)
            QCOMPARE(closedBeforeTheWindow, 1);
        QTEST(tray.navigation.selection(), "selection");
        QTEST(shown.calls, "windowShown");
        QTEST(quit.calls, "quit");
        // Settings is the command that records where to go back to, here the screen selected
        // before the command ran.
        if (command == PopoverCommand::openSettings)
            QCOMPARE(tray.navigation.returnScreen(), Screen::models);
    }

    void appearingClearsTheAttentionEveryTime() {
        TrayRig tray;
        PopoverModel model(tray.services(), {});
        tray.badges.recordAlert();
        // Starts from a critical guard and a recorded alert, so that both the count and the state
        // have something to clear. The guard goes back to watching.
        tray.badges.updateGuardState(MemoryGuardState::critical);
        model.handleAppear();
        QCOMPARE(tray.badges.attentionCount(), 0);
        QCOMPARE(tray.badges.guardState(), MemoryGuardState::watching);
        // Nothing is left to clear the second time, yet the opening is still reported, giving two
        // equal events.
        model.handleAppear();
        QCOMPARE(tray.analytics.events(),
                 (QStringList{QStringLiteral("menu_bar_opened"), QStringLiteral("menu_bar_opened")}));
    }

    void rowNamesAndAction_data() {
        QTest::addColumn<DetectedModel>("detected");
        QTest::addColumn<QString>("app");
        QTest::addColumn<std::optional<QString>>("actionText");

        QTest::newRow("ollama offers unload")
            << makeModel(QStringLiteral("ollama/llama3.2:latest"), Runtime::ollama, true, GiB)
            << QStringLiteral("Ollama") << std::optional<QString>(QStringLiteral("Unload"));
        QTest::newRow("lm studio offers quit")
            << makeModel(QStringLiteral("lmstudio/qwen3"), Runtime::lmStudio, true, GiB)
            << QStringLiteral("LM Studio") << std::optional<QString>(QStringLiteral("Quit"));
    }

    void rowNamesAndAction() {
        QFETCH(DetectedModel, detected);
        QFETCH(QString, app);
        TrayRig tray;
        PopoverModel model(tray.services(), {});
        tray.rig.sample({detected});
        // value(0) yields a default row when the list is empty, so a missing row fails the
        // comparisons below and does not read past the end.
        PopoverRow row = model.state().rows.value(0);
        QCOMPARE(row.title, app);
        QCOMPARE(row.subtitle, detected.name);
        QCOMPARE(row.namesToolTip, QStringLiteral("Showing app name — click to show model name"));
        QTEST(row.actionText, "actionText");

        // The choice is keyed by the model's id, and title and subtitle swap together. That key is
        // how it survives the next sample, which brings new rows.
        model.toggleTitle(detected.id);
        row = model.state().rows.value(0);
        QCOMPARE(row.title, detected.name);
        QCOMPARE(row.subtitle, app);
        QCOMPARE(row.namesToolTip, QStringLiteral("Showing model name — click to show app name"));
        // A new sample keeps the row's choice.
        tray.rig.sample({detected});
        QCOMPARE(model.state().rows.value(0).title, detected.name);
    }

    void actionRunsOnceAndReportsItsOutcome_data() {
        QTest::addColumn<Runtime>("runtime");
        QTest::addColumn<ActionOutcome>("outcome");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<PopoverTone>("tone");

        QTest::newRow("unload succeeds")
            << Runtime::ollama << ActionOutcome::succeeded(QStringLiteral("Unloaded m"))
            << QStringLiteral("unload ollama/m")
            << QStringList{QStringLiteral("menu_bar_action action=unload_model"),
                           QStringLiteral("model_action action=unload result=ok")}
            << QStringLiteral("checkmark.circle") << PopoverTone::text2;
        QTest::newRow("unload fails")
            << Runtime::ollama << ActionOutcome::failed(QStringLiteral("Ollama didn't confirm the unload."))
            << QStringLiteral("unload ollama/m")
            << QStringList{QStringLiteral("menu_bar_action action=unload_model"),
                           QStringLiteral("model_action action=unload reason=unknown result=failed")}
            << QStringLiteral("exclamationmark.triangle") << PopoverTone::danger;
        // The id keeps its ollama/ prefix while the runtime is mlx, and the expected action is
        // quit: the runtime decides, not the id. An unsupported outcome is reported as failed with
        // its own reason, but shown with the information symbol and the neutral tone, not as a
        // danger.
        QTest::newRow("quit unsupported")
            << Runtime::mlx << ActionOutcome::unsupported(QStringLiteral("Tarnwell can't identify which app."))
            << QStringLiteral("quit ollama/m")
            << QStringList{QStringLiteral("menu_bar_action action=quit_owning_app"),
                           QStringLiteral("model_action action=quit reason=unsupported result=failed")}
            << QStringLiteral("info.circle") << PopoverTone::text2;
    }

    void actionRunsOnceAndReportsItsOutcome() {
        QFETCH(Runtime, runtime);
        QFETCH(ActionOutcome, outcome);
        QFETCH(QStringList, events);
        TrayRig tray;
        PopoverModel model(tray.services(), {});
        const DetectedModel detected = makeModel(QStringLiteral("ollama/m"), runtime, true, GiB);
        tray.rig.sample({detected});
        // Taken from the row and not from the table, so the test performs what the popover would
        // offer for this runtime.
        const PrimaryModelAction action = model.state().rows.value(0).action;

        model.perform(detected.id, action);
        model.perform(detected.id, action); // a second click while it runs
        QFETCH(QString, call);
        QCOMPARE(tray.actions.calls, QStringList{call});
        // The click is reported at once, and once despite the second call; the model_action event
        // has to wait for the outcome.
        QCOMPARE(tray.analytics.events(), QStringList{events.first()});
        QVERIFY(model.state().rows.value(0).isWorking);

        tray.actions.finishOldest(outcome);
        // The answer may reach the model after finishOldest returns, so the test waits for the row
        // to stop working before reading its outcome.
        spinUntil([&] { return !model.state().rows.value(0).isWorking; });
        const PopoverRow row = model.state().rows.value(0);
        QCOMPARE(row.lastOutcome, std::optional<ActionOutcome>(outcome));
        // QCOMPARE returns from the test when it fails, so the outcome is known to be present by
        // the time it is dereferenced here and below.
        QTEST(PopoverModel::outcomeSymbol(*row.lastOutcome), "symbol");
        QTEST(PopoverModel::outcomeTone(*row.lastOutcome), "tone");
        QCOMPARE(tray.analytics.events(), events);
    }

    void rowStateGoesWithTheRowButTheOutcomeIsStillReported() {
        TrayRig tray;
        PopoverModel model(tray.services(), {});
        const DetectedModel detected = makeModel(QStringLiteral("ollama/m"), Runtime::ollama, true, GiB);
        tray.rig.sample({detected});
        model.perform(detected.id, PrimaryModelAction::unload);
        // The model unloads before the answer comes; its row leaves the list.
        tray.rig.sample({makeModel(detected.id, Runtime::ollama, false)});
        QVERIFY(model.state().rows.isEmpty());
        tray.actions.finishOldest(ActionOutcome::succeeded(QStringLiteral("Unloaded m")));
        // The row is gone, so isWorking can't tell when the answer has come. The test waits for
        // the second event instead: the first was the click, the second is the outcome.
        spinUntil([&] { return tray.analytics.events().size() == 2; });
        QCOMPARE(tray.analytics.events().last(), QStringLiteral("model_action action=unload result=ok"));
        // Loaded again later, the row starts afresh.
        tray.rig.sample({detected});
        // The same id is back, but neither the working mark nor the outcome that arrived while the
        // row was away is carried over.
        const PopoverRow row = model.state().rows.value(0);
        QVERIFY(!row.isWorking);
        QVERIFY(!row.lastOutcome);
    }

    void aRowPushedBelowTheLimitCannotAct() {
        TrayRig tray;
        tray.rig.prefs.setMenuBarMaxRows(2);
        PopoverModel model(tray.services(), {});
        tray.rig.sample(loadedOllamaModels(3));
        // With a limit of 2 and memory of 3, 2 and 1 GiB, m02 is the row left out. It is still
        // loaded, so perform has to look at the rows shown and not at the loaded models; otherwise
        // a late click could unload something the user no longer sees. Neither an action nor an
        // event may result.
        model.perform(QStringLiteral("ollama/m02"), PrimaryModelAction::unload);
        QVERIFY(tray.actions.calls.isEmpty());
        QVERIFY(tray.analytics.events().isEmpty());
    }
};

// Runs under a QCoreApplication, which gives the tests an event loop without needing a display.
// The moc include below is needed because the Q_OBJECT class is declared in a source file, not a
// header.
QTEST_GUILESS_MAIN(PopoverModelTest)
#include "tst_PopoverModel.moc"
