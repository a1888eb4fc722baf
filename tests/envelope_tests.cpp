// The text around the body of every file asciiconv-batch writes: the begin
// line before the header, which says that a size and checksum line follows
// the end marker, and that line's own check. What the user meets: a file
// that a channel cut, changed or broke anywhere is damaged (status 1) or comes
// back exact with its exact name, never a guess, and never the bytes of a
// classic file that it is not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "support/batch_command.h"
#include "support/reference_codec.h"

namespace asciiconv::testing {
namespace {

// ---- the channels, each a change of the file's text ----

using Carry = std::string (*)(const std::string&);

std::string quoted_with(const std::string& text, const std::string& prefix)
{
    std::string out;
    bool at_start = true;
    for (char c : text) {
        if (at_start)
            out += prefix;
        out += c;
        at_start = c == '\n';
    }
    return out;
}

std::string mail_quoted(const std::string& text) { return quoted_with(text, "> "); }
std::string git_diff_added(const std::string& text) { return quoted_with(text, "+"); }

// Quoted-printable as mail programs write it: '=' and control bytes as =XX,
// lines of at most 76 with a soft line break ("=" at its end) where longer.
std::string quoted_printable(const std::string& text)
{
    std::string out, line;
    for (char c : text) {
        if (c == '\n') {
            out += line + "\n";
            line.clear();
            continue;
        }
        char piece[4] = {c, 0, 0, 0};
        if (c == '=' || static_cast<unsigned char>(c) < 0x20)
            std::snprintf(piece, sizeof piece, "=%02X", static_cast<unsigned char>(c));
        if (line.size() + std::string(piece).size() > 75) {
            out += line + "=\n";
            line.clear();
        }
        line += piece;
    }
    return out + line;
}

std::string replied_quoted_printable(const std::string& text) { return quoted_printable(mail_quoted(text)); }

// A file with CR LF line ends sent quoted-printable: each CR is =0D at the end of its line.
std::string crlf_quoted_printable(const std::string& text)
{
    std::string crlf;
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return quoted_printable(crlf);
}

// An 80-column terminal shown the file and its screen copied: every longer
// line broken at the 80th column, the control bytes not shown.
std::string terminal_wrapped(const std::string& text)
{
    std::string out;
    std::size_t column = 0;
    for (char c : text) {
        if (c == '\x02' || c == '\x04')
            continue;
        if (c == '\n') {
            column = 0;
        } else if (column == 80) {
            out += '\n';
            column = 0;
        }
        if (c != '\n')
            ++column;
        out += c;
    }
    return out;
}

// fold and fmt are this machine's own programs; a cross build starts every
// program of its tests under the emulator (qemu, wine), where they cannot run.
#ifdef ASCIICONV_TESTS_UNDER_AN_EMULATOR
constexpr bool MACHINE_TOOLS_RUN = false;
#else
constexpr bool MACHINE_TOOLS_RUN = true;
#endif
constexpr const char* NO_MACHINE_TOOLS = "it runs fold and fmt, which a cross build's emulator cannot start";

std::string through_tool(std::vector<std::string> argv, const std::string& text)
{
    CommandResult result = run_command({argv, bytes_of(text)});
    EXPECT_EQ(result.exit_status, 0) << argv[0] << ": " << result.errors;
    return text_of(result.output);
}

std::string folded_64(const std::string& text) { return through_tool({"fold", "-w", "64"}, text); }
std::string folded_6(const std::string& text) { return through_tool({"fold", "-w", "6"}, text); }
// A re-fill of a quoted reply, which joins the short lines of a paragraph.
std::string refilled_reply(const std::string& text) { return through_tool({"fmt", "-p", ">"}, mail_quoted(text)); }
std::string end_byte_dropped(const std::string& text)
{
    std::string out = text;
    out.erase(std::remove(out.begin(), out.end(), '\x04'), out.end());
    return out;
}

struct Channel {
    const char* name;
    Carry carry;
};

// ---- what the files are ----

std::string written(const Bytes& data, std::vector<std::string> args)
{
    CommandResult result = batch(args, data);
    EXPECT_EQ(result.exit_status, 0) << result.errors;
    return text_of(result.output);
}

// The check of a line: the low 32 bits of XXH3-64 of its text from the tag's
// '=' up to the blank before "check=", as eight lower-case hex digits.
std::string check_of(const std::string& line)
{
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08llx",
                  static_cast<unsigned long long>(reference_xxh3(bytes_of(line)) & 0xFFFFFFFFu));
    return digits;
}

bool one_line(const std::string& errors)
{
    return std::count(errors.begin(), errors.end(), '\n') == 1 && errors.back() == '\n' &&
           errors.rfind("asciiconv-batch: standard input: ", 0) == 0;
}

// Every writer of asciiconv-batch puts the begin line before the header and
// ends the trailer line with its check; the line ends are the file's own.
TEST(Envelope, EveryFileBeginsWithItsLineAndEndsWithACheckedTrailer)
{
    const Bytes data = random_bytes(1000, 3);
    struct Case {
        std::vector<std::string> args;
        std::string line_end;
        int columns;
        std::optional<std::string> name;
    } cases[] = {
        {{}, "\n", -1, std::nullopt},
        {{"--line-end=crlf", "-w", "76"}, "\r\n", 76, std::nullopt},
        {{"--line-end=cr", "-w", "0"}, "\r", 0, std::nullopt},
        {{"--name=a b%.txt"}, "\n", -1, "a b%.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::string body = text_of(reference_earlier_batch_encode(data, c.line_end, c.columns, c.name));
        // The earlier layout ends with its trailer line; the check comes last on it.
        std::size_t line = body.rfind("=asciiconv");
        std::string trailer = body.substr(line, body.size() - line - c.line_end.size());
        std::string expected = "=asciiconv begin" + c.line_end + body.substr(0, line) + trailer + " check=" +
                               check_of(trailer) + c.line_end;
        EXPECT_EQ(written(data, c.args), expected);
    }
    // The classic file is the format's alone.
    EXPECT_EQ(written(data, {"--classic"}), text_of(reference_encode(data)));
}

// The trailer line lost, or cut in its first characters, or its tag
// upper-cased, or the whole file folded to a few columns: the begin line
// said there is one, so the file is damaged, never a classic file padded
// with zero bytes. A file of an earlier version, without the begin line,
// reads as it always did.
TEST(Envelope, AFileWhoseTrailerLineIsLostOrCutIsDamaged)
{
    if (!MACHINE_TOOLS_RUN)
        GTEST_SKIP() << NO_MACHINE_TOOLS;
    const Bytes data = random_bytes(3000, 5);
    const std::string file = written(data, {"-w", "76"});
    const std::size_t line = file.rfind("=asciiconv");
    std::vector<std::pair<std::string, std::string>> cases;
    for (std::size_t kept = 0; kept < 10; ++kept)
        cases.push_back({"the line cut after " + std::to_string(kept) + " characters", file.substr(0, line + kept)});
    std::string upper = file;
    upper.replace(line, 10, "=ASCIICONV");
    cases.push_back({"the tag upper-cased", upper});
    for (int width = 5; width <= 9; ++width)
        cases.push_back({"fold -w " + std::to_string(width),
                         through_tool({"fold", "-w", std::to_string(width)}, file)});
    for (const auto& [what, damaged] : cases) {
        SCOPED_TRACE(what);
        CommandResult decoded = batch({"-d"}, bytes_of(damaged));
        EXPECT_EQ(decoded.exit_status, 1);
        EXPECT_TRUE(one_line(decoded.errors)) << decoded.errors;
        EXPECT_EQ(batch({"-t"}, bytes_of(damaged)).exit_status, 1);
    }
    const Bytes earlier = reference_earlier_batch_encode(data);
    const std::string earlier_text = text_of(earlier);
    CommandResult classic = batch({"-d"}, bytes_of(earlier_text.substr(0, earlier_text.rfind("=asciiconv"))));
    EXPECT_EQ(classic.exit_status, 0);
    EXPECT_EQ(classic.output.size(), 3003u);  // padded, as a classic file is
}

// A line end inside the begin line (a channel that wraps short lines, a
// stray CR) leaves a line that begins with the tag before the header: it is
// the begin line broken, and the file after it still comes back exact, or
// is damaged when its header is gone too; never nothing with status 0.
TEST(Envelope, ABeginLineBrokenByALineEndIsStillTheBeginLine)
{
    const Bytes data = random_bytes(3000, 9);
    const std::string file = written(data, {});
    const std::size_t after_tag = file.find(' ');
    for (const std::string line_end : {"\r", "\n", "\r\n"}) {
        SCOPED_TRACE("the begin line broken by " + std::to_string(line_end.size()) + " line end bytes");
        std::string broken = file;
        broken.insert(after_tag, line_end);
        CommandResult decoded = batch({"-d"}, bytes_of(broken));
        EXPECT_EQ(decoded.exit_status, 0) << decoded.errors;
        EXPECT_EQ(decoded.output, data);
        EXPECT_EQ(batch({"-t"}, bytes_of(broken)).exit_status, 0);
        std::string headless = broken;
        headless.erase(headless.find('\x02'), HEADER_LENGTH);
        CommandResult without_header = batch({"-d"}, bytes_of(headless));
        EXPECT_TRUE(without_header.exit_status == 1 || without_header.output == data);
        EXPECT_FALSE(without_header.exit_status == 0 && without_header.output.empty());
    }
}

// One stray 0x04 in the body (an editor's Ctrl-D, a fault in transit) ends
// the body early; the trailer line further on still decides, for this
// file's version and the earlier one alike. Another stray byte is one the
// channels' reading may skip: the exact bytes back, or damaged, and -t
// says good exactly when -d gives them.
TEST(Envelope, AStrayByteInTheBodyDoesNotTurnTheCheckOff)
{
    const Bytes data = random_bytes(100000, 7);
    for (const std::string& file : {written(data, {}), text_of(reference_earlier_batch_encode(data))}) {
        for (char stray : {'\x04', '\x01', '\x7f'}) {
            for (std::size_t at : {file.size() / 2, std::size_t{100}, file.size() - 400}) {
                SCOPED_TRACE(std::to_string(stray) + " at " + std::to_string(at));
                std::string damaged = file;
                damaged.insert(at, 1, stray);
                CommandResult decoded = batch({"-d"}, bytes_of(damaged));
                const bool exact = decoded.exit_status == 0 && decoded.output == data;
                EXPECT_TRUE(exact || decoded.exit_status == 1);
                EXPECT_TRUE(stray != '\x04' || !exact);
                EXPECT_TRUE(exact || one_line(decoded.errors)) << decoded.errors;
                CommandResult tested = batch({"-t", "-v"}, bytes_of(damaged));
                EXPECT_EQ(tested.exit_status, exact ? 0 : 1);
                EXPECT_EQ(text_of(tested.output).find("OK") != std::string::npos, exact);
            }
        }
    }
}

// A later file of a stream that lost its header's and end marker's bytes
// (a terminal's screen copied) and then took a NUL in its body, that was
// cut off right after its begin line, or whose header's line was lost after
// a NUL: its begin line or its trailer line says it is there, so it is
// named as damaged and the status is 1, never skipped without a word.
TEST(Envelope, ALaterFileWhoseHeaderCannotBeReadIsNamedAsDamaged)
{
    const std::string first = written(random_bytes(1000, 21), {"--name=first"});
    const std::string second = end_byte_dropped(written(random_bytes(1000, 22), {"--name=second"}));
    std::string headless = second;
    headless.erase(std::remove(headless.begin(), headless.end(), '\x02'), headless.end());
    std::string with_nul = headless;
    with_nul[with_nul.size() / 2] = '\0';
    // Its begin line broken by a NUL and its header's line lost: the trailer line still shows it.
    std::string begin_broken = second;
    begin_broken[begin_broken.find("begin")] = '\0';
    const std::size_t header_line = begin_broken.find('\n') + 1;
    begin_broken.erase(header_line, begin_broken.find("=asciiconv size=") - header_line);
    const std::string cases[] = {with_nul, second.substr(0, second.find('\n') + 1), begin_broken};
    for (const std::string& later : cases) {
        const std::string stream = first + "\n-- \nA. Sender\n\n" + later;
        CommandResult tested = batch({"-t", "-v"}, bytes_of(stream));
        EXPECT_EQ(tested.exit_status, 1);
        EXPECT_EQ(text_of(tested.output), "standard input: OK, named 'first'\n");
        EXPECT_EQ(tested.errors.rfind("asciiconv-batch: standard input (file 2): ", 0), 0u) << tested.errors;
        EXPECT_EQ(std::count(tested.errors.begin(), tested.errors.end(), '\n'), 1) << tested.errors;
    }
}

class EnvelopeNames : public BatchTest {
protected:
    std::vector<std::string> listed() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        return names;
    }
    void empty_directory() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            std::filesystem::remove(entry.path());
    }
};

