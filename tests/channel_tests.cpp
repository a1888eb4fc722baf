// asciiconv-batch -d on files that text channels carried: the exact bytes
// back from every channel and size, or, for a file that a channel did not
// carry faithfully, status 1 and one line; never a guess.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "channels/body_spans.h"
#include "channels/channel_reader.h"
#include "support/batch_command.h"
#include "support/channels.h"
#include "support/memory_spill.h"
#include "support/reference_codec.h"
#include "support/scratch_directory.h"

namespace asciiconv::testing {
namespace {

// Around the first groups, a line, and several of the reader's buffers.
const std::size_t SIZES[] = {0, 1, 2, 3, 100, 3000, 100000};

// Files as asciiconv-batch writes them, and as its earlier version did
// (without the begin line and the trailer line's check).
TEST(Channels, EveryChannelGivesBackTheExactBytes)
{
    for (const Channel& channel : CHANNELS) {
        for (auto writer : {reference_batch_encode, reference_earlier_batch_encode}) {
            for (std::size_t size : SIZES) {
                SCOPED_TRACE(std::string(channel.name) + ", " + std::to_string(size) + " bytes" +
                             (writer == reference_batch_encode ? "" : ", earlier version"));
                const Bytes input = random_bytes(size, static_cast<unsigned>(size) + 1);
                const Bytes carried = channel.carry(writer(input, "\n", -1, std::nullopt));
                CommandResult decoded = batch({"-d"}, carried);
                EXPECT_EQ(decoded.exit_status, 0);
                EXPECT_EQ(decoded.errors, "");
                EXPECT_TRUE(decoded.output == input);
                CommandResult tested = batch({"-t"}, carried);
                EXPECT_EQ(tested.exit_status, 0);
                EXPECT_EQ(tested.errors, "");
            }
        }
    }
}

bool one_line(const std::string& errors)
{
    return std::count(errors.begin(), errors.end(), '\n') == 1 && errors.back() == '\n' &&
           errors.rfind("asciiconv-batch: standard input: ", 0) == 0;
}

// The file damaged before the channel carries it: one body character in the
// middle changed, or the middle third of the body cut out.
Bytes with_character_changed(Bytes file)
{
    std::size_t body = body_start(file), marker = text_of(file).find('\x04');
    std::size_t at = (body + marker) / 2;
    at += file[at] == '\n';
    file[at] = file[at] == 'A' ? 'B' : 'A';
    return file;
}

Bytes with_third_cut(Bytes file)
{
    std::size_t body = body_start(file), marker = text_of(file).find('\x04');
    std::size_t third = std::max<std::size_t>(1, (marker - body) / 3);
    file.erase(file.begin() + static_cast<long>(body + third), file.begin() + static_cast<long>(body + 2 * third));
    return file;
}

TEST(Channels, DamageThroughEveryChannelIsOneLineAndStatusOne)
{
    for (const Channel& channel : CHANNELS) {
        for (std::size_t size : SIZES) {
            SCOPED_TRACE(std::string(channel.name) + ", " + std::to_string(size) + " bytes");
            const Bytes file = reference_batch_encode(random_bytes(size, 7));
            for (const Bytes& damaged : {with_character_changed(file), with_third_cut(file)}) {
                CommandResult decoded = batch({"-d"}, channel.carry(damaged));
                EXPECT_EQ(decoded.exit_status, 1);
                EXPECT_TRUE(one_line(decoded.errors)) << decoded.errors;
            }
        }
    }
}

// The faults that once made a trailer line pass for none: each is read as
// the trailer line it is, and either agrees (status 0, the exact bytes) or
// makes the file damaged.
TEST(Channels, ATrailerLineIsNeverLostSilently)
{
    const Bytes data = random_bytes(3000, 9);
    const std::string file = text_of(reference_batch_encode(data));
    const std::size_t line = file.rfind("=asciiconv");
    auto changed = [&](std::size_t at, std::size_t length, const std::string& by) {
        std::string s = file;
        return bytes_of(s.replace(at, length, by));
    };
    const std::string damaged = "asciiconv-batch: standard input: damaged trailer\n";
    struct Case {
        const char* what;
        Bytes file;
        std::string errors;  // empty: the exact bytes, status 0
    } cases[] = {
        {"a blank before the line", changed(line, 0, " "), ""},
        {"nine line ends before it", changed(line, 0, std::string(8, '\n')), ""},
        {"a kibibyte of blanks and line ends before it", changed(line, 0, std::string(500, ' ') + std::string(500, '\n')), ""},
        {"a tab for the space after the tag", changed(line + 10, 1, "\t"), ""},
        {"blanks after the hash", changed(file.size() - 1, 0, "  \t "), ""},
        {"the '=' lost", changed(line, 1, ""), ""},
        {"a quote mark before it", changed(line, 0, "> "), ""},
        {"a byte changed after the end marker", changed(line - 1, 1, "\xff\n"), ""},
        {"a signature line between", changed(line, 0, "-- \nA. Sender\n"), ""},
        {"the tag's last letter damaged", changed(line + 9, 1, "w"), damaged},
        {"the tag's first letter damaged", changed(line + 1, 1, "b"), damaged},
        {"a control byte in the tag", changed(line + 7, 1, "\x02"), damaged},
        {"a control byte before the line", changed(line, 0, "\x02"), ""},
        {"the line broken after the tag", changed(line + 10, 0, "\n"), ""},
        {"the line cut after the tag", bytes_of(file.substr(0, line + 10) + "\n"), damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CommandResult decoded = batch({"-d"}, c.file);
        EXPECT_EQ(decoded.errors, c.errors);
        EXPECT_EQ(decoded.exit_status, c.errors.empty() ? 0 : 1);
        if (c.errors.empty()) {
            EXPECT_TRUE(decoded.output == data);
        }
    }
}

// The reader in front of the decoder with windows of every small size, so
// that a window's edge falls inside the header run, the end marker's line
// and the trailer line: the same exact bytes from each, and the input left
// right after the trailer line.
TEST(Channels, EveryWindowSizeGivesTheSameBytes)
{
    const Bytes data = random_bytes(300, 15);
    std::string file = text_of(CHANNELS[5].carry(reference_batch_encode(data)));  // quoted
    file.insert(file.rfind("> =asciiconv"), "\x02\n");  // a lone header byte on a line of its own
    const std::size_t end = file.size();
    file += "\x02\x02\x02\x02\x02 the next file";
    for (std::size_t window = 1; window <= 40; ++window) {
        SCOPED_TRACE(window);
        MemorySource source(bytes_of(file), window);
        MemorySink sink;
        MemorySpill spill;
        DecodeResult result = decode_through_channels(source, sink, {}, spill);
        EXPECT_EQ(result.outcome, DecodeOutcome::DONE);
        EXPECT_TRUE(result.trailer);
        EXPECT_TRUE(sink.flushed() == data);
        EXPECT_EQ(source.position(), end);
    }
}

// A source that can read again what it hands out, as a regular file can,
// in windows of a chosen size: the reader then reads the input again in
// place of a spill.
class ReadAgainSource final : public ByteSource {
public:
    ReadAgainSource(const Bytes& bytes, std::size_t window) : window_(window)
    {
        copy_.append(bytes.data(), bytes.size());
    }
    bool can_read_again() const override { return true; }
    long read_again_at(std::uint64_t position, unsigned char* into, std::size_t n) override
    {
        return copy_.read_at(position, into, n);
    }

private:
    Refill fill_window() override
    {
        long n = copy_.read_at(given_, window_buffer_.data(), std::min(window_, window_buffer_.size()));
        if (n <= 0)
            return Refill::END;
        given_ += static_cast<std::size_t>(n);
        set_window(window_buffer_.data(), static_cast<std::size_t>(n));
        return Refill::DATA;
    }
    MemorySpill copy_;
    std::size_t window_;
    std::size_t given_ = 0;
    std::array<unsigned char, 4096> window_buffer_{};
};

// The same from an input that is read again where it stands, with a
// window's edge anywhere in a line, a quote prefix or an escape, and with
// nothing put in the spill (which refuses every byte).
TEST(Channels, AnInputReadAgainGivesTheSameBytes)
{
    const Bytes data = random_bytes(3000, 19);
    for (const Channel& channel : CHANNELS) {
        for (auto writer : {reference_batch_encode, reference_earlier_batch_encode}) {
            const Bytes carried = channel.carry(writer(data, "\n", 76, std::nullopt));
            for (std::size_t window : {1, 2, 3, 7, 31, 32, 33, 100, 4096}) {
                SCOPED_TRACE(std::string(channel.name) + ", windows of " + std::to_string(window) +
                             (writer == reference_batch_encode ? "" : ", earlier version"));
                ReadAgainSource source(carried, window);
                MemorySink sink;
                MemorySpill spill(0);
                DecodeResult result = decode_through_channels(source, sink, {}, spill);
                EXPECT_EQ(result.outcome, DecodeOutcome::DONE);
                EXPECT_TRUE(result.trailer);
                EXPECT_TRUE(sink.flushed() == data);
            }
        }
    }
}

// A file on disk is read again in place: every channel from a file given
// by name, and two files that a channel carried, one after the other in
// one file, each with its name.
TEST(Channels, EveryChannelFromAFileOnDisk)
{
    ScratchDirectory scratch;
    for (const Channel& channel : CHANNELS) {
        for (std::size_t size : {std::size_t{0}, std::size_t{3000}, std::size_t{100000}}) {
            SCOPED_TRACE(std::string(channel.name) + ", " + std::to_string(size) + " bytes");
            const Bytes input = random_bytes(size, static_cast<unsigned>(size) + 3);
            scratch.write_file("carried", text_of(channel.carry(reference_batch_encode(input))));
            CommandResult decoded = batch({"-d", scratch / "carried"});
            EXPECT_EQ(decoded.exit_status, 0);
            EXPECT_EQ(decoded.errors, "");
            EXPECT_TRUE(decoded.output == input);
            EXPECT_EQ(batch({"-t", scratch / "carried"}).exit_status, 0);
        }
        SCOPED_TRACE(std::string(channel.name) + ", two files");
        const Bytes first = random_bytes(5000, 23), second = random_bytes(7000, 29);
        scratch.write_file("both", text_of(channel.carry(reference_batch_encode(first, "\n", 76, "first"))) +
                                       text_of(channel.carry(reference_batch_encode(second, "\n", 76, "second"))));
        CommandResult decoded = batch({"-d", "-N", "-C", scratch.path(), scratch / "both"});
        EXPECT_EQ(decoded.exit_status, 0) << decoded.errors;
        EXPECT_TRUE(bytes_of(scratch.read_file("first")) == first);
        EXPECT_TRUE(bytes_of(scratch.read_file("second")) == second);
        std::remove((scratch / "first").c_str());
        std::remove((scratch / "second").c_str());
    }
}

// The runs the reader hands on whole end exactly where the byte rules say,
// for a stop byte of each kind at every place of runs across the blocks
// that are tested at once, and what copy_alphabet_run copies is the run.
TEST(Channels, RunsEndWhereTheByteRulesSay)
{
    const unsigned char stops[] = {' ', '\t', '\n', '\r', '=', 0x04, 0x02, 0x2F, 0x70, 0x80, 0xFF, 0x00};
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{32}, std::size_t{33},
                               std::size_t{64}, std::size_t{100}}) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (unsigned char stop : stops) {
                Bytes text(length);
                for (std::size_t i = 0; i < length; ++i)
                    text[i] = static_cast<unsigned char>(ALPHABET_BASE + (i * 7) % ALPHABET_SIZE);
                if (at < length)
                    text[at] = stop;
                auto expected = [&](auto in_run) {
                    std::size_t n = 0;
                    while (n < length && in_run(text[n]))
                        ++n;
                    return n;
                };
                SCOPED_TRACE(std::to_string(length) + " bytes, " + std::to_string(stop) + " at " + std::to_string(at));
                for (bool equals : {false, true}) {
                    std::size_t run = expected([&](int c) { return is_alphabet(c) && !(equals && c == '='); });
                    EXPECT_EQ(alphabet_run(text.data(), length, equals), run);
                    Bytes copy(length + 1, 0xAA);
                    EXPECT_EQ(copy_alphabet_run(text.data(), length, equals, copy.data()), run);
                    EXPECT_TRUE(std::equal(text.begin(), text.begin() + static_cast<long>(run), copy.begin()));
                    EXPECT_EQ(copy[length], 0xAA);
                }
                EXPECT_EQ(line_run(text.data(), length), expected([](int c) { return is_alphabet(c) || c == ' '; }));
                EXPECT_EQ(plain_text_run(text.data(), length),
                          expected([](int c) { return is_alphabet(c) || c == ' ' || is_line_end(c); }));
            }
        }
    }
}

