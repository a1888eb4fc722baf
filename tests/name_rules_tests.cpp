// The rules a carried name must meet before -N writes a file under it, and
// the base name encoding takes from a path, on this system's face: a name
// that is a plain file name on POSIX may still be a device or a drive on
// Windows.
#include <gtest/gtest.h>

#include "batch/names.h"

namespace asciiconv::batch {
namespace {

constexpr bool WINDOWS = ASCIICONV_WINDOWS_NAMES;

TEST(NameRules, OnlyPlainBaseNamesPass)
{
    struct Case {
        std::string name;
        const char* posix;    // the refusal, or null when the name passes
        const char* windows;
    } cases[] = {
        {"report.pdf", nullptr, nullptr},
        {"..x", nullptr, nullptr},
        {"\xc3\xa9t\xc3\xa9", nullptr, nullptr},
        {"console", nullptr, nullptr},
        {"COM10", nullptr, nullptr},
        {"", "it is empty", "it is empty"},
        {".", "it names a directory", "it names a directory"},
        {"..", "it names a directory", "it names a directory"},
        {"a/b", "it holds a directory separator", "it holds a directory separator"},
        {"a\\b", "it holds a directory separator", "it holds a directory separator"},
        {std::string("a\0b", 3), "it holds a control character", "it holds a control character"},
        {"a\x1b", "it holds a control character", "it holds a control character"},
        {"a\x7f", "it holds a control character", "it holds a control character"},
        {"a:b", nullptr, "it holds ':'"},
        {"C:", nullptr, "it holds ':'"},
        {"CON", nullptr, "it is a device name on Windows"},
        {"con.txt", nullptr, "it is a device name on Windows"},
        {"Nul .tar.gz", nullptr, "it is a device name on Windows"},
        {"com1", nullptr, "it is a device name on Windows"},
        {"LPT9.log", nullptr, "it is a device name on Windows"},
        {"aux", nullptr, "it is a device name on Windows"},
        {"prn.", nullptr, "it is a device name on Windows"},
    };
    for (const Case& c : cases) {
        const char* expected = WINDOWS ? c.windows : c.posix;
        const char* refusal = refusal_of_name(c.name);
        EXPECT_STREQ(refusal, expected) << c.name;
    }
}

TEST(NameRules, BaseNameIsWhatFollowsTheLastSeparator)
{
    struct Case {
        const char* path;
        const char* posix;
        const char* windows;
    } cases[] = {
        {"file.txt", "file.txt", "file.txt"},
        {"dir/sub/file.txt", "file.txt", "file.txt"},
        {"/abs/file", "file", "file"},
        {"dir\\file", "dir\\file", "file"},
        {"C:file", "C:file", "file"},
        {"dir/", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base_name(c.path), WINDOWS ? c.windows : c.posix) << c.path;
}

}  // namespace
}  // namespace asciiconv::batch
