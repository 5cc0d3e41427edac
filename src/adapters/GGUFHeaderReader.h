#pragma once

#include "detection/MaybeText.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace tarnwell {

class BoundedReadFile;

// What a GGUF header says about its model. Every field is absent when its key is missing or holds a
// value of a kind the field does not accept.
struct GGUFModelInfo {
    MaybeText architecture;
    MaybeText name;
    std::optional<qint64> parameterCount;
    std::optional<qint64> contextLength;
    std::optional<qint64> fileType;
    // The name of `fileType` (GGUFHeaderReader::quantizationName); absent with it.
    MaybeText quantization;

    bool operator==(const GGUFModelInfo&) const = default;
};

// The result of parsing the bytes at the head of a file.
struct GGUFParseOutcome {
    enum class Kind {
        Parsed,    // `info` holds what the key-value section said
        Rejected,  // not a GGUF header this reader accepts
        Truncated, // the bytes ended before the key-value section did
    };
    Kind kind = Kind::Rejected;
    GGUFModelInfo info;

    bool operator==(const GGUFParseOutcome&) const = default;
};

// Reads the metadata at the head of a GGUF model file (the llama.cpp family's format) without touching
// the tensor descriptions or data. Stateless; safe to call from several threads at once.
class GGUFHeaderReader {
public:
    // A file is read forward from its start in chunks of up to this size (the first ones smaller), each
    // byte once, as far as the parse needs; a key-value section that does not end within the limit is
    // not read.
    static constexpr qint64 readChunkBytes = 256 * 1024;
    // The first read of a file: most small headers end within it.
    static constexpr qint64 firstReadBytes = 16 * 1024;
    static constexpr qint64 headerLimitBytes = 16 * 1024 * 1024;
    // More key-value pairs than this is taken as a file that is not a model header.
    static constexpr quint64 maxKeyValueCount = 1'000'000;

    // Parses one buffer holding the head of a file; reads nothing from disk.
    static GGUFParseOutcome parseHeader(QByteArrayView bytes);

    // The header of an open file, parsed as it is read from offset 0. Nothing when a read fails, the
    // file is not an accepted GGUF file, or the key-value section does not end within the limit. The
    // outcome is the one parseHeader gives for the file's first `headerLimitBytes` bytes.
    static std::optional<GGUFModelInfo> readModelInfo(BoundedReadFile& file);
    // Likewise for a file on disk; nothing also when it cannot be opened.
    static std::optional<GGUFModelInfo> readModelInfo(const QString& path);

    // The quantization's name for a "general.file_type" value, or "type <n>" for one without a name.
    static QString quantizationName(qint64 fileType);
};

} // namespace tarnwell
