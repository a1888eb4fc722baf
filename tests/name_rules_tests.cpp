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
    const char* BIDI = "it holds a bidi control character, which shows the name in another order";
    const char* NOT_UTF8 = "it is not valid UTF-8";
    const char* HIDDEN = "it begins with '.', which hides the file";
    const char* OPTION = "it begins with '-', which commands take for an option";
    struct Case {
        std::string name;
        const char* posix;    // the refusal, or null when the name passes
        const char* windows;
    } cases[] = {
        {"report.pdf", nullptr, nullptr},
        {"x..", nullptr, nullptr},
        {"a-b.", nullptr, nullptr},
        {"\xc3\xa9t\xc3\xa9", nullptr, nullptr},
        {"\xe2\x80\x8b\xef\xbb\xbf\xf0\x9f\x98\x80", nullptr, nullptr},  // invisible, but no control
        {"\xc2\xa0", nullptr, nullptr},                              // U+00A0, just past the C1 controls
        {std::string(255, 'n'), nullptr, nullptr},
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
        // The C1 controls, as UTF-8 and as the raw bytes a Latin-1 terminal acts on.
        {"a\xc2\x9b" "31m", "it holds a control character", "it holds a control character"},
        {"a\xc2\x80", "it holds a control character", "it holds a control character"},
        {"a\x9b" "31m", "it holds a control character", "it holds a control character"},
        {"a\x85", "it holds a control character", "it holds a control character"},
        {"\xc3\xa9\xc2\x9f", "it holds a control character", "it holds a control character"},
        // Every bidi control, which shows the rest of the name turned around.
        {"evil\xe2\x80\xaetxt.exe", BIDI, BIDI},
        {"a\xe2\x80\x8e", BIDI, BIDI},
        {"a\xe2\x80\x8f", BIDI, BIDI},
        {"a\xe2\x80\xaa" "b", BIDI, BIDI},
        {"a\xe2\x80\xab" "b", BIDI, BIDI},
        {"a\xe2\x80\xac" "b", BIDI, BIDI},
        {"a\xe2\x80\xad" "b", BIDI, BIDI},
        {"a\xe2\x81\xa6" "b", BIDI, BIDI},
        {"a\xe2\x81\xa7" "b", BIDI, BIDI},
        {"a\xe2\x81\xa8" "b", BIDI, BIDI},
        {"a\xe2\x81\xa9" "b", BIDI, BIDI},
        {"a\xd8\x9c" "b", BIDI, BIDI},
        // Next to them, characters that are none.
        {"a\xe2\x80\xa9" "b", nullptr, nullptr},  // U+2029
        {"a\xe2\x81\xaa" "b", nullptr, nullptr},  // U+206A
        // Bytes that are no UTF-8: stray, cut short, overlong, a surrogate half, past U+10FFFF
        // (none of them 0x80 to 0x9F, which a Latin-1 terminal acts on as C1 controls).
        {"a\xff\xfe bytes", NOT_UTF8, NOT_UTF8},
        {"caf\xe9", NOT_UTF8, NOT_UTF8},
        {"a\xe2\xa2", NOT_UTF8, NOT_UTF8},
        {"a\xc0\xaf" "b", NOT_UTF8, NOT_UTF8},
        {"a\xed\xa0\xbf", NOT_UTF8, NOT_UTF8},
        {"a\xf4\xa0\xa0\xa0", NOT_UTF8, NOT_UTF8},
        // Longer than any writer puts in the line.
        {std::string(256, 'n'), "it is longer than 255 bytes", "it is longer than 255 bytes"},
        // A hidden file, and a name that a command would take for an option.
        {".bashrc", HIDDEN, HIDDEN},
        {".forward", HIDDEN, HIDDEN},
        {"..x", HIDDEN, HIDDEN},
        {"-rf", OPTION, OPTION},
        {"--help", OPTION, OPTION},
        {"-", OPTION, OPTION},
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
