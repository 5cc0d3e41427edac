// How fast the GGUF header reader gets through real headers, next to one plain read of the bytes each
// header occupies (the least any reader that looks at every header byte must do), and the parse alone.
//
// Usage: bench_adapters_gguf_header [folder...] [--rounds N]
// Reads the project's fixtures (tests/fixtures/gguf) and every file under each folder given whose first
// bytes say GGUF (Ollama's blobs have no extension). Build with the release preset for real figures.
#include "adapters/BoundedReadFile.h"
#include "adapters/GGUFHeaderReader.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace tarnwell;

namespace {

// Where the key-value section ends: the shortest head of the file that parses. Absent when the head
// within the reader's limit does not parse.
std::optional<qint64> headerEnd(const QString& path) {
    auto file = LocalBoundedReadFile::open(path);
    const auto head = file ? file->read(0, GGUFHeaderReader::headerLimitBytes) : std::nullopt;
    if (!head || GGUFHeaderReader::parseHeader(*head).kind != GGUFParseOutcome::Kind::Parsed)
        return std::nullopt;
    qint64 low = 0; // does not parse
    qint64 high = head->size();
    while (high - low > 1) {
        const qint64 middle = low + (high - low) / 2;
        if (GGUFHeaderReader::parseHeader(QByteArrayView(*head).first(middle)).kind ==
            GGUFParseOutcome::Kind::Parsed)
            high = middle;
        else
            low = middle;
    }
    return high;
}

// Open, one read of `bytes` bytes into `buffer`, close.
qint64 plainRead(const QByteArray& path, char* buffer, qint64 bytes) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    qint64 total = 0;
    while (total < bytes) {
        const ssize_t count = ::read(fd, buffer + total, std::size_t(bytes - total));
        if (count <= 0)
            break;
        total += count;
    }
    ::close(fd);
    return total;
}

// The median time of one call, in microseconds, over enough calls to fill about a fifth of a second.
double microsecondsPerCall(int rounds, const std::function<void()>& call) {
    std::vector<double> times;
    QElapsedTimer budget;
    budget.start();
    for (int round = 0; round < rounds || (budget.elapsed() < 200 && round < 100 * rounds); ++round) {
        QElapsedTimer timer;
        timer.start();
        call();
        times.push_back(double(timer.nsecsElapsed()) / 1e3);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool startsWithMagic(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == "GGUF";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    int rounds = 20;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--rounds")); at >= 0 && at + 1 < arguments.size()) {
        rounds = std::max(1, arguments.at(at + 1).toInt());
        arguments.remove(at, 2);
    }
    QStringList folders{QStringLiteral(TARNWELL_FIXTURES_DIR "/gguf")};
    folders += arguments;

    QStringList files;
    for (const QString& folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QStringList found;
        while (it.hasNext()) {
            const QString path = it.next();
            if (!QFileInfo(path).isSymLink() && startsWithMagic(path))
                found.append(path);
        }
        found.sort();
        files += found;
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "no GGUF files in %s\n", qPrintable(folders.join(QStringLiteral(", "))));
        return 1;
    }

    std::printf("%-40s %12s %12s %12s %8s %16s\n", "file", "header bytes", "read+parse", "plain read", "ratio",
                "parse in memory");
    for (const QString& path : files) {
        const std::optional<qint64> end = headerEnd(path);
        const QString label = QFileInfo(path).fileName().right(40);
        if (!end) {
            std::printf("%-40s %12s\n", qPrintable(label), "not parsed");
            continue;
        }
        const QByteArray encoded = QFile::encodeName(path);
        std::unique_ptr<char[]> warm(new char[std::size_t(*end)]);
        (void)plainRead(encoded, warm.get(), *end); // every side from the page cache
        bool parsed = true;
        const double ours = microsecondsPerCall(rounds, [&] {
            parsed = parsed && GGUFHeaderReader::readModelInfo(path).has_value();
        });
        const double reference = microsecondsPerCall(rounds, [&] { (void)plainRead(encoded, warm.get(), *end); });
        // The parse alone over the bytes already in memory: what is left once reading costs nothing.
        const QByteArrayView bytes(warm.get(), qsizetype(*end));
        const double parsing =
            microsecondsPerCall(rounds, [&] { (void)GGUFHeaderReader::parseHeader(bytes); });
        std::printf("%-40s %12lld %9.0f us %9.0f us %7.2fx %13.0f us%s\n", qPrintable(label),
                    static_cast<long long>(*end), ours, reference, ours / reference, parsing,
                    parsed ? "" : "  (reader gave nothing)");
    }
    std::printf("ratio: read+parse over the plain read (open, one read into a warm buffer, close);\n"
                "medians per call with the page cache warm\n");
    return 0;
}
