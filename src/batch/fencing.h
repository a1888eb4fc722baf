// --fence: a file, or each part of a split file, inside a Markdown code
// fence (format/fence.h). The fence must be longer than every run of
// backticks that begins a line of the text, so it is known only once the
// whole text is; the input passes once (a pipe tells nothing twice). So the
// input is put aside as it is read, in a temporary file, encoded once to
// measure its fence, and once more to be written after the fence.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "batch/report.h"
#include "codec/codec.h"
#include "files/spill_file.h"

namespace asciiconv::batch {

// Puts every byte of the text; false once a put failed.
bool put_text(ByteSink& sink, std::string_view text);

// The input put aside, from its start to as far as it has been read.
class InputAside {
public:
    // Reads on until `until` bytes in all are put aside, or the input ends
    // or fails (the caller tells that); `whole`, if given, counts each byte
    // as it passes. False when the bytes could not be kept; error_number()
    // says why.
    bool take(ByteSource& input, std::uint64_t until, ContentHash* whole);
    std::uint64_t size() const { return size_; }
    int error_number() const { return spill_.error_number(); }

    // Bytes from..to read again, counted into `hash` when one is given.
    class Reading;

private:
    files::SpillFile spill_;
    std::uint64_t size_ = 0;
};

class InputAside::Reading final : public ByteSource {
public:
    Reading(InputAside& aside, std::uint64_t from, std::uint64_t to, ContentHash* hash = nullptr);

private:
    Refill fill_window() override;

    files::SpillFile& spill_;
    std::uint64_t at_;
    std::uint64_t to_;
    ContentHash* hash_;
    std::unique_ptr<unsigned char[]> buffer_;
};

// Writes the text of a file from its input: the encoder, and whatever the
// file carries after its trailer line, inside the fence too. It is called
// twice on the same bytes, to measure and to write, and must write the same
// text both times; it tells its own failures through what it holds.
using TextWriter = std::function<void(ByteSource& input, ByteSink& output)>;

// The text that encoding with these options writes, as a TextWriter.
TextWriter encoding_with(const EncodeOptions& options);

// The length of the fence around what `write` makes of bytes from..to of
// the input; 0 when they could not be read back.
std::size_t fence_length_for(InputAside& aside, std::uint64_t from, std::uint64_t to, const TextWriter& write);

// What `write` makes of the whole input, inside its fence, into `output`;
// the fence lines end with `line_end`. False when the input could not be put
// aside or read back (told here); a failed read or write is the caller's
// to tell, by the streams.
bool encode_fenced(Reporter& reporter, ByteSource& input, ByteSink& output, LineEnd line_end, const TextWriter& write,
                   const std::string& input_shown);

}  // namespace asciiconv::batch
