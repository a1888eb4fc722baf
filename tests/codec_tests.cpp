// The codec against known files and under streams that end, fail or split
// their bytes anywhere. Every size against the reference, for every variant,
// is in the variant suite.
#include <gtest/gtest.h>

#include <random>

#include "codec/codec.h"
#include "support/memory_streams.h"
#include "support/reference_codec.h"

namespace asciiconv::testing {
namespace {

const std::string HEADER(5, '\x02');
const std::string END_MARKER = "\x04\r";

struct Encoded {
    int write_status;
    Bytes file;
};

Encoded encode(const Bytes& input, std::size_t window = 4096, std::size_t capacity = 4096)
{
    MemorySource source(input, window);
    MemorySink sink(capacity);
    int status = encode_to_ascii(source, sink);
    return {status, sink.flushed()};
}

struct Decoded {
    DecodeResult result;
    Bytes output;
};

Decoded decode(const Bytes& file, std::size_t window = 4096, std::size_t capacity = 4096)
{
    MemorySource source(file, window);
    MemorySink sink(capacity);
    DecodeResult result = decode_from_ascii(source, sink);
    return {result, sink.flushed()};
}

TEST(Encoder, KnownFiles)
{
    struct Case {
        std::string input, file;
    } cases[] = {
        {"abc", HEADER + "HF9S0000" + END_MARKER},
        {"", HEADER + "0000" + END_MARKER},
        {std::string(1, '\0'), HEADER + "0000" + END_MARKER},
        {"a", HEADER + "H@00" + END_MARKER},
        {"ab", HEADER + "HF80" + END_MARKER},
        {"\xff\xff\xff", HEADER + "oooo0000" + END_MARKER},
    };
    for (const auto& c : cases) {
        Encoded encoded = encode(bytes_of(c.input));
        EXPECT_EQ(encoded.write_status, WRITE_OK);
        EXPECT_EQ(text_of(encoded.file), c.file) << "input of " << c.input.size() << " bytes";
    }
}

// Positions of the line breaks among the body characters, for the sizes
// where they fall at the edges: the first line, the end of the body.
TEST(Encoder, LineBreaksFallAfterThe242ndAndEvery241stCharacter)
{
    struct Case {
        std::size_t input_size;
        std::vector<std::size_t> break_after;  // body characters before each break
        std::size_t body_characters;
    } cases[] = {
        {179, {}, 240},
        {180, {242}, 244},
        {300, {242}, 404},
        {540, {242, 483, 724}, 724},
        {542, {242, 483, 724}, 724},
        {726, {242, 483, 724, 965}, 972},
    };
    for (const auto& c : cases) {
        Bytes file = encode(random_bytes(c.input_size, 1)).file;
        std::vector<std::size_t> breaks;
        std::size_t characters = 0;
        for (std::size_t i = HEADER_LENGTH; i + 2 < file.size(); ++i) {
            if (file[i] == LINE_BREAK)
                breaks.push_back(characters);
            else
                ++characters;
        }
        EXPECT_EQ(breaks, c.break_after) << c.input_size;
        EXPECT_EQ(characters, c.body_characters) << c.input_size;
        EXPECT_EQ(file.size(), encoded_size(c.input_size));
    }
    // 540 to 542 bytes: the last line break comes right before the end marker.
    EXPECT_EQ(text_of(encode(random_bytes(541, 2)).file).substr(encoded_size(541) - 3), "\r\x04\r");
}

TEST(Decoder, KnownFiles)
{
    const std::string x = "x", y = "y";
    struct Case {
        std::string file;
        DecodeOutcome outcome;
        std::string output;
    } cases[] = {
        {HEADER + "HF9S0000" + END_MARKER, DecodeOutcome::DONE, std::string("abc\0\0\0", 6)},
        {x + "\x02\x02\x02\x02" + y + HEADER + "HF9S\x04", DecodeOutcome::DONE, "abc"},
        {HEADER + "\x02HF9S\x04", DecodeOutcome::BAD_CHARACTER, ""},
        {HEADER + "H\r\nF\r\n9\r\nS\x04", DecodeOutcome::DONE, "abc"},
        {HEADER + "\nH\nF\n9\nS\n\x04", DecodeOutcome::DONE, "abc"},
        {HEADER + "HF9SHF\x04", DecodeOutcome::DONE, "abc"},
        {HEADER + "\x04", DecodeOutcome::DONE, ""},
        {HEADER + "HF9S\x04" + "garbage \xff p", DecodeOutcome::DONE, "abc"},
        {HEADER + "HF9S", DecodeOutcome::BAD_CHARACTER, "abc"},
        {HEADER + "HF9SHF", DecodeOutcome::BAD_CHARACTER, "abc"},
        {HEADER + "HF9S HF9S\x04", DecodeOutcome::BAD_CHARACTER, "abc"},
        {HEADER + "HF9S\tHF9S\x04", DecodeOutcome::BAD_CHARACTER, "abc"},
        {HEADER + "HF9p\x04", DecodeOutcome::BAD_CHARACTER, ""},
        {HEADER + "HF9z\x04", DecodeOutcome::BAD_CHARACTER, ""},
        {HEADER + "HF9/\x04", DecodeOutcome::BAD_CHARACTER, ""},
        {HEADER + "oooo\x04", DecodeOutcome::DONE, "\xff\xff\xff"},
        {"", DecodeOutcome::HEADER_MISSING, ""},
        {"HF9S0000\x04\r", DecodeOutcome::HEADER_MISSING, ""},
        {"\x02\x02\x02\x02HF9S\x04", DecodeOutcome::HEADER_MISSING, ""},
        {"\x02\x02\r\x02\x02\x02", DecodeOutcome::HEADER_MISSING, ""},
    };
    for (const auto& c : cases) {
        Decoded decoded = decode(bytes_of(c.file));
        EXPECT_EQ(decoded.result.outcome, c.outcome) << c.file;
        EXPECT_EQ(text_of(decoded.output), c.output) << c.file;
    }
}

// Line feeds and carriage returns anywhere in the body change nothing.
TEST(Decoder, IgnoresLineEndsAnywhereInTheBody)
{
    Bytes input = random_bytes(1000, 3);
    Bytes file = reference_encode(input);
    Bytes crlf, lf, sprinkled;
    std::mt19937 generator(4);
    for (std::size_t i = 0; i < file.size(); ++i) {
        unsigned char c = file[i];
        bool in_body = i >= HEADER_LENGTH && i + 2 < file.size();
        crlf.push_back(c);
        if (in_body && c == LINE_BREAK)
            crlf.push_back(LINE_FEED);
        lf.push_back(in_body && c == LINE_BREAK ? LINE_FEED : c);
        if (in_body && generator() % 5 == 0)
            sprinkled.push_back(generator() % 2 ? LINE_BREAK : LINE_FEED);
        sprinkled.push_back(c);
    }
    Bytes expected = decode(file).output;
    for (const Bytes& variant : {crlf, lf, sprinkled}) {
        Decoded decoded = decode(variant, 5, 7);
        EXPECT_EQ(decoded.result.outcome, DecodeOutcome::DONE);
        EXPECT_EQ(decoded.output, expected);
    }
}

// A bad byte or the end of the input at every position of a group: the
// complete groups before it are written, and the position is reported.
TEST(Decoder, StopsAtTheFirstBadByteWherever)
{
    Bytes file = reference_encode(random_bytes(400, 5));
    for (std::size_t at = HEADER_LENGTH; at + 2 < file.size(); ++at) {
        for (int bad : {int{' '}, int{HEADER_BYTE}, int{'p'}, 0xff, -1}) {
            Bytes damaged(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
            if (bad >= 0)
                damaged.push_back(static_cast<unsigned char>(bad));
            ReferenceDecode expected = reference_decode(damaged);
            MemorySource source(damaged, 1 + at % 9);
            MemorySink sink(1 + at % 11);
            DecodeResult result = decode_from_ascii(source, sink);
            ASSERT_EQ(result.outcome, DecodeOutcome::BAD_CHARACTER) << at;
            ASSERT_EQ(result.bad_byte, bad) << at;
            ASSERT_EQ(sink.flushed(), expected.output) << at;
            ASSERT_EQ(source.position() - (bad >= 0 ? 1 : 0), expected.stop_offset) << at;
        }
    }
}

// A sink that fails from byte k on: what reached it is a true prefix, and the
// conversion counts as failed once its final flush is taken into account.
TEST(Codec, SinkFailingFromAnyByteGivesAPrefixAndAFailedStatus)
{
    for (std::size_t n : {0, 1, 2, 3, 181, 182, 183, 600}) {
        Bytes input = random_bytes(n, 6);
        Bytes file = reference_encode(input);
        Bytes padded = input;
        padded.resize(decoded_size(n), 0);
        for (std::size_t capacity : {1, 8}) {
            for (std::size_t k = 0; k <= file.size(); ++k) {
                MemorySource source(input);
                MemorySink sink(capacity, k);
                int status = encode_to_ascii(source, sink);
                bool flushed = sink.flush();
                int final_status = status == WRITE_OK && flushed ? WRITE_OK : WRITE_FAILED;
                ASSERT_EQ(final_status, k >= file.size() ? WRITE_OK : WRITE_FAILED) << n << " " << k;
                ASSERT_EQ(sink.written(), Bytes(file.begin(), file.begin() + std::min(k, file.size())));
            }
            for (std::size_t k = 0; k <= padded.size(); ++k) {
                MemorySource source(file);
                MemorySink sink(capacity, k);
                DecodeResult result = decode_from_ascii(source, sink);
                bool flushed = sink.flush();
                ASSERT_EQ(result.outcome, DecodeOutcome::DONE);
                int final_status = result.write_status == WRITE_OK && flushed ? WRITE_OK : WRITE_FAILED;
                ASSERT_EQ(final_status, k >= padded.size() ? WRITE_OK : WRITE_FAILED) << n << " " << k;
                ASSERT_EQ(sink.written(), Bytes(padded.begin(), padded.begin() + std::min(k, padded.size())));
            }
        }
    }
}

// Losing only the end marker is a failed conversion too: its 0x04 fails at
// the put of the 0x0D, the 0x0D itself in the final flush.
TEST(Encoder, FailedEndMarkerIsAFailedWrite)
{
    MemorySource source(bytes_of("abc"));
    MemorySink sink(1, encoded_size(3) - 2);
    EXPECT_EQ(encode_to_ascii(source, sink), WRITE_FAILED);

    MemorySource whole(bytes_of("abc"));
    MemorySink all_but_last(1, encoded_size(3) - 1);
    EXPECT_EQ(encode_to_ascii(whole, all_but_last), WRITE_OK);
    EXPECT_FALSE(all_but_last.flush());
}

// Once a write has failed the decoder stops with a failed status, even if
// the disk would take later bytes again.
TEST(Decoder, AFailedWriteStaysFailed)
{
    MemorySource source(reference_encode(random_bytes(30, 7)));
    MemorySink sink(1, 4);
    DecodeResult result = decode_from_ascii(source, sink);
    EXPECT_EQ(result.outcome, DecodeOutcome::DONE);
    EXPECT_EQ(result.write_status, WRITE_FAILED);
    EXPECT_EQ(sink.written().size(), 4u);
}

// A read that fails stops the encoder without an end marker: the file is not
// mistaken for a whole one. Only the groups read in full are written.
TEST(Encoder, FailedReadStopsWithoutTheEndMarker)
{
    Bytes input = random_bytes(800, 8);
    Bytes file = reference_encode(input);
    for (std::size_t fail_at = 0; fail_at <= input.size(); fail_at += 1 + fail_at / 7) {
        MemorySource source(input, 1 + fail_at % 13, fail_at);
        MemorySink sink(1 + fail_at % 5);
        int status = encode_to_ascii(source, sink);
        EXPECT_EQ(status, WRITE_OK);
        EXPECT_TRUE(source.failed());
        std::uint64_t characters = fail_at / 3 * 4;
        std::uint64_t breaks = characters < 242 ? 0 : 1 + (characters - 242) / 241;
        ASSERT_EQ(sink.flushed(), Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(5 + characters + breaks)))
            << fail_at;
    }
}

// In the decoder a failed read is taken as the end of the input.
TEST(Decoder, FailedReadIsTheEndOfTheInput)
{
    Bytes file = reference_encode(bytes_of("abcdef"));
    struct Case {
        std::size_t fail_at;
        DecodeOutcome outcome;
    } cases[] = {{3, DecodeOutcome::HEADER_MISSING}, {9, DecodeOutcome::BAD_CHARACTER}, {file.size() - 1, DecodeOutcome::DONE}};
    for (const auto& c : cases) {
        MemorySource source(file, 4096, c.fail_at);
        MemorySink sink;
        EXPECT_EQ(decode_from_ascii(source, sink).outcome, c.outcome) << c.fail_at;
    }
}

}  // namespace
}  // namespace asciiconv::testing
