// The real program as its operator meets it with keys from a pipe, on every
// platform: the exact bytes it shows and the files it leaves.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/dialogue_screens.h"
#include "support/piped_program.h"
#include "support/platform_files.h"

namespace asciiconv::testing {
namespace {

TEST(Program, WholePassThroughAPipe)
{
    ScratchDirectory dir;
    dir.write_file("IN", "abc");
    PipedRun run = run_with_keys(dir.path(), "OUT\rIN\rB\rN");
    EXPECT_TRUE(run.exit.exited);
    EXPECT_EQ(run.exit.status, 0);
    EXPECT_EQ(run.output, whole_pass("", 'B'));  // no screen clearing off a terminal
    EXPECT_EQ(dir.read_file("OUT"), ABC_FILE);

    // And back, with line feeds for Enter as a script might send them.
    PipedRun back = run_with_keys(dir.path(), "BACK\nOUT\nA\nN");
    EXPECT_EQ(back.exit.status, 0);
    EXPECT_EQ(dir.read_file("BACK"), std::string("abc\0\0\0", 6));
}

TEST(Program, AnotherFileStartsAgainWithTheBanner)
{
    ScratchDirectory dir;
    dir.write_file("IN", "abc");
    PipedRun run = run_with_keys(dir.path(), "OUT\rIN\rB\ryBACK\rOUT\ra\rx");
    EXPECT_EQ(run.exit.status, 0);
    std::string first = whole_pass("", 'B');
    first.back() = 'y';
    std::string second = BANNER + OUTPUT_PROMPT + name_entry("BACK\r", "BACK") + INPUT_PROMPT +
                         name_entry("OUT\r", "OUT") + DIRECTION + "a\n" + DONE + CONTINUE + ANOTHER_FILE + "x";
    EXPECT_EQ(run.output, first + second);
    EXPECT_EQ(dir.read_file("BACK"), std::string("abc\0\0\0", 6));
}

// The overwrite question takes only "Y"; any other answer leaves the file.
TEST(Program, OverwriteOnlyOnCapitalY)
{
    ScratchDirectory dir;
    dir.write_file("IN", "abc");
    dir.write_file("OUT", "precious");
    PipedRun declined = run_with_keys(dir.path(), "OUT\ry");
    EXPECT_EQ(declined.output, BANNER + OUTPUT_PROMPT + name_entry("OUT\r", "OUT") + OVERWRITE + "y\n" + OUTPUT_PROMPT +
                                   NAME_PROMPT);
    EXPECT_EQ(dir.read_file("OUT"), "precious");

    PipedRun accepted = run_with_keys(dir.path(), "OUT\rYIN\rB\rN");
    EXPECT_NE(accepted.output.find(OVERWRITE + "Y\n" + INPUT_PROMPT), std::string::npos);
    EXPECT_EQ(dir.read_file("OUT"), ABC_FILE);
}

// The file name editor, as the name shows back and as the file it creates.
TEST(Program, NameEditor)
{
    const std::string name79(79, 'n');
    std::string e_acute40;
    for (int i = 0; i < 40; ++i)
        e_acute40 += "\xc3\xa9";
    struct Case {
        std::string keys;      // up to and including the Enter
        std::string screen;    // what the editor shows
        std::string created;   // the file it makes
    } cases[] = {
        {"ab\bc\r", name_entry("ab\b \bc\r", "ac"), "ac"},
        {"ab\x7f" "c\r", name_entry("ab\b \bc\r", "ac"), "ac"},  // Delete is Backspace too
        {"\bx\r", name_entry("\bx\r", "x"), "x"},               // nothing to erase: no blanking
        {"t\tb\r", name_entry("t\tb\r", "t\tb"), "t\tb"},       // a control key is stored as typed
        {name79 + "\r", name_entry(name79 + "\r", name79), name79},
        {std::string(80, 'm') + "\r", NAME_PROMPT + std::string(80, 'm') + TOO_LONG + name_entry("\r", ""), ""},
        {name79 + "\bzz" + "q\r", NAME_PROMPT + name79 + "\b \bzz" + TOO_LONG + name_entry("q\r", "q"), "q"},
        // Backspace takes back a whole UTF-8 character and blanks the columns it took.
        {"d\xc3\xa9\bx\r", name_entry("d\xc3\xa9\b \bx\r", "dx"), "dx"},
        {"a\xe2\x82\xac\xf0\x9f\x98\x80\b\b\r",
         name_entry("a\xe2\x82\xac\xf0\x9f\x98\x80\b\b  \b\b\b \b\r", "a"), "a"},
        // A stray byte goes alone, and so do those of an overlong form; a
        // stray C1 byte is shown as cat -v shows it, and blanked whole.
        {"a\x80\x80\bz\r", name_entry("aM-^@M-^@\b\b\b\b    \b\b\b\bz\r", "aM-^@z"), "a\x80z"},
        {"a\xe0\x80\x80\bz\r", name_entry("a\xe0M-^@M-^@\b\b\b\b    \b\b\b\bz\r", "a\xe0M-^@z"), "a\xe0\x80z"},
        {"a\xe9\bz\r", name_entry("a\xe9\b \bz\r", "az"), "az"},
        {e_acute40 + "q\r", NAME_PROMPT + e_acute40 + TOO_LONG + name_entry("q\r", "q"), "q"},  // the limit counts bytes
        // Cursor and function keys are dropped, and so is Alt with a key.
        {"a\x1b[Db\x1bOP\x1b[15~\r", name_entry("ab\r", "ab"), "ab"},
        {"a\x1bxb\r", name_entry("ab\r", "ab"), "ab"},
        {"\x1b\x1b[1;5Cx\r", name_entry("x\r", "x"), "x"},
    };
    for (const auto& c : cases) {
        ScratchDirectory dir;
        PipedRun run = run_with_keys(dir.path(), c.keys);
        std::string expected = BANNER + OUTPUT_PROMPT + c.screen;
        // The empty name, and on Windows a name it refuses (a control
        // character, bytes that are not UTF-8), cannot be created.
        if (platform_takes_name(c.created)) {
            expected += INPUT_PROMPT + NAME_PROMPT;
            EXPECT_TRUE(dir.exists(c.created)) << c.keys;
        } else {
            expected += CANT_OPEN + OUTPUT_PROMPT + NAME_PROMPT;
        }
        EXPECT_EQ(run.output, expected) << c.keys;
        EXPECT_EQ(run.exit.status, 0);
    }
}

// Only B, b, A and a answer the direction; other keys stay on the line.
TEST(Program, DirectionKeys)
{
    ScratchDirectory dir;
    dir.write_file("IN", ABC_FILE);
    PipedRun run = run_with_keys(dir.path(), "OUT\rIN\rxQa\rN");
    EXPECT_NE(run.output.find(DIRECTION + "xQa\n" + DONE), std::string::npos);
    EXPECT_EQ(dir.read_file("OUT"), std::string("abc\0\0\0", 6));
}

// Giving up on the input leaves the output file created and empty.
TEST(Program, GivingUpOnTheInput)
{
    ScratchDirectory dir;
    std::filesystem::create_directory(dir / "folder");
    PipedRun run = run_with_keys(dir.path(), "OUT\rnone\ryfolder\rn");
    EXPECT_EQ(run.output, BANNER + OUTPUT_PROMPT + name_entry("OUT\r", "OUT") + INPUT_PROMPT +
                              name_entry("none\r", "none") + NOT_FOUND + INPUT_PROMPT + name_entry("folder\r", "folder") +
                              NOT_FOUND);
    EXPECT_EQ(run.exit.status, 0);
    EXPECT_TRUE(dir.exists("OUT"));
    EXPECT_EQ(dir.read_file("OUT"), "");
}

TEST(Program, DirectoryAsOutputCannotBeOpened)
{
    ScratchDirectory dir;
    std::filesystem::create_directory(dir / "folder");
    PipedRun run = run_with_keys(dir.path(), "folder\r");
    EXPECT_EQ(run.output, BANNER + OUTPUT_PROMPT + name_entry("folder\r", "folder") + CANT_OPEN + OUTPUT_PROMPT +
                              NAME_PROMPT);
}

// The output just created, named again as the input under any spelling, is
// not converted into itself: the operator is told and names another input.
TEST(Program, InputThatIsTheOutputFileIsRefused)
{
    const std::string SAME_FILE = "Input is the output file\nAnother name to input (Y/N) ? \n";
    for (const char* name : {"OUT", "./OUT"}) {
        SCOPED_TRACE(name);
        ScratchDirectory dir;
        dir.write_file("IN", "abc");
        dir.write_file("OUT", "precious");
        std::string keys = std::string("OUT\rY") + name + "\ryIN\rB\rN";
        PipedRun run = run_with_keys(dir.path(), keys);
        EXPECT_EQ(run.output, BANNER + OUTPUT_PROMPT + name_entry("OUT\r", "OUT") + OVERWRITE + "Y\n" + INPUT_PROMPT +
                                  name_entry(name + std::string("\r"), name) + SAME_FILE + INPUT_PROMPT +
                                  name_entry("IN\r", "IN") + DIRECTION + "B\n" + DONE + CONTINUE + ANOTHER_FILE + "N");
        EXPECT_EQ(dir.read_file("OUT"), ABC_FILE);
    }
}

TEST(Program, DecoderErrorsEndTheProgram)
{
    struct Case {
        std::string input;
        std::string message;
        std::string output;
    } cases[] = {
        {"no header here", "Header not found (probably not ASCII file)\nPress <RETURN> to exit\n", ""},
        {HEADER + "HF9SHF9 \x04", "\nError in file press <RETURN> to end\n", "abc"},
        {HEADER + "HF9SHF", "\nError in file press <RETURN> to end\n", "abc"},
        // A size and checksum line that the body does not agree with, or that is damaged.
        {ABC_FILE + "=asciiconv size=3 xxh3=78af5f94892f3951\r", "\nError in file press <RETURN> to end\n", "abc"},
        {ABC_FILE + "=asciiconv size=6 xxh3=78af5f94892f3950\r", "\nError in file press <RETURN> to end\n",
         std::string("abc\0\0\0", 6)},
        {ABC_FILE + "=asciiconv size=3 xxh3=78af", "\nError in file press <RETURN> to end\n",
         std::string("abc\0\0\0", 6)},
    };
    for (const auto& c : cases) {
        ScratchDirectory dir;
        dir.write_file("IN", c.input);
        PipedRun run = run_with_keys(dir.path(), "OUT\rIN\rAxy\rmore keys");
        std::string tail = DIRECTION + "A\n" + c.message + "xy\r";
        ASSERT_GE(run.output.size(), tail.size());
        EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail) << c.input;
        EXPECT_EQ(run.exit.status, 0);
        EXPECT_EQ(dir.read_file("OUT"), c.output);
    }
}

// A file with the size and checksum line comes back exactly, without the
// zero bytes of its last group, whatever fields follow the hash (a name, keys
// to come); the program itself still writes the file without the line.
TEST(Program, DecodesAFileWithTheTrailerLineExactly)
{
    ScratchDirectory dir;
    for (const char* fields : {"", " name=abc.txt", " name=..%2Fa%20b part=2 some-key-to-come=x"}) {
        SCOPED_TRACE(fields);
        dir.write_file("IN", ABC_FILE + "=asciiconv size=3 xxh3=78af5f94892f3950" + fields + "\r");
        std::filesystem::remove(dir / "OUT");
        PipedRun run = run_with_keys(dir.path(), "OUT\rIN\rA\rN");
        EXPECT_EQ(run.exit.status, 0);
        EXPECT_EQ(run.output, whole_pass("", 'A'));
        EXPECT_EQ(dir.read_file("OUT"), "abc");
        EXPECT_FALSE(dir.exists("a b")) << "the name is not used";
    }

    PipedRun again = run_with_keys(dir.path(), "ASCII\rOUT\rB\rN");
    EXPECT_EQ(again.exit.status, 0);
    EXPECT_EQ(dir.read_file("ASCII"), ABC_FILE);
}

// When the keys run out the program ends at once, status 0, files kept.
TEST(Program, EndsInOrderWhenTheKeysRunOut)
{
    for (std::string keys : {"", "OU", "OUT\r", "OUT\rIN", "OUT\rIN\r", "OUT\rIN\rB", "OUT\rIN\rB\r"}) {
        ScratchDirectory dir;
        dir.write_file("IN", "abc");
        PipedRun run = run_with_keys(dir.path(), keys);
        EXPECT_TRUE(run.exit.exited) << keys;
        EXPECT_EQ(run.exit.status, 0) << keys;
        bool created = keys.size() >= 4;
        EXPECT_EQ(dir.exists("OUT"), created) << keys;
        if (keys.size() >= 9) {
            EXPECT_EQ(dir.read_file("OUT"), ABC_FILE) << keys;
        }
    }
}

}  // namespace
}  // namespace asciiconv::testing
