// Written from the rules of the format, a byte at a time, and on purpose in
// another shape than the codec's own code: the header as a run of positions,
// the body as one loop over its bytes, the group's fields picked out of its
// three bytes one by one.
#include "support/plain_codec.h"

namespace asciiconv::testing {

int plain_encode_to_ascii(ByteSource& input, ByteSink& output)
{
    bool write_failed = false;
    auto put = [&](unsigned char byte) { write_failed = output.put(byte) < 0 || write_failed; };

    for (int i = 0; i < HEADER_LENGTH; ++i)
        put(HEADER_BYTE);
    if (write_failed)
        return WRITE_FAILED;

    int line_length = FIRST_LINE_LENGTH;  // body characters before the next line break
    int on_line = 0;
    bool input_ended = false;
    while (!input_ended && !write_failed) {
        unsigned b[GROUP_BYTES] = {0, 0, 0};
        for (int i = 0; i < GROUP_BYTES && !input_ended; ++i) {
            int byte = input.get();
            if (byte >= 0)
                b[i] = static_cast<unsigned>(byte);
            else if (input.failed())
                return write_failed ? WRITE_FAILED : WRITE_OK;  // a damaged input is not converted
            else
                input_ended = true;
        }
        const unsigned fields[GROUP_CHARS] = {b[0] >> 2, ((b[0] & 3) << 4) | (b[1] >> 4),
                                              ((b[1] & 15) << 2) | (b[2] >> 6), b[2] & 63};
        for (unsigned field : fields) {
            put(static_cast<unsigned char>(ALPHABET_BASE + field));
            if (++on_line == line_length) {
                put(LINE_BREAK);
                on_line = 0;
                line_length = LINE_LENGTH;
            }
        }
        if (input_ended) {
            put(END_BYTE);
            put(LINE_BREAK);
        }
    }
    return write_failed ? WRITE_FAILED : WRITE_OK;
}

DecodeResult plain_decode_from_ascii(ByteSource& input, ByteSink& output)
{
    // The header ends where HEADER_LENGTH header bytes in a row end.
    std::uint64_t run_starts_at = input.position();
    for (;;) {
        int byte = input.get();
        if (byte < 0)
            return {DecodeOutcome::HEADER_MISSING, WRITE_OK, -1};
        if (byte != HEADER_BYTE)
            run_starts_at = input.position();
        else if (input.position() - run_starts_at == HEADER_LENGTH)
            break;
    }

    bool write_failed = false;
    std::uint32_t group = 0;
    int characters = 0;  // of the group so far
    for (;;) {
        int byte = input.get();
        if (byte == LINE_BREAK || byte == LINE_FEED)
            continue;
        if (byte == END_BYTE)  // stop reading here; a group cut short gives nothing
            return {DecodeOutcome::DONE, WRITE_OK, -1};
        if (byte < ALPHABET_BASE || byte >= ALPHABET_BASE + ALPHABET_SIZE)  // -1 too: no end marker
            return {DecodeOutcome::BAD_CHARACTER, WRITE_OK, byte};
        group = (group << 6) | static_cast<std::uint32_t>(byte - ALPHABET_BASE);
        if (++characters < GROUP_CHARS)
            continue;
        const unsigned char bytes[GROUP_BYTES] = {static_cast<unsigned char>(group >> 16),
                                                  static_cast<unsigned char>(group >> 8),
                                                  static_cast<unsigned char>(group)};
        for (unsigned char b : bytes)
            write_failed = output.put(b) < 0 || write_failed;
        if (write_failed)
            return {DecodeOutcome::DONE, WRITE_FAILED, -1};
        group = 0;
        characters = 0;
    }
}

}  // namespace asciiconv::testing
