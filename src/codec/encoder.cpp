// The encoder: whole spans of the input through a kernel, and each group that
// a window or buffer edge cuts, or that ends the input, by the byte rules.
// With the trailer line, the input is hashed span by span as the kernel
// takes it, while it is still in the caches.
#include "codec/trailer.h"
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
void encode_available_groups(kernels::EncodeKernel kernel, ByteSource& input, ByteSink& output, int& until_break,
                             ContentHash* hash)
{
    kernels::EncodeProgress done = kernel(input.data(), input.available(), output.data(), output.room(), until_break);
    if (hash)
        hash->add(input.data(), done.consumed);
    input.consume(done.consumed);
    output.commit(done.produced);
    until_break = done.until_break;
}

// One group a byte at a time: three gets, four puts and the line break due.
// At the end of the input the group is padded and the end marker follows; a
// failed read ends the conversion before the group is written.
GroupEnd encode_group_by_bytes(ByteSource& input, ByteSink& output, int& until_break, int& write_status,
                               ContentHash* hash)
{
    GroupEnd end = GroupEnd::GO_ON;
    std::uint32_t group = 0;
    unsigned char taken[GROUP_BYTES];
    std::size_t count = 0;
    for (int i = 0; i < GROUP_BYTES; ++i) {
        int byte = end == GroupEnd::GO_ON ? input.get() : 0;
        if (byte < 0) {
            if (input.failed())
                return GroupEnd::LAST;  // a damaged input is not converted
            end = GroupEnd::LAST;
            byte = 0;
        } else if (end == GroupEnd::GO_ON) {
            taken[count++] = static_cast<unsigned char>(byte);
        }
        group = (group << 8) | static_cast<std::uint32_t>(byte);
    }
    if (hash)
        hash->add(taken, count);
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

// The line with the size and hash of the input, and the fields asked for.
void write_trailer(ByteSink& output, std::uint64_t size, std::uint64_t hash, const Trailer* fields,
                   int& write_status)
{
    Trailer trailer = fields ? *fields : Trailer{};
    trailer.size = size;
    trailer.hash = hash;
    char line[TRAILER_MAX_LENGTH];
    std::size_t length = format_trailer(trailer, line);
    for (std::size_t i = 0; i < length; ++i)
        put_noting_failure(output, static_cast<unsigned char>(line[i]), write_status);
}

}  // namespace

int encode_to_ascii(ByteSource& input, ByteSink& output, EncodeOptions options, CodecVariant variant)
{
    int write_status = WRITE_OK;
    for (int i = 0; i < HEADER_LENGTH; ++i)
        put_noting_failure(output, HEADER_BYTE, write_status);
    if (write_status == WRITE_FAILED)
        return write_status;

    const VariantDescriptor& descriptor = descriptor_of(variant);
    kernels::EncodeKernel kernel = descriptor.encode;
    ContentHash content_hash(descriptor.hash);
    ContentHash* hash = options.trailer ? &content_hash : nullptr;
    std::uint64_t start = input.position();
    int until_break = FIRST_LINE_LENGTH;
    for (;;) {
        encode_available_groups(kernel, input, output, until_break, hash);
        GroupEnd end = encode_group_by_bytes(input, output, until_break, write_status, hash);
        if (end == GroupEnd::LAST && hash && !input.failed())
            write_trailer(output, input.position() - start, hash->value(), options.fields, write_status);
        if (end == GroupEnd::LAST || write_status == WRITE_FAILED)
            return write_status;
    }
}

int encode_to_ascii(ByteSource& input, ByteSink& output, EncodeOptions options)
{
    return encode_to_ascii(input, output, options, fastest_variant());
}

}  // namespace asciiconv
