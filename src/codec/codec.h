// The ASCII file codec: turns any byte stream into an ASCII file and back.
// It reads and writes the streams it is given and never closes them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "codec/byte_stream.h"
#include "codec/content_hash.h"
#include "format/ascii_format.h"
#include "format/layout.h"
#include "format/trailer.h"

namespace asciiconv {

// Write status, a two-valued flag.
constexpr int WRITE_OK = 1;
constexpr int WRITE_FAILED = -1;

// DAMAGED: the file carries a size and checksum line (format/trailer.h) that
// does not parse, or that the body does not agree with. SPILL_FAILED comes
// only from the channel reader (channels/channel_reader.h): the input could
// not be put aside to be read again, so a trailer line could not be looked for.
enum class DecodeOutcome { DONE, HEADER_MISSING, BAD_CHARACTER, DAMAGED, SPILL_FAILED };

// TRAILER_MISSING: the file began with the line that says a trailer line
// follows (format/begin_line.h), and none came: it was lost or cut.
enum class Damage { NONE, SIZE_MISMATCH, CHECKSUM_MISMATCH, BAD_TRAILER, TRAILER_MISSING };

// Where the strict rules stopped a body.
struct BadCharacter {
    int byte = END_OF_STREAM;  // the byte, or -1 for the end of the input before the end marker
    std::uint64_t offset = 0;  // where it, or the end of the input, stands
};

// How a file's trailer line and its body disagree.
struct Damaged {
    Damage damage = Damage::NONE;
    std::uint64_t trailer_size = 0;  // with SIZE_MISMATCH: what the line says
    std::uint64_t body_bytes = 0;    // with SIZE_MISMATCH: what the body's groups hold, padding included
};

// What a decoding gives: its outcome, what goes with every outcome, and for
// each outcome what it alone carries.
struct DecodeResult {
    DecodeOutcome outcome = DecodeOutcome::DONE;
    int write_status = WRITE_OK;   // the decoder's write status: -1 once a write failed
    std::uint64_t skipped = 0;     // bytes that ignore_garbage skipped
    std::optional<Trailer> trailer = std::nullopt;  // with DONE: the line that gave the size and checksum, both agreeing
    BadCharacter bad = {};         // with BAD_CHARACTER
    Damaged damaged = {};          // with DAMAGED
    // With SPILL_FAILED: what the format's rules alone find wrong with the
    // file, told first: HEADER_MISSING where no header stood before the
    // line, BAD_CHARACTER (the byte in `bad`) where the body stopped at it,
    // DONE where they found nothing.
    DecodeOutcome strict_fault = DecodeOutcome::DONE;
    // With trailer: the name and the other fields are as written, by the
    // line's check; or the line has none and the file is of an earlier
    // version. Otherwise only the size and checksum are vouched for.
    bool name_known_whole = true;
};

// The trailer line ends with the line end chosen, as the end marker does; a
// reader of the format skips any of them.
struct EncodeOptions {
    bool trailer = false;  // write the begin line before the header and the trailer line after the end marker
    const Trailer* fields = nullptr;  // with trailer: the name and other fields the line carries, if any
    LineEnd line_end = LineEnd::CR;
    int columns = FORMAT_COLUMNS;  // or a line end after every this many body characters; 0: none
};

struct DecodeOptions {
    bool ignore_garbage = false;  // skip every body byte outside the alphabet instead of stopping at it
    bool after_header = false;    // the caller has read the header already, with find_header
    bool after_begin_line = false;  // the caller has read the file's begin line (a part's place line)
};

// Writes the whole input as an ASCII file. Returns the write status: -1 when
// any write failed. A failed read stops the encoder at once, without the end
// marker; the caller tells that case by input.failed().
int encode_to_ascii(ByteSource& input, ByteSink& output, EncodeOptions options = {});

// Skips to the header and writes the bytes the body carries, up to the end
// marker, then reads the trailer line if there is one. With a valid line
// exactly the bytes it counts are written (the last group is held back until
// then, so the padding never reaches the output); without one, every group,
// padding included. After BAD_CHARACTER a bad byte stands at
// input.position() - 1; the end of the input at input.position(). Never
// SPILL_FAILED.
DecodeResult decode_from_ascii(ByteSource& input, ByteSink& output, DecodeOptions options = {});

// The checksum of the trailer line, fed piece by piece, on the fastest build
// this CPU runs: for whoever checks carried bytes beside the codec.
ContentHash new_content_hash();

// Reads up to and including the next header: false when the input ends
// first. In a stream of several ASCII files (a mailbox, files joined with
// cat) each decoding leaves the input right after its file's trailer line or
// end marker, where this finds the next.
bool find_header(ByteSource& input);

// The machine code that does the bulk of the work. Every variant writes the
// same bytes and leaves the streams in the same state; they differ in speed.
enum class CodecVariant { PORTABLE, AVX2, AVX512_VBMI, NEON };

// Every variant there is, whether or not this build holds it and this CPU
// runs it.
constexpr CodecVariant EVERY_VARIANT[] = {CodecVariant::PORTABLE, CodecVariant::AVX2, CodecVariant::AVX512_VBMI,
                                          CodecVariant::NEON};

const char* variant_name(CodecVariant variant);

// The variants this CPU can run, slowest first. The last one is what
// encode_to_ascii and decode_from_ascii use.
std::span<const CodecVariant> runnable_variants();

// Why a variant cannot run here, in a few words ("not built for this
// target", "this CPU lacks ..."); null when it can.
const char* why_variant_cannot_run(CodecVariant variant);

// The same conversions on a chosen variant, which must be runnable here.
int encode_to_ascii(ByteSource& input, ByteSink& output, EncodeOptions options, CodecVariant variant);
DecodeResult decode_from_ascii(ByteSource& input, ByteSink& output, DecodeOptions options, CodecVariant variant);

}  // namespace asciiconv
