#pragma once

#include "app/tray/PopoverModel.h"
#include "distribution/UpdaterController.h"
#include "platform/UserDefaults.h"
#include "preferences/PreferenceEnums.h"
#include "ui/AppNavigation.h"
#include "watchers/AlertBadgeStore.h"

#include "FanOutTestSupport.h"
#include "RecordingAnalytics.h"

#include <QPromise>

#include <memory>

namespace tarnwell::testing {

// An action service that offers what the live one offers (Unload for a loaded Ollama model, Quit for
// any other loaded model) and whose actions finish when the test says so.
class ScriptedModelActionService : public ModelActionService {
public:
    PrimaryModelAction primaryAction(const DetectedModel& model) const override {
        if (!model.isLoaded)
            return PrimaryModelAction::none;
        return model.runtime == Runtime::ollama ? PrimaryModelAction::unload : PrimaryModelAction::quit;
    }
    QFuture<ActionOutcome> unload(const DetectedModel& model) override { return start(QStringLiteral("unload ") + model.id); }
    QFuture<ActionOutcome> quit(const DetectedModel& model) override { return start(QStringLiteral("quit ") + model.id); }
    QFuture<ActionOutcome> reveal(const DetectedModel& model) override { return start(QStringLiteral("reveal ") + model.id); }
    QFuture<TrashOutcome> trash(const QList<DetectedModel>&) override {
        return QtFuture::makeReadyFuture(TrashOutcome{});
    }

    // Finishes the oldest running action with `outcome`.
    void finishOldest(const ActionOutcome& outcome) {
        auto promise = running_.front();
        running_.pop_front();
        promise->addResult(outcome);
        promise->finish();
    }
    size_t runningCount() const { return running_.size(); }

    QStringList calls;

private:
    QFuture<ActionOutcome> start(const QString& call) {
        calls.append(call);
        auto promise = std::make_shared<QPromise<ActionOutcome>>();
        promise->start();
        running_.push_back(promise);
        return promise->future();
    }
    std::deque<std::shared_ptr<QPromise<ActionOutcome>>> running_;
};

// An update framework that only counts the checks asked of it.
class CountingUpdateFramework : public UpdateFramework {
public:
    explicit CountingUpdateFramework(int& checks) : checks_(checks) {}
    void setAutomaticallyChecksForUpdates(bool on) override { automaticChecks_ = on; }
    bool automaticallyChecksForUpdates() const override { return automaticChecks_; }
    void setUpdateCheckInterval(qint64 seconds) override { interval_ = seconds; }
    qint64 updateCheckInterval() const override { return interval_; }
    void setAutomaticallyDownloadsUpdates(bool on) override { automaticDownloads_ = on; }
    bool automaticallyDownloadsUpdates() const override { return automaticDownloads_; }
    void checkForUpdates() override { ++checks_; }

private:
    int& checks_;
    bool automaticChecks_ = false;
    bool automaticDownloads_ = false;
    qint64 interval_ = 0;
};

// The objects the tray reads, over fakes: live state fed by the test, an updater over a counting
// framework (its phase moved through its delegate bridge), recorded usage events and scripted actions.
struct TrayRig {
    TrayRig()
        : updater(QStringLiteral("https://updates.tarnwell.test/appcast.xml"), QStringLiteral("c2lnbmluZy1rZXk="),
                  UpdateCadence::automatic, rig.defaults, [](const AnalyticsEvent&) {},
                  [this](const QUrl&, const QString&, UpdateFrameworkDelegate&) {
                      return std::make_unique<CountingUpdateFramework>(updateChecks);
                  }) {}

    PopoverModel::Services services() {
        return {rig.activity, rig.prefs, navigation, badges, updater, actions, analytics.tracking()};
    }

    // Moves the updater's phase as the framework would.
    void findUpdate(const QString& version) {
        UpdateItem item;
        item.version = version;
        item.displayVersion = version;
        updater.bridge().didFindValidUpdate(item);
        spinUntil([&] { return updater.updatePhase() == UpdatePhase::available; });
    }

    LiveStateRig rig;
    int updateChecks = 0;
    AppNavigation navigation;
    AlertBadgeStore badges;
    UpdaterController updater;
    ScriptedModelActionService actions;
    RecordingAnalytics analytics;
};

} // namespace tarnwell::testing
