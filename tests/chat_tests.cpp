// asciiconv-batch through a chat: files and message-sized parts in Markdown
// code fences (--fence), each message rendered as a chat renders it (Debian's
// cmark, CommonMark) and its text copied back from the rendered message, with
// the chat's author and time lines between the messages. The exact bytes come
// back, in any order, with the fence lines copied or not; without the fence
// the rendered text is refused, never taken for other bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "format/fence.h"
#include "format/section.h"
#include "support/batch_command.h"
#include "support/markdown.h"
#include "support/reference_codec.h"

namespace asciiconv::testing {
namespace {

// The fence the format asks for, for the text of a file: found here by
// reading the text line by line.
std::size_t longest_run_at_line_starts(const std::string& text)
{
    std::size_t longest = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        // The control bytes are gone once a chat drops them, wherever they stand in the run.
        std::size_t run = 0;
        for (std::size_t at = start; at < end && (text[at] == '`' || text[at] == '\x02' || text[at] == '\x04'); ++at)
            run += text[at] == '`';
        longest = std::max(longest, run);
        start = end + 1;
    }
    return longest;
}

TEST(Fence, LongerThanEveryRunThatBeginsALineInEveryPiecing)
{
    struct Case {
        const char* text;
        std::size_t fence;
    };
    const Case cases[] = {
        {"", 3},
        {"abc`````\n", 3},                // runs inside a line close nothing
        {"``ab\n`x\n", 3},                // two at most: the shortest fence
        {"a\n```b\n", 4},
        {"a\r````\r\nb", 5},              // CR and CRLF end lines as LF does
        {"ab\rcd\r```x\r``\r", 4},         // CR alone, line after line
        {"\x02\x02\x02\x02\x02`````a\n", 6},  // the header's bytes looked past
        {"a\n\x04``````\n", 7},           // and the end marker's
        {"``````````", 11},               // a text that is one run
        {"`\x02``\n", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        // Fed whole, and cut in two at every place (runs and line ends across the cut).
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            FenceMeasure measure;
            measure.add(reinterpret_cast<const unsigned char*>(text.data()), cut);
            measure.add(reinterpret_cast<const unsigned char*>(text.data()) + cut, text.size() - cut);
            EXPECT_EQ(measure.fence_length(), c.fence) << "cut at " << cut;
        }
        EXPECT_EQ(std::max<std::size_t>(3, longest_run_at_line_starts(text) + 1), c.fence);
    }
    EXPECT_EQ(fence_line(4, LineEnd::CRLF), "````\r\n");
    for (const char* line : {"```", "``````", "```  ", "```\t"})
        EXPECT_TRUE(is_fence_line(line)) << line;
    for (const char* line : {"", "``", "``` x", "a```", " ```", "```a", "=asciiconv size=0"})
        EXPECT_FALSE(is_fence_line(line)) << line;
}

// A section's data goes on up to the line that closes the fence the file
// stands in: a shorter run of FENCE_BYTEs is data, and without a fence
// none is the end.
TEST(Fence, OnlyALineThatClosesTheFileFenceEndsASection)
{
    struct Line {
        const char* line;
        std::size_t closing;
        bool data;
    };
    const Line lines[] = {
        {"```", 4, true},       {"````", 4, false},     {"`````", 4, false},    {"````  ", 4, false},
        {"````", NO_FENCE, true}, {"```", SHORTEST_FENCE, false}, {"````a", 4, true}, {"=asciiconv x=y", 4, false},
    };
    for (const Line& l : lines)
        EXPECT_EQ(is_section_data_line(l.line, l.closing), l.data) << l.line << " inside " << l.closing;
}

// Body characters as the input bytes that encode to them: each group of four
// characters is three bytes. The file's body is these characters, then the
// zero group.
Bytes bytes_for_body(const std::string& characters)
{
    Bytes bytes;
    for (std::size_t at = 0; at + 4 <= characters.size(); at += 4) {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 6 | static_cast<std::uint32_t>(characters[at + i] - '0');
        bytes.insert(bytes.end(), {static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 8),
                                   static_cast<unsigned char>(value)});
    }
    return bytes;
}