// Without the trailer line nothing can check what a channel did: the strict
// rules, their complaints, and what they write before they stop.
TEST(Channels, AClassicFileKeepsTheStrictRules)
{
    Bytes classic = reference_encode(random_bytes(3000, 11));
    std::replace(classic.begin(), classic.end(), static_cast<unsigned char>('\r'), static_cast<unsigned char>('\n'));
    for (const Channel& channel : CHANNELS) {
        SCOPED_TRACE(channel.name);
        const Bytes carried = channel.carry(classic);
        const ReferenceDecode strict = reference_decode(carried);
        CommandResult decoded = batch({"-d"}, carried);
        EXPECT_EQ(decoded.exit_status, strict.outcome == ReferenceOutcome::DONE ? 0 : 1);
        EXPECT_TRUE(decoded.output == strict.output);
        EXPECT_TRUE(strict.outcome == ReferenceOutcome::DONE || one_line(decoded.errors)) << decoded.errors;
    }
}

// -t -i once called a mail-quoted file good whose bytes -d -i got wrong:
// now both read it through its quote prefix, and agree.
TEST(Channels, TestAndDecodeAgreeOnAQuotedFile)
{
    const Bytes data = random_bytes(3000, 13);
    const Bytes quoted = CHANNELS[5].carry(reference_batch_encode(data));
    ASSERT_STREQ(CHANNELS[5].name, "quoted with '> '");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-d", "-i"}, {"-d"}}) {
        CommandResult decoded = batch(args, quoted);
        EXPECT_EQ(decoded.exit_status, 0);
        EXPECT_TRUE(decoded.output == data);
    }
    EXPECT_EQ(batch({"-t", "-i"}, quoted).exit_status, 0);
}

