// The real program as its operator meets it: keys from a pipe, and keys on a
// pseudo-terminal, with the exact bytes it shows and the files it leaves.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/program_driver.h"

namespace asciiconv::testing {
namespace {

const std::string CLEAR = "\x1b[H\x1b[2J";
const std::string BANNER =
    "\n    TO CONVERT BINARY to ASCII, or ASCII to BINARY. By MORVA.\n"
    "    ========================================================\n";
const std::string OUTPUT_PROMPT =
    "Choose output name of binary or ascii to create.\n"
    "                                         ------\n";
const std::string INPUT_PROMPT =
    "Now enter actual file name of file you wish to convert.\n"
    "                                               -------\n";
const std::string NAME_PROMPT =
    "\nEnter file name with drive and directory\n"
    " - or just file name if from current directory.\n";
const std::string DIRECTION = "\nBinary to ascii (B) or Ascii to binary (A) ? ";
const std::string DONE = "\nConversion done\n";
const std::string CONTINUE = "Press <RETURN> To continue\n";
const std::string ANOTHER_FILE = "Another file to process ? (Y/N)\n";
const std::string OVERWRITE = "File of that name exists OVERWRITE (Y/N) ? ";
const std::string NOT_FOUND = "File not found \nAnother name to input (Y/N) ? \n";
const std::string CANT_OPEN = "Cant open file out \n";
const std::string TOO_LONG = "\nName too long \n";
const std::string HEADER(5, '\x02');
const std::string ABC_FILE = HEADER + "HF9S0000\x04\r";

// The screen of a name typed and shown back.
std::string name_entry(const std::string& echo, const std::string& name)
{
    return NAME_PROMPT + echo + "\n" + name + "\n";
}

// The screen of one whole pass that converts IN into OUT and stops.
std::string whole_pass(const std::string& clear, char direction)
{
    return clear + BANNER + OUTPUT_PROMPT + name_entry("OUT\r", "OUT") + INPUT_PROMPT + name_entry("IN\r", "IN") +
           DIRECTION + direction + "\n" + DONE + CONTINUE + ANOTHER_FILE + "N";
}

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

TEST(Program, WholePassOnATerminal)
{
    ScratchDirectory dir;
    dir.write_file("IN", "abc");
    TerminalSession session(dir.path());
    ASSERT_TRUE(session.wait_for("current directory."));
    session.type("OUT\rIN\rB\rN");
    Exit exit = session.wait_for_exit();
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 0);
    // On a terminal the program leaves the cursor on a fresh line.
    EXPECT_EQ(session.screen(), as_on_terminal(whole_pass(CLEAR, 'B') + "\n"));
    EXPECT_EQ(dir.read_file("OUT"), ABC_FILE);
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
        {"a\x80\x80\bz\r", name_entry("a\x80\x80\b \bz\r", "a\x80z"), "a\x80z"},  // a stray byte goes alone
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
        if (!c.created.empty()) {
            expected += INPUT_PROMPT + NAME_PROMPT;
            EXPECT_TRUE(dir.exists(c.created)) << c.keys;
        } else {
            expected += CANT_OPEN + OUTPUT_PROMPT + NAME_PROMPT;  // the empty name cannot be created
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
    mkdir((dir / "folder").c_str(), 0755);
    PipedRun run = run_with_keys(dir.path(), "OUT\rnone\ryfolder\rn");
    EXPECT_EQ(run.output, BANNER + OUTPUT_PROMPT + name_entry("OUT\r", "OUT") + INPUT_PROMPT +
                              name_entry("none\r", "none") + NOT_FOUND + INPUT_PROMPT + name_entry("folder\r", "folder") +
                              NOT_FOUND);
    EXPECT_EQ(run.exit.status, 0);
    EXPECT_TRUE(dir.exists("OUT"));
    EXPECT_EQ(dir.read_file("OUT"), "");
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

TEST(Program, DirectoryAsOutputCannotBeOpened)
{
    ScratchDirectory dir;
    mkdir((dir / "folder").c_str(), 0755);
    PipedRun run = run_with_keys(dir.path(), "folder\r");
    EXPECT_EQ(run.output, BANNER + OUTPUT_PROMPT + name_entry("folder\r", "folder") + CANT_OPEN + OUTPUT_PROMPT +
                              NAME_PROMPT);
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

// A read that fails is no conversion: the pass says so and goes on as usual.
TEST(Program, ReadErrorIsReported)
{
    ScratchDirectory dir;
    PipedRun run = run_with_keys(dir.path(), "OUT\r/proc/self/mem\rB\rN");
    std::string tail = DIRECTION + "B\n" + "\nRead Error - No Conversion:- File may be damaged\n" + CONTINUE;
    EXPECT_NE(run.output.find(tail), std::string::npos);
    EXPECT_EQ(dir.read_file("OUT"), HEADER);  // no end marker: not mistaken for a whole file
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
