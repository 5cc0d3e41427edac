#pragma once

#include <QtGlobal>

#include <string>

// The bytes of a GGUF header written by hand, for the benchmarks' synthetic homes: little-endian
// integers and length-prefixed strings with the widths of format version 3. Starts with the magic.
struct GGUFBytes {
    enum Type : quint32 { u32 = 4, i32 = 5, f32 = 6, string = 8, array = 9 };

    std::string bytes{"GGUF"};

    void integer(quint64 value, int width) {
        for (int i = 0; i < width; ++i)
            bytes.push_back(char((value >> (8 * i)) & 0xff));
    }
    void text(const std::string& value) {
        integer(value.size(), 8);
        bytes += value;
    }
    // The version, the tensor count and the key-value count that open every header.
    void opening(quint64 tensors, quint64 keyValuePairs) {
        integer(3, 4);
        integer(tensors, 8);
        integer(keyValuePairs, 8);
    }
};