// Where the reader must put the input aside and the spill refuses (a full
// disk, no temporary directory), the file is SPILL_FAILED: never a guess
// from what was kept, never damage that is not there. A channel that left
// the file as the strict rules read it needs no spill and still decodes.
TEST(Channels, ASpillThatFailsIsSaidSoAndNeverGuessed)
{
    const Bytes data = random_bytes(3000, 17);
    for (const Channel& channel : CHANNELS) {
        const Bytes carried = channel.carry(reference_batch_encode(data));
        for (std::size_t fail_at : {std::size_t{0}, std::size_t{100}, carried.size() / 2}) {
            SCOPED_TRACE(std::string(channel.name) + ", failing after " + std::to_string(fail_at) + " bytes");
            MemorySource source(carried, 512);
            MemorySink sink;
            MemorySpill spill(fail_at);
            DecodeResult result = decode_through_channels(source, sink, {}, spill);
            if (result.outcome == DecodeOutcome::DONE) {
                EXPECT_TRUE(result.trailer);
                EXPECT_TRUE(sink.flushed() == data);
            } else {
                EXPECT_EQ(result.outcome, DecodeOutcome::SPILL_FAILED);
            }
        }
    }
    const char* needing_the_spill[] = {"quoted with '> '", "control bytes dropped", "quoted-printable"};
    for (const char* name : needing_the_spill) {
        SCOPED_TRACE(name);
        auto channel = std::find_if(CHANNELS.begin(), CHANNELS.end(),
                                    [&](const Channel& c) { return std::string_view(c.name) == name; });
        ASSERT_NE(channel, CHANNELS.end());
        MemorySource source(channel->carry(reference_batch_encode(data)));
        MemorySink sink;
        MemorySpill spill(0);
        EXPECT_EQ(decode_through_channels(source, sink, {}, spill).outcome, DecodeOutcome::SPILL_FAILED);
    }
}

