// The real program under real faults, as POSIX makes them: a disk that fills
// up (a file size limit makes writes past it fail with EFBIG) in either
// direction, early or only in the last bytes; files another user may not
// touch; a file whose read fails. Nothing is reported done that is not, and
// what was written is a true prefix of the full result.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/dialogue_screens.h"
#include "support/program_driver.h"
#include "support/reference_codec.h"

namespace asciiconv::testing {
namespace {

const std::string WRITE_ERROR = "\nWrite Error - No Conversion:- Disk may be full\n";

TEST(Faults, FullDiskIsNeverReportedDone)
{
    const Bytes small = bytes_of("abc");
    const Bytes large = random_bytes(1 << 20, 20261221);  // several file buffers
    const Bytes small_ascii = reference_encode(small);
    const Bytes large_ascii = reference_encode(large);
    const Bytes large_decoded = reference_decode(large_ascii).output;
    struct Case {
        const char* what;
        char direction;
        const Bytes& input;
        Bytes full;  // what the conversion writes with room enough
        std::uint64_t limit;
    } cases[] = {
        {"encode: fails early", 'B', large, large_ascii, 100000},
        {"encode: only the last buffer fails", 'B', large, large_ascii, large_ascii.size() - 1000},
        {"encode: all of a small file sits in the buffer", 'B', small, small_ascii, 0},
        {"encode: only the end marker is lost", 'B', small, small_ascii, small_ascii.size() - 2},
        {"encode: only the last carriage return is lost", 'B', large, large_ascii, large_ascii.size() - 1},
        {"decode: fails early", 'A', large_ascii, large_decoded, 100000},
        {"decode: only the last byte is lost", 'A', large_ascii, large_decoded, large_decoded.size() - 1},
        {"decode: all of a small file sits in the buffer", 'A', small_ascii, reference_decode(small_ascii).output, 2},
    };
    for (const auto& c : cases) {
        ScratchDirectory dir;
        dir.write_file("IN", text_of(c.input));
        PipedRun run = run_with_keys(dir.path(), std::string("OUT\rIN\r") + c.direction + "\rN",
                                     {.file_size_limit = c.limit});
        EXPECT_EQ(run.exit.status, 0) << c.what;
        EXPECT_NE(run.output.find(WRITE_ERROR + "Press <RETURN> To continue\n"), std::string::npos) << c.what;
        EXPECT_EQ(run.output.find(DONE), std::string::npos) << c.what;
        ASSERT_LT(c.limit, c.full.size()) << c.what;
        EXPECT_TRUE(dir.read_file("OUT") == text_of(c.full).substr(0, c.limit)) << c.what;
    }
}

// An existing file is asked about even when the operator may not read it; one
// that cannot be deleted ends the program after one key.
TEST(Program, ExistingFilesTheOperatorMayNotTouch)
{
    ScratchDirectory dir;
    dir.write_file("unreadable", "secret");
    chmod((dir / "unreadable").c_str(), 0);
    PipedRun asked = run_with_keys(dir.path(), "unreadable\rn", {.as_nobody = true});
    EXPECT_EQ(asked.output, BANNER + OUTPUT_PROMPT + name_entry("unreadable\r", "unreadable") + OVERWRITE + "n\n" +
                                OUTPUT_PROMPT + NAME_PROMPT);

    mkdir((dir / "locked").c_str(), 0755);
    dir.write_file("locked/file", "kept");
    chmod((dir / "locked").c_str(), 0555);
    PipedRun refused = run_with_keys(dir.path(), "locked/file\rYkIN\r", {.as_nobody = true});
    EXPECT_EQ(refused.output, BANNER + OUTPUT_PROMPT + name_entry("locked/file\r", "locked/file") + OVERWRITE + "Y\n" +
                                  "\nFile not removed, may be read only: (abort)");
    EXPECT_EQ(refused.exit.status, 0);
    EXPECT_EQ(dir.read_file("locked/file"), "kept");
    chmod((dir / "locked").c_str(), 0755);
}

// A read that fails is no conversion: the pass says so and goes on as usual.
TEST(Program, ReadErrorIsReported)
{
    ScratchDirectory dir;
    PipedRun run = run_with_keys(dir.path(), "OUT\r/proc/self/mem\rB\rN");
    std::string tail = DIRECTION + "B\n" + "\nRead Error - No Conversion:- File may be damaged\n" + CONTINUE;
    EXPECT_NE(run.output.find(tail), std::string::npos);
    EXPECT_EQ(dir.read_file("OUT"), HEADER);  // no end marker: not mistaken for a whole file
}

}  // namespace
}  // namespace asciiconv::testing
