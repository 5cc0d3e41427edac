#include "screens/activity/InspectorPresentation.h"

#include "RecordingAnalytics.h"

#include <QtTest/QtTest>

using namespace tarnwell;
using namespace Qt::StringLiterals;

namespace {

const QDateTime now(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);

DetectedModel model(Runtime runtime = Runtime::ollama) {
    DetectedModel result;
    result.id = QStringLiteral("ollama/llama3:8b");
    result.name = QStringLiteral("llama3:8b");
    result.runtime = runtime;
    result.format = ModelFormat::gguf;
    return result;
}

MemoryGuardAssessment assessment(MemoryGuardState state, const QString& modelID) {
    MemoryGuardAssessment result;
    result.state = state;
    MemoryGuardSubject subject;
    subject.modelID = modelID;
    subject.modelName = QStringLiteral("llama3:8b");
    subject.runtime = Runtime::ollama;
    result.subject = subject;
    return result;
}

QStringList titles(const InspectorActions& actions) {
    QStringList result;
    for (const InspectorButtonSpec& button : actions.buttons)
        result.append(button.title + (button.isPrimary ? QStringLiteral(" (primary)") : QString()));
    return result;
}

} // namespace

class InspectorPresentationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parameterCount_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("below a million") << qint64(999'999) << u"999999 params"_s;
        QTest::newRow("a million") << qint64(1'000'000) << u"1M params"_s;
        QTest::newRow("half rounds up") << qint64(1'500'000) << u"2M params"_s;
        QTest::newRow("almost a billion") << qint64(999'999'999) << u"1000M params"_s;
        QTest::newRow("a billion") << qint64(1'000'000'000) << u"1B params"_s;
        QTest::newRow("one and a half billion") << qint64(1'500'000'000) << u"1.5B params"_s;
        QTest::newRow("eight billion") << qint64(8'000'000'000) << u"8B params"_s;
        QTest::newRow("nearly eight") << qint64(8'030'000'000) << u"8.0B params"_s;
        QTest::newRow("seven point two") << qint64(7'240'000'000) << u"7.2B params"_s;
    }
    void parameterCount() {
        QFETCH(qint64, count);
        QFETCH(QString, expected);
        // The point stays a point in a locale whose decimal separator is a comma.
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::German));
        QCOMPARE(parameterCountText(count), expected);
        QLocale::setDefault(previous);
    }

    void subtitle_data() {
        QTest::addColumn<DetectedModel>("input");
        QTest::addColumn<QString>("expected");
        DetectedModel full = model();
        full.quantization = QStringLiteral("Q4_K_M");
        full.parameterCount = 8'000'000'000;
        full.contextLength = 131'072;
        QTest::newRow("everything") << full << u"Ollama \u00b7 Q4_K_M \u00b7 8B params \u00b7 128K ctx"_s;
        DetectedModel odd = full;
        odd.parameterCount = 8'030'000'000;
        QTest::newRow("fractional billions") << odd << u"Ollama \u00b7 Q4_K_M \u00b7 8.0B params \u00b7 128K ctx"_s;
        QTest::newRow("nothing known") << model(Runtime::mlx) << u"MLX"_s;
        DetectedModel sparse = model(Runtime::lmStudio);
        sparse.quantization = QString();
        sparse.parameterCount = 0;
        sparse.contextLength = 1023;
        QTest::newRow("empty quantization, zero count, short context") << sparse << u"LM Studio \u00b7 0K ctx"_s;
    }
    void subtitle() {
        QFETCH(DetectedModel, input);
        QFETCH(QString, expected);
        QCOMPARE(inspectorSubtitle(input), expected);
    }

    void quitTexts() {
        QCOMPARE(quitTitle(QStringLiteral("Jan")), QStringLiteral("Quit Jan"));
        QCOMPARE(quitTitle(std::nullopt), QStringLiteral("Quit App"));
        QCOMPARE(quitTitle(QString()), QStringLiteral("Quit App"));
        QCOMPARE(singleModelUnloadNote(QStringLiteral("Jan")),
                 QStringLiteral("Tarnwell can't unload individual models from Jan yet. Quit Jan to release this "
                                "model's memory."));
        QCOMPARE(singleModelUnloadNote(QString()),
                 QStringLiteral("Tarnwell can't unload this model by itself yet. Quit its app to release the memory."));
    }

    void buttonsByPrimaryAction() {
        const InspectorActions unload = inspectorActions(PrimaryModelAction::unload, QStringLiteral("Ollama"));
        QCOMPARE(titles(unload), (QStringList{u"Unload model from memory (primary)"_s, u"Reveal model in file manager"_s,
                                              u"Quit Ollama"_s}));
        QCOMPARE(unload.buttons[0].symbol, QStringLiteral("eject"));
        QCOMPARE(unload.buttons[2].action, InspectorAction::quit);
        QCOMPARE(unload.note, std::nullopt);

        const InspectorActions quit = inspectorActions(PrimaryModelAction::quit, std::nullopt);
        QCOMPARE(titles(quit), (QStringList{u"Quit App (primary)"_s, u"Reveal model in file manager"_s}));
        QCOMPARE(quit.buttons[0].symbol, QStringLiteral("power"));
        QCOMPARE(quit.note, singleModelUnloadNote(std::nullopt));

        const InspectorActions none = inspectorActions(PrimaryModelAction::none, QStringLiteral("Jan"));
        QCOMPARE(titles(none), QStringList{u"Reveal model in file manager"_s});
        QCOMPARE(none.buttons[0].symbol, QStringLiteral("folder"));
        QCOMPARE(none.note, std::nullopt);
    }

    void guardCardOnlyForThisModelPastWatching() {
        const QString id = model().id;
        QCOMPARE(guardCard(std::nullopt, id), std::nullopt);
        QCOMPARE(guardCard(assessment(MemoryGuardState::watching, id), id), std::nullopt);
        QCOMPARE(guardCard(assessment(MemoryGuardState::critical, QStringLiteral("other")), id), std::nullopt);
        QCOMPARE(guardCard(MemoryGuardAssessment::watching(), id), std::nullopt);
        QCOMPARE(guardCard(assessment(MemoryGuardState::growing, id), id),
                 (GuardCard{QStringLiteral("Memory guard: Growing"), &Palette::accent}));
        QCOMPARE(guardCard(assessment(MemoryGuardState::warning, id), id),
                 (GuardCard{QStringLiteral("Memory guard: Warning"), &Palette::warnDot}));
        QCOMPARE(guardCard(assessment(MemoryGuardState::critical, id), id),
                 (GuardCard{QStringLiteral("Memory guard: Critical"), &Palette::dangerDot}));
    }

    void adviceFromTheGuardFirst() {
        DetectedModel loaded = model();
        loaded.isLoaded = true;
        const MemoryGuardAssessment growing = assessment(MemoryGuardState::growing, loaded.id);
        const std::optional<AdviceCard> guarded = adviceCard(growing, loaded, now);
        QCOMPARE(guarded->symbol, QStringLiteral("shield.lefthalf.filled"));
        QCOMPARE(guarded->text, *growing.actionAdvice(loaded.id));

        // The guard speaks of another model: the model's own state decides.
        DetectedModel resting = model();
        QCOMPARE(adviceCard(assessment(MemoryGuardState::warning, QStringLiteral("other")), resting, now),
                 (AdviceCard{QStringLiteral("lightbulb"),
                             QStringLiteral("Resting on disk. It loads into memory the next time an app needs it.")}));
        // A loaded model in use with nothing to say: no card.
        QCOMPARE(adviceCard(std::nullopt, loaded, now), std::nullopt);
    }

    void outcomeLines() {
        QCOMPARE(outcomeLine(ActionOutcome::succeeded(QStringLiteral("Unloaded x"))),
                 (OutcomeLine{QStringLiteral("checkmark.circle"), &Palette::text3, &Palette::text2,
                              QStringLiteral("Unloaded x")}));
        QCOMPARE(outcomeLine(ActionOutcome::failed(QStringLiteral("No"))),
                 (OutcomeLine{QStringLiteral("exclamationmark.triangle"), &Palette::danger, &Palette::danger,
                              QStringLiteral("No")}));
        QCOMPARE(outcomeLine(ActionOutcome::unsupported(QStringLiteral("Can't"))),
                 (OutcomeLine{QStringLiteral("info.circle"), &Palette::text3, &Palette::text2, QStringLiteral("Can't")}));
    }

    void actionEvents() {
        testing::RecordingAnalytics analytics;
        reportInspectorAction(analytics.tracking(), InspectorAction::unload, ActionOutcome::succeeded({}));
        reportInspectorAction(analytics.tracking(), InspectorAction::quit, ActionOutcome::failed({}));
        reportInspectorAction(analytics.tracking(), InspectorAction::reveal, ActionOutcome::unsupported({}));
        QCOMPARE(analytics.events(),
                 (QStringList{u"model_action action=unload result=ok"_s,
                              u"model_action action=quit reason=unknown result=failed"_s,
                              u"model_action action=reveal reason=unsupported result=failed"_s}));
    }

    void actionStateGuardsAgainstASecondPress() {
        InspectorActionState state;
        state.show(QStringLiteral("a"));
        const auto first = state.begin();
        QVERIFY(first);
        QVERIFY(state.isWorking());
        QVERIFY(!state.begin());
        QVERIFY(state.finish(*first, ActionOutcome::succeeded(QStringLiteral("done"))));
        QVERIFY(!state.isWorking());
        QCOMPARE(state.lastOutcome()->message, QStringLiteral("done"));

        // The old outcome stays while the next action works, then is replaced.
        const auto second = state.begin();
        QCOMPARE(state.lastOutcome()->message, QStringLiteral("done"));
        QVERIFY(state.finish(*second, ActionOutcome::failed(QStringLiteral("again"))));
        QCOMPARE(state.lastOutcome()->message, QStringLiteral("again"));
    }

    void outcomeBelongsToItsModel() {
        InspectorActionState state;
        state.show(QStringLiteral("a"));
        const auto forA = state.begin();
        // Moving to another model resets the pane at once; A's action goes on.
        state.show(QStringLiteral("b"));
        QVERIFY(!state.isWorking());
        QCOMPARE(state.lastOutcome(), std::nullopt);
        const auto forB = state.begin();
        QVERIFY(!state.finish(*forA, ActionOutcome::succeeded(QStringLiteral("unloaded a"))));
        QCOMPARE(state.lastOutcome(), std::nullopt);
        QVERIFY(state.isWorking());
        QVERIFY(state.finish(*forB, ActionOutcome::succeeded(QStringLiteral("unloaded b"))));
        QCOMPARE(state.lastOutcome()->message, QStringLiteral("unloaded b"));

        // Back to A before its action ends: the pane started afresh, so the late outcome is dropped too.
        state.show(QStringLiteral("a"));
        const auto again = state.begin();
        state.show(QStringLiteral("b"));
        state.show(QStringLiteral("a"));
        QVERIFY(!state.finish(*again, ActionOutcome::succeeded(QStringLiteral("late"))));
        QVERIFY(!state.isWorking());
        // Showing the same model again changes nothing; nothing starts without a model.
        state.show(QString());
        QVERIFY(!state.begin());
    }
};

QTEST_GUILESS_MAIN(InspectorPresentationTest)
#include "tst_InspectorPresentation.moc"
