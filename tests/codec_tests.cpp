// The codec against known files and under streams that end, fail or split
// their bytes anywhere. Every size against the reference, for every variant,
// is in the variant suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "codec/codec.h"
#include "format/trailer.h"
#include "support/memory_streams.h"
#include "support/reference_codec.h"

namespace asciiconv::testing {
namespace {

const std::string HEADER(5, '\x02');
const std::string END_MARKER = "\x04\r";
const std::string BEGIN_LINE = "=asciiconv begin\r";  // before the header of a file with the trailer line

struct Encoded {
    int write_status;
    Bytes file;
};

Encoded encode(const Bytes& input, std::size_t window = 4096, std::size_t capacity = 4096, EncodeOptions options = {})
{
    MemorySource source(input, window);
    MemorySink sink(capacity);
    int status = encode_to_ascii(source, sink, options);
    return {status, sink.flushed()};
}

const EncodeOptions WITH_TRAILER = {.trailer = true};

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

// Bytes made by a rule that anyone can repeat: (i * 37 + 11) mod 256.
Bytes pattern_bytes(std::size_t n)
{
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    return bytes;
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

// The checksum is the figure that `xxhsum -H3` prints for the same bytes
// (these were taken from it), and the line is as long as its fields.
TEST(Encoder, TrailerLineCarriesTheSizeAndTheXxh3OfTheInput)
{
    struct Case {
        std::size_t size;
        const char* xxh3;
    } cases[] = {
        {0, "2d06800538d394c2"},   {16, "2e4359e2a04a5e32"},  {17, "f60c53684bbc489d"},
        {128, "5c6ab7b5b2360539"}, {129, "45fabbd183de7649"}, {240, "c0796428068cd12e"},
        {241, "859dc8ab6dd85c7c"}, {1024, "7df7f049c0c1ad73"}, {100000, "282fdb51499d169e"},
    };
    for (const auto& c : cases) {
        Bytes input = pattern_bytes(c.size);
        Bytes file = encode(input, 1000, 777, WITH_TRAILER).file;
        std::string line = "=asciiconv size=" + std::to_string(c.size) + " xxh3=" + c.xxh3;
        line += " check=" + reference_check(line) + "\r";
        Bytes classic = reference_encode(input);
        ASSERT_EQ(file.size(), BEGIN_LINE.size() + classic.size() + line.size()) << c.size;
        EXPECT_EQ(text_of(file).substr(0, BEGIN_LINE.size()), BEGIN_LINE);
        EXPECT_TRUE(std::equal(classic.begin(), classic.end(), file.begin() + BEGIN_LINE.size())) << c.size;
        EXPECT_EQ(text_of(file).substr(BEGIN_LINE.size() + classic.size()), line) << c.size;
    }
    EXPECT_EQ(text_of(encode(bytes_of("abc"), 4096, 4096, WITH_TRAILER).file),
              BEGIN_LINE + HEADER + "HF9S0000" + END_MARKER +
                  "=asciiconv size=3 xxh3=78af5f94892f3950 check=" +
                  reference_check("=asciiconv size=3 xxh3=78af5f94892f3950") + "\r");

    // The longest line without fields still fits a mail line of 76.
    char line[TRAILER_MAX_LENGTH];
    std::size_t length = format_trailer({UINT64_MAX, 0}, line);
    const std::string longest = "=asciiconv size=18446744073709551615 xxh3=0000000000000000";
    EXPECT_EQ(std::string(line, length), longest + " check=" + reference_check(longest) + "\r");
    EXPECT_LT(length, 76u);
}

// The longest size, the longest name with every byte escaped and fields up
// to their limit make a line of exactly the longest length, which reads back.
TEST(Trailer, LongestLineFitsAndReadsBack)
{
    Trailer longest{UINT64_MAX, UINT64_MAX, std::string(TRAILER_NAME_MAX, '/')};
    std::string value(TRAILER_FIELDS_MAX - 3, 'v');
    ASSERT_TRUE(add_trailer_field(longest, "k", value));
    EXPECT_FALSE(add_trailer_field(longest, "x", "")) << "the fields are full";
    char line[TRAILER_MAX_LENGTH];
    std::size_t length = format_trailer(longest, line);
    ASSERT_EQ(length, TRAILER_MAX_LENGTH);
    TrailerReading reading = parse_trailer_line(std::string_view(line, length - 1));
    ASSERT_EQ(reading.found, TrailerFound::VALID);
    EXPECT_EQ(reading.trailer.name, longest.name);
    EXPECT_EQ(reading.trailer.field("k"), value);

    // A name too long for the line is left out, never cut.
    Trailer too_long{3, 0, std::string(TRAILER_NAME_MAX + 200, '/')};
    length = format_trailer(too_long, line);
    const std::string without_name = "=asciiconv size=3 xxh3=0000000000000000";
    EXPECT_EQ(std::string(line, length), without_name + " check=" + reference_check(without_name) + "\r");
}

// Names with every class of byte (kept letters, digits and ._-+~, blanks,
// '%', '/', controls, NUL, bytes above 0x7F, every byte value) come back from
// the field as they went in, and the field stays printable without blanks.
TEST(Trailer, NamesOfEveryByteRoundTrip)
{
    std::string every_low, every_high;
    for (int c = 0; c < 128; ++c)
        every_low += static_cast<char>(c);
    for (int c = 128; c < 256; ++c)
        every_high += static_cast<char>(c);
    struct Case {
        std::string name;
        std::string written;  // as the field holds it, where it is short enough to show
    } cases[] = {
        {"Report-2024_v1.2+final~.txt", "Report-2024_v1.2+final~.txt"},
        {"a b%c/d\\e:f", "a%20b%25c%2Fd%5Ce%3Af"},
        {std::string("n\0l\x01\x1f\x7f", 6), "n%00l%01%1F%7F"},
        {"\xc3\xbc" "ber \xe2\x82\xac", "%C3%BCber%20%E2%82%AC"},
        {"", ""},
        {every_low, ""},
        {every_high, ""},
    };
    Bytes data = bytes_of("abc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        Trailer fields{0, 0, c.name};
        Bytes file = encode(data, 4096, 4096, {.trailer = true, .fields = &fields}).file;
        EXPECT_EQ(file, reference_encode_with_trailer(data, c.name));
        std::string line = text_of(file).substr(BEGIN_LINE.size() + reference_encode(data).size());
        if (!c.written.empty() || c.name.empty()) {
            std::string expected = reference_earlier_trailer(data).substr(0, 39) + " name=" + c.written;
            EXPECT_EQ(line, expected + " check=" + reference_check(expected) + "\r");
        }
        EXPECT_TRUE(std::all_of(line.begin(), line.end() - 1, [](char b) { return b >= 0x20 && b < 0x7F; }));
        EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 4) << "the name holds no blank";
        Decoded decoded = decode(file);
        ASSERT_TRUE(decoded.result.trailer);
        EXPECT_EQ(decoded.result.trailer->name, c.name);
        EXPECT_EQ(reference_decode_checked(file).name, c.name);
        EXPECT_EQ(decoded.output, data);
    }
}

// Fields are added only in the grammar the reader takes, once each, and are
// found again by their key.
TEST(Trailer, FieldsAreAddedInTheGrammarAndFoundByKey)
{
    Trailer trailer;
    ASSERT_TRUE(add_trailer_field(trailer, "part", "3"));
    ASSERT_TRUE(add_trailer_field(trailer, "whole-xxh3", "0123456789abcdef"));
    ASSERT_TRUE(add_trailer_field(trailer, "empty", ""));
    struct Refused {
        std::string key, value;
    } refused[] = {{"part", "4"}, {"name", "x"}, {"", "x"}, {"Part", "1"}, {"a b", "1"}, {"a=b", "c"},
                   {"k", "a b"}, {"k", "\t"}, {"k", "\x7f"}, {"k", "\xc3\xbc"}};
    for (const Refused& r : refused)
        EXPECT_FALSE(add_trailer_field(trailer, r.key, r.value)) << r.key << "=" << r.value;
    EXPECT_EQ(trailer.fields, " part=3 whole-xxh3=0123456789abcdef empty=");
    EXPECT_EQ(trailer.field("part"), "3");
    EXPECT_EQ(trailer.field("whole-xxh3"), "0123456789abcdef");
    EXPECT_EQ(trailer.field("empty"), "");
    EXPECT_EQ(trailer.field("whole"), std::nullopt);

    trailer.size = 3;
    trailer.hash = 0x78af5f94892f3950;
    trailer.name = "n";
    char line[TRAILER_MAX_LENGTH];
    const std::string fields = "=asciiconv size=3 xxh3=78af5f94892f3950 name=n part=3 whole-xxh3=0123456789abcdef empty=";
    EXPECT_EQ(std::string(line, format_trailer(trailer, line)), fields + " check=" + reference_check(fields) + "\r");
}

// What classic readers make of a file with the trailer line, a name in it or
// not: an ordinary file, which decodes to the bytes and the zero bytes of the
// last group.
TEST(Codec, ClassicReadersSeeATrailerFileAsAnOrdinaryOne)
{
    Trailer named{0, 0, "a name/with%every \x01 kind\xff"};
    for (std::size_t n : {0, 1, 2, 3, 100, 541, 1000}) {
        Bytes input = random_bytes(n, 40);
        Bytes file = encode(input, 4096, 4096, {.trailer = true, .fields = n % 2 == 0 ? &named : nullptr}).file;
        ReferenceDecode classic = reference_decode(file);
        Bytes padded = input;
        padded.resize(decoded_size(n), 0);
        EXPECT_EQ(classic.outcome, ReferenceOutcome::DONE) << n;
        EXPECT_EQ(classic.output, padded) << n;
        for (std::size_t i = classic.stop_offset + 2; i + 1 < file.size(); ++i)
            EXPECT_TRUE(file[i] >= 0x20 && file[i] < 0x7F) << "the line is printable ASCII";
    }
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

// What may follow the end marker of "abc": the trailer line in the forms it
// may take, and the ways it may be damaged or absent.
TEST(Decoder, TrailerLines)
{
    const std::string body = HEADER + "HF9S0000\x04";
    const std::string line = "=asciiconv size=3 xxh3=78af5f94892f3950";
    const std::string abc = "abc", padded = std::string("abc\0\0\0", 6);
    struct Case {
        std::string after;
        DecodeOutcome outcome;
        Damage damage;
        std::string output;
    } cases[] = {
        {"\r" + line + "\r", DecodeOutcome::DONE, Damage::NONE, abc},
        {"\r\n" + line + "\r\n", DecodeOutcome::DONE, Damage::NONE, abc},
        {"\n" + line + "\n", DecodeOutcome::DONE, Damage::NONE, abc},
        {line + "\r", DecodeOutcome::DONE, Damage::NONE, abc},
        {std::string(8, '\r') + line + "\r", DecodeOutcome::DONE, Damage::NONE, abc},
        {"\r" + line + "\r" + "garbage \xff after it", DecodeOutcome::DONE, Damage::NONE, abc},
        {std::string(9, '\n') + line + "\r", DecodeOutcome::DONE, Damage::NONE, padded},
        {"", DecodeOutcome::DONE, Damage::NONE, padded},
        {"\r", DecodeOutcome::DONE, Damage::NONE, padded},
        {"\rsome text\r", DecodeOutcome::DONE, Damage::NONE, padded},
        {"\r=asciiconv", DecodeOutcome::DONE, Damage::NONE, padded},
        {"\r=asciiconvert size=3\r", DecodeOutcome::DONE, Damage::NONE, padded},
        {"\r" + line, DecodeOutcome::DAMAGED, Damage::BAD_TRAILER, padded},
        {"\r=asciiconv s", DecodeOutcome::DAMAGED, Damage::BAD_TRAILER, padded},
        {"\r=asciiconv \r", DecodeOutcome::DAMAGED, Damage::BAD_TRAILER, padded},
        {"\r=asciiconv size=03 xxh3=78af5f94892f3950\r", DecodeOutcome::DAMAGED, Damage::BAD_TRAILER, padded},
        {"\r=asciiconv size= xxh3=78af5f94892f3950\r", DecodeOutcome::DAMAGED, Damage::BAD_TRAILER, padded},
        {"\r=asciiconv size=3  xxh3=78af5f94892f3950\r", DecodeOutcome::DAMAGED, Damage::BAD_TRAILER, padded},
        {"\r=asciiconv size=3 xxh3=78AF5F94892F3950\r", DecodeOutcome::DAMAGED, Damage::BAD_TRAILER, padded},
        {"\r=asciiconv size=3 xxh3=78af5f94892f395\r", DecodeOutcome::DAMAGED, Damage::BAD_TRAILER, padded},
        {"\r=asciiconv size=3 xxh3=78af5f94892f39500\r", DecodeOutcome::DAMAGED, Damage::BAD_TRAILER, padded},
        {"\r" + line + " \r", DecodeOutcome::DAMAGED, Damage::BAD_TRAILER, padded},
        {"\r=asciiconv size=18446744073709551616 xxh3=78af5f94892f3950\r", DecodeOutcome::DAMAGED,
         Damage::BAD_TRAILER, padded},
        {"\r=asciiconv size=18446744073709551615 xxh3=78af5f94892f3950\r", DecodeOutcome::DAMAGED,
         Damage::SIZE_MISMATCH, padded},
        {"\r=asciiconv size=2 xxh3=78af5f94892f3950\r", DecodeOutcome::DAMAGED, Damage::SIZE_MISMATCH, padded},
        {"\r=asciiconv size=6 xxh3=78af5f94892f3950\r", DecodeOutcome::DAMAGED, Damage::SIZE_MISMATCH, padded},
        {"\r=asciiconv size=4 xxh3=78af5f94892f3950\r", DecodeOutcome::DAMAGED, Damage::CHECKSUM_MISMATCH,
         std::string("abc\0", 4)},
        {"\r=asciiconv size=3 xxh3=78af5f94892f3951\r", DecodeOutcome::DAMAGED, Damage::CHECKSUM_MISMATCH, abc},
        // Fields after the hash: known, unknown, and broken.
        {"\r" + line + " name=abc.txt\r", DecodeOutcome::DONE, Damage::NONE, abc},
        {"\r" + line + " part=3 future-key=x=y%%\r", DecodeOutcome::DONE, Damage::NONE, abc},
        {"\r" + line + " empty=\r", DecodeOutcome::DONE, Damage::NONE, abc},
        {"\r" + line + " k=" + std::string(998 - line.size() - 3, 'v') + "\r", DecodeOutcome::DONE, Damage::NONE, abc},
        {"\r" + line + " k=" + std::string(999 - line.size() - 3, 'v') + "\r", DecodeOutcome::DAMAGED,
         Damage::BAD_TRAILER, padded},
        {"\r" + line + " k=" + std::string(5000, 'v') + "\r", DecodeOutcome::DAMAGED, Damage::BAD_TRAILER, padded},
        {"\r" + line + " name=a name=b\r", DecodeOutcome::DAMAGED, Damage::BAD_TRAILER, padded},
        {"\r" + line + " k=1 k=1\r", DecodeOutcome::DAMAGED, Damage::BAD_TRAILER, padded},
        {"\r" + line + " name=a%2\r", DecodeOutcome::DAMAGED, Damage::BAD_TRAILER, padded},
        {"\r" + line + " name=a%zz\r", DecodeOutcome::DAMAGED, Damage::BAD_TRAILER, padded},
        {"\r" + line + " Name=a\r", DecodeOutcome::DAMAGED, Damage::BAD_TRAILER, padded},
        {"\r" + line + " =a\r", DecodeOutcome::DAMAGED, Damage::BAD_TRAILER, padded},
        {"\r" + line + " name\r", DecodeOutcome::DAMAGED, Damage::BAD_TRAILER, padded},
        {"\r" + line + " name=a\tb\r", DecodeOutcome::DAMAGED, Damage::BAD_TRAILER, padded},
        {"\r" + line + " name=\xc3\xbc\r", DecodeOutcome::DAMAGED, Damage::BAD_TRAILER, padded},
        {"\r" + line + "  name=a\r", DecodeOutcome::DAMAGED, Damage::BAD_TRAILER, padded},
        {"\r" + line + "name=a\r", DecodeOutcome::DAMAGED, Damage::BAD_TRAILER, padded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        Bytes file = bytes_of(body + c.after);
        for (std::size_t window : {1, 7, 4096}) {
            MemorySource source(file, window);
            MemorySink sink(window);
            DecodeResult result = decode_from_ascii(source, sink);
            EXPECT_EQ(result.outcome, c.outcome);
            EXPECT_EQ(result.damaged.damage, c.damage);
            EXPECT_EQ(result.trailer.has_value(), c.outcome == DecodeOutcome::DONE && c.output == abc);
            EXPECT_EQ(text_of(sink.flushed()), c.output);
        }
    }
    Decoded named = decode(bytes_of(body + "\r" + line + " part=3 name=a%2Fb%25 x=%\r"));
    ASSERT_TRUE(named.result.trailer);
    EXPECT_EQ(named.result.trailer->name, "a/b%");
    EXPECT_EQ(named.result.trailer->field("part"), "3");
    EXPECT_EQ(named.result.trailer->field("x"), "%");
    EXPECT_EQ(named.result.trailer->field("name"), std::nullopt) << "the name is kept apart, decoded";
    Decoded short_by_one = decode(bytes_of(body + "\r=asciiconv size=6 xxh3=78af5f94892f3950\r"));
    EXPECT_EQ(short_by_one.result.damaged.trailer_size, 6u);
    EXPECT_EQ(short_by_one.result.damaged.body_bytes, 6u);
}

// A trailer file with any one byte changed, or cut off anywhere: the decoder
// agrees with the reference, which knows the line only by its grammar; no
// change is taken for a checked file unless the bytes are still right, and
// every body character changed to another is reported as damage.
TEST(Decoder, EveryChangeOfATrailerFileIsCaught)
{
    const Bytes input = random_bytes(100, 41);
    for (const Bytes& file : {reference_encode_with_trailer(input), reference_encode_with_trailer(input, "a b%.c")}) {
        const std::size_t end_marker = reference_decode(file).stop_offset;
        const std::size_t body = text_of(file).find(std::string(HEADER_LENGTH, HEADER_BYTE)) + HEADER_LENGTH;
        const unsigned char changes[] = {'0', 'o', 'H', '1', '9', 'a', 'f', '=', ' ', '\r', '\n', END_BYTE, 0xFF};
        for (std::size_t at = 0; at <= file.size(); ++at) {
            std::vector<Bytes> changed_files = {Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at))};
            for (unsigned char to : changes) {
                if (at < file.size() && file[at] != to) {
                    changed_files.push_back(file);
                    changed_files.back()[at] = to;
                }
            }
            for (const Bytes& changed : changed_files) {
                SCOPED_TRACE(std::to_string(at) + ": " + std::to_string(changed.size()) + " bytes");
                ReferenceDecode expected = reference_decode_checked(changed);
                MemorySource source(changed, 13);
                MemorySink sink(10);
                DecodeResult result = decode_from_ascii(source, sink);
                ASSERT_EQ(int(result.outcome), int(expected.outcome));
                ASSERT_EQ(result.damaged.damage, expected.damage);
                ASSERT_EQ(result.trailer.has_value(), expected.trailer);
                ASSERT_EQ(sink.flushed(), expected.output);
                if (result.trailer) {
                    ASSERT_EQ(sink.written(), input);
                    ASSERT_EQ(result.trailer->name, expected.name);
                }
                bool body_character_changed = changed.size() == file.size() && at >= body && at < end_marker &&
                                              file[at] != LINE_BREAK && changed[at] >= '0' && changed[at] <= 'o';
                if (body_character_changed) {
                    ASSERT_EQ(result.outcome, DecodeOutcome::DAMAGED);
                }
            }
        }
    }
}

// Files one after another in one stream, as cat or a mailbox has them: each
// decoding leaves the input where find_header finds the next file, whether a
// trailer line, text or nothing at all stands between them. A header byte
// right after an end marker is no trailer line, and stays for the next file.
TEST(Decoder, FilesOneAfterAnotherInOneStream)
{
    const Bytes a = bytes_of("abc"), b = random_bytes(100, 7);
    auto joined = [](const Bytes& first, const std::string& between, const Bytes& second) {
        Bytes stream = first;
        stream.insert(stream.end(), between.begin(), between.end());
        stream.insert(stream.end(), second.begin(), second.end());
        return stream;
    };
    const Bytes classic_a = reference_encode(a), named_a = reference_encode_with_trailer(a, "a");
    const Bytes classic_b = reference_encode(b), named_b = reference_encode_with_trailer(b, "b");
    const Bytes padded_a = reference_decode(classic_a).output, padded_b = reference_decode(classic_b).output;
    struct Case {
        Bytes stream;
        Bytes first, second;
    } cases[] = {
        {joined(classic_a, "", classic_b), padded_a, padded_b},
        {joined(named_a, "", named_b), a, b},
        {joined(classic_a, "", named_b), padded_a, b},
        {joined(named_a, "\nFrom: someone\n\n", classic_b), a, padded_b},
        {joined(Bytes(classic_a.begin(), classic_a.end() - 1), "", named_b), padded_a, b},  // 04, then the header
    };
    for (const Case& c : cases) {
        for (std::size_t window : {1, 7, 4096}) {
            SCOPED_TRACE(std::to_string(&c - cases) + ", window " + std::to_string(window));
            MemorySource source(c.stream, window);
            std::vector<Bytes> outputs;
            for (bool first = true; first || find_header(source); first = false) {
                MemorySink sink;
                DecodeResult result = decode_from_ascii(source, sink, {.after_header = !first});
                ASSERT_EQ(result.outcome, DecodeOutcome::DONE);
                outputs.push_back(sink.flushed());
            }
            EXPECT_EQ(outputs, (std::vector<Bytes>{c.first, c.second}));
        }
    }
}

// After the end marker the decoder reads no further than the longest line
// it looks for, whatever follows.
TEST(Decoder, ReadsLittleAfterTheEndMarker)
{
    for (const std::string& after : {std::string(100000, 'x'), std::string(100000, '\r'), "\r=asciiconv size=" + std::string(100000, '1')}) {
        Bytes file = bytes_of(HEADER + "HF9S0000\x04" + after);
        MemorySource source(file, 64);
        MemorySink sink;
        decode_from_ascii(source, sink);
        EXPECT_LE(source.position(), HEADER_LENGTH + 9 + TRAILER_LINE_ENDS + TRAILER_MAX_LENGTH);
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
            ASSERT_EQ(result.bad.byte, bad) << at;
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
