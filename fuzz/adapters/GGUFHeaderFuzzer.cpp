// libFuzzer target for the GGUF header reader: arbitrary bytes must end in parsed, rejected or
// truncated, never in a crash, a hang or a read outside the buffer.
#include "adapters/BoundedReadFile.h"
#include "adapters/GGUFHeaderReader.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The fuzz input as a file, so the chunked reading runs over it too.
class InputFile : public tarnwell::BoundedReadFile {
public:
    explicit InputFile(const QByteArray& bytes) : bytes_(bytes) {}
    std::optional<QByteArray> read(qint64 offset, qint64 maxBytes) override {
        return bytes_.mid(offset, maxBytes);
    }

private:
    const QByteArray& bytes_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tarnwell::GGUFHeaderReader;
    using tarnwell::GGUFParseOutcome;

    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const GGUFParseOutcome outcome = GGUFHeaderReader::parseHeader(bytes);
    if (outcome.kind == GGUFParseOutcome::Kind::Parsed &&
        outcome.info.quantization.has_value() != outcome.info.fileType.has_value())
        std::abort();

    InputFile file(bytes);
    const auto info = GGUFHeaderReader::readModelInfo(file);
    // Within the limit, reading the input as a file and parsing it as one buffer must agree.
    if (qint64(size) <= GGUFHeaderReader::headerLimitBytes &&
        info != (outcome.kind == GGUFParseOutcome::Kind::Parsed ? std::optional(outcome.info) : std::nullopt))
        std::abort();
    return 0;
}
