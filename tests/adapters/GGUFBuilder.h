#pragma once

#include <QByteArray>
#include <QtEndian>

#include <cstring>

namespace tarnwell::testing {

// Writes GGUF headers byte by byte, for crafted cases the real files do not show. Counts and lengths
// are 64-bit from version 2 on, 32-bit in version 1, as in the format.
class GGUFBuilder {
public:
    enum Type : quint32 {
        U8 = 0,
        I8,
        U16,
        I16,
        U32,
        I32,
        F32,
        Bool,
        String,
        Array,
        U64,
        I64,
        F64,
    };

    explicit GGUFBuilder(quint32 version = 3, quint64 keyValueCount = 0) : version_(version) {
        bytes_.append("GGUF", 4);
        u32(version);
        count(0); // tensors
        count(keyValueCount);
    }

    // A small whole header: a llama model named `name` with a context length of 8192.
    static QByteArray namedLlama(const QByteArray& name) {
        return GGUFBuilder(3, 3)
            .stringPair("general.architecture", "llama")
            .stringPair("general.name", name)
            .u32Pair("llama.context_length", 8192)
            .bytes();
    }

    // The header as it stands; the key-value count written at the start is whatever was given.
    const QByteArray& bytes() const { return bytes_; }
    QByteArray& mutableBytes() { return bytes_; }

    GGUFBuilder& u8(quint8 v) { return put(v); }
    GGUFBuilder& u16(quint16 v) { return put(v); }
    GGUFBuilder& u32(quint32 v) { return put(v); }
    GGUFBuilder& u64(quint64 v) { return put(v); }
    GGUFBuilder& i32(qint32 v) { return put(v); }
    GGUFBuilder& i64(qint64 v) { return put(v); }
    GGUFBuilder& f64(double v) {
        quint64 bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        return put(bits);
    }
    GGUFBuilder& count(quint64 v) { return version_ == 1 ? put(quint32(v)) : put(v); }
    GGUFBuilder& string(const QByteArray& text) {
        count(quint64(text.size()));
        bytes_.append(text);
        return *this;
    }
    GGUFBuilder& raw(const QByteArray& data) {
        bytes_.append(data);
        return *this;
    }

    // A key and its type code; the value follows through the writers above.
    GGUFBuilder& key(const QByteArray& name, quint32 type) {
        string(name);
        return u32(type);
    }
    GGUFBuilder& stringPair(const QByteArray& name, const QByteArray& value) {
        return key(name, String).string(value);
    }
    GGUFBuilder& u32Pair(const QByteArray& name, quint32 value) { return key(name, U32).u32(value); }
    // An array's element type and count; the elements follow.
    GGUFBuilder& arrayHeader(quint32 elementType, quint64 elements) {
        u32(elementType);
        return count(elements);
    }

private:
    template <typename T> GGUFBuilder& put(T v) {
        char buffer[sizeof(T)];
        qToLittleEndian(v, buffer);
        bytes_.append(buffer, sizeof(T));
        return *this;
    }

    quint32 version_;
    QByteArray bytes_;
};

} // namespace tarnwell::testing
