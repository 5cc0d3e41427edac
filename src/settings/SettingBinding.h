#pragma once

#include "preferences/AppPreferences.h"

#include <QObject>

#include <functional>

namespace tarnwell {

// A two-way connection between a control and one value: how to read it, how to write it and how to
// hear that it changed (whoever changed it). Controls of the Settings panes hold one each, so a pane
// never copies a value it could read.
template <typename T> struct SettingBinding {
    std::function<T()> get;
    std::function<void(const T&)> set;
    // Calls `handler` after every change of the value, for as long as `context` lives.
    std::function<QMetaObject::Connection(const QObject* context, std::function<void()> handler)> observe;
};

// A binding to one property of the preference store, through its getter, setter and change signal.
template <typename T, typename Setter, typename Signal>
SettingBinding<T> preferenceBinding(AppPreferences& preferences, T (AppPreferences::*getter)() const,
                                    Setter setter, Signal changed) {
    return {
        [&preferences, getter] { return (preferences.*getter)(); },
        [&preferences, setter](const T& value) { (preferences.*setter)(value); },
        [&preferences, changed](const QObject* context, std::function<void()> handler) {
            return QObject::connect(&preferences, changed, context, [handler] { handler(); });
        },
    };
}

} // namespace tarnwell
