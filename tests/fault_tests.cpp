// The real program under real faults, as POSIX makes them: a disk that fills
// up (a file size limit makes writes past it fail with EFBIG) in either
// direction, early or only in the last bytes; files another user may not
// touch; links, FIFOs and devices under the output's name; a file whose read
// fails. Nothing is reported done that is not, and
// what was written is a true prefix of the full result.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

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
    Bytes damaged_ascii = large_ascii;
    damaged_ascii[400000] = ' ';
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
        // The write fails on the writer thread while the decoder goes on;
        // the bad character comes before the decoder hands over its next buffer.
        {"decode: a write fails before a bad character", 'A', damaged_ascii, large_decoded, 100000},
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

// The screen of a whole pass from OUT's name on, after "Y" for what stood there.
std::string pass_after_overwrite(const std::string& name)
{
    return BANNER + OUTPUT_PROMPT + name_entry(name + "\r", name) + OVERWRITE + "Y\n" + INPUT_PROMPT +
           name_entry("IN\r", "IN") + DIRECTION + "B\n" + DONE + CONTINUE + ANOTHER_FILE + "N";
}

// Answers each question of one pass as it comes, whichever way the race
// under OUT went: "Y" for what the probe found there, OUT again after the
// create refused a name taken meanwhile, then IN converted by B. True when
// the conversion was done.
bool convert_into_out_whatever_is_asked(const std::string& directory)
{
    PipeSession session(directory);
    for (int question = 0; question < 20; ++question) {
        switch (session.wait_for_one_of({OVERWRITE, OUTPUT_PROMPT + NAME_PROMPT, INPUT_PROMPT + NAME_PROMPT})) {
        case 0:
            session.type("Y");
            break;
        case 1:
            session.type("OUT\r");
            break;
        case 2:
            session.type("IN\rB\rN");
            return session.wait_for(DONE) && session.wait_for_exit().status == 0;
        default:
            return false;
        }
    }
    return false;
}

// Another user who may write in the directory plants a link under the
// output's name, again and again, while the program probes, deletes and
// creates it and converts into what it made: the file the link leads to,
// outside, is never touched. The planter wins most races between the
// delete and the create, by as much as scheduling gives it, so the passes
// go on past the first 50 until a few have got as far as a conversion.
TEST(Faults, ALinkPlantedUnderTheOutputIsNeverFollowed)
{
    ScratchDirectory dir;  // anyone may write in it
    ScratchDirectory outside;
    dir.write_file("IN", "abc");
    outside.write_file("target", "precious");
    const std::string target = outside / "target";
    const std::string out = dir / "OUT";
    pid_t planter = fork();
    ASSERT_GE(planter, 0);
    if (planter == 0) {
        for (;;)
            symlink(target.c_str(), out.c_str());
    }
    int pass = 0, converted = 0;
    for (; (pass < 50 || (converted < 3 && pass < 2000)) && outside.read_file("target") == "precious"; ++pass) {
        unlink(out.c_str());
        converted += convert_into_out_whatever_is_asked(dir.path()) ? 1 : 0;
    }
    kill(planter, SIGKILL);
    waitpid(planter, nullptr, 0);
    EXPECT_EQ(outside.read_file("target"), "precious") << "after " << pass << " passes";
    EXPECT_GT(converted, 0) << "no pass got as far as a conversion";
}

// A link under the output's name is asked about, whether or not it leads
// anywhere; "Y" removes the link, never what it leads to.
TEST(Faults, ALinkUnderTheOutputNameIsAskedAboutAndRemovedItself)
{
    for (bool dangling : {true, false}) {
        SCOPED_TRACE(dangling ? "a link to nothing" : "a link to a file");
        ScratchDirectory dir;
        ScratchDirectory outside;
        dir.write_file("IN", "abc");
        if (!dangling)
            outside.write_file("target", "precious");
        ASSERT_EQ(symlink((outside / "target").c_str(), (dir / "OUT").c_str()), 0);
        PipedRun run = run_with_keys(dir.path(), "OUT\rYIN\rB\rN");
        EXPECT_EQ(run.output, pass_after_overwrite("OUT"));
        EXPECT_FALSE(std::filesystem::is_symlink(dir / "OUT"));
        EXPECT_EQ(dir.read_file("OUT"), ABC_FILE);
        EXPECT_EQ(outside.exists("target"), !dangling);
        EXPECT_EQ(outside.read_file("target"), dangling ? "" : "precious");
    }
}

// "Y" for a FIFO keeps it and writes to it as it is; a FIFO that nobody
// reads cannot be opened, and the program does not wait for a reader.
TEST(Faults, AFifoUnderTheOutputNameIsWrittenAsItIs)
{
    ScratchDirectory dir;
    dir.write_file("IN", "abc");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
    int reader = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    PipedRun read = run_with_keys(dir.path(), "fifo\rYIN\rB\rN");
    char bytes[64];
    ssize_t n = ::read(reader, bytes, sizeof bytes);
    close(reader);
    EXPECT_EQ(read.output, pass_after_overwrite("fifo"));
    EXPECT_EQ(std::string(bytes, n > 0 ? static_cast<std::size_t>(n) : 0), ABC_FILE);

    PipedRun unread = run_with_keys(dir.path(), "fifo\rYOUT\rIN\rB\rN");
    EXPECT_EQ(unread.exit.status, 0);
    EXPECT_NE(unread.output.find(OVERWRITE + "Y\n" + CANT_OPEN + OUTPUT_PROMPT), std::string::npos);
    EXPECT_EQ(dir.read_file("OUT"), ABC_FILE);
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));
}

// The null device, made in the scratch directory: "Y" must not delete it.
TEST(Faults, ADeviceUnderTheOutputNameIsNeverDeleted)
{
    ScratchDirectory dir;
    struct statvfs mount;
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make device nodes";
    if (statvfs(dir.path().c_str(), &mount) != 0 || (mount.f_flag & ST_NODEV))
        GTEST_SKIP() << dir.path() << " is on a file system that opens no devices";
    dir.write_file("IN", "abc");
    ASSERT_EQ(mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    PipedRun run = run_with_keys(dir.path(), "null\rYIN\rB\rN");
    EXPECT_EQ(run.output, pass_after_overwrite("null"));
    struct stat status;
    ASSERT_EQ(lstat((dir / "null").c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    EXPECT_EQ(status.st_rdev, makedev(1, 3));
}

// Started without a screen (descriptors 1 and 2 closed), the program writes
// the screen nowhere: the output file gets the conversion and nothing else.
TEST(Faults, ClosedScreenDescriptorsNeverReachTheFiles)
{
    ScratchDirectory dir;
    dir.write_file("IN", "abc");
    PipedRun run = run_with_keys(dir.path(), "OUT\rIN\rB\rN", {.closed_descriptors = {1, 2}});
    EXPECT_TRUE(run.exit.exited);
    EXPECT_EQ(run.exit.status, 0);
    EXPECT_EQ(dir.read_file("OUT"), ABC_FILE);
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
