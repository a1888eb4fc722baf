// --split: the input is read once, slice by slice, and each slice is encoded
// into a part of its own. The whole file's size and checksum, and with them
// the count and the set, are known only at the end of the input (a pipe
// tells no size beforehand), so every part's trailer line is added once all
// the bodies are written; then the parts take their names together. With
// --fence each part stands inside a fence of its own, measured on its text
// (batch/fencing.h).
#include "batch/splitting.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "batch/fencing.h"
#include "batch/pages.h"
#include "batch/parts.h"
#include "batch/opening.h"
#include "batch/recovery_parts.h"
#include "batch/report.h"
#include "codec/codec.h"
#include "codec/trailer_line.h"
#include "files/committed_set.h"
#include "files/file_errors.h"
#include "files/file_names.h"
#include "format/fence.h"
#include "terminal/progress.h"
#include "text/quoted_name.h"

namespace asciiconv::batch {

namespace {

using files::CommittedSet;
using files::FileSink;
using files::FileSource;

// The next `length` bytes of the input as a source of their own, window by
// window without a copy, counted into the slice's checksum and the whole
// file's as they pass.
class SliceSource final : public ByteSource {
public:
    SliceSource(ByteSource& input, std::uint64_t length, ContentHash& slice, ContentHash& whole)
        : input_(input), left_(length), slice_(slice), whole_(whole)
    {
    }

private:
    Refill fill_window() override
    {
        if (left_ == 0)
            return Refill::END;
        if (input_.available() == 0 && !input_.refill())
            return input_.failed() ? Refill::FAILED : Refill::END;
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(input_.available(), left_));
        set_window(input_.data(), n);
        slice_.add(input_.data(), n);
        whole_.add(input_.data(), n);
        input_.consume(n);
        left_ -= n;
        return Refill::DATA;
    }

    ByteSource& input_;
    std::uint64_t left_;
    ContentHash& slice_;
    ContentHash& whole_;
};

struct Slice {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint64_t hash;
    std::size_t fence;  // the length of the part's fence; 0 without --fence
};

// What a part may hold: its size, less the lines around its body.
struct PartRoom {
    std::uint64_t size;
    const std::optional<std::string>& name;
    LineEnd line_end;
    int columns;
    bool recovery;  // the set gets recovery parts, which must fit the size too

