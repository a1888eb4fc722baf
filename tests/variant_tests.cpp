// Every variant against the byte-at-a-time rules: the same bytes, the same
// status and outcome, the same bytes reaching a sink that fails from byte k
// on, and the input left at the same place, whatever the sizes of the input
// windows and of the output buffer. A variant this CPU cannot run is skipped.
#include <gtest/gtest.h>

#include <functional>
#include <vector>
#include <random>

#include "codec/codec.h"
#include "support/memory_streams.h"
#include "support/plain_codec.h"
#include "support/reference_codec.h"
#include "support/rewrapped.h"

namespace asciiconv {

// A variant by its name in the test's report.
void PrintTo(CodecVariant variant, std::ostream* out) { *out << variant_name(variant); }

}  // namespace asciiconv

namespace asciiconv::testing {
namespace {

// How the streams around a conversion behave.
struct Shape {
    std::size_t window = 4096;
    std::size_t capacity = 4096;
    std::size_t sink_fails_at = NEVER;
    std::size_t source_fails_at = NEVER;
};

std::string describe(const Shape& shape, std::size_t input_size)
{
    return "input " + std::to_string(input_size) + " window " + std::to_string(shape.window) + " capacity " +
           std::to_string(shape.capacity) + " sink fails at " + std::to_string(shape.sink_fails_at) +
           " source fails at " + std::to_string(shape.source_fails_at);
}

// All that a conversion leaves behind.
struct Trace {
    int write_status = 0;
    DecodeOutcome outcome = DecodeOutcome::DONE;
    int bad_byte = 0;
    bool trailer = false;
    Damage damage = Damage::NONE;
    std::uint64_t trailer_size = 0;
    std::uint64_t body_bytes = 0;
    std::uint64_t input_position = 0;
    bool input_failed = false;
    Bytes written_during;  // reached the sink before the caller's flush
    bool final_flush = false;
    Bytes written;

    bool operator==(const Trace&) const = default;
};

using Conversion = std::function<void(ByteSource&, ByteSink&, Trace&)>;

Trace run(const Conversion& conversion, const Bytes& input, const Shape& shape)
{
    MemorySource source(input, shape.window, shape.source_fails_at);
    MemorySink sink(shape.capacity, shape.sink_fails_at);
    Trace trace;
    conversion(source, sink, trace);
    trace.input_position = source.position();
    trace.input_failed = source.failed();
    trace.written_during = sink.written();
    trace.final_flush = sink.flush();
    trace.written = sink.written();
    return trace;
}

Conversion encoder(std::function<int(ByteSource&, ByteSink&)> encode)
{
    return [encode](ByteSource& in, ByteSink& out, Trace& trace) { trace.write_status = encode(in, out); };
}

Conversion decoder(std::function<DecodeResult(ByteSource&, ByteSink&)> decode)
{
    return [decode](ByteSource& in, ByteSink& out, Trace& trace) {
        DecodeResult result = decode(in, out);
        trace.write_status = result.write_status;
        trace.outcome = result.outcome;
        trace.bad_byte = result.bad.byte;
        trace.trailer = result.trailer.has_value();
        trace.damage = result.damaged.damage;
        trace.trailer_size = result.damaged.trailer_size;
        trace.body_bytes = result.damaged.body_bytes;
    };
}

Conversion plain_encoder(EncodeOptions options)
{
    return encoder([options](ByteSource& in, ByteSink& out) { return plain_encode_to_ascii(in, out, options); });
}

Conversion plain_decoder(DecodeOptions options)
{
    return decoder([options](ByteSource& in, ByteSink& out) { return plain_decode_from_ascii(in, out, options); });
}

const Conversion PLAIN_ENCODER = plain_encoder({});
const EncodeOptions WITH_TRAILER = {.trailer = true};
const DecodeOptions IGNORING_GARBAGE = {.ignore_garbage = true};

// Every variant there is: one that cannot run here is a skipped test that
// says why, so a green run shows what it left out.
class EveryVariant : public ::testing::TestWithParam<CodecVariant> {
protected:
    void SetUp() override
    {
        if (const char* reason = why_variant_cannot_run(GetParam()))
            GTEST_SKIP() << variant_name(GetParam()) << " not run: " << reason;
    }

