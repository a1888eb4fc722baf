/*
 * Rebuilds a damaged ASCII file's bytes by reading its text a second time. KeptText has to be made
 * while the input still stands at the file's start: it notes that position or collects the reads
 * in a spill file. repair_file completes the spill, runs the repair, checks the writes, and gives
 * back a filled Repaired or a complaint. skip_sections moves the input past the recovery data,
 * both for the spill and to reach a following file.
 */
#include "batch/repairing.h"

#include <cerrno>
#include <string_view>

#include "format/begin_line.h"
#include "format/fence.h"
#include "format/section.h"

namespace asciiconv::batch {

bool repairable_damage(const DecodeResult& result)
{
    return result.outcome == DecodeOutcome::BAD_CHARACTER || result.outcome == DecodeOutcome::DAMAGED;
}

KeptText::KeptText(files::FileSource& input, bool put_aside)
    : input_(input), start_(input.position()), regular_(input.size_to_read() != files::UNKNOWN_SIZE),
      spilled_(!regular_ && put_aside)
{
    // From here on what is read from the input also goes into the spill, so its offset 0 is the
    // file's first byte.
    if (spilled_)
        input_.keep_reads_in(&spill_);
}

KeptText::~KeptText()
{
    // The input is only referred to and may live on, so it must let go of the spill before that is
    // destroyed.
    if (spilled_)
        input_.keep_reads_in(nullptr);
}

long KeptText::read_at(std::uint64_t offset, unsigned char* into, std::size_t n)
{
    long got = spilled_ ? spill_.read_at(offset, into, n) : input_.read_at(start_ + offset, into, n);
    // Zero means no error to error_number(), so a failure that left errno unset is recorded as
    // EIO.
    if (got < 0)
        read_error_ = errno != 0 ? errno : EIO;
    return got;
}

int KeptText::error_number() const { return spill_.error_number() != 0 ? spill_.error_number() : read_error_; }

namespace {

void tell_beyond_repair(Reporter& reporter, const std::string& shown, const recovery::RepairReport& report)
{
    // If at most 10 blocks can be rebuilt, 12 damaged ones pass the total, while 8 can still fail
    // when too many lie together; the last message is for that case.
    const std::string damaged = std::to_string(report.damaged) + " blocks damaged";
    if (report.rebuilt)
        reporter.complain(shown, "checksum mismatch after the repair of " + damaged + ": the data is damaged");
    else if (report.damaged > report.rebuildable)
        reporter.complain(shown, damaged + ", the recovery rebuilds at most " + std::to_string(report.rebuildable));
    else
        reporter.complain(shown, damaged + ", more of them together than the recovery rebuilds (at most " +
                                     std::to_string(report.rebuildable) + ", spread out)");
}

}  // namespace

Repair repair_file(Reporter& reporter, const RepairPlace& place, Repaired& repaired)
{
    if (place.text.spilled())
        skip_sections(place.input);  // the recovery data is put aside too
    // Tested after the skip, because reading through the sections can fail too, as can putting
    // them aside.
    if (place.input.failed()) {
        reporter.complain(place.shown, with_reason("read error", place.input.error_number()));
        return Repair::FAILED;
    }
    if (place.text.error_number() != 0) {
        reporter.complain(place.shown, with_reason("cannot be repaired: the input could not be put aside",
                                                   place.text.error_number()));
        return Repair::FAILED;
    }
    const recovery::RepairReport report = recovery::repair_file(place.text, place.output);
    if (report.outcome == recovery::RepairOutcome::NO_RECOVERY)
        return Repair::NO_RECOVERY;
    // A file's writes are checked here; any other sink tells its own failure.
    if (!place.file && !place.output.flush())
        return Repair::FAILED;
    // Comes before the switch, so that a failed write is told with its own reason whatever the
    // report's outcome.
    if (place.file && !place.file->wait_for_writes()) {
        reporter.complain(place.output_shown, with_reason("write error", place.file->error_number()));
        return Repair::FAILED;
    }
    switch (report.outcome) {
    case recovery::RepairOutcome::BEYOND_REPAIR:
        tell_beyond_repair(reporter, place.shown, report);
        return Repair::FAILED;
    case recovery::RepairOutcome::READ_FAILED:
        reporter.complain(place.shown, with_reason("read error", place.text.error_number()));
        return Repair::FAILED;
    case recovery::RepairOutcome::WRITE_FAILED:
        reporter.complain(place.output_shown, "write error");
        return Repair::FAILED;
    case recovery::RepairOutcome::NO_RECOVERY:
    case recovery::RepairOutcome::REPAIRED:
        break;
    }
    repaired.repaired = report.repaired;
    repaired.blocks = report.blocks;
    repaired.result = {.trailer = report.trailer, .name_known_whole = report.name_known_whole};
    return Repair::REPAIRED;
}

std::string repaired_text(const Repaired& repaired)
{
    return "repaired " + std::to_string(repaired.repaired) + " of " + std::to_string(repaired.blocks) + " blocks";
}

void skip_sections(files::FileSource& input)
{
    for (bool in_section = false;;) {
        std::size_t n = input.look_ahead(files::READ_CHUNK_SIZE);
        std::string_view text(reinterpret_cast<const char*>(input.data()), n);
        // Passes the line end left by the round before, and any empty lines after it.
        std::size_t start = 0;
        while (start < n && is_line_end(static_cast<unsigned char>(text[start])))
            ++start;
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos && n == files::READ_CHUNK_SIZE)
            return;  // a line longer than a window is no line of a section
        std::string_view line = text.substr(start, (end == std::string_view::npos ? n : end) - start);
        // A begin line that a channel strewed blanks into may look like a
        // section's line: it is the next file's.
        if (read_begin_line(line).kind != BeginKind::NONE)
            return;
        // A data line counts only after a section's first line; on its own it could be any text.
        if (is_section_line(line))
            in_section = true;
        else if (!in_section || !is_section_data_line(line, SHORTEST_FENCE))
            return;
        // Only an accepted line is consumed, so on return the input stands before whatever ended
        // the sections. An empty line, as at the end of the input, has to fail both tests above,
        // or the loop would not end.
        input.consume(start + line.size());
    }
}

}  // namespace asciiconv::batch
