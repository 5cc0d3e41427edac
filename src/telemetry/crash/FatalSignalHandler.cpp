#include "telemetry/crash/FatalSignalHandler.h"

#include "platform/linux/StoreFiles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace tarnwell {

namespace {

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr size_t maxPath = 4096;
constexpr size_t maxPiece = 2048;

// Filled once by install(), read only by the handler.
struct Prepared {
    char markerPath[maxPath];
    char markerTemporary[maxPath];
    char reportPath[maxPath];
    char reportTemporary[maxPath];
    char markerHead[maxPiece];   // up to the date's opening quote
    char markerMiddle[maxPiece]; // from the date's closing quote to the reason's text
    char reportHead[maxPiece];
    char reportMiddle[maxPiece];
};

Prepared prepared;
std::atomic<bool> installed{false};
volatile sig_atomic_t sentRemotely = 0;
volatile sig_atomic_t markerWritten = 0;
volatile sig_atomic_t disarmed = 0;
volatile sig_atomic_t handling = 0;

bool copyInto(char* target, size_t capacity, const QByteArray& bytes) {
    if (size_t(bytes.size()) + 1 > capacity)
        return false;
    std::memcpy(target, bytes.constData(), size_t(bytes.size()));
    target[bytes.size()] = '\0';
    return true;
}

QByteArray jsonString(const QString& text) {
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2); // the quoted, escaped text without [ ]
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    case SIGTRAP:
        return "SIGTRAP";
    default:
        return "SIGNAL";
    }
}

// A small output buffer on the handler's stack.
struct Writer {
    char bytes[3 * maxPiece];
    size_t length = 0;
    void text(const char* value) {
        for (; *value && length < sizeof(bytes); ++value)
            bytes[length++] = *value;
    }
    void number(long value, int width) {
        char digits[24];
        int count = 0;
        if (value < 0)
            value = 0;
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value > 0 && count < 20);
        while (count < width && count < 20)
            digits[count++] = '0';
        while (count > 0 && length < sizeof(bytes))
            bytes[length++] = digits[--count];
    }
    // UTC, milliseconds, "Z"; days-from-civil inverted without any library call.
    void date(const timespec& when) {
        const long long seconds = when.tv_sec;
        long long days = seconds / 86400;
        long long rest = seconds % 86400;
        if (rest < 0) {
            rest += 86400;
            --days;
        }
        days += 719468;
        const long long era = (days >= 0 ? days : days - 146096) / 146097;
        const long long dayOfEra = days - era * 146097;
        const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        const long long monthPart = (5 * dayOfYear + 2) / 153;
        const long long day = dayOfYear - (153 * monthPart + 2) / 5 + 1;
        const long long month = monthPart < 10 ? monthPart + 3 : monthPart - 9;
        const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
        number(long(year), 4);
        text("-");
        number(long(month), 2);
        text("-");
        number(long(day), 2);
        text("T");
        number(long(rest / 3600), 2);
        text(":");
        number(long(rest / 60 % 60), 2);
        text(":");
        number(long(rest % 60), 2);
        text(".");
        number(when.tv_nsec / 1000000, 3);
        text("Z");
    }
    // Writes the buffer to `temporary` and moves it over `path` in one step.
    void saveAs(const char* temporary, const char* path) const {
        // A fresh file of our own: whatever stands at the temporary name (a link included) goes first,
        // and O_EXCL refuses anything that takes its place meanwhile.
        ::unlink(temporary);
        const int descriptor = ::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0)
            return;
        size_t written = 0;
        while (written < length) {
            const ssize_t result = ::write(descriptor, bytes + written, length - written);
            if (result <= 0)
                break;
            written += size_t(result);
        }
        ::fsync(descriptor);
        ::close(descriptor);
        if (written == length)
            ::rename(temporary, path);
        else
            ::unlink(temporary);
    }
};

