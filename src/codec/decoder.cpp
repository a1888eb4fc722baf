#include "codec/codec.h"

namespace asciiconv {

namespace {

// Reads up to and including the first run of HEADER_LENGTH header bytes.
bool skip_to_header(ByteSource& input)
{
    int run = 0;
    while (run < HEADER_LENGTH) {
        int byte = input.get();
        if (byte < 0)
            return false;
        run = byte == HEADER_BYTE ? run + 1 : 0;
    }
    return true;
}

int next_body_byte(ByteSource& input)
{
    int byte;
    do
        byte = input.get();
    while (byte == LINE_BREAK || byte == LINE_FEED);
    return byte;
}

}  // namespace

DecodeResult decode_from_ascii(ByteSource& input, ByteSink& output)
{
    if (!skip_to_header(input))
        return {DecodeOutcome::HEADER_MISSING, WRITE_OK, -1};

    int write_status = WRITE_OK;
    for (;;) {
        std::uint32_t group = 0;
        for (int i = 0; i < GROUP_CHARS; ++i) {
            int byte = next_body_byte(input);
            if (byte == END_BYTE)  // the characters of a group cut short are dropped
                return {DecodeOutcome::DONE, write_status, -1};
            int value = byte - ALPHABET_BASE;
            if (value < 0 || value >= ALPHABET_SIZE)
                return {DecodeOutcome::BAD_CHARACTER, write_status, byte};
            group = ((group << 6) | static_cast<std::uint32_t>(value)) & 0xFFFFFF;
        }
        for (int i = 0; i < GROUP_BYTES; ++i) {
            // Once a write has failed the status stays failed: bytes were lost.
            if (output.put(static_cast<unsigned char>(group >> 16)) < 0)
                write_status = WRITE_FAILED;
            group = (group & 0xFFFF) << 8;
        }
        if (write_status == WRITE_FAILED)
            return {DecodeOutcome::DONE, write_status, -1};
    }
}

}  // namespace asciiconv
