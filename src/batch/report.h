// How asciiconv-batch tells what went wrong: one line on standard error for
// each failure, naming the file.
#pragma once

#include <optional>
#include <string>

#include "codec/codec.h"
#include "files/committed_output.h"
#include "files/file_streams.h"

namespace asciiconv::batch {

constexpr int EXIT_CONVERTED = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

bool is_standard_stream(const char* name);

// How a file is named in a complaint: as given, quoted if it holds anything
// a terminal would act on, or the standard stream's name.
std::string shown_name(const char* name, const char* standard_name);

std::string with_reason(const char* what, int error_number);

// What the run has told so far. Only the first complaint about an INPUT is
// said: it is the cause, and whatever fails after it follows from it. Each
// INPUT starts afresh.
class Reporter {
public:
    // For this command standard output is the data: started without it (the
    // null device stands in its place), a run that would write there fails,
    // as cat does.
    explicit Reporter(bool standard_output_missing) : standard_output_missing_(standard_output_missing) {}

    // One line on standard error, written at once; no complaint.
    void say(const std::string& shown, const std::string& what) const;
    void complain(const std::string& shown, const std::string& what);
    void start_input() { complained_ = false; }

    void complain_about_output(files::OutputStatus status, int error_number, const std::string& shown);
    // Complains, and is true, when standard output was missing.
    bool complain_if_standard_output_closed() const;

private:
    bool complained_ = false;
    const bool standard_output_missing_;
};

// What went wrong with the streams themselves, in the order it happened: a
// write that failed came before the codec stopped (even when the writer
// thread, behind the codec, has only now finished it); a failed or short read
// ended its input early, and what the codec made of that early end is not
// the cause. False once the failure has been told.
bool check_streams(Reporter& reporter, const files::FileSource& input, const std::string& input_shown,
                   files::FileSink* output, const std::string& output_shown);

// With -t -v: a line on standard output for a good file or set, `what`
// after the "OK", then the name it carries, if any.
void tell_checked(const std::string& shown, const std::string& what, const std::optional<std::string>& name);

// What damage (BAD_CHARACTER or DAMAGED) is told as, where the input is.
std::string damage_complaint(const DecodeResult& result, files::FileSource& input);

// False once the failure has been told, each text after `context` (as
// "part 3: "). Bytes that -i skipped in a file without the trailer line went
// unchecked: -d says so in a warning, which is no complaint and leaves the
// status as it is; -t (`testing`), whose whole point is the check, fails.
// With SPILL_FAILED, `spill_error` is why the spill failed.
bool report_decode_outcome(Reporter& reporter, const DecodeResult& result, files::FileSource& input, int spill_error,
                           const std::string& shown, bool testing, const std::string& context = "");

}  // namespace asciiconv::batch
