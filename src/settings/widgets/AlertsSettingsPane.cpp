#include "settings/widgets/AlertsSettingsPane.h"

#include "preferences/AppPreferences.h"
#include "settings/AlertsPaneRules.h"
#include "settings/SettingChangeReporter.h"
#include "settings/SettingsTexts.h"
#include "ui/widgets/DesignFont.h"

#include <QComboBox>
#include <QLocale>
#include <QTimeEdit>

namespace tarnwell {

namespace {

QTimeEdit* timePicker(const QString& accessibleName, std::function<void(qint64)> store) {
    auto* edit = new QTimeEdit;
    edit->setFont(designFont(12));
    edit->setAccessibleName(accessibleName);
    // Hours and minutes in the user's own time format.
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    format.remove(QStringLiteral(":ss")).remove(QStringLiteral(".ss"));
    edit->setDisplayFormat(format);
    edit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QObject::connect(edit, &QTimeEdit::timeChanged, edit,
                     [store = std::move(store)](QTime time) { store(alertspane::minuteOfDayForTime(time)); });
    return edit;
}

} // namespace

AlertsSettingsPane::AlertsSettingsPane(const SettingsServices& services, QWidget* parent)
    : SettingsPaneContainer(QStringLiteral("Alerts"), QStringLiteral("When Tarnwell should interrupt you."), parent),
      prefs_(services.preferences) {
    AppPreferences& prefs = prefs_;
    AnalyticsTracking& analytics = services.analytics;

    auto* masterSection = new SettingsSection;
    master_ = new SettingsToggleRow(
        QStringLiteral("Notifications"), QStringLiteral("The master switch for everything below."), true,
        preferenceBinding(prefs, &AppPreferences::alertsMasterEnabled, &AppPreferences::setAlertsMasterEnabled,
                       &AppPreferences::alertsMasterEnabledChanged),
        AnalyticsToken("alerts_master_enabled"), analytics);
    masterSection->addRow(master_);
    addItem(masterSection);

    auto* tellMe = new SettingsSection(QStringLiteral("Tell me when"));
    backgroundLoad_ = new SettingsToggleRow(
        QStringLiteral("An app loads a model on its own"), QStringLiteral("The most-requested alert."), false,
        preferenceBinding(prefs, &AppPreferences::alertBackgroundLoadEnabled,
                       &AppPreferences::setAlertBackgroundLoadEnabled,
                       &AppPreferences::alertBackgroundLoadEnabledChanged),
        AnalyticsToken("alert_background_load_enabled"), analytics);
    tellMe->addRow(backgroundLoad_);
    tellMe->addRow(new SettingsRow(QStringLiteral("Your computer starts swapping because of a model"), std::nullopt,
                                   false, comingSoonLabel()));
    idleModel_ = new SettingsToggleRow(
        QStringLiteral("A model sits unused in memory"), std::nullopt, false,
        preferenceBinding(prefs, &AppPreferences::alertIdleModelEnabled, &AppPreferences::setAlertIdleModelEnabled,
                       &AppPreferences::alertIdleModelEnabledChanged),
        AnalyticsToken("alert_idle_model_enabled"), analytics);
    tellMe->addRow(idleModel_);
    idleMinutes_ = settingsPicker(QStringLiteral("After it has been idle for"));
    for (const qint64 minutes : alertspane::idleMinuteChoices())
        idleMinutes_->addItem(minutesText(minutes));
    connect(idleMinutes_, &QComboBox::activated, this, [&prefs](int index) {
        if (index >= 0)
            prefs.setAlertIdleModelMinutes(alertspane::idleMinuteChoices().at(index));
    });
    idleAfter_ = new SettingsRow(QStringLiteral("After it has been idle for"), std::nullopt, false, idleMinutes_);
    tellMe->addRow(idleAfter_);
    tellMe->addRow(new SettingsRow(QStringLiteral("A model is draining the battery"), std::nullopt, false,
                                   comingSoonLabel()));
    addItem(tellMe);

    auto* guard = new SettingsSection(QStringLiteral("Runaway Memory Guard"));
    guard_ = new SettingsToggleRow(
        QStringLiteral("Watch for runaway memory growth"),
        QStringLiteral("Calm Warning/Critical surfaces when a loaded model keeps growing."), false,
        preferenceBinding(prefs, &AppPreferences::memoryGuardEnabled, &AppPreferences::setMemoryGuardEnabled,
                       &AppPreferences::memoryGuardEnabledChanged),
        AnalyticsToken("memory_guard_enabled"), analytics);
    guardAlerts_ = new SettingsToggleRow(
        QStringLiteral("Alert me on Warning or Critical"),
        QStringLiteral("Uses the delivery and quiet-hours settings below."), false,
        preferenceBinding(prefs, &AppPreferences::memoryGuardAlertsEnabled, &AppPreferences::setMemoryGuardAlertsEnabled,
                       &AppPreferences::memoryGuardAlertsEnabledChanged),
        AnalyticsToken("memory_guard_alerts_enabled"), analytics);
    guardAutoUnload_ = new SettingsToggleRow(
        QStringLiteral("Auto-unload Ollama models"),
        QStringLiteral("Only verified unloads — never force-quits embedded apps. Off by default."), false,
        preferenceBinding(prefs, &AppPreferences::memoryGuardAutoUnloadEnabled,
                       &AppPreferences::setMemoryGuardAutoUnloadEnabled,
                       &AppPreferences::memoryGuardAutoUnloadEnabledChanged),
        AnalyticsToken("memory_guard_auto_unload_enabled"), analytics);
    guard->addRow(guard_);
    guard->addRow(guardAlerts_);
    guard->addRow(guardAutoUnload_);
    addItem(guard);
    addItem(new SettingsFootnote(
        QStringLiteral("Guard alerts name the app and model and never claim swap or GPU causality.")));

    auto* delivery = new SettingsSection(QStringLiteral("Delivery"));
    delivery_ = settingsPicker(QStringLiteral("Show alerts as"));
    for (const auto& [choice, title] : alertspane::deliveryChoices())
        delivery_->addItem(title);
    connect(delivery_, &QComboBox::activated, this, [&prefs](int index) {
        if (index >= 0)
            prefs.setAlertDelivery(alertspane::deliveryChoices().at(index).first);
    });
    delivery->addRow(new SettingsRow(QStringLiteral("Show alerts as"), std::nullopt, false, delivery_));
    quietHours_ = new SettingsToggleRow(
        QStringLiteral("Quiet hours"), QStringLiteral("Hold alerts during a nightly window."), false,
        preferenceBinding(prefs, &AppPreferences::quietHoursEnabled, &AppPreferences::setQuietHoursEnabled,
                       &AppPreferences::quietHoursEnabledChanged),
        AnalyticsToken("quiet_hours_enabled"), analytics);
    delivery->addRow(quietHours_);
    fromTime_ = timePicker(QStringLiteral("From"), [&prefs](qint64 minutes) { prefs.setQuietHoursStartMinutes(minutes); });
    toTime_ = timePicker(QStringLiteral("To"), [&prefs](qint64 minutes) { prefs.setQuietHoursEndMinutes(minutes); });
    from_ = new SettingsRow(QStringLiteral("From"), std::nullopt, false, fromTime_);
    to_ = new SettingsRow(QStringLiteral("To"), std::nullopt, false, toTime_);
    delivery->addRow(from_);
    delivery->addRow(to_);
    addItem(delivery);

    // Each picker reports only while its row is on screen, so it follows the row's own showing.
    alertspane::reportIdleMinutes(*new SettingChangeReporter(idleAfter_, analytics), prefs);
    alertspane::reportDelivery(*new SettingChangeReporter(this, analytics), prefs);
    alertspane::reportQuietHoursStart(*new SettingChangeReporter(from_, analytics), prefs);
    alertspane::reportQuietHoursEnd(*new SettingChangeReporter(to_, analytics), prefs);

    for (const auto signal : {&AppPreferences::alertsMasterEnabledChanged, &AppPreferences::alertIdleModelEnabledChanged,
                              &AppPreferences::memoryGuardEnabledChanged, &AppPreferences::quietHoursEnabledChanged})
        connect(&prefs, signal, this, &AlertsSettingsPane::refresh);
    connect(&prefs, &AppPreferences::alertIdleModelMinutesChanged, this, &AlertsSettingsPane::refresh);
    connect(&prefs, &AppPreferences::alertDeliveryChanged, this, &AlertsSettingsPane::refresh);
    connect(&prefs, &AppPreferences::quietHoursStartMinutesChanged, this, &AlertsSettingsPane::refresh);
    connect(&prefs, &AppPreferences::quietHoursEndMinutesChanged, this, &AlertsSettingsPane::refresh);
    refresh();
}

void AlertsSettingsPane::refresh() {
    const alertspane::EnabledState enabled =
        alertspane::enabledState(prefs_.alertsMasterEnabled(), prefs_.memoryGuardEnabled());
    backgroundLoad_->setEnabled(enabled.backgroundLoad);
    idleModel_->setEnabled(enabled.idleModel);
    idleMinutes_->setEnabled(enabled.idleModel);
    delivery_->setEnabled(enabled.delivery);
    fromTime_->setEnabled(enabled.quietHoursTimes);
    toTime_->setEnabled(enabled.quietHoursTimes);
    guardAlerts_->setEnabled(enabled.guardAlerts);
    guardAutoUnload_->setEnabled(enabled.guardAutoUnload);

    idleAfter_->setVisible(prefs_.alertIdleModelEnabled());
    from_->setVisible(prefs_.quietHoursEnabled());
    to_->setVisible(prefs_.quietHoursEnabled());

    // Filled with their signals blocked: showing a value never stores it. A stored value that is not
    // among the choices leaves the picker without a selection.
    const QSignalBlocker idleBlocker(idleMinutes_);
    idleMinutes_->setCurrentIndex(int(alertspane::idleMinuteChoices().indexOf(prefs_.alertIdleModelMinutes())));
    const QSignalBlocker deliveryBlocker(delivery_);
    const auto deliveries = alertspane::deliveryChoices();
    for (int i = 0; i < deliveries.size(); ++i) {
        if (deliveries[i].first == prefs_.alertDelivery())
            delivery_->setCurrentIndex(i);
    }
    const QSignalBlocker fromBlocker(fromTime_);
    const QSignalBlocker toBlocker(toTime_);
    fromTime_->setTime(alertspane::timeForMinuteOfDay(prefs_.quietHoursStartMinutes()));
    toTime_->setTime(alertspane::timeForMinuteOfDay(prefs_.quietHoursEndMinutes()));
}

} // namespace tarnwell