struct BacktickRun {
    std::size_t at;      // the body character where it begins
    std::size_t length;
};

// Random characters of the alphabet with these runs of '`' planted, each
// ended by a character that is none.
std::string body_with_runs(std::size_t length, const std::vector<BacktickRun>& runs, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string body;
    for (std::size_t i = 0; i < length; ++i)
        body += static_cast<char>('0' + generator() % 64);
    for (const BacktickRun& run : runs) {
        body.replace(run.at, run.length, std::string(run.length, '`'));
        if (run.at + run.length < length)
            body[run.at + run.length] = 'A';
    }
    return body;
}

// The lines of a file: its fence line, what stands inside, its last line.
struct Fenced {
    std::string opening;
    std::string inside;
    std::string closing;
};

Fenced fenced_parts(const Bytes& file)
{
    const std::string text = text_of(file);
    const std::size_t first_end = text.find_first_of("\r\n");
    std::size_t last_end = text.size();  // where the last line's line end begins
    while (last_end > 0 && (text[last_end - 1] == '\r' || text[last_end - 1] == '\n'))
        --last_end;
    const std::size_t last_start = text.find_last_of("\r\n", last_end - 1) + 1;
    if (first_end == std::string::npos || last_start <= first_end)
        return {text, "", ""};
    const std::size_t inside = first_end + (text.compare(first_end, 2, "\r\n") == 0 ? 2 : 1);
    return {text.substr(0, first_end), text.substr(inside, last_start - inside),
            text.substr(last_start, last_end - last_start)};
}

// Each case starts its own cmark for each message it renders.
class ChatTest : public BatchTest {
protected:
    void SetUp() override
    {
        cmark = cmark_program();
        if (cmark.empty())
            GTEST_SKIP() << "cmark is not installed (Debian: apt-get install cmark; scripts/setup --tests), so no "
                            "message can be rendered as a chat renders it";
    }

    // What a reader copies from the message once the chat has shown it: the
    // code block's text. A file whose fence holds must come back whole, as
    // one block.
    std::string copied_from_code_block(const Bytes& message)
    {
        const std::vector<std::string> blocks = code_blocks(rendered_html(cmark, text_of(message)));
        EXPECT_EQ(blocks.size(), 1u) << "the fence did not hold the message together";
        return blocks.empty() ? "" : blocks[0];
    }

    // The fence around a file: the same line before and after, of backticks
    // only, longer than every run that begins a line inside; cmark shows
    // what stands inside exactly (its line ends as LF).
    void expect_fence_holds(const Bytes& file)
    {
        const Fenced fenced = fenced_parts(file);
        const std::string& opening = fenced.opening;
        EXPECT_EQ(opening, fenced.closing);
        EXPECT_EQ(opening.find_first_not_of('`'), std::string::npos) << opening;
        EXPECT_EQ(opening.size(), std::max<std::size_t>(3, longest_run_at_line_starts(fenced.inside) + 1));
        std::string inside = fenced.inside;
        for (std::size_t at; (at = inside.find('\r')) != std::string::npos;)
            inside.replace(at, inside[at + 1] == '\n' ? 2 : 1, "\n");
        EXPECT_TRUE(copied_from_code_block(file) == inside);
    }

    std::vector<Bytes> parts_of(const char* base)
    {
        std::vector<Bytes> parts;
        for (int k = 1;; ++k) {
            char name[64];
            std::snprintf(name, sizeof name, "%s.%03d.asc", base, k);
            if (!scratch.exists(name))
                return parts;
            parts.push_back(read(name));
        }
    }

    void remove_all_files()
    {
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            std::filesystem::remove_all(entry.path());
    }

    // -d of a transcript into a file: the exact bytes, or nothing and one line.
    CommandResult decode_transcript(const std::string& transcript)
    {
        write("transcript.txt", bytes_of(transcript));
        std::filesystem::remove(path("out"));
        return batch({"-d", "-o", path("out"), path("transcript.txt")});
    }

