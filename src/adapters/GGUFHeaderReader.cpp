#include "adapters/GGUFHeaderReader.h"

#include "adapters/BoundedReadFile.h"

#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarnwell {

namespace {

constexpr quint32 ggufMagic = 0x46554747; // "GGUF" read little-endian
constexpr quint64 topBit = quint64(1) << 63;

// GGUF value type codes.
enum TypeCode : quint32 {
    U8 = 0,
    I8 = 1,
    U16 = 2,
    I16 = 3,
    U32 = 4,
    I32 = 5,
    F32 = 6,
    Bool = 7,
    String = 8,
    Array = 9,
    U64 = 10,
    I64 = 11,
    F64 = 12,
    TypeCodeCount = 13,
};

// Bytes a fixed-size value occupies; 0 for strings and arrays.
constexpr quint64 fixedSize(quint32 type) {
    switch (type) {
    case U8:
    case I8:
    case Bool:
        return 1;
    case U16:
    case I16:
        return 2;
    case U32:
    case I32:
    case F32:
        return 4;
    case U64:
    case I64:
    case F64:
        return 8;
    default:
        return 0;
    }
}

enum class Failure { None, PastEnd, Rejected };

// A buffer for a header's bytes. The first one of each header is the thread's own, kept for the next
// header the thread reads: a scan reads the headers of thousands of small files on a few threads, and a
// fresh buffer for each would leave the memory it took in pieces between what the scan keeps. A larger
// one is made for the header that needs it.
class ReadBuffer {
public:
    static constexpr quint64 threadBytes = quint64(GGUFHeaderReader::firstReadBytes);

    ReadBuffer() = default;
    explicit ReadBuffer(quint64 bytes) {
        ThreadSpare& spare = threadSpare();
        if (bytes == threadBytes && !spare.inUse) {
            if (!spare.bytes)
                spare.bytes.reset(new char[threadBytes]);
            spare.inUse = true;
            borrowed_ = true;
            data_ = spare.bytes.get();
        } else {
            owned_.reset(new char[bytes]);
            data_ = owned_.get();
        }
    }
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;
    ReadBuffer& operator=(ReadBuffer&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            owned_ = std::move(other.owned_);
            borrowed_ = std::exchange(other.borrowed_, false);
        }
        return *this;
    }
    ~ReadBuffer() { release(); }

    char* get() const { return data_; }

private:
    struct ThreadSpare {
        std::unique_ptr<char[]> bytes;
        bool inUse = false;
    };
    static ThreadSpare& threadSpare() {
        thread_local ThreadSpare spare;
        return spare;
    }
    void release() {
        if (borrowed_)
            threadSpare().inUse = false;
        borrowed_ = false;
        owned_.reset();
        data_ = nullptr;
    }

    char* data_ = nullptr;
    std::unique_ptr<char[]> owned_;
    bool borrowed_ = false;
};

// A read position over the head of a file. Every read first makes sure the bytes it needs are at hand,
// so a length from the file is never trusted before it has been compared with what there is.
//
// Over one buffer, that is a comparison with what remains. Over a file, the cursor reads on from where
// its last read ended, a chunk at a time, into a buffer that keeps only the bytes not yet parsed: each
// byte of the file is read once and parsed once, and nothing at or beyond `limit` is ever read. A byte
// range the parser only passes over is read through and dropped, so the buffer grows only for one item
// larger than a chunk (a long key or a taken string).
class Cursor {
public:
    explicit Cursor(QByteArrayView bytes)
        : data_(bytes.data()), end_(quint64(bytes.size())), limit_(quint64(bytes.size())) {}
    Cursor(BoundedReadFile& file, quint64 chunkBytes, quint64 limit)
        : limit_(limit), file_(&file), chunkBytes_(chunkBytes) {}

    bool ranPastEnd() const { return ranPastEnd_; }
    void useWideLengths(bool wide) { wideLengths_ = wide; }