// A name that a channel broke (a soft line break of quoted-printable inside
// it, a terminal's hard wrap at 80 columns, fold) is put back together as
// the line's check says, and the file takes that name whole.
TEST_F(EnvelopeNames, ANameThatAChannelBrokeComesBackWhole)
{
    if (!MACHINE_TOOLS_RUN)
        GTEST_SKIP() << NO_MACHINE_TOOLS;
    const Channel channels[] = {
        {"quoted-printable", quoted_printable},
        {"quoted-printable of CR LF lines", crlf_quoted_printable},
        {"an 80-column terminal", terminal_wrapped},
        {"fold -w 64", folded_64},
    };
    const std::string letters = "quarterly-financial-report-2026-final-version-for-the-board";
    const Bytes data = random_bytes(2000, 11);
    for (const Channel& channel : channels) {
        for (std::size_t length = 5; length <= 60; length += 5) {
            const std::string name = letters.substr(0, length - 4) + ".pdf";
            SCOPED_TRACE(std::string(channel.name) + ", " + name);
            empty_directory();
            const std::string carried = channel.carry(written(data, {"-w", "76", "--name=" + name}));
            CommandResult restored = batch({"-d", "-N", "-C", dir}, bytes_of(carried));
            EXPECT_EQ(restored.exit_status, 0) << restored.errors;
            EXPECT_EQ(listed(), std::vector<std::string>{name});
            EXPECT_TRUE(read(name.c_str()) == data);
        }
    }
}

