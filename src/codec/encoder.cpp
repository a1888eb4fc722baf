// The encoder: whole spans of the input through a kernel, and each group that
// a window or buffer edge cuts, or that ends the input, by the byte rules.
// With the trailer line, the input is hashed span by span as the kernel
// takes it, while it is still in the caches.
//
// The kernels put the line ends in place as they go, on the lines their
// variant lays out; any other line goes through a small buffer that the
// kernel fills without them, copied out a line at a time.
#include <algorithm>
#include <cstring>

#include "codec/trailer_line.h"
#include "codec/variants.h"
#include "format/begin_line.h"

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

// The lines as the kernels take them.
kernels::BodyLines body_lines_of(const Layout& layout)
{
    kernels::BodyLines lines{layout.line_length, {}, static_cast<int>(layout.line_end.size())};
    layout.line_end.copy(reinterpret_cast<char*>(lines.end), sizeof lines.end);
    return lines;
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

// Encodes as many whole groups as the input window and the output room hold,
// the kernel putting the line ends in place.
void encode_available_groups(kernels::EncodeKernel kernel, ByteSource& input, ByteSink& output,
                             const kernels::BodyLines& lines, int& until_break, ContentHash* hash)
{
    kernels::EncodeProgress done =
        kernel(input.data(), input.available(), output.data(), output.room(), until_break, lines);
    if (hash)
        hash->add(input.data(), done.consumed);
    input.consume(done.consumed);
    output.commit(done.produced);
    until_break = done.until_break;
}

// How many body characters fit into `room` bytes with the line ends that
// fall among them, and after them: a line end follows its line's last
// character at once.
std::size_t characters_fitting(std::size_t room, int until_break, const Layout& layout)
{
    const std::size_t first = static_cast<std::size_t>(until_break);
    const std::size_t end = layout.line_end.size();
    if (room < first + end)
        return std::min(room, first - 1);
    const std::size_t line = static_cast<std::size_t>(layout.line_length);
    const std::size_t after_first = room - first - end;
    return first + after_first / (line + end) * line + std::min(after_first % (line + end), line - 1);
}

// Copies body characters out with the line ends among them; the room must
// hold them all (characters_fitting).
unsigned char* copy_laid_out(const unsigned char* characters, std::size_t count, unsigned char* out,
                             const Layout& layout, int& until_break)
{
    while (count > 0) {
        std::size_t piece = std::min(count, static_cast<std::size_t>(until_break));
        std::memcpy(out, characters, piece);
        out += piece;
        characters += piece;
        count -= piece;
        until_break -= static_cast<int>(piece);
        if (until_break == 0) {
            out += layout.line_end.copy(reinterpret_cast<char*>(out), layout.line_end.size());
            until_break = layout.line_length;
        }
    }
    return out;
}

// The same for the lines the kernel does not lay out: it writes the
// characters alone into a small buffer, and they are copied out with the
// line ends among them, as many groups as the output room holds.
void encode_available_groups_laid_out(kernels::EncodeKernel kernel, ByteSource& input, ByteSink& output,
                                      const Layout& layout, int& until_break, ContentHash* hash)
{
    unsigned char characters[16 * 1024];
    // The kernel's last group needs a line end's room beyond it, which it never fills here.
    constexpr std::size_t MOST_GROUPS = (sizeof characters - 8) / GROUP_CHARS;
    for (;;) {
        std::size_t groups = std::min({input.available() / GROUP_BYTES, MOST_GROUPS,
                                       characters_fitting(output.room(), until_break, layout) / GROUP_CHARS});
        if (groups == 0)
            return;
        std::size_t taken = groups * GROUP_BYTES;
        kernels::EncodeProgress done =
            kernel(input.data(), taken, characters, sizeof characters, NO_BREAK, kernels::FORMAT_LINES);
        if (hash)
            hash->add(input.data(), taken);
        unsigned char* end = copy_laid_out(characters, done.produced, output.data(), layout, until_break);
        input.consume(taken);
        output.commit(static_cast<std::size_t>(end - output.data()));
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
    if (options.trailer) {
        for (char c : begin_line(options.line_end))
            put_noting_failure(output, static_cast<unsigned char>(c), write_status);
    }
    for (int i = 0; i < HEADER_LENGTH; ++i)
        put_noting_failure(output, HEADER_BYTE, write_status);
    if (write_status == WRITE_FAILED)
        return write_status;

    const VariantDescriptor& descriptor = descriptor_of(variant);
    kernels::EncodeKernel kernel = descriptor.encode;
    ContentHash content_hash(descriptor.hash);
    ContentHash* hash = options.trailer ? &content_hash : nullptr;
    const Layout layout = layout_of(options);
    const kernels::BodyLines lines = body_lines_of(layout);
    const bool kernel_lays_out = layout.breaks && lays_out_lines(descriptor, lines);
    std::uint64_t start = input.position();
    int until_break = layout.first_line;
    for (;;) {
        if (!layout.breaks) {
            int no_break = NO_BREAK;
            encode_available_groups(kernel, input, output, lines, no_break, hash);
        } else if (kernel_lays_out) {
            encode_available_groups(kernel, input, output, lines, until_break, hash);
        } else {
            encode_available_groups_laid_out(kernel, input, output, layout, until_break, hash);
        }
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