    template <typename T> bool read(T& out) {
        if (!ensure(sizeof(T)))
            return false;
        out = qFromLittleEndian<T>(data_ + position_);
        position_ += sizeof(T);
        return true;
    }

    bool skip(quint64 count) {
        const quint64 buffered = end_ - position_;
        if (count <= buffered) {
            position_ += count;
            return true;
        }
        if (!file_ || count > limit_ - offset())
            return pastEnd();
        // The bytes must be in the file for the section to end where it says, but need not be kept.
        quint64 left = count - buffered;
        bufferStart_ += end_;
        position_ = end_ = 0;
        reserve(grownCapacity());
        while (true) {
            const quint64 want = std::min(capacity_, limit_ - bufferStart_);
            const qint64 got = file_->readInto(qint64(bufferStart_), storage_.get(), qint64(want));
            if (got <= 0)
                return pastEnd();
            if (quint64(got) >= left) {
                // What was read beyond the skipped range is the next item's.
                end_ = quint64(got);
                position_ = left;
                return true;
            }
            left -= quint64(got);
            bufferStart_ += quint64(got);
        }
    }

    // A count or length: 64-bit in versions 2 and 3, 32-bit in version 1.
    bool readCount(quint64& out) {
        if (wideLengths_)
            return read(out);
        quint32 narrow = 0;
        if (!read(narrow))
            return false;
        out = narrow;
        return true;
    }

    // The bytes of a string, not yet decoded; valid until the next read. A 64-bit length with its top
    // bit set cannot be the length of anything in reach, so it counts as running past the end.
    bool readStringBytes(std::string_view& out) {
        quint64 length = 0;
        if (!readCount(length))
            return false;
        if ((wideLengths_ && (length & topBit)) || !ensure(length))
            return pastEnd();
        out = std::string_view(data_ + position_, std::size_t(length));
        position_ += length;
        return true;
    }

    // Passes over `count` strings one after another. Vocabularies hold tens of thousands of short
    // strings, so the strings that lie wholly in the buffer are walked in a tight loop; one that
    // straddles the buffer's end takes the general way.
    bool skipStrings(quint64 count) {
        while (count > 0) {
            const char* at = data_ + position_;
            count = wideLengths_ ? walkStrings<quint64>(at, data_ + end_, count)
                                 : walkStrings<quint32>(at, data_ + end_, count);
            position_ = quint64(at - data_);
            if (count == 0)
                break;
            if (!skipString())
                return false;
            --count;
        }
        return true;
    }

    bool skipString() {
        quint64 length = 0;
        if (!readCount(length))
            return false;
        if (wideLengths_ && (length & topBit))
            return pastEnd();
        return skip(length);
    }

private:
    quint64 offset() const { return bufferStart_ + position_; }

    // Steps over strings that lie wholly before `end`; the number of strings left.
    template <typename Length>
    static quint64 walkStrings(const char*& at, const char* const end, quint64 count) {
        const char* position = at;
        for (; count > 0; --count) {
            const std::size_t left = std::size_t(end - position);
            if (left < sizeof(Length))
                break;
            const quint64 length = qFromLittleEndian<Length>(position);
            if (length > left - sizeof(Length))
                break;
            position += sizeof(Length) + length;
        }
        at = position;
        return count;
    }

