/*
 * Puts text inside a fence whose length depends on that text, by keeping the input in a spill file
 * and running the same writer over it twice. The first run feeds a sink that only measures, the
 * second the real output between two equal fence lines. An InputAside must be filled before a
 * Reading goes over it and must outlive that Reading, which refers to its spill file.
 */
#include "batch/fencing.h"

#include <algorithm>

#include "batch/report.h"
#include "files/file_errors.h"
#include "files/file_streams.h"
#include "format/fence.h"

namespace asciiconv::batch {

namespace {

// Takes what encoding writes, keeps none of it and measures it for its fence.
class FenceMeasuringSink final : public ByteSink {
public:
    FenceMeasuringSink() : buffer_(new unsigned char[files::READ_CHUNK_SIZE])
    {
        set_buffer(buffer_.get(), files::READ_CHUNK_SIZE);
    }
    std::size_t fence_length() const { return measure_.fence_length(); }

private:
    bool write_out(const unsigned char* bytes, std::size_t n) override
    {
        measure_.add(bytes, n);
        return true;
    }

    FenceMeasure measure_;
    std::unique_ptr<unsigned char[]> buffer_;
};

}  // namespace

bool put_text(ByteSink& sink, std::string_view text)
{
    for (char c : text) {
        if (sink.put(static_cast<unsigned char>(c)) < 0)
            return false;
    }
    return true;
}

bool InputAside::take(ByteSource& input, std::uint64_t until, ContentHash* whole)
{
    while (size_ < until && (input.available() > 0 || input.refill())) {
        // With 90 bytes kept, `until` at 100 and 64 available, n is 10; the other 54 stay in the
        // input for the next call.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(input.available(), until - size_));
        // On failure nothing of this chunk is hashed, consumed or counted in size_.
        if (!spill_.append(input.data(), n))
            return false;
        if (whole)
            whole->add(input.data(), n);
        input.consume(n);
        size_ += n;
    }
    return true;
}

InputAside::Reading::Reading(InputAside& aside, std::uint64_t from, std::uint64_t to, ContentHash* hash)
    : spill_(aside.spill_), at_(from), to_(to), hash_(hash), buffer_(new unsigned char[files::READ_CHUNK_SIZE])
{
}

ByteSource::Refill InputAside::Reading::fill_window()
{
    if (at_ >= to_)
        return Refill::END;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(files::READ_CHUNK_SIZE, to_ - at_));
    const long n = spill_.read_at(at_, buffer_.get(), want);
    if (n <= 0)
        return Refill::FAILED;  // what was put aside is there: a short read is a failure
    // Counted when loaded, not when consumed, so the hash covers the whole range only once reading
    // has reached its end.
    if (hash_)
        hash_->add(buffer_.get(), static_cast<std::size_t>(n));
    at_ += static_cast<std::uint64_t>(n);
    set_window(buffer_.get(), static_cast<std::size_t>(n));
    return Refill::DATA;
}

TextWriter encoding_with(const EncodeOptions& options)
{
    // The options are copied, but `fields` in them is a pointer: its Trailer must outlive the
    // returned writer.
    return [options](ByteSource& input, ByteSink& output) { encode_to_ascii(input, output, options); };
}

std::size_t fence_length_for(InputAside& aside, std::uint64_t from, std::uint64_t to, const TextWriter& write)
{
    InputAside::Reading text(aside, from, to);
    FenceMeasuringSink measure;
    write(text, measure);
    // Text still in the buffer has not been measured; without this, a backtick run near the end
    // could be missed.
    measure.flush();
    return text.failed() ? 0 : measure.fence_length();
}

bool encode_fenced(Reporter& reporter, ByteSource& input, ByteSink& output, LineEnd line_end, const TextWriter& write,
                   const std::string& input_shown)
{
    InputAside aside;
    if (!aside.take(input, UINT64_MAX, nullptr)) {
        reporter.complain(input_shown, with_reason("cannot put the input aside to measure its fence", aside.error_number()));
        return false;
    }
    // The caller skips its stream check on false, so false here would leave the failed read
    // untold.
    if (input.failed())
        return true;
    const std::size_t length = fence_length_for(aside, 0, aside.size(), write);
    InputAside::Reading text(aside, 0, aside.size());
    if (length > 0) {
        const std::string fence = fence_line(length, line_end);
        put_text(output, fence);
        write(text, output);
        put_text(output, fence);
    }
    if (length == 0 || text.failed()) {
        reporter.complain(input_shown, with_reason("cannot read back the input put aside", files::last_error()));
        return false;
    }
    return true;
}

}  // namespace asciiconv::batch
