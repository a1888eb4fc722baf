#include "codec/trailer_line.h"

namespace asciiconv {

namespace {

// The next byte, left in the input; -1 at its end.
int peek(ByteSource& input) { return input.available() > 0 || input.refill() ? *input.data() : END_OF_STREAM; }

}  // namespace

TrailerReading read_trailer(ByteSource& input)
{
    const TrailerReading none{TrailerFound::NONE, {}};
    for (int skipped = 0; is_line_end(peek(input)); ++skipped) {
        if (skipped == TRAILER_LINE_ENDS)
            return none;
        input.consume(1);
    }
    // Each byte is looked at before it is taken, so that what is no line,
    // such as the header of a next file, stays in the input.
    char line[TRAILER_MAX_LENGTH];
    std::size_t length = 0;
    int byte;
    for (byte = peek(input); byte >= 0 && !is_line_end(byte); byte = peek(input)) {
        if (length < TRAILER_TAG.size() && byte != TRAILER_TAG[length])
            return none;
        if (length == TRAILER_MAX_LENGTH - 1)
            return {TrailerFound::DAMAGED, {}};
        line[length++] = static_cast<char>(byte);
        input.consume(1);
    }
    if (length < TRAILER_TAG.size())
        return none;
    if (byte < 0)  // a line cut off before its end
        return {TrailerFound::DAMAGED, {}};
    input.consume(1);
    return parse_trailer_line(std::string_view(line, length));
}

bool write_trailer_line(ByteSink& output, const Trailer& trailer, LineEnd line_end)
{
    char line[TRAILER_LINE_BUFFER];
    std::size_t length = format_trailer_line(trailer, line_end, line);
    bool written = true;
    for (std::size_t i = 0; i < length; ++i)
        written = output.put(static_cast<unsigned char>(line[i])) >= 0 && written;
    return written;
}

}  // namespace asciiconv
