#pragma once

#include <QString>

namespace tarnwell {

// Catches the fatal signals of this process (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP) and,
// with async-signal-safe calls only, writes the crash marker and, when a report folder is given, a
// pending crash report that the crash-report client sends at a later start (only with consent). Then
// the signal takes its default course, so the process still dies of it.
//
// Everything the handler writes is prepared at install time: paths, version texts and JSON pieces.
class FatalSignalHandler {
public:
    struct Config {
        QString crashMarkerPath;
        // Empty: no report is kept (no crash-report endpoint is configured).
        QString pendingReportPath;
        QString appVersion; // "?" when missing
        QString build;      // "?" when missing
        QString release;
        QString environment;
    };

    // Installs the handler once per process; later calls change nothing and return false.
    static bool install(const Config& config);
    static bool isInstalled();
    // Whether remote reporting is allowed now, as recorded in the marker.
    static void setSentRemotely(bool sentRemotely);
    // A marker for this crash is on disk already; the handler leaves it alone.
    static void markerAlreadyWritten();
    // The process is about to end on purpose without a report.
    static void disarm();
    // Ends the process through the handler, as a real crash would.
    [[noreturn]] static void crashForTesting();
};

} // namespace tarnwell
