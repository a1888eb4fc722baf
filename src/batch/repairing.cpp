#include "batch/repairing.h"

#include <algorithm>
#include <cstring>

#include "batch/opening.h"
#include "recovery/repair.h"

namespace asciiconv::batch {

bool repairable_damage(const DecodeResult& result)
{
    return result.outcome == DecodeOutcome::BAD_CHARACTER || result.outcome == DecodeOutcome::DAMAGED;
}

namespace {

// The repair reads the whole file into memory: a file that is damaged is
// read once more, and only then.
bool read_whole(Reporter& reporter, const char* input_name, const std::string& shown, std::vector<unsigned char>& file)
{
    auto input = open_input(reporter, input_name, shown);
    if (!input)
        return false;
    for (;;) {
        if (input->available() == 0 && !input->refill())
            break;
        file.insert(file.end(), input->data(), input->data() + input->available());
        input->consume(input->available());
    }
    if (input->failed()) {
        reporter.complain(shown, with_reason("read error", input->error_number()));
        return false;
    }
    return true;
}

void tell_beyond_repair(Reporter& reporter, const std::string& shown, const recovery::RepairReport& report)
{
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

Repair repair_input(Reporter& reporter, const char* input_name, const std::string& shown, Repaired& repaired)
{
    std::vector<unsigned char> file;
    if (!read_whole(reporter, input_name, shown, file))
        return Repair::FAILED;
    recovery::RepairReport report = recovery::repair_file(file, repaired.bytes);
    switch (report.outcome) {
    case recovery::RepairOutcome::NO_RECOVERY:
        return Repair::NO_RECOVERY;
    case recovery::RepairOutcome::BEYOND_REPAIR:
        tell_beyond_repair(reporter, shown, report);
        return Repair::FAILED;
    case recovery::RepairOutcome::REPAIRED:
        break;
    }
    repaired.repaired = report.repaired;
    repaired.blocks = report.blocks;
    return Repair::REPAIRED;
}

std::string repaired_text(const Repaired& repaired)
{
    return "repaired " + std::to_string(repaired.repaired) + " of " + std::to_string(repaired.blocks) + " blocks";
}

bool write_all(ByteSink& sink, const std::vector<unsigned char>& bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        if (sink.room() == 0 && !sink.make_room())
            return false;
        std::size_t n = std::min(sink.room(), bytes.size() - at);
        std::memcpy(sink.data(), bytes.data() + at, n);
        sink.commit(n);
        at += n;
    }
    return !sink.failed();
}

}  // namespace asciiconv::batch