    Conversion fast_encoder(EncodeOptions options = {}) const
    {
        return encoder([v = GetParam(), options](ByteSource& in, ByteSink& out) {
            return encode_to_ascii(in, out, options, v);
        });
    }
    Conversion fast_decoder(DecodeOptions options = {}) const
    {
        return decoder([v = GetParam(), options](ByteSource& in, ByteSink& out) {
            return decode_from_ascii(in, out, options, v);
        });
    }

    ::testing::AssertionResult encodes_like_plain(const Bytes& input, const Shape& shape, EncodeOptions options = {}) const
    {
        return same_trace(fast_encoder(options), plain_encoder(options), input, shape);
    }
    ::testing::AssertionResult decodes_like_plain(const Bytes& file, const Shape& shape, DecodeOptions options = {}) const
    {
        return same_trace(fast_decoder(options), plain_decoder(options), file, shape);
    }

private:
    static ::testing::AssertionResult same_trace(const Conversion& fast, const Conversion& plain, const Bytes& input,
                                                 const Shape& shape)
    {
        Trace got = run(fast, input, shape), expected = run(plain, input, shape);
        if (got == expected)
            return ::testing::AssertionSuccess();
        std::size_t first_difference = 0;
        while (first_difference < std::min(got.written.size(), expected.written.size()) &&
               got.written[first_difference] == expected.written[first_difference])
            ++first_difference;
        return ::testing::AssertionFailure()
               << describe(shape, input.size()) << ": status " << got.write_status << " vs " << expected.write_status
               << ", outcome " << int(got.outcome) << " vs " << int(expected.outcome) << ", bad byte " << got.bad_byte
               << " vs " << expected.bad_byte << ", trailer " << got.trailer << " vs " << expected.trailer
               << ", damage " << int(got.damage) << " vs " << int(expected.damage) << ", position " << got.input_position << " vs "
               << expected.input_position << ", " << got.written_during.size() << " bytes written during vs "
               << expected.written_during.size() << ", " << got.written.size() << " in all vs "
               << expected.written.size() << ", first difference at " << first_difference;
    }
};

// Window and buffer sizes around the vector widths and a line period.
const std::size_t SPAN_SIZES[] = {1, 2, 3, 5, 28, 33, 48, 64, 65, 66, 100, 723, 968, 4096};

// The shapes: whole windows and buffers, sizes around the vector widths, and
// windows of up to 17 bytes with buffers of up to 23, so that the byte rules
// and the kernels meet at every offset.
TEST_P(EveryVariant, EverySizeMatchesTheReferenceAndThePlainRules)
{
    std::size_t spans = std::size(SPAN_SIZES);
    for (std::size_t n = 0; n <= 3000; ++n) {
        Bytes input = random_bytes(n, static_cast<unsigned>(n));
        Bytes file = reference_encode(input);
        Bytes trailer_file = reference_encode_with_trailer(input);
        const Shape shapes[] = {{}, {SPAN_SIZES[n % spans], SPAN_SIZES[(n / spans) % spans]}, {1 + n % 17, 1 + (n * 7) % 23}};
        for (const Shape& shape : shapes) {
            ASSERT_TRUE(encodes_like_plain(input, shape));
            ASSERT_TRUE(decodes_like_plain(file, shape));
            ASSERT_TRUE(encodes_like_plain(input, shape, WITH_TRAILER));
            ASSERT_TRUE(decodes_like_plain(trailer_file, shape));
        }
        ASSERT_EQ(run(fast_encoder(), input, {}).written, file) << n;
        ASSERT_EQ(run(fast_encoder(WITH_TRAILER), input, {}).written, trailer_file) << n;
        Bytes padded = input;
        padded.resize(decoded_size(n), 0);
        ASSERT_EQ(run(fast_decoder(), file, {}).written, padded) << n;
        Trace exact = run(fast_decoder(), trailer_file, {});
        ASSERT_EQ(exact.written, input) << n;
        ASSERT_TRUE(exact.trailer) << n;
    }
}

// Every first window size, so a window edge falls at every offset of the
// input, and every output buffer size up to a few vectors and line periods.
TEST_P(EveryVariant, EveryWindowAndBufferSize)
{
    Bytes input = random_bytes(1600, 11);
    Bytes file = reference_encode(input);
    Bytes trailer_file = reference_encode_with_trailer(input);
    for (std::size_t size = 1; size <= trailer_file.size() + 1; ++size) {
        ASSERT_TRUE(encodes_like_plain(input, {.window = size}));
        ASSERT_TRUE(decodes_like_plain(file, {.window = size}));
        ASSERT_TRUE(encodes_like_plain(input, {.window = size}, WITH_TRAILER));
        ASSERT_TRUE(decodes_like_plain(trailer_file, {.window = size}));
        if (size <= 1000) {
            ASSERT_TRUE(encodes_like_plain(input, {.capacity = size}));
            ASSERT_TRUE(decodes_like_plain(file, {.window = 1 + size % 200, .capacity = size}));
            ASSERT_TRUE(encodes_like_plain(input, {.capacity = size}, WITH_TRAILER));
            ASSERT_TRUE(decodes_like_plain(trailer_file, {.window = 1 + size % 200, .capacity = size}));
        }
    }
}

// Every line end at widths on both sides of where each kernel's own line
// ends start (8 on 64-bit words, 32 and 64 on the vectors) and of where
// AVX2 stops putting lines together in a buffer (192), of the lengths that
// mail and the format use, the format's lines, one line, and
// a trailer line or none: at every first window size and at buffer sizes
// that cut lines and line ends anywhere, against the plain rules and the
// reference; a failing sink gets a true prefix of the file.
TEST_P(EveryVariant, EveryLineEndAndLineLength)
{
    const LineEnd line_ends[] = {LineEnd::CR, LineEnd::LF, LineEnd::CRLF};
    const int widths[] = {FORMAT_COLUMNS, 1, 3, 7, 8, 9, 31, 32, 33, 63, 64, 65, 76, 191, 192, 193, 241, 1000};
    std::vector<EncodeOptions> layouts = {{.trailer = false, .line_end = LineEnd::LF, .columns = 0}};
    for (LineEnd line_end : line_ends) {
        for (int columns : widths)
            layouts.push_back({.trailer = columns != 64, .line_end = line_end, .columns = columns});
    }
    for (const EncodeOptions& layout : layouts) {
        const std::string line_end = layout.line_end == LineEnd::CR ? "\r" : layout.line_end == LineEnd::LF ? "\n" : "\r\n";
        for (std::size_t n : {0, 1, 2, 180, 541, 1600, 20000}) {
            Bytes input = random_bytes(n, static_cast<unsigned>(n) + 7);
            Bytes file = reference_batch_encode(input, line_end, layout.columns);
            if (!layout.trailer) {  // the earlier layout without its trailer line: no begin line either
                file = reference_earlier_batch_encode(input, line_end, layout.columns);
                file.resize(file.size() - reference_earlier_trailer(input).size() + 1 - line_end.size());
            }
            ASSERT_EQ(run(fast_encoder(layout), input, {}).written, file)
                << n << " line end " << line_end.size() << " columns " << layout.columns;
            for (std::size_t size : SPAN_SIZES) {
                ASSERT_TRUE(encodes_like_plain(input, {.window = size}, layout));
                ASSERT_TRUE(encodes_like_plain(input, {.window = 1 + size % 29, .capacity = size}, layout));
                ASSERT_TRUE(encodes_like_plain(input, {.capacity = 4096, .sink_fails_at = size * 3}, layout))
                    << line_end.size() << " columns " << layout.columns;
            }
        }
    }
}

// A sink that fails from byte k on, for every k: the same bytes reach it,
// and the same status comes back, as with a put per byte.
TEST_P(EveryVariant, SinkFailingFromEveryByte)
{
    for (std::size_t n : {0, 1, 2, 3, 47, 48, 181, 182, 183, 723, 1000}) {
        Bytes input = random_bytes(n, 12);
        Bytes file = reference_encode(input);
        Bytes trailer_file = reference_encode_with_trailer(input);
        for (std::size_t capacity : {1, 7, 64, 65, 100, 4096}) {
            for (std::size_t k = 0; k <= trailer_file.size() + 1; ++k) {
                ASSERT_TRUE(encodes_like_plain(input, {.capacity = capacity, .sink_fails_at = k}));
                ASSERT_TRUE(decodes_like_plain(file, {.capacity = capacity, .sink_fails_at = k}));
                ASSERT_TRUE(encodes_like_plain(input, {.capacity = capacity, .sink_fails_at = k}, WITH_TRAILER));
                ASSERT_TRUE(decodes_like_plain(trailer_file, {.capacity = capacity, .sink_fails_at = k}));
            }
        }
    }
}

// A read that fails from byte k on, for every k.
TEST_P(EveryVariant, SourceFailingFromEveryByte)
{
    Bytes input = random_bytes(800, 13);
    Bytes file = reference_encode(input);
    for (std::size_t k = 0; k <= file.size(); ++k) {
        std::size_t window = SPAN_SIZES[k % std::size(SPAN_SIZES)];
        ASSERT_TRUE(encodes_like_plain(input, {.window = window, .source_fails_at = k}));
        ASSERT_TRUE(decodes_like_plain(file, {.window = window, .source_fails_at = k}));
    }
}

// Line ends put in at every place, alone, paired, and strewn at random in the
// body, so that a vector holds none, one or several; in the header they break
// the run of header bytes.
TEST_P(EveryVariant, LineEndsAnywhere)
{
    Bytes file = reference_encode(random_bytes(300, 14));
    const std::string line_ends[] = {"\r", "\n", "\r\n", "\r\r", "\n\n\n"};
    for (std::size_t at = 0; at < file.size(); ++at) {
        for (const std::string& line_end : line_ends) {
            Bytes changed = file;
            changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(at), line_end.begin(), line_end.end());
            ASSERT_TRUE(decodes_like_plain(changed, {}));
            ASSERT_TRUE(decodes_like_plain(changed, {.window = 97, .capacity = 70}));
        }
    }
    std::mt19937 generator(15);
    for (unsigned one_in : {2, 7, 40, 300}) {
        Bytes strewn;
        for (std::size_t i = 0; i < file.size(); ++i) {
            while (i >= HEADER_LENGTH && generator() % one_in == 0)
                strewn.push_back(generator() % 2 ? LINE_BREAK : LINE_FEED);
            strewn.push_back(file[i]);
        }
        ASSERT_TRUE(decodes_like_plain(strewn, {}));
        ASSERT_EQ(run(fast_decoder(), strewn, {}).written, run(fast_decoder(), file, {}).written);
    }
}

// The layouts that text transport leaves, each line end after so many body
// characters: CRLF or LF at 76 or 241 columns, a line end after every
// character or two, and widths around the vectors, so that a vector holds
// several line ends, a pair cut by its edge, or little else.
struct Layout {
    std::size_t every;
    std::string line_end;
};
const Layout DENSE_LAYOUTS[] = {{76, "\r\n"}, {76, "\n"},     {241, "\r\n"}, {1, "\n"},     {1, "\r\n"},
                                {2, "\n\r"},  {3, "\r\r\n"}, {31, "\n"},     {63, "\r\n"}, {64, "\n\n"}};

// Every dense layout decodes to the same bytes as the file the encoder
// wrote, and the same as the byte rules give, whatever the window and buffer
// sizes, and with a sink that fails part way.
TEST_P(EveryVariant, DenseLineEndsDecodeLikeThePlainRules)
{
    for (std::size_t n : {0, 50, 181, 1000, 3000}) {
        Bytes input = random_bytes(n, 17);
        Bytes padded = input;
        padded.resize(decoded_size(n), 0);
        Bytes file = reference_encode(input);
        for (const Layout& layout : DENSE_LAYOUTS) {
            Bytes relaid = rewrapped(file, layout.every, layout.line_end);
            for (Shape shape : {Shape{}, Shape{.window = 97, .capacity = 70}, Shape{.window = 130, .capacity = 64},
                                Shape{.window = 1000, .capacity = 100, .sink_fails_at = n / 2}}) {
                ASSERT_TRUE(decodes_like_plain(relaid, shape)) << "every " << layout.every;
            }
            ASSERT_EQ(run(fast_decoder(), relaid, {}).written, padded) << "every " << layout.every;
        }
    }
}

// Runs of line ends of lengths around one and two vectors, starting at every
// place of the first lines of a file with CRLF every 76 characters, so that
// they cross vector edges and, in small windows, window edges.
TEST_P(EveryVariant, RunsOfLineEndsAcrossVectorAndWindowEdges)
{
    Bytes file = rewrapped(reference_encode(random_bytes(200, 18)), 76, "\r\n");
    for (std::size_t run_length : {2, 3, 4, 5, 31, 32, 33, 61, 62, 63, 64, 65, 66, 129}) {
        Bytes line_ends;
        for (std::size_t i = 0; i < run_length; ++i)
            line_ends.push_back(i % 3 == 0 ? LINE_BREAK : LINE_FEED);
        for (std::size_t at = HEADER_LENGTH; at < HEADER_LENGTH + 160; ++at) {
            Bytes changed = file;
            changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(at), line_ends.begin(), line_ends.end());
            ASSERT_TRUE(decodes_like_plain(changed, {})) << run_length << " at " << at;
            ASSERT_TRUE(decodes_like_plain(changed, {.window = 100 + at % 37})) << run_length << " at " << at;
        }
    }
}

