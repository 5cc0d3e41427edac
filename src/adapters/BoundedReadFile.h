#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace tarnwell {

// A file opened for reading that hands out bounded reads from a chosen offset. Readers of file heads
// (model headers run to many gigabytes of weights behind a few megabytes of metadata) go through it so
// that the amount read is explicit and tests can watch which windows were asked for.
class BoundedReadFile {
public:
    virtual ~BoundedReadFile() = default;
    // Up to `maxBytes` bytes starting at `offset`; fewer at the end of the file, none past it. No
    // answer when the seek or the read fails.
    virtual std::optional<QByteArray> read(qint64 offset, qint64 maxBytes) = 0;
    // The same read into the caller's buffer, for readers that go through a file once in chunks:
    // the number of bytes placed at `into` (0 at the end of the file), or -1 when the read fails.
    // By default through `read`.
    virtual qint64 readInto(qint64 offset, char* into, qint64 maxBytes);
};

// A file on the local file system. Memory grows with the bytes actually read, never with `maxBytes`
// alone, so a large window over a small file costs only the file.
class LocalBoundedReadFile : public BoundedReadFile {
public:
    // No file when it cannot be opened for reading or is not a regular file (links are followed):
    // opening never waits, whatever stands at `path`.
    static std::unique_ptr<LocalBoundedReadFile> open(const QString& path);

    std::optional<QByteArray> read(qint64 offset, qint64 maxBytes) override;
    // Reads with pread(2) straight into the buffer, with no copy in between.
    qint64 readInto(qint64 offset, char* into, qint64 maxBytes) override;

    ~LocalBoundedReadFile() override;
    LocalBoundedReadFile(const LocalBoundedReadFile&) = delete;
    LocalBoundedReadFile& operator=(const LocalBoundedReadFile&) = delete;

private:
    explicit LocalBoundedReadFile(int descriptor) : descriptor_(descriptor) {}
    int descriptor_;
};

// The whole of a small regular file (links followed): nothing when it cannot be read, is not a regular
// file or holds more than `maxBytes` bytes, so a file of another kind behind a familiar name never costs
// more than the bound and never makes the reader wait.
std::optional<QByteArray> readSmallFile(const QString& path, qint64 maxBytes);

} // namespace tarnwell
