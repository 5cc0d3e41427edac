#pragma once

#include <QObject>

class QSocketNotifier;

namespace tarnwell {

// Turns SIGTERM, SIGINT and SIGHUP into a signal on the event loop. The desktop session ends programs
// with SIGTERM at logout; the application answers it as it answers "Quit", so its stores get their last
// write instead of the process ending in the middle of nothing. A second signal of the same kind takes
// the default action, so a program stuck on its way out can still be ended.
//
// One instance at a time: the handlers are process-wide.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // Installs the handlers without listening yet, for the very start of a program: a signal that comes
    // while it starts up (before there is an event loop to tell) waits in a pipe and is reported once an
    // instance listens. Idempotent; false when they could not be installed.
    static bool installHandlers();

    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the handlers could not be installed (the default actions then stay).
    bool isListening() const { return notifier_ != nullptr; }

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readPending();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tarnwell