    std::string cmark;
};

// A transcript as a chat client lets one copy it: each message after its
// author and time, a blank line between messages.
std::string transcript_of(const std::vector<std::string>& messages)
{
    std::string text;
    for (std::size_t k = 0; k < messages.size(); ++k)
        text += "Ana Lima \xe2\x80\x94 Today at 10:" + std::to_string(10 + k) + "\n" + messages[k] + "\n";
    return text;
}

std::string with_crlf(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

std::string quoted(const std::string& text)
{
    std::string out = "> ";
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\n' && i + 1 < text.size())
            out += "> ";
    }
    return out;
}

// What a browser may leave of the control bytes when text is copied: none.
std::string without_control_bytes(std::string text)
{
    std::erase_if(text, [](char c) { return c == '\x02' || c == '\x04'; });
    return text;
}

// The parts of a file sent at --split 2000 --fence, each rendered, copied
// back with or without its fence lines, in any order, put in a transcript
// that a text channel carried: joined, the exact bytes.
TEST_F(ChatTest, EveryPartRenderedAndCopiedBackJoinsExact)
{
    struct Layout {
        std::vector<std::string> options;
    };
    const Layout layouts[] = {{{}}, {{"--line-end=crlf", "-w", "76"}}, {{"--line-end=cr"}}};
    struct Channel {
        const char* name;
        std::string (*carry)(const std::string&);
    };
    const Channel channels[] = {
        {"as copied", [](const std::string& t) { return t; }},
        {"CRLF", with_crlf},
        {"quoted", quoted},
        {"quoted CRLF", [](const std::string& t) { return quoted(with_crlf(t)); }},
        {"control bytes gone", [](const std::string& t) { return without_control_bytes(t); }},
    };
    const Bytes whole = random_bytes(7000, 29);
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.options.empty() ? "default layout" : layout.options[0]);
        remove_all_files();
        write("photo.jpg", whole);
        std::vector<std::string> args = {"--split", "2000", "--fence"};
        args.insert(args.end(), layout.options.begin(), layout.options.end());
        args.push_back(path("photo.jpg"));
        CommandResult split = batch(args);
        ASSERT_EQ(split.exit_status, 0) << split.errors;
        const std::vector<Bytes> parts = parts_of("photo.jpg");
        ASSERT_GE(parts.size(), 5u);
        std::vector<std::string> rendered, raw;
        for (const Bytes& part : parts) {
            EXPECT_LE(part.size(), 2000u);
            expect_fence_holds(part);
            rendered.push_back(copied_from_code_block(part));
            raw.push_back(text_of(part));
        }
        std::mt19937 generator(7);
        for (const Channel& channel : channels) {
            for (bool fence_lines_kept : {false, true}) {
                SCOPED_TRACE(std::string(channel.name) + (fence_lines_kept ? ", fence lines kept" : ", fence lines gone"));
                std::vector<std::string> messages = fence_lines_kept ? raw : rendered;
                std::shuffle(messages.begin(), messages.end(), generator);
                CommandResult joined = decode_transcript(channel.carry(transcript_of(messages)));
                EXPECT_EQ(joined.exit_status, 0) << joined.errors;
                EXPECT_EQ(joined.errors, "");
                EXPECT_TRUE(read("out") == whole);
                CommandResult tested = batch({"-t", path("transcript.txt")});
                EXPECT_EQ(tested.exit_status, 0) << tested.errors;
            }
        }
        // The whole takes the name its parts carry.
        std::filesystem::create_directory(path("received"));
        CommandResult named = batch({"-d", "-N", "-C", path("received"), path("transcript.txt")});
        EXPECT_EQ(named.exit_status, 0) << named.errors;
        EXPECT_TRUE(read("received/photo.jpg") == whole);
    }
}

