// The program on a real pseudo-terminal where the terminal is the point: its
// settings given back on every way out and while stopped, key sequences
// dropped, signals and a hang-up met in order.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pty.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "format/ascii_format.h"
#include "support/dialogue_screens.h"
#include "support/program_driver.h"
#include "support/reference_codec.h"

namespace asciiconv::testing {
namespace {

const std::string NAME_PROMPT_END = "current directory.\r\n";

// What a terminal is set to before any program changes it.
struct termios fresh_settings()
{
    int master = -1, slave = -1;
    struct termios settings {};
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
        tcgetattr(slave, &settings);
        close(slave);
        close(master);
    }
    return settings;
}

bool same_settings(const struct termios& a, const struct termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Waits until the program asks for the first name, in key mode.
void reach_the_first_name(TerminalSession& session)
{
    ASSERT_TRUE(session.wait_for(NAME_PROMPT_END));
    ASSERT_TRUE(session.wait_for_key_mode());
}

// Then has it create OUT and waits until it asks for the input name.
void reach_the_input_name(TerminalSession& session)
{
    reach_the_first_name(session);
    session.type("OUT\r");
    ASSERT_TRUE(session.wait_for("convert.\r\n"));
    ASSERT_TRUE(session.wait_for(NAME_PROMPT_END));
}

TEST(Terminal, SettingsComeBackOnEveryWayOut)
{
    struct Case {
        const char* way_out;
        std::string keys;  // typed at the input name
        int signal;        // sent first
        Exit expected;
    } cases[] = {
        {"the operator is done", "IN\rB\rN", 0, {true, 0}},
        {"input given up", "none\rn", 0, {true, 0}},
        {"no header", "IN\rA\r", 0, {true, 0}},
        {"Ctrl-C", "\x03", 0, {false, SIGINT}},
        {"Ctrl-\\", "\x1c", 0, {false, SIGQUIT}},
        {"SIGTERM", "", SIGTERM, {false, SIGTERM}},
        {"SIGHUP", "", SIGHUP, {false, SIGHUP}},
        {"SIGPIPE is no way out", "IN\rB\rN", SIGPIPE, {true, 0}},
        {"SIGXFSZ", "", SIGXFSZ, {false, SIGXFSZ}},
    };
    const struct termios original = fresh_settings();
    for (const auto& c : cases) {
        ScratchDirectory dir;
        dir.write_file("IN", "abc");
        TerminalSession session(dir.path());
        reach_the_input_name(session);
        if (c.signal != 0)
            kill(session.pid(), c.signal);
        session.type(c.keys);
        Exit exit = session.wait_for_exit();
        EXPECT_EQ(exit.exited, c.expected.exited) << c.way_out;
        EXPECT_EQ(exit.status, c.expected.status) << c.way_out;
        EXPECT_TRUE(same_settings(session.settings(), original)) << c.way_out;
        EXPECT_TRUE(dir.exists("OUT")) << c.way_out;
    }
}

// Writes all the bytes, waiting while the reader takes them; false if it left.
bool write_all(int fd, const Bytes& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Waits until the file holds at least so many bytes; the deadline is only a
// safety net.
bool wait_for_file_size(const std::string& path, std::uintmax_t size)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code error;
    while (std::filesystem::file_size(path, error) < size || error) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A signal in the middle of a conversion: the terminal comes back, and the
// file holds what was written out so far and nothing else. The input is a
// FIFO that stays open, so the conversion is still waiting for input when the
// signal comes, however fast it runs: the file is a strict prefix.
TEST(Terminal, SignalDuringAConversion)
{
    ScratchDirectory dir;
    ASSERT_EQ(mkfifo((dir / "IN").c_str(), 0666), 0);
    int fifo = open((dir / "IN").c_str(), O_RDWR);  // a writer from now on: the program's open waits for nobody
    ASSERT_GE(fifo, 0);
    const Bytes input = random_bytes(std::size_t{4} << 20, 1);
    TerminalSession session(dir.path());
    reach_the_input_name(session);
    session.type("IN\rB");
    ASSERT_TRUE(session.wait_for("(A) ? B\r\n"));
    ASSERT_TRUE(write_all(fifo, input));  // returns once the program has taken all but a pipe's worth
    // Its output buffer is written out as it fills: most of the input is in OUT.
    const std::uintmax_t some_written = encoded_size(input.size()) / 2;
    EXPECT_TRUE(wait_for_file_size(dir / "OUT", some_written));
    kill(session.pid(), SIGTERM);
    Exit exit = session.wait_for_exit();
    close(fifo);
    EXPECT_FALSE(exit.exited);
    EXPECT_EQ(exit.status, SIGTERM);
    EXPECT_TRUE(same_settings(session.settings(), fresh_settings()));
    EXPECT_EQ(session.screen().find("Conversion done"), std::string::npos);
    std::string written = dir.read_file("OUT");
    std::string whole = text_of(reference_encode(input));
    EXPECT_GE(written.size(), some_written);
    EXPECT_LT(written.size(), whole.size() - GROUP_CHARS - 2) << "the last group and the end marker were written";
    EXPECT_TRUE(whole.starts_with(written));
}

// Ctrl-Z gives the terminal back before the stop; on continuing the program
// takes it again and waits for the same key, as often as it happens.
TEST(Terminal, CtrlZStopsWithTheTerminalGivenBack)
{
    ScratchDirectory dir;
    dir.write_file("IN", "abc");
    TerminalSession session(dir.path(), {.job_control = true});
    reach_the_first_name(session);
    const struct termios original = fresh_settings();
    // Ctrl-Z flushes what is typed ahead, as it does for every program: each
    // stop comes once the keys before it have been taken.
    // Once in front again it redraws the line being answered, with the line
    // above it: where the shell has written its lines, the operator sees the
    // question and what the next key adds to.
    struct Step {
        const char* keys;
        const char* shown;
        const char* redrawn;
    } steps[] = {
        {"OU", "OU", "\r\x1b[K - or just file name if from current directory.\r\nOU"},
        {"T\rIN\rx\x01", "(A) ? x^A", "\r\x1b[K\r\nBinary to ascii (B) or Ascii to binary (A) ? x^A"},
    };
    for (const auto& step : steps) {
        session.type(step.keys);
        ASSERT_TRUE(session.wait_for(step.shown));
        session.type("\x1a");
        ASSERT_TRUE(session.wait_until_stopped());
        EXPECT_TRUE(same_settings(session.settings(), original));
        kill(session.pid(), SIGCONT);
        ASSERT_TRUE(session.wait_for_key_mode());
        EXPECT_TRUE(session.wait_for(step.redrawn)) << step.keys;
        kill(session.pid(), SIGCONT);  // once more while it waits: the read is taken up again
    }
    session.type("B\rN");
    Exit exit = session.wait_for_exit();
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 0);
    EXPECT_NE(session.screen().find("OUT\r\r\nOUT\r\n"), std::string::npos);
    EXPECT_EQ(session.screen().find("\x1b[K", session.screen().find("x^A\r\x1b[K") + 9), std::string::npos)
        << "a SIGCONT without a stop redraws nothing";
    EXPECT_EQ(dir.read_file("OUT"), ABC_FILE);
    EXPECT_TRUE(same_settings(session.settings(), original));
}

// A terminal whose other end has gone ends the program in order: the files
// written so far stay as they are.
TEST(Terminal, HangUpEndsInOrder)
{
    ScratchDirectory dir;
    dir.write_file("IN", "abc");
    TerminalSession session(dir.path(), {.controlling_terminal = false});
    reach_the_first_name(session);
    session.type("OUT\rIN\rB\r");
    ASSERT_TRUE(session.wait_for("Press <RETURN> To continue"));
    session.hang_up();
    Exit exit = session.wait_for_exit();
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(dir.read_file("OUT"), ABC_FILE);
}

// Everything typed right after the prompt comes, once the program is in key mode.
std::string screen_after_typing(const std::string& keys)
{
    ScratchDirectory dir;
    dir.write_file("IN", "abc");
    TerminalSession session(dir.path());
    reach_the_first_name(session);
    session.type(keys);
    session.wait_for_exit();
    return session.screen();
}

// Cursor and function keys leave no trace: not on the screen, not in a name,
// not as an answer.
TEST(Terminal, KeySequencesAreDropped)
{
    const std::string plain_keys = "OUT\rIN\rB\rN";
    const std::string keys_with_sequences = "O\x1b[AUT\x1b[D\r\x1bOHIN\x1b[1;5C\r\x1b[3~\x1b[15~\x1bOPB\rN";
    std::string plain = screen_after_typing(plain_keys);
    EXPECT_NE(plain.find("Conversion done"), std::string::npos);
    EXPECT_EQ(screen_after_typing(keys_with_sequences), plain);

    // From a pipe just the same.
    auto piped_output = [](const std::string& keys) {
        ScratchDirectory dir;
        dir.write_file("IN", "abc");
        return run_with_keys(dir.path(), keys).output;
    };
    EXPECT_EQ(piped_output(keys_with_sequences), piped_output(plain_keys));
}

// An Escape that nothing follows at once is a key like any other.
TEST(Terminal, LoneEscapeIsAKey)
{
    ScratchDirectory dir;
    TerminalSession session(dir.path());
    reach_the_first_name(session);
    session.type("O\x1b");
    ASSERT_TRUE(session.wait_for("O^["));  // its echo: the program took it as a key
    session.type("UT\r");
    ASSERT_TRUE(session.wait_for("convert."));
    EXPECT_TRUE(dir.exists("O\x1bUT"));
}

// The terminal's Backspace (DEL) takes back a whole character of a UTF-8 name
// and blanks one column.
TEST(Terminal, BackspaceTakesBackAWholeUtf8Character)
{
    ScratchDirectory dir;
    TerminalSession session(dir.path());
    reach_the_first_name(session);
    session.type("d\xc3\xa9j\xc3\xa0\x7f\x7f\xe2\x82\xac\r");
    ASSERT_TRUE(session.wait_for("d\xc3\xa9j\xc3\xa0\b \b\b \b\xe2\x82\xac\r\r\nd\xc3\xa9\xe2\x82\xac\r\n"));
    ASSERT_TRUE(session.wait_for("convert."));
    EXPECT_TRUE(dir.exists("d\xc3\xa9\xe2\x82\xac"));
}

}  // namespace
}  // namespace asciiconv::testing

