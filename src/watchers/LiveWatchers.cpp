#include "actions/ModelActions.h"
#include "monitoring/MemoryHistoryStore.h"
#include "platform/linux/LiveNotificationScheduler.h"
#include "watchers/AlertBadgeStore.h"
#include "watchers/AlertController.h"
#include "watchers/BatterySaverController.h"
#include "watchers/BudgetController.h"
#include "watchers/MemoryGuardController.h"
#include "watchers/SampleIngestionCoordinator.h"

namespace tarnwell {

std::unique_ptr<SampleIngestionCoordinator>
SampleIngestionCoordinator::makeLive(const LiveWatcherServices& services) {
    // The alerts and the guard each own a notifier over the one notification service.
    auto alertScheduler = std::make_shared<LiveNotificationScheduler>(services.bus);
    auto alertNotifier = std::make_shared<SystemAlertNotifier>(alertScheduler);
    auto guardScheduler = std::make_shared<LiveNotificationScheduler>(services.bus);
    auto guardNotifier = std::make_shared<SystemAlertNotifier>(guardScheduler);

    auto* alerts = new AlertController(std::make_shared<DefaultAlertEvaluator>(), alertNotifier.get(),
                                       services.prefs, &services.badge, services.analytics);
    // The budget reaches the user only through its banner and analytics.
    auto* budget = new BudgetController(services.prefs, services.analytics);
    // Acts through the no-op service until the application's wiring hands over the live one, which it
    // does before any sample arrives.
    auto* batterySaver = new BatterySaverController(services.prefs, services.power,
                                                    NoopModelActionService::shared(), services.analytics);
    auto* memoryGuard = new MemoryGuardController(
        std::make_unique<LiveMemoryGrowthGuard>(services.systemMemory, services.defaults),
        guardNotifier.get(), services.prefs, &services.badge, services.guardUnloadService,
        services.analytics);

    auto coordinator = std::make_unique<SampleIngestionCoordinator>(
        Watchers{*alerts, *budget, *batterySaver, *memoryGuard, services.reportOwnerGuesses, services.history,
                 services.clock});
    for (QObject* watcher : std::initializer_list<QObject*>{alerts, budget, batterySaver, memoryGuard})
        watcher->setParent(coordinator.get());
    coordinator->schedulers_ = {alertScheduler.get(), guardScheduler.get()};
    coordinator->owned_ = {alertNotifier, guardNotifier, alertScheduler, guardScheduler};
    return coordinator;
}

} // namespace tarnwell
