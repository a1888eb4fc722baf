// An output file that takes its name only once it is whole.
#pragma once

#include <memory>
#include <string>

#include "files/files.h"

namespace asciiconv::files {

// The outcome of making or finishing a CommittedOutput.
enum class OutputStatus {
    OK,
    EXISTS,         // something stands under the name, and it may not be replaced
    CANNOT_CREATE,  // the file, or its temporary beside it, cannot be made or put in place
    WRITE_FAILED,   // a write, the last write-out or the close failed
};

// The output of a run that puts the file under its name only once it is
// whole. The bytes go to a new temporary file in the same directory, created
// with the permissions a plain create gives; commit() renames it to the name.
// Until then whatever stands under the name is left as it was: a run that
// fails, or that a signal ends, removes the temporary and nothing else.
//
// A device or FIFO under the name (links followed) is written directly, as
// it is: it has nothing to lose and cannot be renamed over. A directory is
// refused at once. The temporary is open for reading too, so that what was
// written into it can be checked before the commit. A program has one CommittedOutput at a time.
class CommittedOutput {
public:
    struct Opening;

    // With replace an existing file (or link) under the name is replaced by
    // the commit; without, the name must still be free when the commit comes.
    static Opening open(const char* name, bool replace);
    // Standard output, written directly.
    static Opening open_standard_output();

    ~CommittedOutput();  // removes the temporary if there was no commit
    CommittedOutput(const CommittedOutput&) = delete;
    CommittedOutput& operator=(const CommittedOutput&) = delete;

    FileSink& sink() { return *sink_; }
    // A device or FIFO, written as it is: no temporary, so nothing to read
    // back or to write anywhere but at the end.
    bool writes_directly() const { return temporary_.empty(); }

    // Writes out the rest, closes, and puts the file under its name. With
    // anything but OK the temporary is gone and the name is left as it was;
    // error_number() says why.
    OutputStatus commit();
    int error_number() const { return error_number_; }

private:
    CommittedOutput(std::unique_ptr<FileSink> sink, std::string name, std::string temporary, bool replace);
    // An OK opening; an empty temporary means the sink is written directly.
    static Opening opened(std::unique_ptr<FileSink> sink, const char* name, std::string temporary, bool replace);

    // Each face's own steps. What the name leads to, links followed (NONE
    // when nothing); a device, FIFO or socket opened for writing as it is
    // (null with errno EEXIST when a regular file stands there instead); a
    // new temporary file beside the name, in the same directory.
    static FileKind kind_of_target(const char* name);
    static std::unique_ptr<FileSink> open_directly(const char* name);
    static std::unique_ptr<FileSink> create_temporary(const char* name, std::string& temporary);
    OutputStatus put_in_place();
    void remove_temporary();

    std::unique_ptr<FileSink> sink_;
    std::string name_;
    std::string temporary_;  // empty when written directly
    bool replace_;
    int error_number_ = 0;
};

struct CommittedOutput::Opening {
    std::unique_ptr<CommittedOutput> output;  // null unless status is OK
    OutputStatus status;
    int error_number;
};

}  // namespace asciiconv::files