// A single file in a fence, sent whole: the same through the channels, and
// to a reader of the format's plain rules (the interactive program, a
// --classic reader) the fence is text around the file.
TEST_F(ChatTest, AFencedFileComesBackThroughTheChannels)
{
    const Bytes whole = random_bytes(1500, 3);
    CommandResult encoded = batch({"--fence", "--no-name"}, whole);
    ASSERT_EQ(encoded.exit_status, 0) << encoded.errors;
    expect_fence_holds(encoded.output);
    const std::string file = text_of(encoded.output);
    const std::string copied = copied_from_code_block(encoded.output);
    const std::string forms[] = {file, copied, with_crlf(file), quoted(with_crlf(copied)), without_control_bytes(copied),
                                 transcript_of({file}), quoted(transcript_of({without_control_bytes(file)}))};
    for (const std::string& form : forms) {
        CommandResult decoded = batch({"-d"}, bytes_of(form));
        EXPECT_EQ(decoded.exit_status, 0) << decoded.errors << form.substr(0, 40);
        EXPECT_TRUE(decoded.output == whole);
    }
    ReferenceDecode plain = reference_decode(encoded.output);
    EXPECT_EQ(plain.outcome, ReferenceOutcome::DONE);
    Bytes padded = whole;
    padded.resize(3 * (whole.size() / 3 + 1));
    EXPECT_TRUE(plain.output == padded);
    const std::string unfenced = text_of(reference_batch_encode(whole));
    EXPECT_EQ(fenced_parts(encoded.output).inside, unfenced);
}

// Recovery data stands after the trailer line, inside the fence too: the
// closing fence line, all of it characters of the alphabet, is no recovery
// data, and a line that the copy damaged is rebuilt.
TEST_F(ChatTest, RecoveryDataInsideTheFenceRepairsTheCopiedText)
{
    const Bytes whole = random_bytes(6000, 17);
    CommandResult encoded = batch({"--fence", "--no-name", "--recovery", "10", "-w", "76"}, whole);
    ASSERT_EQ(encoded.exit_status, 0) << encoded.errors;
    expect_fence_holds(encoded.output);
    const std::string copied = copied_from_code_block(encoded.output);
    std::string damaged = copied;
    const std::size_t middle = damaged.find('\n', damaged.size() / 3) + 10;
    damaged[middle] = damaged[middle] == 'A' ? 'B' : 'A';
    for (const std::string& text : {text_of(encoded.output), copied, transcript_of({text_of(encoded.output)}),
                                    transcript_of({damaged}), transcript_of({"```\n" + damaged + "```"})}) {
        CommandResult decoded = decode_transcript(text);
        EXPECT_EQ(decoded.exit_status, 0) << decoded.errors;
        EXPECT_TRUE(read("out") == whole);
    }
}

// Bodies whose lines begin with runs of backticks, crafted from the input
// bytes: the fence is longer than the longest (also right after the header,
// where a chat that drops the control bytes puts the start of a line), and
// cmark shows the whole file in one block.
TEST_F(ChatTest, AFenceThatABodyLineCouldCloseIsNeverChosen)
{
    struct Case {
        const char* name;
        int columns;
        std::size_t characters;
        std::vector<BacktickRun> runs;
        std::size_t fence;
    };
    const Case cases[] = {
        {"no run", 8, 64, {}, 3},
        {"two", 8, 64, {{16, 2}}, 3},
        {"three", 8, 64, {{24, 3}}, 4},
        {"the longest of several", 8, 64, {{8, 3}, {40, 5}, {48, 4}}, 6},
        {"right after the header", 8, 64, {{0, 4}}, 5},
        {"a whole line", 8, 64, {{32, 8}}, 9},
        {"every line", 8, 64, {{0, 8}, {8, 8}, {16, 8}, {24, 8}, {32, 8}, {40, 8}, {48, 8}, {56, 8}}, 9},
        {"the last line", 8, 64, {{56, 8}}, 9},
        {"runs inside lines only", 8, 64, {{3, 5}, {10, 6}, {20, 3}}, 3},
        {"the format's second line", -1, 600, {{242, 7}}, 8},
        {"the format's first line whole", -1, 600, {{0, 242}}, 243},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes input = bytes_for_body(body_with_runs(c.characters, c.runs, 11));
        std::vector<std::string> args = {"--fence", "--no-name"};
        if (c.columns > 0)
            args.insert(args.end(), {"-w", std::to_string(c.columns)});
        CommandResult encoded = batch(args, input);
        ASSERT_EQ(encoded.exit_status, 0) << encoded.errors;
        EXPECT_EQ(fenced_parts(encoded.output).opening, std::string(c.fence, '`'));
        expect_fence_holds(encoded.output);
        CommandResult decoded = batch({"-d"}, bytes_of(copied_from_code_block(encoded.output)));
        EXPECT_EQ(decoded.exit_status, 0) << decoded.errors;
        EXPECT_TRUE(decoded.output == input);
    }
}