// A name that a channel changed cannot be put back: -N writes nothing; -d
// alone still gives the bytes, which the size and checksum vouch for, and
// warns that the name was damaged.
TEST_F(EnvelopeNames, ANameNotKnownWholeIsNeverWritten)
{
    const Bytes data = random_bytes(2000, 13);
    const std::string file = written(data, {"--name=report.pdf"});
    std::string changed = file;
    changed.replace(changed.rfind("report.pdf"), 10, "rapport.pd");
    std::string cut = file;
    cut.erase(cut.rfind(" check="));  // and its line end with it
    for (const std::string& damaged : {changed, cut}) {
        empty_directory();
        CommandResult restored = batch({"-d", "-N", "-C", dir}, bytes_of(damaged));
        EXPECT_EQ(restored.exit_status, 1);
        EXPECT_TRUE(one_line(restored.errors)) << restored.errors;
        EXPECT_TRUE(listed().empty());
        CommandResult decoded = batch({"-d"}, bytes_of(damaged));
        EXPECT_EQ(decoded.exit_status, 0);
        EXPECT_TRUE(decoded.output == data);
        EXPECT_NE(decoded.errors.find("warning: "), std::string::npos) << decoded.errors;
        EXPECT_NE(decoded.errors.find("name"), std::string::npos) << decoded.errors;
    }
}

