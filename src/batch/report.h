// How asciiconv-batch opens its files and tells what went wrong: one line on
// standard error for each failure, naming the file.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "batch/options.h"
#include "codec/codec.h"
#include "files/committed_output.h"
#include "files/files.h"

namespace asciiconv::batch {

constexpr int EXIT_CONVERTED = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

bool is_standard_stream(const char* name);

// How a file is named in a complaint: as given, quoted if it holds anything
// a terminal would act on, or the standard stream's name.
std::string shown_name(const char* name, const char* standard_name);

// One line on standard error, written at once.
void say(const std::string& shown, const std::string& what);

// Only the first complaint about an INPUT is said: it is the cause, and
// whatever fails after it follows from it. Each INPUT starts afresh.
void complain(const std::string& shown, const std::string& what);
void start_complaints();

std::string with_reason(const char* what, int error_number);

std::unique_ptr<files::FileSource> open_input(const char* name, const std::string& shown);

void complain_about_output(files::OutputStatus status, int error_number, const std::string& shown);

// For this command standard output is the data: started without it (the
// null device stands in its place), a run that would write there fails, as
// cat does. The first says whether it was missing; the second complains,
// and is true, when it was.
void note_standard_output_missing(bool missing);
bool complain_if_standard_output_closed();

// Standard output (name "-") too, unless it was missing.
std::unique_ptr<files::CommittedOutput> open_output(const char* name, const std::string& shown, bool force);

// -N: the file a carried name stands for in the output directory (-C DIR,
// or the current one). False, told about `shown`, when there is no name or
// it may not be used.
bool path_for_carried_name(const Options& options, const std::optional<std::string>& name, const std::string& shown,
                           std::string& path);

// Writes out what is buffered, closes and puts the file in place; a failure
// there is a write failure like any other. False once it has been told.
bool finish_output(files::CommittedOutput& output, const std::string& shown);

// What went wrong with the streams themselves, in the order it happened: a
// write that failed came before the codec stopped (even when the writer
// thread, behind the codec, has only now finished it); a failed or short read
// ended its input early, and what the codec made of that early end is not
// the cause. False once the failure has been told.
bool check_streams(const files::FileSource& input, const std::string& input_shown, files::FileSink* output,
                   const std::string& output_shown);

// False once the failure has been told, each text after `context` (as
// "part 3: "). Bytes that -i skipped in a file without the trailer line went
// unchecked: -d says so in a warning, which is no complaint and leaves the
// status as it is; -t (`testing`), whose whole point is the check, fails.
// With SPILL_FAILED, `spill_error` is why the spill failed.
bool report_decode_outcome(const DecodeResult& result, files::FileSource& input, int spill_error,
                           const std::string& shown, bool testing, const std::string& context = "");

// Takes the decoded bytes of -t and keeps none of them.
class DiscardingSink final : public ByteSink {
public:
    DiscardingSink();

private:
    bool write_out(const unsigned char*, std::size_t) override { return true; }
    std::unique_ptr<unsigned char[]> buffer_;
};

}  // namespace asciiconv::batch