// Every part a fence of its own; a body of backticks only asks for the
// longest, and the parts still keep to the size.
TEST_F(ChatTest, PartsOfBackticksKeepToTheSize)
{
    Bytes whole;
    for (int i = 0; i < 1500; ++i)
        whole.insert(whole.end(), {0xC3, 0x0C, 0x30});  // "````" each
    for (const char* columns : {"76", "242"}) {
        SCOPED_TRACE(std::string("-w ") + columns);
        remove_all_files();
        CommandResult split = batch({"--split", "1000", "--fence", "-w", columns, "-o", path("b")}, whole);
        ASSERT_EQ(split.exit_status, 0) << split.errors;
        const std::vector<Bytes> parts = parts_of("b");
        ASSERT_GE(parts.size(), 2u);
        std::string transcript;
        for (const Bytes& part : parts) {
            EXPECT_LE(part.size(), 1000u);
            expect_fence_holds(part);
            transcript += "Ana:\n" + copied_from_code_block(part);
        }
        EXPECT_GT(fenced_parts(parts[0]).opening.size(), 60u);  // the first part's lines are backticks only
        CommandResult joined = decode_transcript(transcript);
        EXPECT_EQ(joined.exit_status, 0) << joined.errors;
        EXPECT_TRUE(read("out") == whole);
    }
}

// --split takes sizes down to 1000 bytes: each part, its fence and every
// line around its body at their longest included, is at most the size and
// holds nearly as much; below, the size is refused.
TEST_F(ChatTest, PartsAtTheSmallestSizeAndJustAbove)
{
    const Bytes whole = random_bytes(4000, 5);
    for (std::size_t size : {std::size_t{1000}, std::size_t{1001}, std::size_t{1003}}) {
        for (const std::vector<std::string>& layout :
             {std::vector<std::string>{}, {"--fence"}, {"--fence", "--line-end=crlf", "-w", "76"}, {"-w", "0"}}) {
            SCOPED_TRACE(std::to_string(size) + (layout.empty() ? "" : " " + layout[0]) +
                         (layout.size() > 1 ? " " + layout[1] : ""));
            remove_all_files();
            write("in", whole);
            std::vector<std::string> args = {"--split", std::to_string(size)};
            args.insert(args.end(), layout.begin(), layout.end());
            args.push_back(path("in"));
            CommandResult split = batch(args);
            ASSERT_EQ(split.exit_status, 0) << split.errors;
            const std::vector<Bytes> parts = parts_of("in");
            ASSERT_GE(parts.size(), 4u);
            std::vector<std::string> paths;
            for (std::size_t k = 0; k < parts.size(); ++k) {
                EXPECT_LE(parts[k].size(), size);
                // The lines' fields at their longest (20 digits each) and one
                // group are all that may stay unused.
                if (k + 1 < parts.size()) {
                    EXPECT_GT(parts[k].size() + 200, size);
                }
                char name[32];
                std::snprintf(name, sizeof name, "in.%03zu.asc", k + 1);
                paths.push_back(path(name));
            }
            std::vector<std::string> join = {"-d", "-o", path("out")};
            join.insert(join.end(), paths.begin(), paths.end());
            CommandResult joined = batch(join);
            EXPECT_EQ(joined.exit_status, 0) << joined.errors;
            EXPECT_TRUE(read("out") == whole);
        }
    }
    // A name that fills most of the trailer line leaves no room at the smallest size.
    CommandResult crowded = batch({"--split", "1000", "--name=" + std::string(255, ' '), "-o", path("b")}, whole);
    EXPECT_EQ(crowded.exit_status, 1);
    EXPECT_EQ(crowded.errors, "asciiconv-batch: standard input: parts of 1000 bytes leave no room for a slice beside "
                              "the name in the trailer line (--no-name leaves it out)\n");
    EXPECT_FALSE(scratch.exists("b.001.asc"));
    CommandResult below = batch({"--split", "999", "--fence", "-o", path("b")}, whole);
    EXPECT_EQ(below.exit_status, 2);
    EXPECT_NE(below.errors.find("part size '999' is below the smallest, 1000"), std::string::npos) << below.errors;
}

