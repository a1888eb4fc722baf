#include "support/plain_codec.h"

namespace asciiconv::testing {

namespace {

// Puts a byte and lowers the status when the put fails.
void put_noting_failure(ByteSink& output, unsigned char byte, int& write_status)
{
    if (output.put(byte) < 0)
        write_status = WRITE_FAILED;
}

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

int plain_encode_to_ascii(ByteSource& input, ByteSink& output)
{
    int write_status = WRITE_OK;
    for (int i = 0; i < HEADER_LENGTH; ++i)
        put_noting_failure(output, HEADER_BYTE, write_status);
    if (write_status == WRITE_FAILED)
        return write_status;

    int input_flag = 1;
    int column = 0;
    for (;;) {
        std::uint32_t group = 0;
        for (int i = 0; i < GROUP_BYTES; ++i) {
            int byte = 0;
            if (input_flag == 1) {
                byte = input.get();
                if (byte < 0) {
                    if (input.failed())
                        return write_status;  // a damaged input is not converted
                    input_flag = -1;
                    byte = 0;
                }
            }
            group = (group << 8) | static_cast<std::uint32_t>(byte);
        }
        for (int i = 0; i < GROUP_CHARS; ++i) {
            unsigned value = (group >> 18) & 63;
            group = (group & 0x3FFFF) << 6;
            put_noting_failure(output, static_cast<unsigned char>(ALPHABET_BASE + value), write_status);
            if (column > LINE_LENGTH - 1) {
                column = 0;
                put_noting_failure(output, LINE_BREAK, write_status);
            }
            ++column;
        }
        if (input_flag == -1) {
            put_noting_failure(output, END_BYTE, write_status);
            put_noting_failure(output, LINE_BREAK, write_status);
        }
        if (input_flag == -1 || write_status == WRITE_FAILED)
            return write_status;
    }
}

DecodeResult plain_decode_from_ascii(ByteSource& input, ByteSink& output)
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

}  // namespace asciiconv::testing