// Channels that once made an intact file refused: a reply quoted "> " and
// sent quoted-printable (its continuation lines may begin with '>', a body
// character), a re-fill that pulls the trailer line onto the end marker's
// line and wraps it, and the end marker's 0x04 alone dropped, as a paste
// into a terminal in canonical mode does.
TEST(Envelope, RepliesRefillsAndAPasteComeBackExact)
{
    if (!MACHINE_TOOLS_RUN)
        GTEST_SKIP() << NO_MACHINE_TOOLS;
    const Channel channels[] = {
        {"a reply sent quoted-printable", replied_quoted_printable},
        {"a re-filled reply", refilled_reply},
        {"the end byte dropped", end_byte_dropped},
    };
    for (const Channel& channel : channels) {
        for (const std::vector<std::string>& layout :
             {std::vector<std::string>{"-w", "76"}, {"-w", "64"}, {"-w", "72"}, {}}) {
            for (std::size_t size : {0, 1, 2, 3000, 20000}) {
                SCOPED_TRACE(std::string(channel.name) + ", " + std::to_string(size) + " bytes, " +
                             (layout.empty() ? "" : layout[1]));
                const Bytes data = random_bytes(size, static_cast<unsigned>(size) + 17);
                std::vector<std::string> args = layout;
                args.push_back("--name=notes.pdf");
                const Bytes carried = bytes_of(channel.carry(written(data, args)));
                CommandResult decoded = batch({"-d"}, carried);
                EXPECT_EQ(decoded.exit_status, 0) << decoded.errors;
                EXPECT_EQ(decoded.errors, "");
                EXPECT_TRUE(decoded.output == data);
                EXPECT_EQ(batch({"-t"}, carried).exit_status, 0);
            }
        }
    }
}

