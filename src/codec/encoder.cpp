// The encoder: whole spans of the input through a kernel, and each group that
// a window or buffer edge cuts, or that ends the input, by the byte rules.
#include "codec/variants.h"

namespace asciiconv {

namespace {

enum class GroupEnd { GO_ON, LAST };

// Puts a byte and lowers the status when the put fails.
inline void put_noting_failure(ByteSink& output, unsigned char byte, int& write_status)
{
    if (output.put(byte) < 0)
        write_status = WRITE_FAILED;
}

// Encodes as many whole groups as the input window and the output room hold.
void encode_available_groups(kernels::EncodeKernel kernel, ByteSource& input, ByteSink& output, int& until_break)
{
    kernels::EncodeProgress done = kernel(input.data(), input.available(), output.data(), output.room(), until_break);
    input.consume(done.consumed);
    output.commit(done.produced);
    until_break = done.until_break;
}

// One group a byte at a time: three gets, four puts and the line break due.
// At the end of the input the group is padded and the end marker follows; a
// failed read ends the conversion before the group is written.
GroupEnd encode_group_by_bytes(ByteSource& input, ByteSink& output, int& until_break, int& write_status)
{
    GroupEnd end = GroupEnd::GO_ON;
    std::uint32_t group = 0;
    for (int i = 0; i < GROUP_BYTES; ++i) {
        int byte = end == GroupEnd::GO_ON ? input.get() : 0;
        if (byte < 0) {
            if (input.failed())
                return GroupEnd::LAST;  // a damaged input is not converted
            end = GroupEnd::LAST;
            byte = 0;
        }
        group = (group << 8) | static_cast<std::uint32_t>(byte);
    }
    for (int shift = 18; shift >= 0; shift -= 6) {
        put_noting_failure(output, static_cast<unsigned char>(ALPHABET_BASE + ((group >> shift) & 63)), write_status);
        if (--until_break == 0) {
            put_noting_failure(output, LINE_BREAK, write_status);
            until_break = LINE_LENGTH;
        }
    }
    if (end == GroupEnd::LAST) {
        put_noting_failure(output, END_BYTE, write_status);
        put_noting_failure(output, LINE_BREAK, write_status);
    }
    return end;
}

}  // namespace

int encode_to_ascii(ByteSource& input, ByteSink& output, CodecVariant variant)
{
    int write_status = WRITE_OK;
    for (int i = 0; i < HEADER_LENGTH; ++i)
        put_noting_failure(output, HEADER_BYTE, write_status);
    if (write_status == WRITE_FAILED)
        return write_status;

    kernels::EncodeKernel kernel = descriptor_of(variant).encode;
    int until_break = FIRST_LINE_LENGTH;
    for (;;) {
        encode_available_groups(kernel, input, output, until_break);
        if (encode_group_by_bytes(input, output, until_break, write_status) == GroupEnd::LAST ||
            write_status == WRITE_FAILED)
            return write_status;
    }
}

int encode_to_ascii(ByteSource& input, ByteSink& output)
{
    return encode_to_ascii(input, output, fastest_variant());
}

}  // namespace asciiconv
