#pragma once

#include <QString>

namespace tarnwell {

class CrashReporting;
class LocalDiagnosticsStore;
class UserDefaults;

// The consent flow after a crash: whether the main window should ask, and what each of the four
// answers does. The window asks only for a crash marker younger than seven days that no earlier
// answer handled, only when the build has a crash-report endpoint, crash reports are off and the user
// has not chosen never to be asked. Main thread.
class PostCrashPrompt {
public:
    static inline const QString neverPromptKey = QStringLiteral("crashReportingNeverPrompt");

    PostCrashPrompt(UserDefaults& defaults, CrashReporting& crashReporting, LocalDiagnosticsStore& store);

    // The prompt's title and question.
    static QString title();
    static QString text();

    // Run each time the main window comes on screen: true when the prompt should be shown. With crash
    // reports already on, a pending marker is only marked handled.
    bool shouldShow();

    // "Send once": reports this crash now, without switching reports on for later. What is sent is the
    // report the crash left behind or, when there is none, one built from the crash marker.
    void sendOnce();
    // "Turn on reports": switches reports on for good.
    void enable();
    // "Not now": this crash is not offered again.
    void notNow();
    // "Never": no crash is offered again.
    void never();

private:
    UserDefaults& defaults_;
    CrashReporting& crashReporting_;
    LocalDiagnosticsStore& store_;
};

} // namespace tarnwell
