#include "conversation/rebuilding.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "recovery/repair.h"

namespace asciiconv {

namespace {

// The input file, read again from its start at the offsets the repair asks for.
class InputText final : public recovery::RepairText {
public:
    explicit InputText(files::FileSource& input) : input_(input) {}
    long read_at(std::uint64_t offset, unsigned char* into, std::size_t n) override
    {
        return input_.read_at(offset, into, n);
    }

private:
    files::FileSource& input_;
};

// Hands the repair's bytes on to the output, which it empties before the
// first of them: what the first reading wrote stays until the repair has
// something better.
class OutputAgain final : public ByteSink {
public:
    explicit OutputAgain(files::FileSink& output) : output_(output), buffer_(new unsigned char[BUFFER_SIZE])
    {
        set_buffer(buffer_.get(), BUFFER_SIZE);
    }
    bool emptied() const { return emptied_; }

private:
    static constexpr std::size_t BUFFER_SIZE = 64 * 1024;

    bool write_out(const unsigned char* bytes, std::size_t n) override
    {
        if (!emptied_ && !(emptied_ = output_.start_again()))
            return false;
        while (n > 0) {
            if (output_.room() == 0 && !output_.make_room())
                return false;
            const std::size_t part = std::min(n, output_.room());
            std::memcpy(output_.data(), bytes, part);
            output_.commit(part);
            bytes += part;
            n -= part;
        }
        return true;
    }

    files::FileSink& output_;
    std::unique_ptr<unsigned char[]> buffer_;
    bool emptied_ = false;
};

}  // namespace

Rebuilt rebuild_from_recovery(files::FileSource& input, files::FileSink& output)
{
    if (input.size_to_read() == files::UNKNOWN_SIZE)
        return Rebuilt::NOT_REBUILT;
    InputText text(input);
    OutputAgain again(output);
    const bool repaired = recovery::repair_file(text, again).outcome == recovery::RepairOutcome::REPAIRED;
    if (repaired && again.flush()) {
        if (!again.emptied() && !output.start_again())
            return Rebuilt::NOT_REBUILT;  // no bytes at all, so none was handed on
        return output.wait_for_writes() ? Rebuilt::EXACT : Rebuilt::WRITE_FAILED;
    }
    return output.failed() ? Rebuilt::WRITE_FAILED : Rebuilt::NOT_REBUILT;
}

}  // namespace asciiconv
