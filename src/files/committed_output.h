// An output file that takes its name only once it is whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "files/file_names.h"
#include "files/file_streams.h"
#include "way_out/way_out.h"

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
// with the permissions a plain create gives; commit() gives it the name.
// Until then whatever stands under the name is left as it was: a run that
// fails, or that a signal ends, removes the temporary and nothing else.
// Where the system can make a file with no name (Linux, on file systems
// that take O_TMPFILE) the temporary has none until the commit, so that
// even a run that is killed outright leaves nothing behind; elsewhere it is
// ".NAME.1a2b3c4d" beside the name, which on Windows goes by itself however
// the program ends, and on POSIX only such a kill leaves behind.
// An ending signal at the commit finds either the old file, and the program
// ends by the signal, or the new one, and the program ends with 0 (see
// way_out::FinalStep).
//
// A device, FIFO or socket under the name (links followed), and a link to
// one of the program's own standard streams (/dev/stdout, /dev/fd/1,
// /proc/self/fd/2), is written through, as it is: it has nothing to lose and
// is never replaced. A directory is refused at once. The temporary is open
// for reading too, so that what was written into it can be checked before
// the commit. Any number may be open at once, each with its own temporary.
class CommittedOutput {
public:
    struct Opening;

    // With replace an existing file (or link) under the name is replaced by
    // the commit; without, the name must still be free when the commit comes.
    static Opening open(const char* name, bool replace);
    // Standard output, written directly.
    static Opening open_standard_output();
    // An output whose name is known only once it is written, as a name the
    // file carries: the temporary is made in `directory`, and commit_as()
    // gives it its name there.
    static Opening open_unnamed(const std::string& directory, bool replace);

    ~CommittedOutput();  // removes the temporary if there was no commit
    CommittedOutput(const CommittedOutput&) = delete;
    CommittedOutput& operator=(const CommittedOutput&) = delete;

    FileSink& sink() { return *sink_; }
    // A device or FIFO, written as it is: no temporary, so nothing to read
    // back or to write anywhere but at the end.
    bool writes_directly() const { return !temporary_.exists(); }

    // Writes out the rest, closes, and puts the file under its name. With
    // anything but OK the temporary is gone and the name is left as it was;
    // error_number() says why. The sink's close must have written out every
    // byte (a writer thread of its own stopped) before the name is given.
    OutputStatus commit();
    // commit() under `path`, a name in the directory open_unnamed was given.
    // A directory, device or FIFO under it is never replaced; anything else
    // only with replace, a link itself and never what it leads to.
    OutputStatus commit_as(const std::string& path);
    int error_number() const { return error_number_; }

    // The name of a temporary under a name of its own, the same on every
    // face: ".NAME.1a2b3c4d" (or ".NAME.parts.1a2b3c4d", of kind ".parts")
    // in the directory of name, where any of separators ends a directory;
    // NAME cut so that the whole fits in a directory entry.
    static std::string temporary_name_beside(const std::string& name, std::uint32_t random, const char* separators,
                                             const char* kind = "");

private:
    // The temporary behind the sink, each face's: a name of its own, or
    // none; a descriptor of the file that holds it after the sink's close
    // until the commit (one with no name, or on Windows the one that keeps
    // it to be deleted); the way out's removal of a named one. None of them
    // when the sink is written through.
    struct Temporary {
        std::string name;
        int held_fd = -1;
        std::unique_ptr<way_out::DutyOf> removal;
        bool exists() const { return !name.empty() || held_fd >= 0; }
    };

    CommittedOutput(std::unique_ptr<FileSink> sink, std::string name, Temporary temporary, bool replace);
    static Opening opened(std::unique_ptr<FileSink> sink, const char* name, Temporary temporary, bool replace);
    // The standard stream that a link under name leads to, on a descriptor
    // of its own; null when it leads to none.
    static std::unique_ptr<FileSink> open_standard_stream_behind(const char* name);

    // Each face's own steps. What the name leads to, links followed (NONE
    // when nothing); a device, FIFO or socket opened for writing as it is
    // (null with errno EEXIST when a regular file stands there instead); a
    // new temporary file beside the name, in the same directory; the name
    // given to the temporary, replacing what is there when replace_ (0,
    // or the errno); the temporary removed, if there is one.
    static FileKind kind_of_target(const char* name);
    static std::unique_ptr<FileSink> open_directly(const char* name);
    static std::unique_ptr<FileSink> create_temporary(const char* name, Temporary& temporary);
    int give_name();
    void remove_temporary();

    // Gives the name in one step that no ending splits.
    OutputStatus put_in_place();

    std::unique_ptr<FileSink> sink_;
    std::string name_;
    Temporary temporary_;
    bool replace_;
    int error_number_ = 0;
};

struct CommittedOutput::Opening {
    std::unique_ptr<CommittedOutput> output;  // null unless status is OK
    OutputStatus status;
    int error_number;
};

}  // namespace asciiconv::files
