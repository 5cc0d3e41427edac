/*
 * Checks a GGUF header parser through two entries: one takes a whole buffer and tells parsed,
 * truncated and rejected apart, the other reads a file in windows and gives a model info or
 * nothing. Header bytes come from real fixtures or are built pair by pair, and several tests feed
 * the same bytes to both entries, so the buffer's outcome is the reference for the windowed read.
 * An in-memory file logs its reads, so tests can also check where reading went and where it
 * stopped. The pair count given to a builder must match the pairs added after it, save in rows
 * where the mismatch is the point.
 */
#include "adapters/BoundedReadFile.h"
#include "adapters/GGUFHeaderReader.h"

#include "GGUFBuilder.h"
#include "TemporaryHome.h"
#include "TestHttpServer.h"

#include <QRandomGenerator>
#include <QtTest/QtTest>

#include <algorithm>
#include <limits>

using namespace tarnwell;
using testing::GGUFBuilder;
using Kind = GGUFParseOutcome::Kind;

// Test tables store their cells as QVariant, so a type used as a column needs a metatype. The
// macro specialises a Qt template and has to stay outside every namespace.
Q_DECLARE_METATYPE(GGUFParseOutcome::Kind)
Q_DECLARE_METATYPE(tarnwell::GGUFModelInfo)

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;

// Bytes in memory; records every read so the way through the file can be checked.
class MemoryFile : public BoundedReadFile {
public:
    explicit MemoryFile(QByteArray bytes) : bytes_(std::move(bytes)) {}
    std::optional<QByteArray> read(qint64 offset, qint64 maxBytes) override {
        // The request is logged before the failure check, so a failed read shows up in the lists
        // too.
        windows.append(maxBytes);
        offsets.append(offset);
        if (failReads)
            return std::nullopt;
        // Near the end mid() gives fewer bytes than asked for, and past the end an empty array.
        // The end of the file is thus a short or empty result, while nullopt is kept for a failed
        // read.
        const QByteArray bytes = bytes_.mid(offset, maxBytes);
        delivered += bytes.size();
        return bytes;
    }
    // Every read starts where the one before ended, so no byte is read twice, and none reaches past
    // the header limit.
    bool readsForwardOnce() const {
        // The offset at which the next read has to start. With no reads logged the loop does not
        // run and the answer is true.
        qint64 next = 0;
        for (qsizetype i = 0; i < offsets.size(); ++i) {
            // The limit is held against the window asked for, not the bytes that came back, so a
            // request reaching past the limit fails even when the file is shorter.
            if (offsets[i] != next || offsets[i] + windows[i] > GGUFHeaderReader::headerLimitBytes)
                return false;
            // Capped at the file's size because the last window may ask for more than is left. For
            // 100 bytes read in windows of 64, the expected offsets are 0, then 64, then 100
            // rather than 128.
            next = std::min(offsets[i] + windows[i], qint64(bytes_.size()));
        }
        return true;
    }
    // Sizes asked for, index by index beside the offsets; read() appends to both, so they stay the
    // same length.
    QList<qint64> windows;
    QList<qint64> offsets;
    // Bytes really handed out. Together with readsForwardOnce() it proves full coverage: forward
    // reading alone would also hold for a reader that stopped halfway.
    qint64 delivered = 0;
    bool failReads = false;

private:
    QByteArray bytes_;
};

GGUFParseOutcome parse(const QByteArray& bytes) {
    return GGUFHeaderReader::parseHeader(bytes);
}

// For tests that care about the info only. Call parse() directly where the kind itself is under
// test.
GGUFModelInfo parsedInfo(const QByteArray& bytes) {
    const GGUFParseOutcome outcome = parse(bytes);
    // QtTest's checks leave the enclosing function with a plain return, which a function returning
    // a value cannot use. So this only warns, and the caller's comparison of the info has to fail
    // the test.
    if (outcome.kind != Kind::Parsed)
        qWarning("expected a parsed header, got kind %d", int(outcome.kind));
    return outcome.info;
}

// A header with one string pair whose value is padded so the key-value section ends at `endOffset`.
QByteArray headerEndingAt(qint64 endOffset) {
    // The count of 2 covers the architecture pair and the padding pair added below.
    GGUFBuilder builder(3, 2);
    builder.stringPair("general.architecture", "llama");
    const QByteArray key = "general.padding";
    // Everything before the padding's own bytes: what is built so far, then key length (8), key,
    // value type (4) and value length (8). The version 3 header takes 24 bytes and the first pair
    // 45, so with 35 more this is 104; an end at 1000 leaves 896 bytes of padding.
    const qint64 fixedPart = builder.bytes().size() + 8 + key.size() + 4 + 8;
    builder.key(key, GGUFBuilder::String).string(QByteArray(endOffset - fixedPart, 'x'));
    // Also catches an endOffset below the fixed part, for which no padding could make the section
    // end there.
    Q_ASSERT(builder.bytes().size() == endOffset);
    return builder.bytes();
}

} // namespace

