// The size and checksum line (format/trailer.h) read from and written to
// the codec's streams.
#pragma once

#include "codec/byte_stream.h"
#include "format/layout.h"
#include "format/trailer.h"

namespace asciiconv {

// Reads what follows the END_BYTE: the line ends before the line, then the
// line. Stops at the first byte that shows there is no line (NONE), at the
// line's end, or once the line has passed TRAILER_MAX_LENGTH (DAMAGED); it
// never reads more than TRAILER_LINE_ENDS + TRAILER_MAX_LENGTH bytes.
TrailerReading read_trailer(ByteSource& input);

// Writes the line as format_trailer_line lays it out; false when a put failed.
bool write_trailer_line(ByteSink& output, const Trailer& trailer, LineEnd line_end);

}  // namespace asciiconv
