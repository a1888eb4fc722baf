// The real asciiconv-batch where Windows names and file errors differ from
// POSIX: a colon that would name a stream inside a file, dots and spaces
// that Windows drops from the end of a name, and the complaints of files
// that another program holds or that cannot be found.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <set>

#include "support/batch_command.h"
#include "support/platform_files.h"
#include "support/reference_codec.h"

namespace asciiconv::testing {
namespace {

std::set<std::string> names_in(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(native_path(dir))) {
        std::u8string name = entry.path().filename().u8string();
        names.emplace(name.begin(), name.end());
    }
    return names;
}

// A colon other than a drive's is refused: it would write a stream inside a
// file (on NTFS), not a file of that name. (A single letter before it is a
// drive: "a:b" is the name b on drive A.)
TEST_F(BatchTest, AColonOutsideADriveIsRefused)
{
    write("in.bin", bytes_of("abc"));
    for (const std::string& name : {std::string("ab:c"), std::string("in.bin:x"), std::string("sub:/x"), path("x:y")}) {
        SCOPED_TRACE(name);
        CommandRun run{{BATCH, "-o", name, "in.bin"}};
        run.directory = dir;
        CommandResult result = run_command(run);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.errors, "asciiconv-batch: " + name + ": cannot create: Invalid file name\n");
        EXPECT_EQ(names_in(dir), std::set<std::string>{"in.bin"});
        EXPECT_EQ(read("in.bin"), bytes_of("abc"));
    }
    // A drive's colon is taken: the test's directory starts with one.
    ASSERT_EQ(dir.substr(1, 2), ":/");
    CommandResult with_drive = batch({"-o", path("out")}, bytes_of("abc"));
    EXPECT_EQ(with_drive.exit_status, 0) << with_drive.errors;
    EXPECT_EQ(read("out"), reference_batch_encode(bytes_of("abc")));
}

// Windows drops dots and spaces from the end of a name: "out." and "out "
// are the file out, and -f is needed once it is there.
TEST_F(BatchTest, DotsAndSpacesAtTheEndOfANameAreDropped)
{
    CommandResult dotted = batch({"-o", path("out.")}, bytes_of("abc"));
    EXPECT_EQ(dotted.exit_status, 0) << dotted.errors;
    EXPECT_EQ(names_in(dir), std::set<std::string>{"out"});
    CommandResult spaced = batch({"-o", path("out ")}, bytes_of("abc"));
    EXPECT_EQ(spaced.exit_status, 1);
    EXPECT_EQ(spaced.errors, "asciiconv-batch: " + path("out ") + ": already exists (use -f to replace it)\n");
}

// What Windows says of a file is what the complaint says: one that another
// program holds without sharing it is "in use", one that is not there is
// "not found", a name that Windows does not take is "invalid".
TEST_F(BatchTest, WindowsFileErrorsAreToldAsWindowsTellsThem)
{
    write("busy", bytes_of("held"));
    HANDLE held = CreateFileW(native_path(path("busy")).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::string busy = path("busy");
    struct Case {
        std::vector<std::string> args;
        std::string complaint;
    } cases[] = {
        {{busy}, busy + ": cannot open: File in use by another program"},
        {{"-f", "-o", busy}, busy + ": cannot create: File in use by another program"},
        {{path("absent")}, path("absent") + ": cannot open: No such file or directory"},
        {{"-o", path("a<b")}, path("a<b") + ": cannot create: Invalid file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.complaint);
        CommandResult result = batch(c.args, bytes_of("abc"));
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.errors, "asciiconv-batch: " + c.complaint + "\n");
    }
    CloseHandle(held);
    EXPECT_EQ(read("busy"), bytes_of("held"));
    EXPECT_EQ(names_in(dir), std::set<std::string>{"busy"});
}

}  // namespace
}  // namespace asciiconv::testing