// QtTest runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot it is named after, which then runs once per row. The type named in QFETCH has to be
// exactly the column's type.
class GGUFHeaderReaderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void realFiles_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("architecture");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("contextLength");
        // The cast is needed: a plain int does not match a qint64 column, and QtTest stops on a
        // cell of the wrong type. String literals are fine, as they are stored as QString.
        QTest::newRow("bert") << "gguf/ggml-vocab-bert-bge.gguf"
                              << "bert"
                              << "bert-bge" << qint64(512);
        QTest::newRow("llama") << "gguf/ggml-vocab-llama-spm.gguf"
                               << "llama"
                               << "llama-spm" << qint64(4096);
        QTest::newRow("falcon") << "gguf/ggml-vocab-falcon.gguf"
                                << "falcon"
                                << "Falcon" << qint64(2048);
    }
    void realFiles() {
        QFETCH(QString, file);
        QFETCH(QString, architecture);
        QFETCH(QString, name);
        QFETCH(qint64, contextLength);

        const std::optional<GGUFModelInfo> fromDisk =
            GGUFHeaderReader::readModelInfo(testing::fixturePath(file));
        // A failed check returns from the test, so the optional is dereferenced below only when it
        // holds a value.
        QVERIFY(fromDisk);
        QCOMPARE(fromDisk->architecture, architecture);
        QCOMPARE(fromDisk->name, name);
        QCOMPARE(fromDisk->contextLength, contextLength);
        QCOMPARE(fromDisk->fileType, qint64(1));
        QCOMPARE(fromDisk->quantization, QStringLiteral("F16"));
        QVERIFY(!fromDisk->parameterCount);

        // These files end where their key-value section does: every byte is read exactly once.
        const QByteArray bytes = testing::fixture(file);
        MemoryFile memory(bytes);
        // The windowed read of the bytes in memory has to equal the read from disk in every
        // compared field, not just the ones spelled out above.
        QCOMPARE(GGUFHeaderReader::readModelInfo(memory), fromDisk);
        QVERIFY(memory.readsForwardOnce());
        QCOMPARE(memory.delivered, qint64(bytes.size()));
    }

    // Every strict prefix of a real header ends before its key-value section does: truncated, never
    // rejected, never a crash; and a file holding only that prefix gives nothing.
    void truncatedPrefixesOfRealFiles_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("bert") << "gguf/ggml-vocab-bert-bge.gguf";
        QTest::newRow("llama") << "gguf/ggml-vocab-llama-spm.gguf";
        QTest::newRow("falcon") << "gguf/ggml-vocab-falcon.gguf";
    }
    void truncatedPrefixesOfRealFiles() {
        QFETCH(QString, file);
        const QByteArray whole = testing::fixture(file);
        QList<qsizetype> lengths;
        // Every cut through the fixed header and the first pairs, the last bytes, and a spread between.
        for (qsizetype length = 0; length < 2048; ++length)
            lengths.append(length);
        // Runs up to size - 1, so the whole file, which would parse, is left out. Fixtures have to
        // be longer than the 2047 bytes of the longest cut above, since first() may not go past
        // the end.
        for (qsizetype length = whole.size() - 64; length < whole.size(); ++length)
            lengths.append(length);
        // The fixed seed gives the same cuts in each run, so a failing length can be reproduced.
        // bounded() excludes its upper end, which keeps these prefixes strict as well.
        QRandomGenerator random(1234);
        for (int i = 0; i < 200; ++i)
            lengths.append(qsizetype(random.bounded(quint64(whole.size()))));
        for (qsizetype length : lengths) {
            const GGUFParseOutcome outcome =
                GGUFHeaderReader::parseHeader(QByteArrayView(whole).first(length));
            if (outcome.kind != Kind::Truncated)
                QFAIL(qPrintable(
                    QStringLiteral("prefix of %1 bytes gave kind %2").arg(length).arg(int(outcome.kind))));
        }
        // The casts give the list one element type. left() returns the whole array when asked for
        // more than it has, so a fixture has to be longer than 300 KiB for that entry to be a
        // prefix.
        for (qsizetype length : {qsizetype(0), qsizetype(3), qsizetype(300 * KiB), whole.size() - 1}) {
            MemoryFile prefix(whole.left(length));
            QCOMPARE(GGUFHeaderReader::readModelInfo(prefix), std::nullopt);
        }
    }

    void fixedHeader_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Kind>("kind");
        // Rows that are too short but agree with the format so far are truncated; a byte that
        // contradicts it makes them rejected. "GGU" could still become a header, "GGUG" could not.
        QTest::newRow("empty") << QByteArray() << Kind::Truncated;
        QTest::newRow("three bytes") << QByteArray("GGU") << Kind::Truncated;
        QTest::newRow("magic only") << QByteArray("GGUF") << Kind::Truncated;
        QTest::newRow("wrong magic") << QByteArray("GGUG\3\0\0\0") << Kind::Rejected;
        QTest::newRow("text") << QByteArray("hello, this is not a model\n") << Kind::Rejected;
        QTest::newRow("version 0") << GGUFBuilder(0).bytes() << Kind::Rejected;
        QTest::newRow("version 4") << GGUFBuilder(4).bytes() << Kind::Rejected;
        QTest::newRow("version 1") << GGUFBuilder(1).bytes() << Kind::Parsed;
        QTest::newRow("version 2") << GGUFBuilder(2).bytes() << Kind::Parsed;
        QTest::newRow("version 3") << GGUFBuilder(3).bytes() << Kind::Parsed;
        // The explicit size matters: built from the literal alone, the array would end at the
        // first zero byte and hold just "GGUF". Read as little-endian, the version is 3 shifted
        // left by 24 bits, which is no known version.
        QByteArray bigEndian("GGUF\0\0\0\3", 8);
        bigEndian.append(QByteArray(16, '\0'));
        QTest::newRow("big-endian") << bigEndian << Kind::Rejected;
        // Cuts the 24-byte header four bytes into the last 64-bit count.
        QTest::newRow("counts cut") << GGUFBuilder(3).bytes().left(20) << Kind::Truncated;
        // The count is exactly at the limit, so it is accepted, and the parser then runs out of
        // bytes at the first pair. One pair more is refused from the count alone, before any pair
        // is looked for.
        QTest::newRow("1,000,000 pairs promised") << GGUFBuilder(3, 1'000'000).bytes() << Kind::Truncated;
        QTest::newRow("1,000,001 pairs") << GGUFBuilder(3, 1'000'001).bytes() << Kind::Rejected;
        // As a signed number this count would be negative and slip under a plain upper-limit
        // check; it has to be refused as huge.
        QTest::newRow("count with top bit") << GGUFBuilder(3, quint64(1) << 63).bytes() << Kind::Rejected;
        // Value types run from 0 to 12, so 13 is the first unknown one. The size of such a value
        // cannot be known, so there is no way to skip it and go on.
        QTest::newRow("type 13") << GGUFBuilder(3, 1).key("x", 13).u8(0).bytes() << Kind::Rejected;
        QTest::newRow("type 13, taken key")
            << GGUFBuilder(3, 1).key("general.name", 13).bytes() << Kind::Rejected;
        // The key claims 10 bytes and 3 follow.
        QTest::newRow("key cut") << GGUFBuilder(3, 1).count(10).raw("gen").bytes() << Kind::Truncated;
        QTest::newRow("key length top bit")
            << GGUFBuilder(3, 1).u64(quint64(1) << 63).raw("x").bytes() << Kind::Truncated;
        QTest::newRow("type cut") << GGUFBuilder(3, 1).string("x").raw("\1").bytes() << Kind::Truncated;
        QTest::newRow("value cut") << GGUFBuilder(3, 1).key("x", GGUFBuilder::U64).u32(1).bytes()
                                   << Kind::Truncated;
        // The largest 64-bit length. Adding it to an offset would wrap round, so it has to be
        // compared with what is left; it then counts as a string that runs past the end.
        QTest::newRow("string value top bit")
            << GGUFBuilder(3, 1).key("x", GGUFBuilder::String).u64(~quint64(0)).bytes() << Kind::Truncated;
        // An empty array has no element to trip over, so the rejection has to come from the
        // element type itself.
        QTest::newRow("array of type 13")
            << GGUFBuilder(3, 1).key("x", GGUFBuilder::Array).arrayHeader(13, 0).bytes() << Kind::Rejected;
        QTest::newRow("nested array of type 13") << GGUFBuilder(3, 1)
                                                        .key("x", GGUFBuilder::Array)
                                                        .arrayHeader(GGUFBuilder::Array, 1)
                                                        .arrayHeader(20, 0)
                                                        .bytes()
                                                 << Kind::Rejected;
        // 2^61 elements of 8 bytes make 2^64, which wraps to 0 in 64 bits. Unchecked, the array
        // would look empty and the parse would succeed.
        QTest::newRow("array size overflows") << GGUFBuilder(3, 1)
                                                     .key("x", GGUFBuilder::Array)
                                                     .arrayHeader(GGUFBuilder::U64, quint64(1) << 61)
                                                     .bytes()
                                              << Kind::Rejected;
        // 2^63 elements of one byte still fit an unsigned 64-bit size, so nothing overflows: the
        // array is merely longer than the data, hence truncated and not rejected.
        QTest::newRow("array size top bit") << GGUFBuilder(3, 1)
                                                   .key("x", GGUFBuilder::Array)
                                                   .arrayHeader(GGUFBuilder::U8, quint64(1) << 63)
                                                   .bytes()
                                            << Kind::Truncated;
        QTest::newRow("array of strings cut") << GGUFBuilder(3, 1)
                                                     .key("x", GGUFBuilder::Array)
                                                     .arrayHeader(GGUFBuilder::String, 3)
                                                     .string("a")
                                                     .bytes()
                                              << Kind::Truncated;
        // Strings have no fixed size, so there is no product to overflow. The parse ends at the
        // first missing string, and nothing may be set aside for the promised count.
        QTest::newRow("array of many strings promised") << GGUFBuilder(3, 1)
                                                               .key("x", GGUFBuilder::Array)
                                                               .arrayHeader(GGUFBuilder::String, ~quint64(0))
                                                               .bytes()
                                                        << Kind::Truncated;
    }
    void fixedHeader() {
        QFETCH(QByteArray, bytes);
        QFETCH(Kind, kind);
        QCOMPARE(parse(bytes).kind, kind);
        MemoryFile file(bytes);
        // The file entry does not tell truncated from rejected: both come back as no value.
        QCOMPARE(GGUFHeaderReader::readModelInfo(file).has_value(), kind == Kind::Parsed);
    }

    void noPairsGiveAnEmptyInfo() {
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // of macro arguments.
        QCOMPARE(parse(GGUFBuilder(3).bytes()), (GGUFParseOutcome{Kind::Parsed, GGUFModelInfo{}}));
    }

    void versionOneUsesNarrowCounts() {
        GGUFBuilder v1(1, 2);
        v1.stringPair("general.architecture", "gpt2").u32Pair("gpt2.context_length", 1024);
        const GGUFModelInfo info = parsedInfo(v1.bytes());
        QCOMPARE(info.architecture, QStringLiteral("gpt2"));
        QCOMPARE(info.contextLength, qint64(1024));
        // The same bytes taken as version 2 read the counts as 64-bit and no longer make sense.
        QByteArray asV2 = v1.bytes();
        // Byte 4 is the lowest byte of the little-endian version, right after the magic. The pair
        // count is then read from the first key's length and its letters "gene", a number far
        // above the limit.
        asV2[4] = 2;
        QVERIFY(parse(asV2).kind != Kind::Parsed);
    }

    void keyValueCountLimit() {
        // Exactly the limit is read through to the end; v1 keeps the 1,000,000 pairs at 10 bytes each.
        GGUFBuilder atLimit(1, 1'000'000);
        // A reference to the builder's own buffer, so it also sees the pairs appended below.
        QByteArray& bytes = atLimit.mutableBytes();
        bytes.reserve(bytes.size() + 10 * 1'000'000);
        // Ten bytes a pair in version 1: key length 4, key 1, type 4, value 1. These 999,999 pairs
        // and the name pair after them make up the promised 1,000,000.
        for (int i = 0; i < 999'999; ++i)
            atLimit.key("k", GGUFBuilder::U8).u8(1);
        // Found only if the parser stepped over each earlier pair by exactly its size.
        atLimit.stringPair("general.name", "last");
        QCOMPARE(parsedInfo(bytes).name, QStringLiteral("last"));
    }

    void takenKeys_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<GGUFModelInfo>("expected");

        // In this table each expected info starts empty and sets just the fields the bytes should
        // fill. takenKeys() compares all the others too, so a field filled by mistake fails the
        // row.
        GGUFModelInfo llama;
        llama.architecture = QStringLiteral("llama");
        llama.contextLength = 4096;
        llama.fileType = 15;
        llama.quantization = QStringLiteral("Q4_K_M");
        QTest::newRow("llama Q4_K_M") << GGUFBuilder(3, 3)
                                             .stringPair("general.architecture", "llama")
                                             .u32Pair("llama.context_length", 4096)
                                             .key("general.file_type", GGUFBuilder::U32)
                                             .u32(15)
                                             .bytes()
                                      << llama;

        // With no architecture to match the prefix against, a context length under some other
        // prefix is still taken.
        GGUFModelInfo phi;
        phi.contextLength = 131072;
        QTest::newRow("context without architecture")
            << GGUFBuilder(3, 1).key("phi3.context_length", GGUFBuilder::U64).u64(131072).bytes() << phi;

        // Neither context key carries the prefix qwen2, so the value falls back to a foreign one:
        // 32768 from the first pair, not 2048 from the later one.
        GGUFModelInfo foreign;
        foreign.architecture = QStringLiteral("qwen2");
        foreign.contextLength = 32768;
        QTest::newRow("only another architecture's context")
            << GGUFBuilder(3, 3)
                   .u32Pair("a.context_length", 32768)
                   .stringPair("general.architecture", "qwen2")
                   .u32Pair("b.context_length", 2048)
                   .bytes()
            << foreign;

        // The architecture comes last, so the parser cannot tell its own key from a foreign one
        // while reading them and has to choose at the end. The own prefix beats the foreign 32768,
        // and of its two values 8192 replaces 4096.
        GGUFModelInfo own;
        own.architecture = QStringLiteral("qwen2");
        own.contextLength = 8192;
        QTest::newRow("own context wins, last value counts")
            << GGUFBuilder(3, 4)
                   .u32Pair("a.context_length", 32768)
                   .u32Pair("qwen2.context_length", 4096)
                   .u32Pair("qwen2.context_length", 8192)
                   .stringPair("general.architecture", "qwen2")
                   .bytes()
            << own;

        // A float is not taken as a context length. The u32(0) writes just the four bytes that an
        // F32 value occupies.
        GGUFModelInfo noContext;
        noContext.architecture = QStringLiteral("llama");
        QTest::newRow("no context key") << GGUFBuilder(3, 2)
                                               .stringPair("general.architecture", "llama")
                                               .key("llama.context_length", GGUFBuilder::F32)
                                               .u32(0)
                                               .bytes()
                                        << noContext;

        // The float is neither rounded nor converted. The name behind it shows that its eight
        // bytes were skipped exactly.
        GGUFModelInfo afterFloat;
        afterFloat.name = QStringLiteral("after");
        QTest::newRow("float parameter count skipped")
            << GGUFBuilder(3, 2)
                   .key("general.parameter_count", GGUFBuilder::F64)
                   .f64(7e9)
                   .stringPair("general.name", "after")
                   .bytes()
            << afterFloat;

        // 2^64 - 1 does not fit a qint64. It becomes the largest one, where a plain conversion
        // would give -1.
        GGUFModelInfo clamped;
        clamped.parameterCount = std::numeric_limits<qint64>::max();
        QTest::newRow("u64 parameter count clamped")
            << GGUFBuilder(3, 1).key("general.parameter_count", GGUFBuilder::U64).u64(~quint64(0)).bytes()
            << clamped;

        // The sign of a 32-bit value has to survive widening to 64 bits; read as unsigned it would
        // be 4294967295.
        GGUFModelInfo negative;
        negative.fileType = -1;
        negative.quantization = QStringLiteral("type -1");
        QTest::newRow("file type -1")
            << GGUFBuilder(3, 1).key("general.file_type", GGUFBuilder::I32).i32(-1).bytes() << negative;

        // A later value of the wrong kind leaves the file type as it was, unlike the three keys in
        // the row after this one, which such a value clears.
        GGUFModelInfo unnamed;
        unnamed.fileType = 4;
        unnamed.quantization = QStringLiteral("type 4");
        QTest::newRow("file type 4 kept over a string") << GGUFBuilder(3, 2)
                                                               .key("general.file_type", GGUFBuilder::U16)
                                                               .u16(4)
                                                               .stringPair("general.file_type", "Q4")
                                                               .bytes()
                                                        << unnamed;

        // Three keys appear twice, first with a usable value and then with an unusable one, so
        // each ends up unset. A Bool does not count as a number, although it is one byte like the
        // I8 before it.
        GGUFModelInfo cleared;
        cleared.parameterCount = std::nullopt;
        QTest::newRow("wrong kinds clear architecture, name, parameter count")
            << GGUFBuilder(3, 6)
                   .stringPair("general.architecture", "llama")
                   .key("general.architecture", GGUFBuilder::U32)
                   .u32(1)
                   .stringPair("general.name", "n")
                   .key("general.name", GGUFBuilder::Array)
                   .arrayHeader(GGUFBuilder::String, 1)
                   .string("n")
                   .key("general.parameter_count", GGUFBuilder::I8)
                   .u8(7)
                   .key("general.parameter_count", GGUFBuilder::Bool)
                   .u8(1)
                   .bytes()
            << cleared;

        GGUFModelInfo replaced;
        replaced.name = QStringLiteral("b\uFFFDc");
        replaced.architecture = QStringLiteral("x");
        // The broken bytes in the first key must not stop the parse either. The name's literal is
        // split because c is a hex digit and would otherwise join the \xff escape.
        QTest::newRow("invalid UTF-8 replaced, parse goes on") << GGUFBuilder(3, 3)
                                                                      .stringPair("\xff\xfe.key", "v")
                                                                      .stringPair("general.name", "b\xff"
                                                                                                  "c")
                                                                      .stringPair("general.architecture", "x")
                                                                      .bytes()
                                                               << replaced;

        // One replacement character per invalid sequence: a sequence cut short counts once, bytes that
        // can never start or continue one count each, and valid characters around them survive.
        GGUFModelInfo cutShort;
        // Traced through: e2 82 lacks its third byte and gives one mark; ed a0 80 would encode a
        // surrogate and gives three; f0 9f 98 80 is valid and stays; c0 af gives two; the final f0
        // 9f 98 is cut off by the end and gives one.
        cutShort.name = QStringLiteral("a\uFFFDb\uFFFD\uFFFD\uFFFDc\U0001F600d\uFFFD\uFFFDe\uFFFD");
        QTest::newRow("invalid UTF-8 sequences each replaced once")
            << GGUFBuilder(3, 1)
                   .stringPair("general.name", "a\xe2\x82"
                                               "b\xed\xa0\x80"
                                               "c\xf0\x9f\x98\x80"
                                               "d\xc0\xaf"
                                               "e\xf0\x9f\x98")
                   .bytes()
            << cutShort;

        // The key is present with a value of length zero, so the expected name is set to an empty
        // string and not left unset.
        GGUFModelInfo emptyName;
        emptyName.name = QString();
        QTest::newRow("empty name is a name")
            << GGUFBuilder(3, 1).stringPair("general.name", "").bytes() << emptyName;

        GGUFModelInfo afterArrays;
        afterArrays.architecture = QStringLiteral("llama");
        // Four pairs: tokens, nested, empty and the architecture. The architecture is last, so it
        // is read correctly only if each array was passed over to its exact end.
        GGUFBuilder arrays(3, 4);
        arrays.key("tokenizer.ggml.tokens", GGUFBuilder::Array).arrayHeader(GGUFBuilder::String, 3);
        arrays.string("a").string("").string("ccc");
        // Inner arrays have no key, just an element type and a count. The three elements are an
        // array of numbers, one of strings and one that holds two more arrays, the first of them
        // empty.
        arrays.key("nested", GGUFBuilder::Array).arrayHeader(GGUFBuilder::Array, 3);
        arrays.arrayHeader(GGUFBuilder::I32, 2).i32(1).i32(2);
        arrays.arrayHeader(GGUFBuilder::String, 1).string("s");
        arrays.arrayHeader(GGUFBuilder::Array, 2)
            .arrayHeader(GGUFBuilder::U8, 0)
            .arrayHeader(GGUFBuilder::F64, 1)
            .f64(1);
        arrays.key("empty", GGUFBuilder::Array).arrayHeader(GGUFBuilder::U64, 0);
        arrays.stringPair("general.architecture", "llama");
        QTest::newRow("arrays of strings and arrays passed over") << arrays.bytes() << afterArrays;
    }
    void takenKeys() {
        QFETCH(QByteArray, bytes);
        QFETCH(GGUFModelInfo, expected);
        const GGUFParseOutcome outcome = parse(bytes);
        // Checked before the fields, so a header that did not parse is reported as such and not as
        // a wrong field.
        QCOMPARE(outcome.kind, Kind::Parsed);
        QCOMPARE(outcome.info.architecture, expected.architecture);
        QCOMPARE(outcome.info.name, expected.name);
        QCOMPARE(outcome.info.parameterCount, expected.parameterCount);
        QCOMPARE(outcome.info.contextLength, expected.contextLength);
        QCOMPARE(outcome.info.fileType, expected.fileType);
        QCOMPARE(outcome.info.quantization, expected.quantization);
    }

    void deepNestingDoesNotExhaustTheStack_data() {
        QTest::addColumn<quint64>("width");
        QTest::newRow("chain") << quint64(1);
        QTest::newRow("two wide") << quint64(2);
    }
    void deepNestingDoesNotExhaustTheStack() {
        QFETCH(quint64, width);
        // Deep enough that a parser calling itself for each level would run out of stack.
        constexpr int depth = 1'000'000;
        GGUFBuilder builder(3, 2);
        builder.key("deep", GGUFBuilder::Array);
        // An array header takes 12 bytes: element type 4, count 8. This is only a hint to spare
        // copying; the two-wide row needs about twice as much and grows the buffer.
        builder.mutableBytes().reserve(builder.bytes().size() + 12 * (depth + 2));
        // Each array holds `width` elements: one nested array, the rest empty arrays after it.
        for (int level = 0; level < depth; ++level)
            builder.arrayHeader(GGUFBuilder::Array, level + 1 == depth ? 0 : width);
        // Supplies the elements still owed once the innermost array, which is empty, has ended.
        // With depth 3 and width 2 the bytes are Array of 2, Array of 2, Array of 0, then two
        // empty U8 arrays. The parser thus has to remember how many elements are left at each
        // level.
        for (int level = 0; level + 1 < depth; ++level) {
            for (quint64 extra = 1; extra < width; ++extra)
                builder.arrayHeader(GGUFBuilder::U8, 0);
        }
        builder.stringPair("general.name", "after");
        // This goes to the buffer entry because the two-wide row is about 24 MB, more than the
        // file entry reads of a header.
        QCOMPARE(parsedInfo(builder.bytes()).name, QStringLiteral("after"));
        // Cut short, the same nesting is truncated rather than misread.
        QCOMPARE(parse(builder.bytes().left(builder.bytes().size() / 2)).kind, Kind::Truncated);
    }

    void readsEachByteOnceWithinTheLimit_data() {
        QTest::addColumn<qint64>("sectionEnd");
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<bool>("read");
        // The LL suffix makes the literal match the qint64 column. The MiB products are of that
        // type already.
        QTest::newRow("within the first chunk") << 1000LL << 10 * MiB << true;
        QTest::newRow("ends at 300,000") << 300'000LL << 10 * MiB << true;
        QTest::newRow("several megabytes") << 5 * MiB << 20 * MiB << true;
        // The limit is inclusive: a section that ends exactly at 16 MiB is read, and the next row
        // shows that one byte more is not.
        QTest::newRow("reaches the limit exactly") << 16 * MiB << 20 * MiB << true;
        QTest::newRow("one byte past the limit") << 16 * MiB + 1 << 20 * MiB << false;
        QTest::newRow("file ends inside the header") << 300'000LL << 200'000LL << false;
    }
    void readsEachByteOnceWithinTheLimit() {
        QFETCH(qint64, sectionEnd);
        QFETCH(qint64, fileSize);
        QFETCH(bool, read);
        QByteArray bytes = headerEndingAt(sectionEnd);
        // Either adds zero bytes, in the place of the tensor data, or cuts the file: the last row
        // shrinks a header of 300,000 bytes to 200,000.
        bytes.resize(fileSize, '\0');
        MemoryFile file(bytes);
        const std::optional<GGUFModelInfo> info = GGUFHeaderReader::readModelInfo(file);
        QCOMPARE(info.has_value(), read);
        if (read)
            QCOMPARE(info->architecture, QStringLiteral("llama"));
        QVERIFY(file.readsForwardOnce());
        // The tensor data after the header is not read beyond the chunk that holds the section's end;
        // a string that claims to run past the limit is not read at all, only the first read's bytes.
        QVERIFY(file.delivered <= std::min(sectionEnd + GGUFHeaderReader::readChunkBytes, fileSize));
        // The padding's length field lies within the first 104 bytes, so the first read already
        // shows that the string cannot end within the limit.
        if (sectionEnd > GGUFHeaderReader::headerLimitBytes)
            QCOMPARE(file.delivered, GGUFHeaderReader::firstReadBytes);
    }

    // Items that straddle the end of a chunk at every offset read as they do from one buffer: a long
    // taken string and a long context-length key grow the buffer, the rest is read through.
    void chunkBoundariesDoNotChangeTheOutcome() {
        // One and a half chunks long, so it crosses a chunk's end wherever it starts.
        const QByteArray longName(3 * GGUFHeaderReader::readChunkBytes / 2, 'n');
        const QByteArray longKey = QByteArray(GGUFHeaderReader::readChunkBytes, 'k') + ".context_length";
        const qint64 firstPadding = GGUFHeaderReader::readChunkBytes - 120;
        // Covers 128 paddings, from 120 bytes below a chunk to 7 above it. Eight of them, at steps
        // of 16, carry the long fields as well.
        for (qint64 padding = firstPadding; padding < GGUFHeaderReader::readChunkBytes + 8; ++padding) {
            // The small fields after the padding meet the chunk's end at every byte; the fields longer
            // than a chunk, which cost a megabyte a file, at every sixteenth.
            const bool longFields = (padding - firstPadding) % 16 == 0;
            // The padding and three small pairs make 4; the long name, the long key and the token
            // array bring it to 7.
            GGUFBuilder builder(3, longFields ? 7 : 4);
            builder.stringPair("general.padding", QByteArray(padding, 'x'));
            builder.stringPair("general.architecture", "llama");
            builder.u32Pair("llama.context_length", 4096);
            builder.key("general.file_type", GGUFBuilder::U32).u32(15);
            if (longFields) {
                builder.stringPair("general.name", longName);
                // The long key is a context length under a foreign prefix. It has to be held as a
                // candidate, yet 77 must not replace the 4096 of the architecture's own key.
                builder.u32Pair(longKey, 77);
                builder.key("tokenizer.tokens", GGUFBuilder::Array).arrayHeader(GGUFBuilder::String, 3);
                builder.string("a").string(QByteArray(70'000, 'b')).string("c");
            }
            const QByteArray bytes = builder.bytes();
            const GGUFParseOutcome fromBuffer = parse(bytes);
            QCOMPARE(fromBuffer.kind, Kind::Parsed);
            QCOMPARE(fromBuffer.info.contextLength, std::optional<qint64>(4096));
            if (longFields)
                QCOMPARE(fromBuffer.info.name, QString::fromLatin1(longName));
            MemoryFile file(bytes);
            // Wrapping the info makes both sides optionals, so a read that gave nothing is a
            // mismatch and not an empty dereference.
            QCOMPARE(GGUFHeaderReader::readModelInfo(file), std::optional(fromBuffer.info));
            QVERIFY(file.readsForwardOnce());
            // These bytes end where the key-value section does, so reading everything once is also
            // the least a correct read can do.
            QCOMPARE(file.delivered, qint64(bytes.size()));
            // Cut one byte short, the file gives nothing, as the buffer is truncated.
            MemoryFile shortFile(bytes.chopped(1));
            QCOMPARE(GGUFHeaderReader::readModelInfo(shortFile), std::nullopt);
        }
    }

    void filesOnDisk() {
        testing::TemporaryHome home;
        // A missing file, an empty one and a folder with a model's name end alike, in no value.
        QCOMPARE(GGUFHeaderReader::readModelInfo(home.path(QStringLiteral("missing.gguf"))), std::nullopt);
        QCOMPARE(GGUFHeaderReader::readModelInfo(home.writeFile(QStringLiteral("empty.gguf"))), std::nullopt);
        QCOMPARE(GGUFHeaderReader::readModelInfo(home.makeFolder(QStringLiteral("folder.gguf"))),
                 std::nullopt);
        // A large file whose header ends early is read through its first window only.
        const QString sparse = home.writeSparseFile(QStringLiteral("big.gguf"), 64 * MiB);
        {
            // The block closes the file, and so flushes the header, before it is read back by
            // path. ReadWrite keeps the existing 64 MiB, while WriteOnly would cut the file to
            // nothing first.
            QFile file(sparse);
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.write(headerEndingAt(4096));
        }
        const auto info = GGUFHeaderReader::readModelInfo(sparse);
        QVERIFY(info);
        QCOMPARE(info->architecture, QStringLiteral("llama"));

        // The header itself is valid, so the missing result can only come from the failed read.
        MemoryFile failing(headerEndingAt(4096));
        failing.failReads = true;
        QCOMPARE(GGUFHeaderReader::readModelInfo(failing), std::nullopt);
    }

    void localFileReadsBoundedWindows() {
        testing::TemporaryHome home;
        const QString path = home.writeFile(QStringLiteral("f"), QByteArray("0123456789"));
        auto file = LocalBoundedReadFile::open(path);
        QVERIFY(file);
        QCOMPARE(file->read(0, 4), QByteArray("0123"));
        // Six bytes in, four are left: a window past the end is shortened, not refused.
        QCOMPARE(file->read(6, 100), QByteArray("6789"));
        // A start beyond the end gives an empty array, whereas the negative offset below gives no
        // value. A reader can thus tell the end of a file from an error.
        QCOMPARE(file->read(20, 100), QByteArray());
        QCOMPARE(file->read(0, 16 * MiB), QByteArray("0123456789"));
        QCOMPARE(file->read(-1, 4), std::nullopt);
        QVERIFY(!LocalBoundedReadFile::open(home.path(QStringLiteral("missing"))));
    }

    // Numbers without a known name, such as 4, 6 and 24, come out as "type" and the number, so an
    // unusual file still shows something definite.
    void quantizationNames_data() {
        QTest::addColumn<qint64>("fileType");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0LL << "F32";
        QTest::newRow("1") << 1LL << "F16";
        QTest::newRow("3") << 3LL << "Q4_1";
        QTest::newRow("4") << 4LL << "type 4";
        QTest::newRow("6") << 6LL << "type 6";
        QTest::newRow("7") << 7LL << "Q8_0";
        QTest::newRow("15") << 15LL << "Q4_K_M";
        QTest::newRow("21") << 21LL << "Q2_K_S";
        QTest::newRow("23") << 23LL << "IQ3_XXS";
        QTest::newRow("24") << 24LL << "type 24";
        // The smallest qint64 has no positive counterpart, so code that negated it before printing
        // would overflow.
        QTest::newRow("min") << std::numeric_limits<qint64>::min() << "type -9223372036854775808";
    }
    void quantizationNames() {
        QFETCH(qint64, fileType);
        QFETCH(QString, name);
        QCOMPARE(GGUFHeaderReader::quantizationName(fileType), name);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because a class with Q_OBJECT defined in a source file needs its generated code in the same
// unit.
QTEST_GUILESS_MAIN(GGUFHeaderReaderTest)
#include "tst_GGUFHeaderReader.moc"