    // Makes `count` bytes from the read position available in the buffer, reading on when needed.
    bool ensure(quint64 count) {
        const quint64 buffered = end_ - position_;
        if (count <= buffered)
            return true;
        if (!file_ || count > limit_ - offset())
            return pastEnd();
        // Keep the unparsed tail, moved to the front of a buffer that can hold the whole item.
        if (const quint64 wanted = std::max(count, grownCapacity()); wanted > capacity_) {
            ReadBuffer larger(wanted);
            if (buffered > 0)
                std::memcpy(larger.get(), data_ + position_, std::size_t(buffered));
            storage_ = std::move(larger);
            capacity_ = wanted;
        } else if (buffered > 0 && position_ > 0) {
            std::memmove(storage_.get(), data_ + position_, std::size_t(buffered));
        }
        data_ = storage_.get();
        bufferStart_ += position_;
        position_ = 0;
        end_ = buffered;
        while (end_ < count) {
            const quint64 want = std::min(capacity_ - end_, limit_ - (bufferStart_ + end_));
            const qint64 got = file_->readInto(qint64(bufferStart_ + end_), storage_.get() + end_, qint64(want));
            if (got <= 0)
                return pastEnd();
            end_ += quint64(got);
        }
        return true;
    }

    // The buffer for the next read: the thread's own at first, as a header of a few kilobytes needs no
    // more, then doubled with each read up to a chunk, for the megabytes of a model's vocabulary. A chunk
    // is a mapping of its own, and mapping and unmapping one for each of thousands of small files would
    // hold every thread of the scan up in turn.
    quint64 grownCapacity() const {
        return capacity_ == 0 ? std::min(ReadBuffer::threadBytes, chunkBytes_)
                              : std::max(capacity_, std::min(capacity_ * 2, chunkBytes_));
    }

    void reserve(quint64 bytes) {
        if (capacity_ >= bytes)
            return;
        storage_ = ReadBuffer(bytes);
        capacity_ = bytes;
        data_ = storage_.get();
    }

    bool pastEnd() {
        ranPastEnd_ = true;
        return false;
    }

    const char* data_ = nullptr;
    // The read position and the end of the valid bytes, both within the buffer.
    quint64 position_ = 0;
    quint64 end_ = 0;
    // The file offset of the buffer's first byte, and the offset nothing at or beyond is read from.
    quint64 bufferStart_ = 0;
    quint64 limit_ = 0;
    BoundedReadFile* file_ = nullptr;
    quint64 chunkBytes_ = 0;
    ReadBuffer storage_;
    quint64 capacity_ = 0;
    bool ranPastEnd_ = false;
    bool wideLengths_ = true;
};

// UTF-8 where every invalid sequence becomes one U+FFFD rather than ending the parse. A sequence that
// starts well and breaks off (a lead byte and some of its continuation bytes) is one invalid sequence,
// so it gives one replacement character, not one per byte as QString::fromUtf8 would.
QString decode(std::string_view bytes) {
    QString text;
    text.reserve(qsizetype(bytes.size()));
    const auto at = [&](std::size_t i) { return quint8(bytes[i]); };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const quint8 lead = at(i);
        if (lead < 0x80) {
            // A run of ASCII goes in at once: names and values are mostly ASCII, and some run to
            // hundreds of kilobytes.
            std::size_t runEnd = i + 1;
            while (runEnd < bytes.size() && at(runEnd) < 0x80)
                ++runEnd;
            text.append(QLatin1StringView(bytes.data() + i, qsizetype(runEnd - i)));
            i = runEnd;
            continue;
        }
        // The continuation bytes the lead promises and the range its first one must lie in, which
        // rules out overlong forms, surrogates and code points above U+10FFFF.
        int continuations = 0;
        quint8 low = 0x80;
        quint8 high = 0xBF;
        char32_t codePoint = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuations = 1;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuations = 2;
            codePoint = lead & 0x0F;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuations = 3;
            codePoint = lead & 0x07;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            text.append(QChar::ReplacementCharacter);
            ++i;
            continue;
        }
        std::size_t next = i + 1;
        bool complete = true;
        for (int k = 0; k < continuations; ++k, ++next) {
            const quint8 minimum = k == 0 ? low : 0x80;
            const quint8 maximum = k == 0 ? high : 0xBF;
            if (next >= bytes.size() || at(next) < minimum || at(next) > maximum) {
                complete = false;
                break;
            }
            codePoint = (codePoint << 6) | (at(next) & 0x3F);
        }
        if (!complete) {
            text.append(QChar::ReplacementCharacter);
        } else if (QChar::requiresSurrogates(codePoint)) {
            text.append(QChar(QChar::highSurrogate(codePoint)));
            text.append(QChar(QChar::lowSurrogate(codePoint)));
        } else {
            text.append(QChar(char16_t(codePoint)));
        }
        i = next;
    }
    return text;
}

