// The real program on Windows where Windows differs from POSIX: a read-only
// file cannot be deleted.
#include <gtest/gtest.h>

#include <windows.h>

#include "support/dialogue_screens.h"
#include "support/piped_program.h"
#include "support/platform_files.h"

namespace asciiconv::testing {
namespace {

TEST(WindowsProgram, ReadOnlyFileIsNotRemoved)
{
    ScratchDirectory dir;
    dir.write_file("kept", "kept");
    std::wstring path = native_path(dir / "kept").wstring();
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    PipedRun refused = run_with_keys(dir.path(), "kept\rYkIN\r");
    EXPECT_EQ(refused.output, BANNER + OUTPUT_PROMPT + name_entry("kept\r", "kept") + OVERWRITE + "Y\n" +
                                  "\nFile not removed, may be read only: (abort)");
    EXPECT_EQ(refused.exit.status, 0);
    EXPECT_EQ(dir.read_file("kept"), "kept");
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace asciiconv::testing
