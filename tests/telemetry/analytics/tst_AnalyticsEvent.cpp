#include "telemetry/analytics/AnalyticsEvent.h"
#include "telemetry/analytics/AnalyticsRuntimeFamily.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest/QtTest>

using namespace tarnwell;
using Kind = AnalyticsEvent::Kind;

Q_DECLARE_METATYPE(AnalyticsEvent)
Q_DECLARE_METATYPE(AnalyticsProperties)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
AnalyticsValue s(const char* text) {
    return AnalyticsValue(QString::fromUtf8(text));
}
AnalyticsValue i(qint64 number) {
    return AnalyticsValue(number);
}
AnalyticsValue b(bool flag) {
    return AnalyticsValue(flag);
}
QString k(const char* text) {
    return QString::fromUtf8(text);
}
} // namespace

class AnalyticsEventTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eventsHaveTheirNameAndProperties_data() {
        QTest::addColumn<AnalyticsEvent>("event");
        QTest::addColumn<QString>("name");
        QTest::addColumn<AnalyticsProperties>("properties");
        QTest::newRow("first launch")
            << AnalyticsEvent::appFirstLaunch(QStringLiteral("12"), false, 15) << k("app_first_launch")
            << AnalyticsProperties{
                   {k("os_version"), s("12")}, {k("apple_silicon"), b(false)}, {k("ram_gb"), i(15)}};
        QTest::newRow("quit") << AnalyticsEvent::appQuit(42) << k("app_quit")
                              << AnalyticsProperties{{k("session_seconds"), i(42)}};
        QTest::newRow("update failed")
            << AnalyticsEvent::updateFailed(AnalyticsReason::signatureInvalid) << k("update_failed")
            << AnalyticsProperties{{k("reason"), s("signature_invalid")}};
        QTest::newRow("move prompt shown")
            << AnalyticsEvent::appMovePrompt(AnalyticsAppLocation::diskImage,
                                             AnalyticsMovePromptOutcome::shown())
            << k("app_move_prompt")
            << AnalyticsProperties{{k("location"), s("disk_image")}, {k("outcome"), s("shown")}};
        QTest::newRow("move prompt moved")
            << AnalyticsEvent::appMovePrompt(
                   AnalyticsAppLocation::translocated,
                   AnalyticsMovePromptOutcome::moved(AnalyticsMoveDestination::userApplications,
                                                     AnalyticsExistingCopy::replaced))
            << k("app_move_prompt")
            << AnalyticsProperties{{k("location"), s("translocated")},
                                   {k("outcome"), s("moved")},
                                   {k("destination"), s("user_applications")},
                                   {k("existing_copy"), s("replaced")}};
        QTest::newRow("move prompt declined")
            << AnalyticsEvent::appMovePrompt(AnalyticsAppLocation::diskImage,
                                             AnalyticsMovePromptOutcome::declined(true))
            << k("app_move_prompt")
            << AnalyticsProperties{{k("location"), s("disk_image")},
                                   {k("outcome"), s("declined")},
                                   {k("dont_ask_again"), b(true)}};
        QTest::newRow("move prompt failed")
            << AnalyticsEvent::appMovePrompt(
                   AnalyticsAppLocation::diskImage,
                   AnalyticsMovePromptOutcome::failed(AnalyticsMoveFailure::diskFull))
            << k("app_move_prompt")
            << AnalyticsProperties{{k("location"), s("disk_image")},
                                   {k("outcome"), s("failed")},
                                   {k("reason"), s("disk_full")}};
        QTest::newRow("onboarding step")
            << AnalyticsEvent::onboardingStepShown(AnalyticsOnboardingStep::menuBar)
            << k("onboarding_step_shown") << AnalyticsProperties{{k("step"), s("menu_bar")}};
        QTest::newRow("scan finished")
            << AnalyticsEvent::onboardingScanFinished(2, 7, 3) << k("onboarding_scan_finished")
            << AnalyticsProperties{
                   {k("runtimes_found"), i(2)}, {k("models_found"), i(7)}, {k("seconds"), i(3)}};
        QTest::newRow("screen exited")
            << AnalyticsEvent::screenExited(AnalyticsScreen::reclaim, 9) << k("screen_exited")
            << AnalyticsProperties{{k("screen"), s("reclaim")}, {k("seconds_on_screen"), i(9)}};
        QTest::newRow("owner guessed") << AnalyticsEvent::ownerGuessed({QStringLiteral("com.example.app")},
                                                                       AnalyticsOwnerClue::appSupportFolder,
                                                                       AnalyticsModelFormat::coreML)
                                       << k("owner_guessed")
                                       << AnalyticsProperties{{k("app_id"), s("com.example.app")},
                                                              {k("clue"), s("app_support_folder")},
                                                              {k("format"), s("core_ml")}};
        QTest::newRow("model action ok")
            << AnalyticsEvent::modelAction(AnalyticsModelAction::unload, ModelActionOutcomeKind::succeeded)
            << k("model_action") << AnalyticsProperties{{k("action"), s("unload")}, {k("result"), s("ok")}};
        QTest::newRow("model action failed")
            << AnalyticsEvent::modelAction(AnalyticsModelAction::quit, ModelActionOutcomeKind::failed)
            << k("model_action")
            << AnalyticsProperties{
                   {k("action"), s("quit")}, {k("result"), s("failed")}, {k("reason"), s("unknown")}};
        QTest::newRow("model action unsupported")
            << AnalyticsEvent::modelAction(AnalyticsModelAction::remove, ModelActionOutcomeKind::unsupported)
            << k("model_action")
            << AnalyticsProperties{
                   {k("action"), s("remove")}, {k("result"), s("failed")}, {k("reason"), s("unsupported")}};
        QTest::newRow("reclaim selected")
            << AnalyticsEvent::reclaimSelected(3, 1000, AnalyticsConfidence::medium) << k("reclaim_selected")
            << AnalyticsProperties{
                   {k("items"), i(3)}, {k("bytes_bucket_mb"), i(1000)}, {k("confidence"), s("medium")}};
        QTest::newRow("setting toggled")
            << AnalyticsEvent::settingChanged("battery_saver_enabled", AnalyticsSettingValue::boolean(true))
            << k("setting_changed")
            << AnalyticsProperties{{k("key"), s("battery_saver_enabled")}, {k("new_value"), b(true)}};
        QTest::newRow("setting number")
            << AnalyticsEvent::settingChanged("sampling_interval_seconds", AnalyticsSettingValue::integer(30))
            << k("setting_changed")
            << AnalyticsProperties{{k("key"), s("sampling_interval_seconds")}, {k("new_value"), i(30)}};
        QTest::newRow("setting decimal text")
            << AnalyticsEvent::settingChanged("alert_idle_model_minutes",
                                              AnalyticsSettingValue::choice(QStringLiteral("15")))
            << k("setting_changed")
            << AnalyticsProperties{{k("key"), s("alert_idle_model_minutes")}, {k("new_value"), s("15")}};
        QTest::newRow("alert fired") << AnalyticsEvent::alertFired("runaway_memory_guard", "critical")
                                     << k("alert_fired")
                                     << AnalyticsProperties{{k("kind"), s("runaway_memory_guard")},
                                                            {k("severity"), s("critical")}};
        QTest::newRow("guard triggered")
            << AnalyticsEvent::memoryGuardTriggered("auto_unload") << k("memory_guard_triggered")
            << AnalyticsProperties{{k("action_taken"), s("auto_unload")}};
        QTest::newRow("launch") << AnalyticsEvent::plain(Kind::appLaunch) << k("app_launch")
                                << AnalyticsProperties{};
        QTest::newRow("battery saver") << AnalyticsEvent::plain(Kind::batterySaverTriggered)
                                       << k("battery_saver_triggered") << AnalyticsProperties{};
    }
    void eventsHaveTheirNameAndProperties() {
        QFETCH(AnalyticsEvent, event);
        QFETCH(QString, name);
        QFETCH(AnalyticsProperties, properties);
        QCOMPARE(event.name(), name);
        QVERIFY(event.properties() == properties);
    }

    void namesAreDistinctSnakeCase() {
        const QRegularExpression snakeCase(QStringLiteral("^[a-z]+(_[a-z]+)*$"));
        QSet<QString> names;
        for (int kind = 0; kind < AnalyticsEvent::kindCount; ++kind) {
            const QString name = AnalyticsEvent::name(Kind(kind));
            QVERIFY2(snakeCase.match(name).hasMatch(), qPrintable(name));
            names.insert(name);
        }
        QCOMPARE(names.size(), AnalyticsEvent::kindCount);
        QCOMPARE(AnalyticsEvent::name(Kind::appFirstLaunch), QStringLiteral("app_first_launch"));
        QCOMPARE(AnalyticsEvent::name(Kind::onboardingPermissionDenied),
                 QStringLiteral("onboarding_permission_denied"));
    }

    void tokensRoundTrip() {
        QCOMPARE(rawValue(AnalyticsRuntime::lmStudio), QStringLiteral("lm_studio"));
        QCOMPARE(rawValue(AnalyticsReason::runningFromDiskImage), QStringLiteral("running_from_disk_image"));
        QCOMPARE(rawValue(AnalyticsModelFormat::coreML), QStringLiteral("core_ml"));
        QCOMPARE(tokenFromRawValue<AnalyticsRuntime>(u"llama_cpp"),
                 std::optional(AnalyticsRuntime::llamaCpp));
        QCOMPARE(tokenFromRawValue<AnalyticsRuntime>(u"llamaCpp"), std::nullopt);
        QCOMPARE(tokenFromRawValue<AnalyticsScreen>(u"Settings"), std::nullopt);
        QCOMPARE(allRawValues<AnalyticsReason>().size(), 14);
        for (const QString& value : allRawValues<AnalyticsMoveFailure>())
            QCOMPARE(rawValue(*tokenFromRawValue<AnalyticsMoveFailure>(value)), value);
    }

    void bucketMB_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("bucket");
        QTest::newRow("negative") << qint64(-5) << qint64(0);
        QTest::newRow("just below 1 MiB") << qint64(1048575) << qint64(0);
        QTest::newRow("1 MiB") << qint64(1048576) << qint64(1);
        QTest::newRow("10 MiB") << qint64(10485760) << qint64(10);
        QTest::newRow("1,000 MiB is not a decimal gigabyte") << qint64(1000000000) << qint64(100);
        QTest::newRow("1,000 MiB") << qint64(1048576000) << qint64(1000);
        QTest::newRow("just below 100,000 MiB") << qint64(104857599999) << qint64(10000);
        QTest::newRow("100,000 MiB") << qint64(104857600000) << qint64(100000);
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << qint64(100000);
    }
    void bucketMB() {
        QFETCH(qint64, bytes);
        QFETCH(qint64, bucket);
        QCOMPARE(AnalyticsEvent::bucketMB(bytes), bucket);
    }

    void vocabularyValuesAreKnown() {
        for (const char* value : {"llama_cpp", "llamaCpp", "whisperCpp", "lm_studio", "menu_bar_max_rows",
                                  "launch_at_login", "iconAndGraph", "24h", "not_configured", "app_launch"})
            QVERIFY2(isAnalyticsVocabularyValue(QString::fromLatin1(value)), value);
        for (const char* value : {"llama3.1:8b", "LLAMA_CPP", "", "whisper-large"})
            QVERIFY2(!isAnalyticsVocabularyValue(QString::fromLatin1(value)), value);
    }

    void runtimeFamilyOfAnApplication_data() {
        QTest::addColumn<std::optional<QString>>("bundleID");
        QTest::addColumn<QList<Runtime>>("kinds");
        QTest::addColumn<AnalyticsRuntime>("family");
        const std::optional<QString> none;
        QTest::newRow("superwhisper by its identifier")
            << std::optional(QStringLiteral("com.superduper.superwhisper")) << QList{Runtime::ollama}
            << AnalyticsRuntime::superwhisper;
        QTest::newRow("buzz by its identifier") << std::optional(QStringLiteral("xyz.block.buzz.app"))
                                                << QList<Runtime>{} << AnalyticsRuntime::buzz;
        QTest::newRow("first kind counts")
            << std::optional(QStringLiteral("com.example")) << QList{Runtime::lmStudio, Runtime::ollama}
            << AnalyticsRuntime::lmStudio;
        QTest::newRow("no identifier") << none << QList{Runtime::llamaCpp} << AnalyticsRuntime::llamaCpp;
        QTest::newRow("mlx is other") << none << QList{Runtime::mlx} << AnalyticsRuntime::other;
        QTest::newRow("no kinds is other")
            << std::optional(QStringLiteral("com.example")) << QList<Runtime>{} << AnalyticsRuntime::other;
    }
    void runtimeFamilyOfAnApplication() {
        QFETCH(std::optional<QString>, bundleID);
        QFETCH(QList<Runtime>, kinds);
        QFETCH(AnalyticsRuntime, family);
        DetectedApp app;
        app.bundleID = bundleID;
        app.runtimeKinds = kinds;
        QCOMPARE(analyticsRuntimeOf(app), family);
    }

    void distinctRuntimeFamilies() {
        EngineSnapshot snapshot = EngineSnapshot::empty();
        QCOMPARE(analyticsRuntimeDistinctCount(snapshot), 0);
        DetectedApp ollama;
        ollama.runtimeKinds = {Runtime::ollama};
        snapshot.apps = {ollama};
        DetectedModel model;
        model.runtime = Runtime::ollama;
        snapshot.models = {model, model};
        QCOMPARE(analyticsRuntimeDistinctCount(snapshot), 1);
        model.runtime = Runtime::mlx;
        snapshot.models.append(model);
        QCOMPARE(analyticsRuntimeDistinctCount(snapshot), 2);
        model.runtime = Runtime::coreML;
        snapshot.models.append(model);
        QCOMPARE(analyticsRuntimeDistinctCount(snapshot), 2);
    }

    void contextProperties() {
        const AnalyticsContext context{QStringLiteral("id"), QStringLiteral("1.0"), QStringLiteral("7"), 3};
        QVERIFY(context.properties() == (AnalyticsProperties{{k("install_id"), s("id")},
                                                             {k("app_version"), s("1.0")},
                                                             {k("app_build"), s("7")},
                                                             {k("days_since_first_launch"), i(3)}}));
    }
};

QTEST_GUILESS_MAIN(AnalyticsEventTest)
#include "tst_AnalyticsEvent.moc"
