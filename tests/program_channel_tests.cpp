// The interactive program reads an ASCII file that carries the size and
// checksum line through the same channel reader as asciiconv-batch: through
// whatever channel the file came, it gives back the exact bytes and says
// "Conversion done", or it ends with "Error in file"; never wrong bytes told
// as done. A classic file, without the line, is read by the format's rules
// alone, padding and all, as ever. Through a pipe and on a real terminal.
#include <gtest/gtest.h>

#include <string>

#include "support/channels.h"
#include "support/dialogue_screens.h"
#include "support/program_driver.h"
#include "support/reference_codec.h"

namespace asciiconv::testing {
namespace {

const std::string ERROR_IN_FILE = "\nError in file press <RETURN> to end\n";

// The keys of one pass that decodes IN into OUT: the Enter after the report
// goes on to the last question, or is the one the end after an error waits for.
const std::string DECODE_KEYS = "OUT\rIN\rA\rN";

// What the screen ends with when the decoder gave up on the file.
const std::string ERROR_END = DIRECTION + "A\n" + ERROR_IN_FILE + "\r";

// The data of the reports: large enough that a wrong reading shows
// as wrong bytes, not as a file too short to pass.
const Bytes DATA = random_bytes(102400, 26);

// As asciiconv-batch writes it, with the size and checksum line.
const Bytes BATCH_FILE = reference_batch_encode(DATA, "\n", -1, "report.pdf");

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Each line with `prefix` before it, as a reply quotes the file.
Bytes each_line_after(const std::string& prefix, const Bytes& file)
{
    std::string out = prefix;
    const std::string text = text_of(file);
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\n' && i + 1 < text.size())
            out += prefix;
    }
    return bytes_of(out);
}

Bytes with_inserted(const Bytes& file, std::size_t at, const std::string& text)
{
    Bytes out = file;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), text.begin(), text.end());
    return out;
}

std::size_t middle_of_body(const Bytes& file)
{
    std::size_t header = text_of(file).find(HEADER);
    return header + HEADER.size() + (file.size() - header) / 2;
}

// The program given this file as IN, decoding it into OUT through a pipe.
struct Decoded {
    std::string screen;
    std::string output;
    int status;
};

Decoded decode_piped(const Bytes& file)
{
    ScratchDirectory dir;
    dir.write_file("IN", text_of(file));
    PipedRun run = run_with_keys(dir.path(), DECODE_KEYS);
    EXPECT_TRUE(run.exit.exited);
    return {run.output, dir.read_file("OUT"), run.exit.status};
}

TEST(ProgramThroughChannels, EveryChannelGivesBackTheExactBytes)
{
    for (const Channel& channel : CHANNELS) {
        SCOPED_TRACE(channel.name);
        Decoded run = decode_piped(channel.carry(BATCH_FILE));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.screen, whole_pass("", 'A'));
        EXPECT_TRUE(run.output == text_of(DATA)) << run.output.size() << " bytes, not " << DATA.size();
    }
}

// What replies and editors do to a file: the quote marks before each line,
// whether or not a blank follows them, are the channel's, not the body's.
TEST(ProgramThroughChannels, QuotedRepliesGiveBackTheExactBytes)
{
    for (const char* prefix : {">", ">>", "> ", "> > ", ">> "}) {
        SCOPED_TRACE(prefix);
        Decoded run = decode_piped(each_line_after(prefix, BATCH_FILE));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.screen, whole_pass("", 'A'));
        EXPECT_TRUE(run.output == text_of(DATA)) << run.output.size() << " bytes, not " << DATA.size();
    }
}

