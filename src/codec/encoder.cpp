#include "codec/codec.h"

namespace asciiconv {

namespace {

// Puts a byte and lowers the status when the put fails.
inline void put_noting_failure(ByteSink& output, unsigned char byte, int& write_status)
{
    if (output.put(byte) < 0)
        write_status = WRITE_FAILED;
}

}  // namespace

int encode_to_ascii(ByteSource& input, ByteSink& output)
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

}  // namespace asciiconv