namespace asciiconv::testing {
namespace {

const std::string SCREEN_START =
    "\n    TO CONVERT BINARY to ASCII, or ASCII to BINARY. By MORVA.\n"
    "    ========================================================\n"
    "Choose output name of binary or ascii to create.\n"
    "                                         ------\n";
const std::string NAME_PROMPT =
    "\nEnter file name with drive and directory\n"
    " - or just file name if from current directory.\n";
const std::string INPUT_PROMPT =
    "Now enter actual file name of file you wish to convert.\n"
    "                                               -------\n";

// Keys typed, then what the program shows for them before the next keys go.
struct Typing {
    std::string keys;
    std::string shown;
};

struct KeyCase {
    const char* what;
    std::vector<Typing> typing;  // up to the Enter that ends the output name
    std::string name;            // the file it creates, the only one
    std::string shown_back;      // the name as the screen shows it back
};

std::string repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

const std::string CJK = "\xe6\x97\xa5";       // two columns wide
const std::string CUT = "\xe8\xaa\x9e";       // a character that the 80-byte limit cuts
const std::string CUT_HEAD = CUT.substr(0, 2);

std::vector<KeyCase> key_cases()
{
    return {
        {"ESC on its own, then c", {{"\x1b", "^["}, {"c\r", "c\r"}}, "\x1b" "c", "^[c"},
        {"Ctrl-A", {{"a\x01" "b\r", "a^Ab\r"}}, "a\x01" "b", "a^Ab"},
        {"Ctrl-A taken back", {{"a\x01\x7f" "b\r", "a^A\b\b  \b\bb\r"}}, "ab", "ab"},
        {"Tab, and taken back", {{"t\tb\r", "t\tb\r"}}, "t\tb", "t\tb"},
        {"Tab taken back", {{"a\t\x7f" "c\r", "a\t" + std::string(7, '\b') + std::string(7, ' ') + std::string(7, '\b') + "c\r"}}, "ac", "ac"},
        {"a wide character taken back", {{CJK + CJK + "\x7fx\r", CJK + CJK + "\b\b  \b\bx\r"}}, CJK + "x", CJK + "x"},
        {"the rest of a character cut by the limit",
         {{repeated(CJK, 26) + CUT_HEAD, repeated(CJK, 26) + CUT_HEAD + "\nName too long \n" + NAME_PROMPT},
          {CUT.substr(2) + "ok.asc\r", "ok.asc\r"}},
         "ok.asc", "ok.asc"},
        {"xterm's cursor and function keys",
         {{"a\x1b[A\x1b[1;5C\x1bOP\x1b[15~\x1b[3;2~\x1bO5Q\x1b[Hb\r", "ab\r"}}, "ab", "ab"},
        {"the Linux console's F1 to F5 and editing keys",
         {{"a\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E\x1b[2~b\r", "ab\r"}}, "ab", "ab"},
        {"rxvt's keys", {{"a\x1b[2^\x1b[2@\x1bOa\x1b[d\x1b[11~\x1b[2$b\r", "ab\r"}}, "ab", "ab"},
        {"Alt with a key", {{"a\x1bx\x1b\xc3\xa9\x1b\x1b[Ab\r", "ab\r"}}, "ab", "ab"},
        {"a bracketed paste", {{"\x1b[200~pasted\x1b[201~\r", "pasted\r"}}, "pasted", "pasted"},
        {"Ctrl-S and Ctrl-Q", {{"a\x13" "b\x11" "c\r", "a^Sb^Qc\r"}}, "a\x13" "b\x11" "c", "a^Sb^Qc"},
        // A C1 control as cat -v shows it, whether it comes as UTF-8 or as a
        // stray byte; the continuation bytes of other characters stay.
        {"C1 controls in UTF-8", {{"a\xc2\x9b" "2J\xe2\x82\xac\xc2\x85" "b\r", "aM-^[2J\xe2\x82\xacM-^Eb\r"}},
         "a\xc2\x9b" "2J\xe2\x82\xac\xc2\x85" "b", "aM-^[2J\xe2\x82\xacM-^Eb"},
        {"stray C1 bytes", {{"a\x9b" "2J\xe4\x9bx\x90\r", "aM-^[2J\xe4M-^[xM-^P\r"}}, "a\x9b" "2J\xe4\x9bx\x90",
         "aM-^[2J\xe4M-^[xM-^P"},
        {"a C1 control taken back", {{"a\xc2\x9b\x7f" "b\r", "aM-^[\b\b\b\b    \b\b\b\bb\r"}}, "ab", "ab"},
    };
}

std::vector<std::string> files_in(const ScratchDirectory& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    return names;
}

// Types each case's keys, on a terminal or through a pipe, and compares the
// whole screen up to the next question and the files made.
template <typename Session>
void check_key_cases(const std::string& clear, bool on_terminal)
{
    for (const KeyCase& c : key_cases()) {
        SCOPED_TRACE(c.what);
        ScratchDirectory dir;
        Session session(dir.path());
        std::string expected = SCREEN_START + NAME_PROMPT;
        ASSERT_TRUE(session.wait_for(on_terminal ? as_on_terminal(expected) : expected));
        for (const Typing& typing : c.typing) {
            session.type(typing.keys);
            expected += typing.shown;
            ASSERT_TRUE(session.wait_for(on_terminal ? as_on_terminal(typing.shown) : typing.shown));
        }
        expected += "\n" + c.shown_back + "\n" + INPUT_PROMPT + NAME_PROMPT;
        std::string screen = on_terminal ? as_on_terminal(expected) : expected;
        ASSERT_TRUE(session.wait_for(on_terminal ? as_on_terminal(INPUT_PROMPT + NAME_PROMPT) : INPUT_PROMPT + NAME_PROMPT));
        EXPECT_EQ(session.screen(), clear + screen);
        EXPECT_EQ(files_in(dir), std::vector<std::string>{c.name});
    }
}

// Every control character is shown in caret form, every key table's
// sequences are dropped whole, a character is taken back over all its
// columns: the same on a terminal and through a pipe.
TEST(Keys, OneRuleOnATerminalAndThroughAPipe)
{
    check_key_cases<TerminalSession>("\x1b[H\x1b[2J", true);
    check_key_cases<PipeSession>("", false);
}

// Backspace blanks as many columns as the locale says the character took,
// and one where the locale cannot tell.
TEST(Keys, WidthsFollowTheLocale)
{
    struct Case {
        const char* locale;
        std::string blanking;
    } cases[] = {{"C.UTF-8", "\b\b  \b\b"}, {"C", "\b \b"}};
    for (const auto& c : cases) {
        ScratchDirectory dir;
        PipedRun run = run_with_keys(dir.path(), "a" + CJK + "\x7f" "x\r", {.locale = c.locale});
        EXPECT_NE(run.output.find(NAME_PROMPT + "a" + CJK + c.blanking + "x\r\nax\n"), std::string::npos) << c.locale;
        EXPECT_TRUE(dir.exists("ax")) << c.locale;
    }
}

// A long paste on a terminal: "Name too long", and the rest of the paste is
// not taken for the next name. Through a pipe every key counts, as scripts
// expect.
TEST(Keys, PastedLongNameIsNotTakenForTheNextOne)
{
    const std::string paste = std::string(80, 'p') + std::string(28, 't') + "\r";
    {
        ScratchDirectory dir;
        TerminalSession session(dir.path());
        reach_the_first_name(session);
        session.type(paste);
        ASSERT_TRUE(session.wait_for("Name too long \r\n"));
        ASSERT_TRUE(session.wait_for(NAME_PROMPT_END));
        session.type("ok\r");
        ASSERT_TRUE(session.wait_for("convert."));
        EXPECT_EQ(files_in(dir), std::vector<std::string>{"ok"});
    }
    ScratchDirectory dir;
    run_with_keys(dir.path(), paste);
    EXPECT_EQ(files_in(dir), std::vector<std::string>{std::string(28, 't')});
}

// On a terminal the shell's prompt comes on a fresh line, however the
// program ends; through a pipe the screen stays as it was.
TEST(Terminal, EndsOnAFreshLine)
{
    struct Case {
        const char* way_out;
        std::string keys;
        std::string terminal_end;
        std::string piped_end;
    } cases[] = {
        {"no other file", "OUT\rIN\rB\rN", "(Y/N)\r\nN\r\n", "(Y/N)\nN"},
        {"input given up", "OUT\rnone\rn", "(Y/N) ? \r\n", "(Y/N) ? \n"},
        {"no header", "OUT\rIN\rA\r", "to exit\r\n\r\r\n", "to exit\n\r"},
        {"delete refused", "locked/file\rYk", "(abort)\r\n", "(abort)"},
    };
    auto scene = [](const ScratchDirectory& dir) {
        dir.write_file("IN", "abc");
        mkdir((dir / "locked").c_str(), 0755);
        dir.write_file("locked/file", "kept");
        chmod((dir / "locked").c_str(), 0555);  // nobody may delete in it, as root may
    };
    for (const auto& c : cases) {
        ScratchDirectory dir, piped_dir;
        scene(dir);
        scene(piped_dir);
        TerminalSession session(dir.path(), {.as_nobody = true});
        reach_the_first_name(session);
        session.type(c.keys);
        Exit exit = session.wait_for_exit();
        EXPECT_TRUE(exit.exited) << c.way_out;
        EXPECT_TRUE(session.screen().ends_with(c.terminal_end)) << c.way_out;
        PipedRun piped = run_with_keys(piped_dir.path(), c.keys, {.as_nobody = true});
        EXPECT_TRUE(piped.output.ends_with(c.piped_end)) << c.way_out;
        chmod((dir / "locked").c_str(), 0755);
        chmod((piped_dir / "locked").c_str(), 0755);
    }
}

// A caller may leave standard input non-blocking (a terminal too, where a
// program before us forgot it): the program waits for the keys all the same.
template <typename Session>
void convert_with_nonblocking_keys()
{
    ScratchDirectory dir;
    dir.write_file("IN", "abc");
    Session session(dir.path(), {.nonblocking_keys = true});
    for (const char* keys : {"OUT\r", "IN\r", "B\r", "N"}) {
        ASSERT_TRUE(session.wait_until_waiting()) << keys;  // it has found no key there
        session.type(keys);
    }
    Exit exit = session.wait_for_exit();
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(dir.read_file("OUT"), ABC_FILE);
}

TEST(Keys, NonBlockingInputWaitsForKeys)
{
    convert_with_nonblocking_keys<PipeSession>();
    convert_with_nonblocking_keys<TerminalSession>();
}

// A screen that nobody reads any more (as with "asciiconv | head -c 10")
// loses its text, not the conversion: status 0 and the whole file.
TEST(Keys, ScreenClosedUnderTheProgram)
{
    ScratchDirectory dir;
    dir.write_file("IN", "abc");
    PipeSession session(dir.path());
    ASSERT_TRUE(session.wait_for("\n    TO CO"));
    session.close_screen();
    session.type("OUT\rIN\rB\rN");
    session.close_keys();
    Exit exit = session.wait_for_exit();
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(dir.read_file("OUT"), ABC_FILE);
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

// A part of a split file, as asciiconv-batch --split writes one: the line
// that places it before the header, the fields of its set in the trailer
// line. At the keyboard it is an ASCII file of its slice like any other.
TEST(Program, APartOfASplitFileOnATerminal)
{
    ScratchDirectory dir;
    const Bytes slice = random_bytes(5000, 3);
    std::string trailer = reference_trailer(slice, "whole.bin");
    trailer.insert(trailer.size() - 1, " part=2 parts=3 offset=5000 whole-size=12000 whole-xxh3=0123456789abcdef"
                                       " set=fedcba9876543210");
    dir.write_file("PART", "=asciiconv part=2 offset=5000\r" + text_of(reference_encode(slice)) + trailer);
    TerminalSession session(dir.path());
    ASSERT_TRUE(session.wait_for("current directory."));
    session.type("OUT\rPART\rA\r");
    ASSERT_TRUE(session.wait_for("Conversion done"));
    session.type("\rN");
    Exit exit = session.wait_for_exit();
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(dir.read_file("OUT"), text_of(slice));
}

// The output a FIFO whose reader has gone: that is a failed write like any
// other, reported as such, and the program goes on to its usual end.
TEST(Keys, OutputFifoWithoutItsReaderIsAWriteError)
{
    ScratchDirectory dir;
    dir.write_file("IN", "abc");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
    int reader = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    PipeSession session(dir.path());
    session.type("fifo\rY");
    bool asked = session.wait_for("convert.\n");  // the FIFO is open for writing
    ASSERT_TRUE(asked) << session.screen();
    close(reader);
    session.type("IN\rB\r");
    EXPECT_TRUE(session.wait_for("\nWrite Error - No Conversion:- Disk may be full\nPress <RETURN> To continue\n"))
        << session.screen();
    session.type("\rN");
    Exit exit = session.wait_for_exit();
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 0);
}

// The program under strace, which follows its ioctls; the leak checker
// cannot work under a tracer.
std::vector<std::string> traced(const std::string& option, const std::string& value)
{
    return {"strace", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", "/dev/null", "-e", "trace=ioctl", option, value};
}

// The ioctls the program makes on its way through these keys, as strace lists them.
std::vector<std::string> ioctls_made(const std::string& keys)
{
    ScratchDirectory dir;
    dir.write_file("IN", "abc");
    std::string log = dir / "ioctls";
    TerminalSession session(dir.path(), {.run_under = traced("-o", log)});
    reach_the_first_name(session);
    session.type(keys);
    session.wait_for_exit();
    std::vector<std::string> calls;
    std::istringstream lines(dir.read_file("ioctls"));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("ioctl("))
            calls.push_back(line);
    }
    return calls;
}

// Once the program has given the terminal back at its end, no signal puts
// key mode back: a SIGCONT delivered right after the settings were given
// back (by strace, at the return of that very ioctl) leaves them as they are.
TEST(Terminal, GivenBackForGoodAtTheEnd)
{
    if (std::system("command -v strace >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed";
    const std::string keys = "OUT\rIN\rB\rN";
    std::vector<std::string> calls = ioctls_made(keys);
    std::size_t restore = 0;  // the last setting of the terminal: the one that gives it back
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].starts_with("ioctl(0, ") && calls[i].find("TCSETS") != std::string::npos)
            restore = i + 1;
    }
    ASSERT_GT(restore, 1u) << "no ioctl set the terminal";

    ScratchDirectory dir;
    dir.write_file("IN", "abc");
    std::string signal_there = "inject=ioctl:signal=SIGCONT:when=" + std::to_string(restore);
    TerminalSession session(dir.path(),
                            {.run_under = traced("-e", signal_there)});
    reach_the_first_name(session);
    session.type(keys);
    Exit exit = session.wait_for_exit();
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(dir.read_file("OUT"), ABC_FILE);
    EXPECT_TRUE(same_settings(session.settings(), fresh_settings()));
}

}  // namespace
}  // namespace asciiconv::testing
