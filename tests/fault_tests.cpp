// The real program under real faults: a disk that fills up (a file size
// limit makes writes past it fail with EFBIG) in either direction, early or
// only in the last bytes. Nothing is reported done that is not, and what was
// written is a true prefix of the full result.
#include <gtest/gtest.h>

#include "support/program_driver.h"
#include "support/reference_codec.h"

namespace asciiconv::testing {
namespace {

const std::string WRITE_ERROR = "\nWrite Error - No Conversion:- Disk may be full\n";
const std::string DONE = "\nConversion done\n";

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

}  // namespace
}  // namespace asciiconv::testing