// Sent without the fence, a message is rendered as Markdown: what a reader
// copies back is refused as damaged (status 1, one line, no output), never
// taken for other bytes.
TEST_F(ChatTest, WithoutTheFenceRenderedTextIsRefusedNeverOtherBytes)
{
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        const Bytes whole = random_bytes(600 + 300 * seed, seed);
        remove_all_files();
        write("in", whole);
        CommandResult split = batch({"--split", "2000", path("in")});
        ASSERT_EQ(split.exit_status, 0) << split.errors;
        std::string transcript, sent;
        for (const Bytes& part : parts_of("in")) {
            transcript += "Ana:\n" + copied_text(rendered_html(cmark, text_of(part))) + "\n";
            sent += "Ana:\n" + text_of(part) + "\n";
        }
        EXPECT_NE(transcript, sent) << "the rendering left every part as it was";
        const std::string single = copied_text(rendered_html(cmark, text_of(reference_batch_encode(whole))));
        for (const std::string& text : {transcript, single}) {
            CommandResult decoded = decode_transcript(text);
            EXPECT_EQ(decoded.exit_status, 1);
            EXPECT_EQ(std::count(decoded.errors.begin(), decoded.errors.end(), '\n'), 1) << decoded.errors;
            EXPECT_FALSE(scratch.exists("out"));
        }
    }
}

// A set with recovery parts: fenced, copied back in any order with parts
// left out, as many as the recovery rebuilds, it comes back exact.
// Unfenced, Markdown changes nearly every part, more than the recovery
// parts rebuild: refused, never other bytes.
TEST_F(ChatTest, ASetWithRecoveryPartsComesBackFencedAndStaysRefusedUnfenced)
{
    const Bytes whole = random_bytes(12000, 29);
    for (bool fenced : {true, false}) {
        SCOPED_TRACE(fenced ? "fenced" : "unfenced");
        remove_all_files();
        write("in", whole);
        std::vector<std::string> args = {"--split", "2000", "--recovery", "20%", path("in")};
        if (fenced)
            args.push_back("--fence");
        CommandResult split = batch(args);
        ASSERT_EQ(split.exit_status, 0) << split.errors;
        std::vector<std::string> messages;
        const std::vector<Bytes> parts = parts_of("in");
        for (std::size_t k = parts.size(); k-- > 0;) {
            if (fenced && (k == 1 || k == 5))
                continue;  // two lost, as many as the recovery parts
            const std::string html = rendered_html(cmark, text_of(parts[k]));
            messages.push_back(fenced ? copied_from_code_block(parts[k]) : copied_text(html));
        }
        CommandResult decoded = decode_transcript(transcript_of(messages));
        if (fenced) {
            EXPECT_EQ(decoded.exit_status, 0) << decoded.errors;
            EXPECT_EQ(read("out"), whole);
            EXPECT_EQ(decoded.errors, "asciiconv-batch: in: repaired 2 of " + std::to_string(parts.size() - 2) +
                                          " parts\n");
        } else {
            EXPECT_EQ(decoded.exit_status, 1);
            EXPECT_EQ(std::count(decoded.errors.begin(), decoded.errors.end(), '\n'), 1) << decoded.errors;
            EXPECT_FALSE(scratch.exists("out"));
        }
    }
}

}  // namespace
}  // namespace asciiconv::testing
