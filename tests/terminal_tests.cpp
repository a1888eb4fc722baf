// The program on a real pseudo-terminal where the terminal is the point: its
// settings given back on every way out and while stopped, key sequences
// dropped, signals and a hang-up met in order.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <pty.h>
#include <unistd.h>

#include "support/program_driver.h"
#include "support/reference_codec.h"

namespace asciiconv::testing {
namespace {

const std::string NAME_PROMPT_END = "current directory.\r\n";
const std::string ABC_FILE = std::string(5, '\x02') + "HF9S0000\x04\r";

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

// A signal in the middle of a conversion: the terminal comes back, and the
// file holds what was written out so far and nothing else.
TEST(Terminal, SignalDuringAConversion)
{
    ScratchDirectory dir;
    Bytes input = random_bytes(std::size_t{16} << 20, 1);
    dir.write_file("IN", text_of(input));
    TerminalSession session(dir.path());
    reach_the_input_name(session);
    session.type("IN\rB");
    ASSERT_TRUE(session.wait_for("(A) ? B\r\n"));
    kill(session.pid(), SIGTERM);
    Exit exit = session.wait_for_exit();
    EXPECT_FALSE(exit.exited);
    EXPECT_EQ(exit.status, SIGTERM);
    EXPECT_TRUE(same_settings(session.settings(), fresh_settings()));
    std::string written = dir.read_file("OUT");
    EXPECT_TRUE(text_of(reference_encode(input)).starts_with(written));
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
    struct Step {
        const char* keys;
        const char* shown;
    } steps[] = {{"OU", "OU"}, {"T\rIN\r", "(A) ? "}};
    for (const auto& step : steps) {
        session.type(step.keys);
        ASSERT_TRUE(session.wait_for(step.shown));
        session.type("\x1a");
        ASSERT_TRUE(session.wait_until_stopped());
        EXPECT_TRUE(same_settings(session.settings(), original));
        kill(session.pid(), SIGCONT);
        ASSERT_TRUE(session.wait_for_key_mode());
        kill(session.pid(), SIGCONT);  // once more while it waits: the read is taken up again
    }
    session.type("B\rN");
    Exit exit = session.wait_for_exit();
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 0);
    EXPECT_NE(session.screen().find("OUT\r\r\nOUT\r\n"), std::string::npos);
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