    std::uint64_t slice_length_inside(std::size_t fence) const
    {
        if (!recovery)
            return slice_length_for(size, name, line_end, columns, fence);
        return slice_length_beside_recovery(
            slice_length_for(part_size_beside_recovery(size), name, line_end, columns, fence));
    }
};

// Each part an ASCII file, or with --html a page.
std::vector<std::string> part_file_names(const std::string& base, std::uint64_t count, bool pages)
{
    std::vector<std::string> names;
    for (std::uint64_t number = 1; number <= count; ++number)
        names.push_back(part_file_name(base, number, count, pages ? PAGE_SUFFIX : ASCII_SUFFIX));
    return names;
}

// The parts of a file of `bytes` bytes cut in slices of `slice_length`.
std::uint64_t parts_of(std::uint64_t bytes, std::uint64_t slice_length)
{
    return bytes == 0 ? 1 : (bytes - 1) / slice_length + 1;
}

// When the input tells its size, the names the parts will take are known at
// once, and one already taken is told before any work is done; commit()
// checks again at the end either way.
bool a_name_is_taken(Reporter& reporter, const std::string& base, std::int64_t size, std::uint64_t slice_length,
                     bool force, bool pages)
{
    if (force || size == files::UNKNOWN_SIZE)
        return false;
    const std::uint64_t count = parts_of(static_cast<std::uint64_t>(size), slice_length);
    for (const std::string& name : part_file_names(base, count, pages)) {
        if (files::kind_of_name(name.c_str()) != files::FileKind::NONE) {
            reporter.complain(text::quoted_name(name), "already exists (use -f to replace it)");
            return true;
        }
    }
    return false;
}

// Every slice as a part in the set, each ending with its end marker; its
// trailer line comes later. False once a failure has been told, or when the
// input failed (which the caller tells).
bool write_bodies(Reporter& reporter, ByteSource& input, CommittedSet& set, const EncodeOptions& layout, bool pages,
                  std::uint64_t slice_length, ContentHash& whole, std::vector<Slice>& slices,
                  const std::string& base_shown)
{
    std::uint64_t offset = 0;
    bool full = true;
    do {
        std::unique_ptr<FileSink> part = set.add();
        if (!part) {
            reporter.complain(base_shown, with_reason("cannot create a part", files::last_error()));
            return false;
        }
        if (pages)
            put_page_head(*part);
        put_text(*part, part_place_line({slices.size() + 1, offset}, layout.line_end));
        ContentHash slice_hash = new_content_hash();
        SliceSource slice(input, slice_length, slice_hash, whole);
        encode_to_ascii(slice, *part, layout);
        if (input.failed())
            return false;
        if (!part->close()) {
            reporter.complain(base_shown, with_reason("write error", part->error_number()));
            return false;
        }
        slices.push_back({offset, slice.position(), slice_hash.value(), 0});
        offset += slice.position();
        full = slice.position() == slice_length;
    } while (full && (input.available() > 0 || input.refill()));
    return true;
}

// With --fence, each slice is put aside first and its fence measured. A
// fence longer than the shortest, which the slice's length counted on,
// takes room from the body: the slice is cut shorter until its part fits,
// and what it leaves is the start of the next. False once a failure has
// been told, or when the input failed (which the caller tells).
bool write_fenced_bodies(Reporter& reporter, ByteSource& input, CommittedSet& set, const EncodeOptions& layout, const PartRoom& room,
                         std::uint64_t slice_length, ContentHash& whole, std::vector<Slice>& slices,
                         const std::string& base_shown)
{
    InputAside aside;
    const TextWriter encoding = encoding_with(layout);
    std::uint64_t offset = 0;
    do {
        if (!aside.take(input, offset + slice_length, &whole)) {
            reporter.complain(base_shown, with_reason("cannot put the input aside to measure a fence", aside.error_number()));
            return false;
        }
        if (input.failed())
            return false;
        std::uint64_t length = std::min(slice_length, aside.size() - offset);
        std::size_t fence;
        while ((fence = fence_length_for(aside, offset, offset + length, encoding)) > 0 &&
               length > room.slice_length_inside(fence))
            length = room.slice_length_inside(fence);  // shorter each time: an empty slice fits any part
        std::unique_ptr<FileSink> part = set.add();
        if (!part) {
            reporter.complain(base_shown, with_reason("cannot create a part", files::last_error()));
            return false;
        }
        ContentHash slice_hash = new_content_hash();
        InputAside::Reading slice(aside, offset, offset + length, &slice_hash);
        if (fence > 0) {
            put_text(*part, fence_line(fence, layout.line_end));
            put_text(*part, part_place_line({slices.size() + 1, offset}, layout.line_end));
            encoding(slice, *part);
        }
        if (fence == 0 || slice.failed()) {
            reporter.complain(base_shown, with_reason("cannot read back the input put aside", files::last_error()));
            return false;
        }
        if (!part->close()) {
            reporter.complain(base_shown, with_reason("write error", part->error_number()));
            return false;
        }
        slices.push_back({offset, length, slice_hash.value(), fence});
        offset += length;
    } while (offset < aside.size() || input.available() > 0 || input.refill());
    return true;
}

// The trailer line at the end of each part, now that the whole is known.
bool write_trailers(Reporter& reporter, CommittedSet& set, const std::vector<Slice>& slices, const PartFields& common,
                    const std::optional<std::string>& name, LineEnd line_end, bool pages,
                    const std::string& base_shown)
{
    for (std::size_t i = 0; i < slices.size(); ++i) {
        std::unique_ptr<FileSink> part = set.reopen(i);
        if (!part) {
            reporter.complain(base_shown, with_reason("cannot open a part again", files::last_error()));
            return false;
        }
        Trailer trailer;
        trailer.size = slices[i].size;
        trailer.hash = slices[i].hash;
        trailer.name = name;
        PartFields fields = common;
        fields.place = {i + 1, slices[i].offset};
        add_part_fields(trailer, fields);
        write_trailer_line(*part, trailer, line_end);
        if (slices[i].fence > 0)
            put_text(*part, fence_line(slices[i].fence, line_end));
        if (pages)
            put_page_tail(*part);
        if (!part->close()) {
            reporter.complain(base_shown, with_reason("write error", part->error_number()));
            return false;
        }
    }
    return true;
}

}  // namespace