void onFatalSignal(int signal, siginfo_t*, void*) {
    if (!disarmed && !handling) {
        handling = 1;
        timespec crashedAt{};
        clock_gettime(CLOCK_REALTIME, &crashedAt);
        if (prepared.reportPath[0]) {
            Writer report;
            report.text(prepared.reportHead);
            report.date(crashedAt);
            report.text("\",\n    \"signal\": ");
            report.number(signal, 1);
            report.text(",\n    \"signalName\": \"");
            report.text(signalName(signal));
            report.text(prepared.reportMiddle);
            report.saveAs(prepared.reportTemporary, prepared.reportPath);
        }
        if (!markerWritten && prepared.markerPath[0]) {
            Writer marker;
            marker.text(prepared.markerHead);
            marker.date(crashedAt);
            marker.text(prepared.markerMiddle);
            marker.text(signalName(signal));
            marker.text(sentRemotely ? "\",\n    \"sentRemotely\": true\n}\n"
                                     : "\",\n    \"sentRemotely\": false\n}\n");
            marker.saveAs(prepared.markerTemporary, prepared.markerPath);
        }
    }
    // Let the signal take its default course: it is raised again once this handler returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

} // namespace

bool FatalSignalHandler::install(const Config& config) {
    bool expected = false;
    if (!installed.compare_exchange_strong(expected, true))
        return false;
    const QByteArray marker = QFile::encodeName(config.crashMarkerPath);
    const QByteArray report = QFile::encodeName(config.pendingReportPath);
    // Fixed names, as the handler can make none; the start-up clean-up knows them as ours.
    const auto temporaryFor = [](const QString& path) {
        return path.isEmpty() ? QByteArray() : storefiles::temporaryPathFor(path, storefiles::crashTemporaryTail);
    };
    bool fits =
        copyInto(prepared.markerPath, maxPath, marker) &&
        copyInto(prepared.markerTemporary, maxPath, temporaryFor(config.crashMarkerPath)) &&
        copyInto(prepared.reportPath, maxPath, report) &&
        copyInto(prepared.reportTemporary, maxPath, temporaryFor(config.pendingReportPath));
    // Keys in the order a JSON writer sorts them, so the marker reads like one written by the store.
    fits = fits && copyInto(prepared.markerHead, maxPiece,
                            "{\n    \"appVersion\": " + jsonString(config.appVersion) +
                                ",\n    \"build\": " + jsonString(config.build) + ",\n    \"date\": \"");
    fits = fits && copyInto(prepared.markerMiddle, maxPiece,
                            "\",\n    \"environment\": " + jsonString(config.environment) +
                                ",\n    \"reason\": \"fatal-signal ");
    fits = fits && copyInto(prepared.reportHead, maxPiece, QByteArray("{\n    \"date\": \""));
    fits = fits && copyInto(prepared.reportMiddle, maxPiece,
                            "\",\n    \"environment\": " + jsonString(config.environment) +
                                ",\n    \"release\": " + jsonString(config.release) + "\n}\n");
    if (!fits) {
        std::memset(&prepared, 0, sizeof(prepared));
        return false;
    }

    // Its own stack, so a stack overflow can still be recorded.
    static constexpr size_t alternateStackSize = 64 * 1024;
    static void* alternateStack = std::malloc(alternateStackSize); // kept for the life of the process
    stack_t alternate{};
    alternate.ss_sp = alternateStack;
    alternate.ss_size = alternateStackSize;
    if (alternate.ss_sp)
        sigaltstack(&alternate, nullptr);

    struct sigaction action {};
    action.sa_sigaction = &onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : fatalSignals)
        sigaction(signal, &action, nullptr);
    return true;
}

bool FatalSignalHandler::isInstalled() {
    return installed;
}

void FatalSignalHandler::setSentRemotely(bool value) {
    sentRemotely = value ? 1 : 0;
}

void FatalSignalHandler::markerAlreadyWritten() {
    markerWritten = 1;
}

void FatalSignalHandler::disarm() {
    disarmed = 1;
}

void FatalSignalHandler::crashForTesting() {
    std::abort();
}

} // namespace tarnwell
