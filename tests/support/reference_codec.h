// The ASCII file format computed the obvious way over whole buffers, as the
// yardstick for the streaming codec and every fast variant of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "codec/codec.h"
#include "support/memory_streams.h"

namespace asciiconv::testing {

// The whole ASCII file for these bytes, as the interactive program writes it.
Bytes reference_encode(const Bytes& input);

// XXH3, 64 bits, seed 0, in one call to the library.
std::uint64_t reference_xxh3(const Bytes& bytes);

// "=asciiconv size=<n> xxh3=<16 hex>", with a name " name=<percent-encoded>",
// then " check=<8 hex>" (the low 32 bits of XXH3 of what comes before it),
// and a carriage return. The earlier version's line has no check.
std::string reference_trailer(const Bytes& input, const std::optional<std::string>& name = std::nullopt);
std::string reference_earlier_trailer(const Bytes& input, const std::optional<std::string>& name = std::nullopt);
std::string reference_check(const std::string& line);

// The ASCII file with "=asciiconv begin" and a carriage return before the
// header and the size and checksum line after the end marker.
Bytes reference_encode_with_trailer(const Bytes& input, const std::optional<std::string>& name = std::nullopt);

// The file as asciiconv-batch writes it: the trailer line, and `line_end`
// wherever the format has a CR (the line breaks, the end marker's second
// byte, the end of the trailer line). The line breaks come after every
// `columns` body characters, none for 0, and for -1 the format's own.
// The trailer line carries `name`, as reference_trailer writes it.
// The begin line, "=asciiconv begin" and `line_end`, comes before the
// header. The earlier version wrote neither it nor the line's check.
Bytes reference_batch_encode(const Bytes& input, const std::string& line_end = "\n", int columns = -1,
                             const std::optional<std::string>& name = std::nullopt);
Bytes reference_earlier_batch_encode(const Bytes& input, const std::string& line_end = "\n", int columns = -1,
                                     const std::optional<std::string>& name = std::nullopt);

enum class ReferenceOutcome { DONE, HEADER_MISSING, BAD_CHARACTER, DAMAGED };

struct ReferenceDecode {
    ReferenceOutcome outcome;
    Bytes output;              // every complete group before the stop, or with a trailer line what it counts
    std::size_t stop_offset;   // offset of the byte that stopped the body (its end for a missing marker)
    Damage damage = Damage::NONE;
    bool trailer = false;      // a trailer line was there and the body agreed with it
    std::uint64_t trailer_size = 0;
    std::uint64_t body_bytes = 0;
    std::optional<std::string> name = {};  // with a line that carries one, decoded
};

// The rules every reader of the format applies, which ignore everything
// after the end marker. With ignore_garbage the body's bytes outside the
// alphabet (but the end marker) are skipped.
ReferenceDecode reference_decode(const Bytes& file, bool ignore_garbage = false);

// The same, then the trailer line, if there is one, checked against the body.
ReferenceDecode reference_decode_checked(const Bytes& file, bool ignore_garbage = false);

}  // namespace asciiconv::testing
