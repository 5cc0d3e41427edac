// How fast the GGUF header reader gets through real headers, next to the cost of merely reading the
// same bytes (the limit a reader that must look at every header byte can reach).
//
// Usage: bench_adapters_gguf_header [fixtures folder] [rounds]
// The folder defaults to the project's tests/fixtures/gguf. Build with the release preset for real figures.
#include "adapters/BoundedReadFile.h"
#include "adapters/GGUFHeaderReader.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <functional>

using namespace tarnwell;

namespace {

struct Figure {
    double seconds = 0;
    double bytes = 0;
    double megabytesPerSecond() const { return bytes / seconds / 1e6; }
};

Figure measure(int rounds, const std::function<qint64()>& once) {
    QElapsedTimer timer;
    timer.start();
    Figure figure;
    for (int round = 0; round < rounds; ++round)
        figure.bytes += double(once());
    figure.seconds = double(timer.nsecsElapsed()) / 1e9;
    return figure;
}

// Reads the file through the same windows the reader asks for, without looking at the bytes.
qint64 readWindowsOnly(const QString& path, qint64 headerBytes) {
    auto file = LocalBoundedReadFile::open(path);
    qint64 window = GGUFHeaderReader::firstWindowBytes;
    while (true) {
        const auto bytes = file->read(0, window);
        if (!bytes || bytes->size() >= headerBytes || bytes->size() < window)
            break;
        window = std::min(window * 4, GGUFHeaderReader::lastWindowBytes);
    }
    return headerBytes;
}

volatile unsigned sink = 0;

} // namespace

int main(int argc, char** argv) {
    const QString folder =
        argc > 1 ? QString::fromLocal8Bit(argv[1])
                 : QStringLiteral(TARNWELL_FIXTURES_DIR "/gguf");
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.gguf")}, QDir::Files, QDir::Name);
    if (names.isEmpty()) {
        std::fprintf(stderr, "no .gguf files in %s\n", qPrintable(folder));
        return 1;
    }

    std::printf("%-28s %10s %14s %14s %8s %14s %14s %8s\n", "file", "bytes", "read+parse", "read only",
                "ratio", "parse in mem", "copy in mem", "ratio");
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray bytes = file.readAll();
        const qint64 size = bytes.size();
        if (GGUFHeaderReader::parseHeader(bytes).kind != GGUFParseOutcome::Kind::Parsed) {
            std::fprintf(stderr, "%s: header does not parse\n", qPrintable(name));
            return 1;
        }

        // From the page cache through the file seam: the reader, then the same reads alone.
        const Figure readAndParse =
            measure(rounds, [&] { return GGUFHeaderReader::readModelInfo(path) ? size : 0; });
        const Figure readOnly = measure(rounds, [&] { return readWindowsOnly(path, size); });
        // In memory: parsing one buffer, then copying it once (every byte read at memory speed).
        const Figure parse = measure(rounds * 5, [&] {
            return GGUFHeaderReader::parseHeader(bytes).kind == GGUFParseOutcome::Kind::Parsed ? size : 0;
        });
        QByteArray scratch(size, Qt::Uninitialized);
        const Figure scan = measure(rounds * 5, [&] {
            std::memcpy(scratch.data(), bytes.constData(), std::size_t(size));
            sink = sink + unsigned(scratch.at(size / 2));
            return size;
        });

        std::printf(
            "%-28s %10lld %9.0f MB/s %9.0f MB/s %7.2fx %9.0f MB/s %9.0f MB/s %7.2fx\n", qPrintable(name),
            static_cast<long long>(size), readAndParse.megabytesPerSecond(), readOnly.megabytesPerSecond(),
            readOnly.megabytesPerSecond() / readAndParse.megabytesPerSecond(), parse.megabytesPerSecond(),
            scan.megabytesPerSecond(), scan.megabytesPerSecond() / parse.megabytesPerSecond());
    }
    std::printf(
        "ratio: how many times longer the reader takes than the reference beside it (1.00x is the limit)\n");
    return 0;
}
