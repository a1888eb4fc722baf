// The ASCII file format computed the obvious way over whole buffers, as the
// yardstick for the streaming codec and every fast variant of it.
#pragma once

#include "support/memory_streams.h"

namespace asciiconv::testing {

// The whole ASCII file for these bytes.
Bytes reference_encode(const Bytes& input);

enum class ReferenceOutcome { DONE, HEADER_MISSING, BAD_CHARACTER };

struct ReferenceDecode {
    ReferenceOutcome outcome;
    Bytes output;              // every complete group before the stop
    std::size_t stop_offset;   // offset of the byte that stopped the body (its end for a missing marker)
};

ReferenceDecode reference_decode(const Bytes& file);

}  // namespace asciiconv::testing