Failure failureOf(const Cursor& cursor) {
    return cursor.ranPastEnd() ? Failure::PastEnd : Failure::Rejected;
}

// An array's element type and count. The element type is checked before the count is read.
Failure readArrayHeader(Cursor& cursor, quint32& elementType, quint64& count) {
    if (!cursor.read(elementType))
        return Failure::PastEnd;
    if (elementType >= TypeCodeCount)
        return Failure::Rejected;
    if (!cursor.readCount(count))
        return Failure::PastEnd;
    return Failure::None;
}

// Passes over `count` fixed-size elements in one step.
Failure skipFixed(Cursor& cursor, quint32 elementType, quint64 count) {
    quint64 bytes = 0;
    if (__builtin_mul_overflow(count, fixedSize(elementType), &bytes))
        return Failure::Rejected;
    if (bytes & topBit)
        return Failure::PastEnd;
    return cursor.skip(bytes) ? Failure::None : Failure::PastEnd;
}

// Passes over a value of the given type. Arrays of arrays nest to any depth, so the nesting is kept on
// an explicit stack rather than the call stack: a crafted file of a million nested array headers must
// not exhaust the thread's stack. Every loop turn consumes bytes or fails, so the work is bounded by the
// buffer.
Failure passOver(Cursor& cursor, quint32 type) {
    if (type == String)
        return cursor.skipString() ? Failure::None : Failure::PastEnd;
    if (type != Array)
        return cursor.skip(fixedSize(type)) ? Failure::None : Failure::PastEnd;

    struct Pending {
        quint32 elementType;
        quint64 remaining;
    };
    std::vector<Pending> stack;
    Pending top{};
    if (const Failure failure = readArrayHeader(cursor, top.elementType, top.remaining);
        failure != Failure::None)
        return failure;
    stack.push_back(top);

    while (!stack.empty()) {
        Pending& current = stack.back();
        if (current.remaining == 0) {
            stack.pop_back();
            continue;
        }
        if (current.elementType == String) {
            if (!cursor.skipStrings(current.remaining))
                return Failure::PastEnd;
            stack.pop_back();
            continue;
        }
        if (current.elementType == Array) {
            --current.remaining;
            // The last element replaces its parent on the stack, so a chain of single-element arrays
            // keeps the stack at one entry.
            if (current.remaining == 0)
                stack.pop_back();
            Pending child{};
            if (const Failure failure = readArrayHeader(cursor, child.elementType, child.remaining);
                failure != Failure::None)
                return failure;
            stack.push_back(child);
            continue;
        }
        const Failure failure = skipFixed(cursor, current.elementType, current.remaining);
        if (failure != Failure::None)
            return failure;
        stack.pop_back();
    }
    return Failure::None;
}

// An integer value widened to signed 64 bits; an unsigned 64-bit value beyond the signed range is
// clamped. Nothing, with the value still unread, for types that are not integers.
template <typename T> std::optional<qint64> readWidened(Cursor& cursor) {
    T value = 0;
    if (!cursor.read(value))
        return std::nullopt;
    if constexpr (std::is_same_v<T, quint64>)
        return qint64(std::min<quint64>(value, quint64(std::numeric_limits<qint64>::max())));
    else
        return qint64(value);
}

