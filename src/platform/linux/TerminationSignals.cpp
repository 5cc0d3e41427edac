#include "platform/linux/TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tarnwell {

namespace {

constexpr std::array<int, 3> handledSignals{SIGTERM, SIGINT, SIGHUP};

// The write end of the pipe the handler reports through; -1 while no handler is installed.
std::atomic<int> reportDescriptor{-1};
int readDescriptor = -1;
// Whether an instance reads the pipe; touched on the main thread only.
bool instanceListening = false;

// Only async-signal-safe calls: one byte naming the signal into a non-blocking pipe.
void onTerminationSignal(int signalNumber) {
    const int savedErrno = errno;
    const int descriptor = reportDescriptor.load();
    if (descriptor >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t written = ::write(descriptor, &byte, 1);
    }
    errno = savedErrno;
}

void restoreDefaults() {
    for (const int signalNumber : handledSignals) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signalNumber, &action, nullptr);
    }
}

} // namespace

bool TerminationSignals::installHandlers() {
    if (reportDescriptor.load() >= 0)
        return true;
    int descriptors[2];
    if (::pipe2(descriptors, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    readDescriptor = descriptors[0];
    reportDescriptor.store(descriptors[1]);
    for (const int signalNumber : handledSignals) {
        struct sigaction action {};
        action.sa_handler = &onTerminationSignal;
        sigemptyset(&action.sa_mask);
        // The first signal asks politely; the handler is gone for the next one.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        ::sigaction(signalNumber, &action, nullptr);
    }
    return true;
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (instanceListening || !installHandlers())
        return;
    instanceListening = true;
    // A signal that came before is waiting in the pipe and is reported at the first turn of the loop.
    notifier_ = new QSocketNotifier(readDescriptor, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_)
        return;
    restoreDefaults();
    const int writeEnd = reportDescriptor.exchange(-1);
    ::close(writeEnd);
    ::close(readDescriptor);
    readDescriptor = -1;
    instanceListening = false;
}

void TerminationSignals::readPending() {
    unsigned char bytes[16];
    ssize_t count = 0;
    while ((count = ::read(readDescriptor, bytes, sizeof bytes)) > 0) {
        for (ssize_t index = 0; index < count; ++index)
            Q_EMIT terminationRequested(int(bytes[index]));
    }
}

} // namespace tarnwell