// A bad byte, the end marker or the end of the input at every place of the
// file, clean or among dense line ends, and with the trailer line: the same
// complete groups written, the same outcome and byte, the input left just
// after that byte. In a trailer file this damages the body, the end marker
// or the line itself.
TEST_P(EveryVariant, BadByteOrEndMarkerAtEveryPlace)
{
    Bytes clean = reference_encode(random_bytes(260, 16));
    const int stoppers[] = {' ', HEADER_BYTE, '/', 'p', 'z', 0x80, 0xEF, 0xFF, END_BYTE, -1};
    for (const Bytes& file : {clean, rewrapped(clean, 76, "\r\n"), rewrapped(clean, 1, "\n"),
                              reference_encode_with_trailer(random_bytes(260, 16))}) {
        for (std::size_t at = 0; at < file.size(); ++at) {
            for (int stopper : stoppers) {
                Bytes changed(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
                if (stopper >= 0) {
                    changed.push_back(static_cast<unsigned char>(stopper));
                    changed.insert(changed.end(), file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
                }
                ASSERT_TRUE(decodes_like_plain(changed, {}));
                ASSERT_TRUE(decodes_like_plain(changed, {.window = 70, .capacity = 50}));
            }
        }
    }
}

// Bytes outside the alphabet strewn through the body, singly and in runs:
// with ignore_garbage the same as the plain rules, and a trailer file still
// comes back exactly.
TEST_P(EveryVariant, IgnoredGarbageAnywhereInTheBody)
{
    const Bytes input = random_bytes(700, 17);
    const Bytes file = reference_encode_with_trailer(input);
    const std::size_t body_end = file.size() - reference_trailer(input).size() - 2;
    const unsigned char garbage[] = {' ', '\t', '\f', HEADER_BYTE, 'p', 0x7F, 0xFF, '\r'};
    std::mt19937 generator(18);
    const std::size_t body = text_of(file).find(std::string(HEADER_LENGTH, HEADER_BYTE)) + HEADER_LENGTH;
    for (unsigned one_in : {2, 9, 64, 500}) {
        Bytes strewn(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(body));
        for (std::size_t i = body; i < file.size(); ++i) {
            while (i < body_end && generator() % one_in == 0)
                strewn.push_back(garbage[generator() % std::size(garbage)]);
            strewn.push_back(file[i]);
        }
        for (Shape shape : {Shape{}, Shape{.window = 33, .capacity = 65}, Shape{.window = 1, .capacity = 1}}) {
            ASSERT_TRUE(decodes_like_plain(strewn, shape, IGNORING_GARBAGE)) << one_in;
            ASSERT_TRUE(decodes_like_plain(strewn, shape)) << one_in;
        }
        Trace decoded = run(fast_decoder(IGNORING_GARBAGE), strewn, {});
        ASSERT_EQ(decoded.outcome, DecodeOutcome::DONE) << one_in;
        ASSERT_TRUE(decoded.trailer) << one_in;
        ASSERT_EQ(decoded.written, input) << one_in;
    }
}

INSTANTIATE_TEST_SUITE_P(Every, EveryVariant, ::testing::ValuesIn(EVERY_VARIANT),
                         [](const ::testing::TestParamInfo<CodecVariant>& info) {
                             return std::string(variant_name(info.param));
                         });

}  // namespace
}  // namespace asciiconv::testing
