/*
 * Gives each screen and Settings pane its fixed strings and finds the enum value again from its
 * raw string. Both directions read the same switch, so a raw name is spelled in one place and the
 * two cannot drift apart. The reverse lookups walk allScreens and allSettingsPanes, so a new
 * enumerator needs a case here and an entry there.
 */
#include "ui/Screen.h"

namespace tarnwell {

namespace {

// The pointers refer to string literals, which last as long as the program, so returning the
// struct by value leaves nothing dangling.
struct ScreenTexts {
    const char* raw;
    const char* title;
    const char* symbol;
    const char* subtitle;
};

ScreenTexts textsOf(Screen screen) {
    switch (screen) {
    case Screen::activity:
        return {"activity", "Activity", "waveform.path.ecg", "What's loaded and using memory right now"};
    case Screen::applications:
        return {"applications", "Applications", "square.grid.2x2",
                "Every app on this computer that can run a local model"};
    case Screen::models:
        return {"models", "Models", "shippingbox", "Every model file on this computer, whoever owns it"};
    case Screen::reclaimSpace:
        return {"reclaimSpace", "Reclaim Space", "trash", "Models not observed in use during monitoring"};
    case Screen::reports:
        return {"reports", "Reports", "chart.bar", "How much memory local models have held over time"};
    case Screen::settings:
        return {"settings", "Settings", "gearshape", "Configure Tarnwell"};
    }
    // Reached only by a value outside the cases, such as one cast from an unchecked integer;
    // behaviour is then undefined in a release build.
    Q_UNREACHABLE();
}

const char* paneRaw(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::general:
        return "general";
    case SettingsPane::monitoring:
        return "monitoring";
    case SettingsPane::detection:
        return "detection";
    case SettingsPane::alerts:
        return "alerts";
    case SettingsPane::menuBar:
        return "menuBar";
    case SettingsPane::storage:
        return "storage";
    case SettingsPane::privacy:
        return "privacy";
    case SettingsPane::advanced:
        return "advanced";
    case SettingsPane::about:
        return "about";
    }
    Q_UNREACHABLE();
}

} // namespace

QString rawValue(Screen screen) {
    return QLatin1String(textsOf(screen).raw);
}

std::optional<Screen> screenFromRawValue(QStringView raw) {
    for (const Screen screen : allScreens) {
        // The match is exact and case-sensitive: "reclaimSpace" is found, "reclaimspace" is not.
        if (raw == QLatin1String(textsOf(screen).raw)) {
            return screen;
        }
    }
    return std::nullopt;
}

QString title(Screen screen) {
    return QLatin1String(textsOf(screen).title);
}
QString symbol(Screen screen) {
    return QLatin1String(textsOf(screen).symbol);
}
QString subtitle(Screen screen) {
    // Decoded as UTF-8, so a subtitle may hold characters beyond ASCII; the other texts go through
    // Latin-1, one byte a character.
    return QString::fromUtf8(textsOf(screen).subtitle);
}

QString rawValue(SettingsPane pane) {
    return QLatin1String(paneRaw(pane));
}

std::optional<SettingsPane> settingsPaneFromRawValue(QStringView raw) {
    for (const SettingsPane pane : allSettingsPanes) {
        if (raw == QLatin1String(paneRaw(pane))) {
            return pane;
        }
    }
    return std::nullopt;
}

} // namespace tarnwell