// The parts of a split file come through the channels a single file comes
// through, their place lines and longer trailer lines included, in any
// order; -t says good exactly when -d gives the bytes.
class EnvelopeParts : public BatchTest {
protected:
    // The parts --split writes of `whole`, in order.
    std::vector<std::string> split(const Bytes& whole) const
    {
        write("in", whole);
        CommandResult split = batch({"--split", "4096", "-w", "76", "--name=whole-file-with-a-long-name.tar.gz",
                                     path("in")});
        EXPECT_EQ(split.exit_status, 0) << split.errors;
        std::vector<std::string> parts;
        for (int k = 1; k < 1000; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "in.%03d.asc", k);
            if (!scratch.exists(name))
                break;
            parts.push_back(text_of(read(name)));
        }
        return parts;
    }
};

TEST_F(EnvelopeParts, PartsComeThroughEveryChannelInAnyOrder)
{
    if (!MACHINE_TOOLS_RUN)
        GTEST_SKIP() << NO_MACHINE_TOOLS;
    const Channel channels[] = {
        {"an 80-column terminal", terminal_wrapped},
        {"quoted-printable", quoted_printable},
        {"a reply sent quoted-printable", replied_quoted_printable},
        {"fold -w 64", folded_64},
        {"a re-filled reply", refilled_reply},
        {"a git diff", git_diff_added},
    };
    const Bytes whole = random_bytes(9000, 19);
    const std::vector<std::string> parts = split(whole);
    ASSERT_GT(parts.size(), 1u);
    for (const Channel& channel : channels) {
        SCOPED_TRACE(channel.name);
        std::string mailbox;
        for (auto part = parts.rbegin(); part != parts.rend(); ++part)
            mailbox += channel.carry(*part) + "\n";
        CommandResult decoded = batch({"-d"}, bytes_of(mailbox));
        EXPECT_EQ(decoded.exit_status, 0) << decoded.errors;
        EXPECT_TRUE(decoded.output == whole);
        EXPECT_EQ(batch({"-t"}, bytes_of(mailbox)).exit_status, 0);
        std::string damaged = mailbox;
        damaged.erase(damaged.size() / 2, 1);
        const bool exact = batch({"-d"}, bytes_of(damaged)).output == whole;
        EXPECT_EQ(batch({"-t"}, bytes_of(damaged)).exit_status, exact ? 0 : 1);
    }
    // Folded to 6 columns the trailer lines are broken past mending: -t says
    // so exactly when -d does.
    std::string folded;
    for (const std::string& part : parts)
        folded += folded_6(part) + "\n";
    CommandResult decoded = batch({"-d"}, bytes_of(folded));
    const bool exact = decoded.exit_status == 0 && decoded.output == whole;
    EXPECT_TRUE(exact || decoded.exit_status == 1);
    EXPECT_EQ(batch({"-t"}, bytes_of(folded)).exit_status, exact ? 0 : 1);
}