std::optional<qint64> readInteger(Cursor& cursor, quint32 type) {
    switch (type) {
    case U8:
        return readWidened<quint8>(cursor);
    case I8:
        return readWidened<qint8>(cursor);
    case U16:
        return readWidened<quint16>(cursor);
    case I16:
        return readWidened<qint16>(cursor);
    case U32:
        return readWidened<quint32>(cursor);
    case I32:
        return readWidened<qint32>(cursor);
    case U64:
        return readWidened<quint64>(cursor);
    case I64:
        return readWidened<qint64>(cursor);
    default:
        return std::nullopt;
    }
}

bool isInteger(quint32 type) {
    return type == U8 || type == I8 || type == U16 || type == I16 || type == U32 || type == I32 ||
           type == U64 || type == I64;
}

// Reads a string value into `out`, or passes over a value of another type and clears `out`.
Failure takeString(Cursor& cursor, quint32 type, MaybeText& out) {
    if (type != String) {
        out.reset();
        return passOver(cursor, type);
    }
    std::string_view bytes;
    if (!cursor.readStringBytes(bytes))
        return Failure::PastEnd;
    out = decode(bytes);
    return Failure::None;
}

// Reads an integer value, or passes over a value of another type; `taken` tells which.
Failure takeInteger(Cursor& cursor, quint32 type, std::optional<qint64>& out, bool& taken) {
    taken = isInteger(type);
    if (!taken)
        return passOver(cursor, type);
    out = readInteger(cursor, type);
    return out ? Failure::None : failureOf(cursor);
}

GGUFParseOutcome outcome(GGUFParseOutcome::Kind kind) {
    return GGUFParseOutcome{kind, {}};
}

GGUFParseOutcome outcomeOf(Failure failure) {
    return outcome(failure == Failure::PastEnd ? GGUFParseOutcome::Kind::Truncated
                                               : GGUFParseOutcome::Kind::Rejected);
}

constexpr std::string_view contextLengthSuffix = ".context_length";

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

namespace {

// Which of the keys the reader takes a key is. Decided as soon as the key is read, because the key's
// bytes are gone from a file cursor's buffer once the next bytes come in.
enum class KeyRole { Architecture, Name, ParameterCount, FileType, ContextLength, Other };

KeyRole roleOf(std::string_view key) {
    if (key == "general.architecture")
        return KeyRole::Architecture;
    if (key == "general.name")
        return KeyRole::Name;
    if (key == "general.parameter_count")
        return KeyRole::ParameterCount;
    if (key == "general.file_type")
        return KeyRole::FileType;
    if (endsWith(key, contextLengthSuffix))
        return KeyRole::ContextLength;
    return KeyRole::Other;
}

GGUFParseOutcome parse(Cursor& cursor) {
    using Kind = GGUFParseOutcome::Kind;
    constexpr quint64 maxKeyValueCount = GGUFHeaderReader::maxKeyValueCount;

    quint32 magic = 0;
    if (!cursor.read(magic))
        return outcome(Kind::Truncated);
    if (magic != ggufMagic)
        return outcome(Kind::Rejected);
    quint32 version = 0;
    if (!cursor.read(version))
        return outcome(Kind::Truncated);
    if (version < 1 || version > 3)
        return outcome(Kind::Rejected);
    cursor.useWideLengths(version != 1);

    quint64 tensorCount = 0;
    quint64 keyValueCount = 0;
    if (!cursor.readCount(tensorCount) || !cursor.readCount(keyValueCount))
        return outcome(Kind::Truncated);
    if (keyValueCount > maxKeyValueCount)
        return outcome(Kind::Rejected);

    GGUFModelInfo info;
    // Context lengths by key, and the key that came first.
    QHash<QString, qint64> contextLengths;
    QString firstContextKey;

    for (quint64 pair = 0; pair < keyValueCount; ++pair) {
        std::string_view key;
        if (!cursor.readStringBytes(key))
            return outcome(Kind::Truncated);
        const KeyRole role = roleOf(key);
        const QString contextKey = role == KeyRole::ContextLength ? decode(key) : QString();
        quint32 type = 0;
        if (!cursor.read(type))
            return outcome(Kind::Truncated);
        if (type >= TypeCodeCount)
            return outcome(Kind::Rejected);

        Failure failure = Failure::None;
        bool taken = false;
        std::optional<qint64> value;
        switch (role) {
        case KeyRole::Architecture:
            failure = takeString(cursor, type, info.architecture);
            break;
        case KeyRole::Name:
            failure = takeString(cursor, type, info.name);
            break;
        case KeyRole::ParameterCount:
            failure = takeInteger(cursor, type, value, taken);
            info.parameterCount = value;
            break;
        case KeyRole::FileType:
            // Unlike the others, a value of the wrong kind leaves an earlier file type in place.
            failure = takeInteger(cursor, type, value, taken);
            if (taken && value)
                info.fileType = value;
            break;
        case KeyRole::ContextLength:
            failure = takeInteger(cursor, type, value, taken);
            if (taken && value) {
                if (contextLengths.isEmpty())
                    firstContextKey = contextKey;
                contextLengths.insert(contextKey, *value);
            }
            break;
        case KeyRole::Other:
            failure = passOver(cursor, type);
            break;
        }
        if (failure != Failure::None)
            return outcomeOf(failure);
    }

    // The architecture's own key wins; without it, the first context length the file recorded.
    if (!contextLengths.isEmpty()) {
        const QString own = info.architecture
                                ? *info.architecture + QLatin1String(contextLengthSuffix.data(),
                                                                     qsizetype(contextLengthSuffix.size()))
                                : QString();
        const auto found = contextLengths.constFind(own);
        info.contextLength = info.architecture && found != contextLengths.constEnd()
                                 ? *found
                                 : contextLengths.value(firstContextKey);
    }
    if (info.fileType)
        info.quantization = GGUFHeaderReader::quantizationName(*info.fileType);
    return GGUFParseOutcome{Kind::Parsed, info};
}

} // namespace