const Channel& channel_named(std::string_view name)
{
    auto channel = std::find_if(CHANNELS.begin(), CHANNELS.end(), [&](const Channel& c) { return c.name == name; });
    EXPECT_NE(channel, CHANNELS.end()) << name;
    return *channel;
}

// What the reader puts aside is only what can still be the file's body: text
// that cannot be one (the output of yes, prose) never, a regular file never
// (it is read again where it stands). Where it must put the input aside and
// cannot (no temporary directory, or one that fills), the complaint is the
// file's own fault first, as the format's rules find it, then why it could
// not be read as a channel left it.
TEST(Channels, WithoutATemporaryTheFilesOwnFaultComesFirst)
{
#if defined(_WIN32) || defined(ASCIICONV_TESTS_UNDER_AN_EMULATOR)
    GTEST_SKIP() << "it starts the program through env, which a cross build's emulator (qemu, wine) does not run";
#endif
    ScratchDirectory scratch;
    std::string yes, prose;
    while (yes.size() < (4u << 20))
        yes += "y\n";
    while (prose.size() < (4u << 20))
        prose += "Dear reader, this letter has no file in it, only words.\n";
    Bytes classic = reference_encode(random_bytes(1 << 20, 37));
    classic[HEADER_LENGTH] = ' ';
    scratch.write_file("classic", text_of(classic));
    const Bytes quoted = channel_named("quoted with '> '").carry(reference_batch_encode(random_bytes(100000, 31)));
    const Bytes mailed = channel_named("quoted-printable").carry(reference_batch_encode(random_bytes(100000, 41)));
    const std::string no_header = "no header found (not an ASCII file?)\n";
    const std::string stopped = "bad character 0x20 (a blank, which -i skips) at offset " +
                                std::to_string(reference_decode(quoted).stop_offset);
    const std::string and_why = ", and it cannot be read as a channel left it: no temporary file to put the input aside: ";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Bytes input;
        std::string errors;  // after "asciiconv-batch: standard input: " unless `named`
        std::uint64_t file_size_limit = NO_FILE_SIZE_LIMIT;  // with the temporary directory there
    } cases[] = {
        {"the output of yes", {"-d"}, bytes_of(yes), no_header},
        {"prose", {"-d"}, bytes_of(prose), no_header},
        {"a classic file with a bad character at offset 5", {"-d"}, classic,
         "bad character 0x20 (a blank, which -i skips) at offset 5\n"},
        {"the same file by its name", {"-d", scratch / "classic"}, {},
         "bad character 0x20 (a blank, which -i skips) at line 1, column 6 (offset 5)\n"},
        {"a quoted reply", {"-d"}, quoted, stopped + and_why + "No such file or directory\n"},
        {"a quoted reply, tested", {"-t"}, quoted, stopped + and_why + "No such file or directory\n"},
        {"a quoted-printable mail", {"-d"}, mailed,
         "no header before its size and checksum line" + and_why + "No such file or directory\n"},
        {"a quoted reply, a temporary directory that fills", {"-d"}, quoted, stopped + and_why + "File too large\n",
         16 << 10},  // last: where no limit can be set, the rest ran
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool fills = c.file_size_limit != NO_FILE_SIZE_LIMIT;
        std::vector<std::string> argv = {"/usr/bin/env", "TMPDIR=" + (fills ? scratch.path() : scratch / "missing"), BATCH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CommandRun run{argv, c.input};
        run.file_size_limit = c.file_size_limit;
        if (fills && !file_size_limits_can_be_set())
            GTEST_SKIP() << "this system cannot hold a run under a file size limit";
        CommandResult result = run_command(run);
        EXPECT_EQ(result.exit_status, 1);
        const bool named = c.args.size() > 1;
        const std::string line = result.errors.substr(0, result.errors.find(": ", result.errors.find(": ") + 2) + 2);
        EXPECT_EQ(result.errors.substr(line.size()), c.errors);
        EXPECT_EQ(line == "asciiconv-batch: standard input: ", !named) << result.errors;
    }
}

}  // namespace
}  // namespace asciiconv::testing