// The line ends of a part taken out up to its end marker and put after
// every `every` characters, as a mail program re-wraps a paragraph: the
// place line joined to the header and the body, or broken by the wrap.
std::string rewrapped(const std::string& part, std::size_t every)
{
    const std::size_t marker = part.find('\x04');
    std::string out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < marker; ++i) {
        if (part[i] == '\n')
            continue;
        out += part[i];
        if (++characters % every == 0)
            out += '\n';
    }
    return out + part.substr(marker);
}

// A part's place line broken by a line end (a stray CR, a wrap of short
// lines), broken by a re-wrap that leaves its last piece on the header's
// line, or joined to the header's line by a re-wrap and then quoted: the
// part is still placed, and every set comes back whole, in order and
// reversed; -t says good exactly as -d does.
TEST_F(EnvelopeParts, APlaceLineBrokenOrJoinedToTheHeaderIsStillThePlaceLine)
{
    const Bytes whole = random_bytes(9000, 23);
    const std::vector<std::string> parts = split(whole);
    ASSERT_GT(parts.size(), 1u);
    auto broken_after_tag = [](const std::string& line_end) {
        return [line_end](std::string part) { return part.insert(std::string("=asciiconv").size(), line_end); };
    };
    const struct {
        const char* what;
        std::function<std::string(const std::string&)> carry;
    } cases[] = {
        {"a LF after the tag", broken_after_tag("\n")},
        {"a CR after the tag", broken_after_tag("\r")},
        {"a CR LF after the tag", broken_after_tag("\r\n")},
        {"re-wrapped at 20 columns", [](const std::string& part) { return rewrapped(part, 20); }},
        {"re-wrapped at 76 columns, then quoted", [](const std::string& part) { return mail_quoted(rewrapped(part, 76)); }},
        {"re-wrapped at 76 columns, then sent quoted-printable",
         [](const std::string& part) { return quoted_printable(rewrapped(part, 76)); }},
    };
    for (const auto& c : cases) {
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (reversed ? ", reversed" : ""));
            std::string stream;
            for (std::size_t k = 0; k < parts.size(); ++k)
                stream += c.carry(parts[reversed ? parts.size() - 1 - k : k]) + "\n";
            CommandResult decoded = batch({"-d"}, bytes_of(stream));
            EXPECT_EQ(decoded.exit_status, 0) << decoded.errors;
            EXPECT_TRUE(decoded.output == whole);
            CommandResult tested = batch({"-t", "-v"}, bytes_of(stream));
            EXPECT_EQ(tested.exit_status, 0) << tested.errors;
            EXPECT_EQ(text_of(tested.output), "standard input: OK, the " + std::to_string(parts.size()) +
                                                  " parts of a split file, named "
                                                  "'whole-file-with-a-long-name.tar.gz'\n");
        }
    }
}

}  // namespace
}  // namespace asciiconv::testing