int split_into_parts(const Options& options, Reporter& reporter, const Trailer& fields)
{
    const std::string input_shown = shown_name(options.input_names[0], "standard input");
    const std::string base = is_standard_stream(options.output_name) ? options.input_names[0] : options.output_name;
    const std::string base_shown = text::quoted_name(base);
    auto input = open_input(reporter, options.input_names[0], input_shown);
    if (!input)
        return EXIT_FAILED;
    const std::optional<std::string>& name = fields.name;
    // Each part laid out as any file asciiconv-batch writes, its trailer
    // line added at the end.
    const EncodeOptions layout{.trailer = false, .line_end = options.line_end, .columns = options.columns};
    // A page's head and tail count in the part's size.
    const std::uint64_t around = options.html ? page_size() : 0;
    const bool recovery = options.recovery_percent != 0;
    const PartRoom room{options.split_size > around ? options.split_size - around : 0, name, options.line_end,
                        options.columns, recovery};
    const std::uint64_t slice_length =
        room.slice_length_inside(!options.fence ? 0 : recovery ? RECOVERY_PART_FENCE : SHORTEST_FENCE);
    if (slice_length == 0 && options.html) {
        reporter.complain(input_shown, "parts of " + std::to_string(options.split_size) +
                                           " bytes leave no room for a slice beside the page's own " +
                                           std::to_string(around) + " bytes");
        return EXIT_FAILED;
    }
    if (slice_length == 0) {
        reporter.complain(input_shown, "parts of " + std::to_string(options.split_size) +
                                           " bytes leave no room for a slice beside the name in the trailer line "
                                           "(--no-name leaves it out)");
        return EXIT_FAILED;
    }
    if (a_name_is_taken(reporter, base, input->size_to_read(), slice_length, options.force, options.html))
        return EXIT_FAILED;
    // A set too large for its recovery is told before any work when the input tells its size.
    if (recovery && input->size_to_read() != files::UNKNOWN_SIZE &&
        !recovery_parts_fit(reporter, parts_of(static_cast<std::uint64_t>(input->size_to_read()), slice_length),
                            options.recovery_percent, options.split_size, input_shown))
        return EXIT_FAILED;
    CommittedSet::Opening opening = CommittedSet::open(base.c_str());
    if (!opening.set) {
        reporter.complain(base_shown, with_reason("cannot create", opening.error_number));
        return EXIT_FAILED;
    }
    CommittedSet& set = *opening.set;

    std::vector<Slice> slices;
    ContentHash whole = new_content_hash();
    bool written;
    // With recovery parts the input is kept aside as it passes, to compute them from.
    KeptInput kept(*input);
    ByteSource& source = recovery ? static_cast<ByteSource&>(kept) : *input;
    {
        std::optional<terminal::ProgressLine> line;
        if (options.progress)
            line.emplace(*input, terminal::Screen::STANDARD_ERROR);
        written = options.fence ? write_fenced_bodies(reporter, source, set, layout, room, slice_length, whole, slices,
                                                      base_shown)
                                : write_bodies(reporter, source, set, layout, options.html, slice_length, whole, slices,
                                               base_shown);
    }
    if (!check_streams(reporter, *input, input_shown, nullptr, "") ||
        (recovery && !kept_whole(reporter, kept, input_shown)) || !written)
        return EXIT_FAILED;
    if (recovery && !recovery_parts_fit(reporter, slices.size(), options.recovery_percent, options.split_size,
                                        input_shown))
        return EXIT_FAILED;

    const std::uint64_t whole_size = input->position();
    const std::uint64_t whole_hash = whole.value();
    PartFields common{{0, 0}, slices.size(), whole_size, whole_hash, set_of(whole_size, whole_hash, slice_length)};
    if (!write_trailers(reporter, set, slices, common, name, options.line_end, options.html, base_shown))
        return EXIT_FAILED;
    std::uint64_t recovery_parts = 0;
    if (recovery) {
        std::vector<SliceSpan> spans;
        for (const Slice& slice : slices)
            spans.push_back({slice.offset, slice.size});
        if (!write_recovery_parts(reporter, set, kept, spans, common,
                                  {layout, options.fence, name, options.recovery_percent}, base_shown))
            return EXIT_FAILED;
        recovery_parts = recovery_part_count(common, options.recovery_percent);
    }
    files::OutputStatus status =
        set.commit(part_file_names(base, slices.size() + recovery_parts, options.html), options.force);
    if (status != files::OutputStatus::OK) {
        reporter.complain_about_output(status, set.error_number(), text::quoted_name(set.failed_name()));
        return EXIT_FAILED;
    }
    return EXIT_CONVERTED;
}

}  // namespace asciiconv::batch
