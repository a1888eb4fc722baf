// The encoder: whole spans of the input through a kernel, and each group that
// a window or buffer edge cuts, or that ends the input, by the byte rules.
// With the trailer line, the input is hashed span by span as the kernel
// takes it, while it is still in the caches.
//
// The kernels break lines at the format's lengths with a LINE_BREAK. A line
// end of one other byte is put in its place afterwards (one store a line); no
// line ends at all, or other lengths or CR LF, go through a small buffer that
// the kernel fills without breaks.
#include <algorithm>
#include <cstring>

#include "codec/trailer_line.h"
#include "codec/variants.h"

namespace asciiconv {

namespace {

enum class GroupEnd { GO_ON, LAST };

// More body characters than one kernel call writes: a count that never runs out.
constexpr int NO_BREAK = 1 << 30;

struct Layout {
    std::string_view line_end;
    bool breaks;      // false: the body is one line
    int first_line;   // body characters before the first line end
    int line_length;  // and between the later ones
};

Layout layout_of(const EncodeOptions& options)
{
    const LineBreaks breaks = line_breaks_of(options.columns);
    return {line_end_text(options.line_end), breaks.breaks, static_cast<int>(breaks.first_line),
            static_cast<int>(breaks.line_length)};
}

// Whether the kernel's own line breaks serve, with one byte put in place of each.
bool kernel_breaks_lines(const Layout& layout)
{
    return layout.line_end.size() == 1 && layout.first_line == FIRST_LINE_LENGTH && layout.line_length == LINE_LENGTH;
}

// Puts a byte and lowers the status when the put fails.
inline void put_noting_failure(ByteSink& output, unsigned char byte, int& write_status)
{
    if (output.put(byte) < 0)
        write_status = WRITE_FAILED;
}

void put_line_end(ByteSink& output, const Layout& layout, int& write_status)
{
    for (char c : layout.line_end)
        put_noting_failure(output, static_cast<unsigned char>(c), write_status);
}

// One body character and the line end that falls due after it.
inline void put_body_character(ByteSink& output, unsigned char c, const Layout& layout, int& until_break,
                               int& write_status)
{
    put_noting_failure(output, c, write_status);
    if (layout.breaks && --until_break == 0) {
        put_line_end(output, layout, write_status);
        until_break = layout.line_length;
    }
}

// The kernel wrote LINE_BREAK after the first `until_break` characters of
// `out` and then after every LINE_LENGTH more; each becomes the byte asked.
void replace_line_breaks(unsigned char* out, std::size_t produced, int until_break, unsigned char line_end)
{
    for (std::size_t at = static_cast<std::size_t>(until_break); at < produced; at += LINE_LENGTH + 1)
        out[at] = line_end;
}

// Encodes as many whole groups as the input window and the output room hold,
// the kernel breaking the lines.
void encode_available_groups(kernels::EncodeKernel kernel, ByteSource& input, ByteSink& output, const Layout& layout,
                             int& until_break, ContentHash* hash)
{
    int kernel_until_break = layout.breaks ? until_break : NO_BREAK;
    kernels::EncodeProgress done =
        kernel(input.data(), input.available(), output.data(), output.room(), kernel_until_break);
    if (hash)
        hash->add(input.data(), done.consumed);
    if (layout.breaks && layout.line_end[0] != LINE_BREAK)
        replace_line_breaks(output.data(), done.produced, until_break, static_cast<unsigned char>(layout.line_end[0]));
    input.consume(done.consumed);
    output.commit(done.produced);
    if (layout.breaks)
        until_break = done.until_break;
}

// The same for any other layout: the kernel writes the characters alone into
// a small buffer, and they go out a group at a time with the line ends among
// them. A failed write ends the conversion after its group, as in the byte
// rules, and the input is taken only up to there.
void encode_available_groups_laid_out(kernels::EncodeKernel kernel, ByteSource& input, ByteSink& output,
                                      const Layout& layout, int& until_break, int& write_status, ContentHash* hash)
{
    unsigned char characters[16 * 1024];
    for (;;) {
        kernels::EncodeProgress done =
            kernel(input.data(), input.available(), characters, sizeof characters, NO_BREAK);
        std::size_t taken = 0;
        for (std::size_t i = 0; i < done.produced && write_status == WRITE_OK; i += GROUP_CHARS) {
            for (std::size_t k = i; k < i + GROUP_CHARS; ++k)
                put_body_character(output, characters[k], layout, until_break, write_status);
            taken += GROUP_BYTES;
        }
        if (hash)
            hash->add(input.data(), taken);
        input.consume(taken);
        if (taken == 0 || write_status == WRITE_FAILED)
            return;
    }
}

// One group a byte at a time: three gets, four puts and the line end due.
// At the end of the input the group is padded and the end marker follows; a
// failed read ends the conversion before the group is written.
GroupEnd encode_group_by_bytes(ByteSource& input, ByteSink& output, const Layout& layout, int& until_break,
                               int& write_status, ContentHash* hash)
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
        put_body_character(output, static_cast<unsigned char>(ALPHABET_BASE + ((group >> shift) & 63)), layout,
                           until_break, write_status);
    }
    if (end == GroupEnd::LAST) {
        put_noting_failure(output, END_BYTE, write_status);
        put_line_end(output, layout, write_status);
    }
    return end;
}

// The line with the size and hash of the input, and the fields asked for.
void write_trailer(ByteSink& output, std::uint64_t size, std::uint64_t hash, const Trailer* fields,
                   LineEnd line_end, int& write_status)
{
    Trailer trailer = fields ? *fields : Trailer{};
    trailer.size = size;
    trailer.hash = hash;
    if (!write_trailer_line(output, trailer, line_end))
        write_status = WRITE_FAILED;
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
    const Layout layout = layout_of(options);
    const bool kernel_breaks = !layout.breaks || kernel_breaks_lines(layout);
    std::uint64_t start = input.position();
    int until_break = layout.first_line;
    for (;;) {
        if (kernel_breaks)
            encode_available_groups(kernel, input, output, layout, until_break, hash);
        else
            encode_available_groups_laid_out(kernel, input, output, layout, until_break, write_status, hash);
        if (write_status == WRITE_FAILED)
            return write_status;
        GroupEnd end = encode_group_by_bytes(input, output, layout, until_break, write_status, hash);
        if (end == GroupEnd::LAST && hash && !input.failed())
            write_trailer(output, input.position() - start, hash->value(), options.fields, options.line_end,
                          write_status);
        if (end == GroupEnd::LAST || write_status == WRITE_FAILED)
            return write_status;
    }
}

int encode_to_ascii(ByteSource& input, ByteSink& output, EncodeOptions options)
{
    return encode_to_ascii(input, output, options, fastest_variant());
}

}  // namespace asciiconv