GGUFParseOutcome GGUFHeaderReader::parseHeader(QByteArrayView bytes) {
    Cursor cursor(bytes);
    return parse(cursor);
}

std::optional<GGUFModelInfo> GGUFHeaderReader::readModelInfo(BoundedReadFile& file) {
    Cursor cursor(file, quint64(readChunkBytes), quint64(headerLimitBytes));
    const GGUFParseOutcome parsed = parse(cursor);
    if (parsed.kind != GGUFParseOutcome::Kind::Parsed)
        return std::nullopt;
    return parsed.info;
}

std::optional<GGUFModelInfo> GGUFHeaderReader::readModelInfo(const QString& path) {
    const std::unique_ptr<LocalBoundedReadFile> file = LocalBoundedReadFile::open(path);
    if (!file)
        return std::nullopt;
    return readModelInfo(*file);
}

QString GGUFHeaderReader::quantizationName(qint64 fileType) {
    static constexpr std::pair<qint64, const char*> names[] = {
        {0, "F32"},     {1, "F16"},     {2, "Q4_0"},     {3, "Q4_1"},    {7, "Q8_0"},     {8, "Q5_0"},
        {9, "Q5_1"},    {10, "Q2_K"},   {11, "Q3_K_S"},  {12, "Q3_K_M"}, {13, "Q3_K_L"},  {14, "Q4_K_S"},
        {15, "Q4_K_M"}, {16, "Q5_K_S"}, {17, "Q5_K_M"},  {18, "Q6_K"},   {19, "IQ2_XXS"}, {20, "IQ2_XS"},
        {21, "Q2_K_S"}, {22, "IQ3_XS"}, {23, "IQ3_XXS"},
    };
    for (const auto& [type, name] : names) {
        if (type == fileType)
            return QString::fromLatin1(name);
    }
    return QStringLiteral("type ") + QString::number(fileType);
}

} // namespace tarnwell
