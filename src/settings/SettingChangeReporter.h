#pragma once

#include "settings/SettingBinding.h"
#include "telemetry/analytics/AnalyticsEvent.h"
#include "telemetry/analytics/ShowHideWatcher.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace tarnwell {

class AnalyticsTracking;

// Sends "setting_changed" for the values a view shows, the way every Settings control reports: after
// each change of the stored value while the view is on screen, whoever made the change (the control,
// another control bound to the same setting, the preference store's own rules, code elsewhere). The
// value found when the view comes on screen is no change, nor is a write that leaves the value as it
// was. An optional follow-up runs after the event (a toggle row's change callback, applying the update
// cadence).
//
// Watches the show and hide events of the view it is given and lives as long as that view. Main thread.
class SettingChangeReporter : public ShowHideWatcher {
    Q_OBJECT

public:
    SettingChangeReporter(QObject* view, AnalyticsTracking& analytics);

    // Reports the value of `binding` under `key` (none: only the follow-up runs), sent as
    // `newValue` of the stored value.
    template <typename T>
    void report(const SettingBinding<T>& binding, std::optional<AnalyticsToken> key,
                std::function<AnalyticsSettingValue(const T&)> newValue,
                std::function<void(const T&)> followUp = {});

    // What the view's show and hide events do.
    void appeared() override;
    void disappeared() override;
    bool isOnScreen() const { return onScreen_; }

private:
    void send(const AnalyticsToken& key, const AnalyticsSettingValue& value);

    AnalyticsTracking& analytics_;
    bool onScreen_ = false;
    // One per reported value: takes the value of the moment as the one already seen.
    QList<std::function<void()>> baselines_;
};

template <typename T>
void SettingChangeReporter::report(const SettingBinding<T>& binding, std::optional<AnalyticsToken> key,
                                   std::function<AnalyticsSettingValue(const T&)> newValue,
                                   std::function<void(const T&)> followUp) {
    auto seen = std::make_shared<T>(binding.get());
    const auto get = binding.get;
    baselines_.append([seen, get] { *seen = get(); });
    binding.observe(this, [this, seen, get, key = std::move(key), newValue = std::move(newValue),
                           followUp = std::move(followUp)] {
        if (!onScreen_)
            return;
        const T now = get();
        if (now == *seen)
            return;
        // Recorded first: a follow-up may change the value again, which then reports on its own.
        *seen = now;
        if (key && newValue)
            send(*key, newValue(now));
        if (followUp)
            followUp(now);
    });
}

// The forms "new_value" takes.
AnalyticsSettingValue booleanSetting(const bool& value);
AnalyticsSettingValue integerSetting(const qint64& value);
// A number picked from a fixed list, sent as its decimal text.
AnalyticsSettingValue decimalChoiceSetting(const qint64& value);
// An enumeration case, sent as its stored case name.
template <PreferenceEnumeration E> AnalyticsSettingValue caseSetting(const E& value) {
    return AnalyticsSettingValue::choice(rawValue(value));
}

} // namespace tarnwell
