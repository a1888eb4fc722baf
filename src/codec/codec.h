// The ASCII file codec: turns any byte stream into an ASCII file and back.
// It reads and writes the streams it is given and never closes them.
#pragma once

#include <span>

#include "codec/ascii_format.h"
#include "codec/byte_stream.h"

namespace asciiconv {

// Write status, a two-valued flag.
constexpr int WRITE_OK = 1;
constexpr int WRITE_FAILED = -1;

enum class DecodeOutcome { DONE, HEADER_MISSING, BAD_CHARACTER };

struct DecodeResult {
    DecodeOutcome outcome;
    int write_status;  // meaningful with DONE
    int bad_byte;      // with BAD_CHARACTER: the byte, or -1 for the end of the input
};

// Writes the whole input as an ASCII file. Returns the write status: -1 when
// any write failed. A failed read stops the encoder at once, without the end
// marker; the caller tells that case by input.failed().
int encode_to_ascii(ByteSource& input, ByteSink& output);

// Skips to the header and writes the bytes the body carries, up to the end
// marker, where it stops reading. After BAD_CHARACTER a bad byte stands at
// input.position() - 1; the end of the input at input.position().
DecodeResult decode_from_ascii(ByteSource& input, ByteSink& output);

// The machine code that does the bulk of the work. Every variant writes the
// same bytes and leaves the streams in the same state; they differ in speed.
enum class CodecVariant { PORTABLE, AVX2, AVX512_VBMI, NEON };

const char* variant_name(CodecVariant variant);

// The variants this CPU can run, slowest first. The last one is what
// encode_to_ascii and decode_from_ascii use.
std::span<const CodecVariant> runnable_variants();

// The same conversions on a chosen variant, which must be runnable here.
int encode_to_ascii(ByteSource& input, ByteSink& output, CodecVariant variant);
DecodeResult decode_from_ascii(ByteSource& input, ByteSink& output, CodecVariant variant);

}  // namespace asciiconv