// A file that carries the line and came damaged: the program may give the
// exact bytes if the line confirms them, or else end with the error; it
// never says "Conversion done" for anything else. Its status stays 0.
TEST(ProgramThroughChannels, DamageIsNeverToldAsDone)
{
    const std::size_t middle = middle_of_body(BATCH_FILE);
    Bytes changed = BATCH_FILE;
    changed[middle] = changed[middle] == 'A' ? 'B' : 'A';
    std::string text = text_of(BATCH_FILE);
    const std::size_t line = text.rfind("=asciiconv size=");
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"a stray 0x04 in the body", with_inserted(BATCH_FILE, middle, "\x04")},
        {"a stray 0x04 and a line end", with_inserted(BATCH_FILE, middle, "\x04\n")},
        {"a stray 0x04 in a quoted reply", each_line_after(">", with_inserted(BATCH_FILE, middle, "\x04"))},
        {"a body character changed", changed},
        {"the line cut short", bytes_of(text.substr(0, line + 12))},
        {"the line's tag upper-cased", bytes_of(text.substr(0, line) + "=ASCIICONV" + text.substr(line + 10))},
        {"a group left out", bytes_of(text.substr(0, middle) + text.substr(middle + 4))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded run = decode_piped(c.file);
        EXPECT_EQ(run.status, 0);
        const bool exact = run.screen == whole_pass("", 'A') && run.output == text_of(DATA);
        EXPECT_TRUE(exact || ends_with(run.screen, ERROR_END))
            << "told: " << run.screen.substr(run.screen.rfind(DIRECTION)) << "gave " << run.output.size()
            << " bytes, not " << DATA.size();
        EXPECT_EQ(run.screen.find(DONE) != std::string::npos, exact);
    }
}

// A file without the line is read as it always was: every group, padding
// included; anything outside the alphabet in the body is an error, quote
// marks and blanks too.
TEST(ProgramThroughChannels, AClassicFileIsReadByTheFormatsRulesAlone)
{
    const Bytes data = random_bytes(1000, 3);
    const Bytes classic = reference_encode(data);
    const std::string padded = text_of(data) + std::string(2, '\0');  // 1000 bytes make 334 groups
    struct Case {
        const char* what;
        Bytes file;
        bool done;
    } cases[] = {
        {"as written", classic, true},
        {"CR LF line ends", bytes_of([&] {
             std::string out;
             for (char c : text_of(classic))
                 out += c == '\r' ? std::string("\r\n") : std::string(1, c);
             return out;
         }()), true},
        {"text around it", bytes_of("Hello,\n\n" + text_of(classic) + "\nbye\n"), true},
        {"quoted with '> '", each_line_after("> ", bytes_of([&] {
             std::string out;
             for (char c : text_of(classic))
                 out += c == '\r' ? '\n' : c;
             return out;
         }())), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded run = decode_piped(c.file);
        EXPECT_EQ(run.status, 0);
        if (c.done) {
            EXPECT_EQ(run.screen, whole_pass("", 'A'));
            EXPECT_TRUE(run.output == padded) << run.output.size() << " bytes, not " << padded.size();
        } else {
            EXPECT_TRUE(ends_with(run.screen, ERROR_END)) << run.screen;
        }
    }
}

// On a real terminal: the same dialogue, the exact bytes of a quoted reply,
// and the error for a stray 0x04 unless the line confirms every byte.
TEST(ProgramThroughChannels, OnATerminal)
{
    struct Case {
        const char* what;
        Bytes file;
        bool must_be_exact;
    } cases[] = {
        {"quoted with '>'", each_line_after(">", BATCH_FILE), true},
        {"a stray 0x04", with_inserted(BATCH_FILE, middle_of_body(BATCH_FILE), "\x04"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory dir;
        dir.write_file("IN", text_of(c.file));
        TerminalSession session(dir.path());
        ASSERT_TRUE(session.wait_for("current directory."));
        session.type("OUT\rIN\rA\r");
        const int told = session.wait_for_one_of({"Conversion done", "Error in file"});
        ASSERT_NE(told, -1) << session.screen();
        session.type(told == 0 ? "\rN" : "\r");
        Exit exit = session.wait_for_exit();
        EXPECT_TRUE(exit.exited);
        EXPECT_EQ(exit.status, 0);
        const bool exact = dir.read_file("OUT") == text_of(DATA);
        EXPECT_EQ(told == 0, exact) << "told " << (told == 0 ? "done" : "error");
        if (c.must_be_exact) {
            EXPECT_TRUE(exact);
        }
    }
}

}  // namespace
}  // namespace asciiconv::testing
