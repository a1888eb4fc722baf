// Recovery data as its user meets it: asciiconv-batch --recovery through a
// pipe, the file it writes read by every reader that knows nothing of it,
// and -d and -t repairing damage of each kind up to exactly what the
// recovery rebuilds, and refusing one block more with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "recovery/block_check.h"
#include "recovery/geometry.h"
#include "support/batch_command.h"
#include "support/reference_codec.h"

namespace asciiconv::testing {
namespace {

// Drives asciiconv-batch with seeded random input, changes the encoded bytes at computed places,
// and compares exit status, messages and decoded bytes with what the block geometry predicts.
// file_geometry is asked with the input's size and the percentage given to --recovery; the two
// must agree, or the damage lands in other blocks than those counted. blocks_hit chooses block
// numbers, DamagedFile turns them into file offsets, and the Damage functions change the bytes
// there. Those offsets describe the undamaged layout, so changes that alter the length go from the
// back of the file to the front. Tests that reuse an output name remove the old file before the
// next decode.
class RecoveryFile : public BatchTest {
protected:
    // -d of the damaged file from its name gives the input, and says it repaired it.
    void expect_repaired(const Bytes& damaged, const Bytes& input)
    {
        write("damaged.asc", damaged);
        // A file left by an earlier call in the same test would satisfy the comparison below even
        // if this decode wrote nothing.
        std::remove(path("out").c_str());
        CommandResult decoded = batch({"-d", "-o", path("out"), path("damaged.asc")});
        EXPECT_EQ(decoded.exit_status, 0) << decoded.errors;
        // Position 0 means the message opens the error output, so no other complaint came before
        // it. The counts after "repaired " are left open, as callers damage different numbers of
        // blocks.
        EXPECT_EQ(decoded.errors.find("asciiconv-batch: " + path("damaged.asc") + ": repaired "), 0u) << decoded.errors;
        EXPECT_TRUE(read("out") == input);
    }
};

// Five characters of value 2 stand directly before the body; the first body character is found by
// searching for them and stepping over their length.
const std::string HEADER(5, '\x02');
constexpr std::size_t COLUMNS = 76;

// The exit status is checked with EXPECT, not ASSERT, so after a failed run the caller still goes
// on with whatever output there was. Layout options in `more` come after the fixed ones.
Bytes encoded_with_recovery(const Bytes& input, const std::string& percent, std::vector<std::string> more = {})
{
    std::vector<std::string> args = {"--recovery", percent, "--no-name"};
    args.insert(args.end(), more.begin(), more.end());
    CommandResult run = batch(args, input);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    return run.output;
}

// `percent` is handed to the program as written, with or without the percent sign, so both
// spellings are tried.
struct Size {
    std::size_t bytes;
    const char* percent;
};

// From the empty file to two windows, one stripe to many.
const Size SIZES[] = {{0, "5%"},      {1, "5"},         {1000, "1%"},        {100000, "5%"},
                      {100000, "100"}, {3000000, "10%"}, {7000000, "5%"}};

// The same input is encoded twice, with and without --recovery, and the plain result serves as the
// measure for both the size and the leading bytes of the other.
TEST(Recovery, AFileThroughAPipeGrowsByAtMostThePercentageAndDecodesToItsBytes)
{
    for (const Size& size : SIZES) {
        SCOPED_TRACE(std::to_string(size.bytes) + " bytes at " + size.percent);
        const Bytes input = random_bytes(size.bytes, static_cast<unsigned>(size.bytes));
        const Bytes plain = batch({"-w", "76", "--no-name"}, input).output;
        const Bytes file = encoded_with_recovery(input, size.percent, {"-w", "76"});
        // std::stoul stops at the first character that is no digit, so "5%" and "5" both give 5.
        const std::size_t percent = std::stoul(size.percent);
        // A percentage of a tiny file is next to nothing, yet the section still needs its own line
        // and its checks. Four lines of 76 characters and a line end allow 308 bytes for that,
        // whatever the size.
        const std::size_t few_lines = 4 * (COLUMNS + 1);
        EXPECT_LE(file.size(), plain.size() + plain.size() * percent / 100 + few_lines);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + plain.size()), plain) << "the file begins as without recovery";
        const std::string after = text_of(Bytes(file.begin() + plain.size(), file.end()));
        if (size.bytes == 0) {
            EXPECT_EQ(after, "") << "an empty file has nothing to rebuild";
        } else {
            // rfind with position 0 can match only at the very start, so this asks whether the
            // section line comes directly after the plain file. The percentage is written there
            // without its sign, even if it was given with one.
            EXPECT_EQ(after.rfind("=asciiconv recovery percent=" + std::to_string(percent) + " check=", 0), 0u);
            std::size_t line = after.find('\n') + 1;
            // `end` has no value until the body sets it, which happens before the step expression
            // reads it. The loop starts behind the section line, so only the data lines are held
            // to the width and the alphabet.
            for (std::size_t end; line < after.size(); line = end + 1) {
                end = after.find('\n', line);
                // The last line needs its line end too: without one, find gives npos and the step
                // would wrap around to the start of the text.
                ASSERT_NE(end, std::string::npos);
                ASSERT_LE(end - line, COLUMNS);
                // '0' to 'o' is a run of 64 character codes, 48 to 111, so two comparisons cover
                // the whole alphabet.
                for (std::size_t i = line; i < end; ++i)
                    ASSERT_TRUE(after[i] >= '0' && after[i] <= 'o') << "at " << i;
            }
        }
        CommandResult back = batch({"-d"}, file);
        EXPECT_EQ(back.exit_status, 0) << back.errors;
        EXPECT_EQ(back.output, input);
        // Reading an undamaged file with recovery data must be silent: neither the section nor the
        // check of it may cause a message.
        EXPECT_EQ(back.errors, "");
    }
}

TEST(Recovery, ReadersThatKnowNothingOfItReadTheDataAsWithout)
{
    const Bytes input = random_bytes(50000, 9);
    for (const char* line_end : {"cr", "lf", "crlf"}) {
        const Bytes file = encoded_with_recovery(input, "20%", {std::string("--line-end=") + line_end});
        ReferenceDecode strict = reference_decode(file);
        Bytes padded = input;
        // The reference decoder gives whole groups of three bytes. 50000 bytes are 16666 groups
        // and two bytes over, so the expected output grows to 50001 with one zero. The formula
        // adds a full group to a multiple of three, so it suits only sizes that leave a remainder.
        padded.resize(input.size() / 3 * 3 + 3, 0);
        EXPECT_EQ(strict.output, padded) << "the format's rules, with " << line_end;
        EXPECT_EQ(strict.outcome, ReferenceOutcome::DONE);
    }
}

TEST_F(RecoveryFile, TheRecoveryDataIsNoFileOfItsOwnInAStream)
{
    const Bytes first = random_bytes(20000, 14);
    const Bytes second = random_bytes(30000, 15);
    Bytes stream = batch({"--recovery", "10", "--name=first"}, first).output;
    // The second file is fenced and the first is not, so the end of a recovery section is met both
    // in the open and inside a fence.
    const Bytes more = batch({"--recovery", "10", "--name=second", "--fence"}, second).output;
    stream.insert(stream.end(), more.begin(), more.end());
    CommandResult checked = batch({"-t", "-v"}, stream);
    EXPECT_EQ(checked.exit_status, 0) << checked.errors;
    // The whole output is compared: a section taken for a file would add a line or change the
    // second file's number.
    EXPECT_EQ(text_of(checked.output), "standard input: OK, named 'first'\n"
                                       "standard input (file 2): OK, named 'second'\n");
    // With -N the files are written under the names stored in them, here into the test's own
    // directory, which is why both could be encoded from a pipe with --name.
    CommandResult restored = batch({"-d", "-N", "-C", dir}, stream);
    EXPECT_EQ(restored.exit_status, 0) << restored.errors;
    EXPECT_EQ(read("first"), first);
    EXPECT_EQ(read("second"), second);
}

TEST_F(RecoveryFile, TheInteractiveProgramReadsAFileWithRecovery)
{
    const Bytes input = random_bytes(30000, 10);
    write("in.asc", encoded_with_recovery(input, "5%"));
    // The answers are typed on standard input, each path ended by CR and the output's path given
    // before the input's.
    CommandResult run =
        run_command({{ASCIICONV_BINARY}, bytes_of(path("out") + "\r" + path("in.asc") + "\rA\r\rN")});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read("out"), input) << "the shared reader gives the bytes the trailer line counts";
}

// Where a file's body characters stand, and how its blocks cut them.
class DamagedFile {
public:
    DamagedFile(Bytes file, const recovery::WindowGeometry& window) : file_(std::move(file)), window_(window)
    {
        // The body's start is taken once, from the file as it was encoded. It stays right as long
        // as no damage adds or removes bytes before the body.
        body_ = text_of(file_).find(HEADER) + HEADER.size();
    }

    // Three bytes become four characters, so a block of 3072 bytes would be 4096 characters. The
    // division comes first and is exact only for a block length that is a multiple of three.
    std::size_t block_chars() const { return window_.block / 3 * 4; }

    // The offset in the file of a body character, with lines of COLUMNS and LF.
    std::size_t offset_of(std::size_t body_char) const { return body_ + body_char + body_char / COLUMNS; }

    // The middle keeps small changes well away from the neighbouring blocks, so one change damages
    // one block. With blocks of 4096 characters, block 2 gives character 10240, which has 134 line
    // ends before it and so stands at body_ + 10374.
    std::size_t middle_of(int block) const { return offset_of(block * block_chars() + block_chars() / 2); }

    // The damage functions change this copy in place, while window_ and body_ go on describing the
    // layout before the damage.
    Bytes file_;
    recovery::WindowGeometry window_;
    std::size_t body_;
};

// Blocks that take exactly `per_stripe` of each stripe's blocks, or one
// more in the first stripe: the first blocks of the window in a row.
std::vector<int> blocks_hit(const recovery::WindowGeometry& window, bool one_more)
{
    std::vector<int> hit;
    // Blocks are dealt to the stripes in turn, so block b belongs to stripe b % stripes. With 4
    // stripes that can each rebuild 2 blocks, the loop takes 0, 4, 1, 5, 2, 6, 3, 7, and one_more
    // adds 2 * 4 = 8, a third block for stripe 0.
    for (int stripe = 0; stripe < window.stripes; ++stripe) {
        for (int i = 0; i < window.recovery_of(stripe); ++i)
            hit.push_back(stripe + i * window.stripes);
    }
    if (one_more)
        hit.push_back(window.recovery_of(0) * window.stripes);
    // Callers rely on ascending order: at_each_middle walks the list backwards to keep offsets
    // valid, and run_of_lines_lost takes the front and the back as the ends of its run.
    std::sort(hit.begin(), hit.end());
    return hit;
}

using Damage = std::function<void(DamagedFile&, const std::vector<int>&)>;

// `name` only labels the trace of a failing case. `damage` expects the block numbers in ascending
// order, as blocks_hit returns them.
struct DamageKind {
    const char* name;
    Damage damage;
};

Bytes& bytes_of_file(DamagedFile& f) { return f.file_; }

// Each block hit in its middle; applied from the last block back, so the
// offsets of the earlier ones stay where they were.
Damage at_each_middle(std::function<void(Bytes&, std::size_t)> change)
{
    // `change` is captured by value because the returned function is called after this one has
    // returned, when the parameter is gone.
    return [change](DamagedFile& f, const std::vector<int>& hit) {
        for (auto block = hit.rbegin(); block != hit.rend(); ++block)
            change(bytes_of_file(f), f.middle_of(*block));
    };
}

// A run of whole lines lost from inside the first block hit to inside the
// last, where the blocks hit stand in a row.
void run_of_lines_lost(DamagedFile& f, const std::vector<int>& hit)
{
    // Both offsets are taken before anything is erased, so they belong to the same undamaged
    // layout. The first block loses its later half, the last one its earlier half, and those
    // between are lost whole.
    std::size_t from = f.middle_of(hit.front());
    std::size_t to = f.middle_of(hit.back());
    Bytes& bytes = bytes_of_file(f);
    // One past the next line end is the start of a line, so the lines that remain keep their full
    // width. If only one block is hit, both searches end at the same place and nothing is erased;
    // this damage needs two blocks or more.
    std::size_t line_start = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), '\n') -
                             bytes.begin() + 1;
    std::size_t line_end = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(to), bytes.end(), '\n') -
                           bytes.begin() + 1;
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(line_start),
                bytes.begin() + static_cast<std::ptrdiff_t>(line_end));
}

// The first kind writes 'B' over an 'A' and 'A' over anything else, so the character always
// differs from what stood there. 'Q' and '_' lie within the range '0' to 'o' and can pass for
// data; the blank does not. Some kinds keep the length and others shift all that follows, which
// makes the reader find later blocks away from their usual offsets.
const DamageKind DAMAGE_KINDS[] = {
    {"a character changed", at_each_middle([](Bytes& b, std::size_t at) { b[at] = b[at] == 'A' ? 'B' : 'A'; })},
    {"a character lost", at_each_middle([](Bytes& b, std::size_t at) { b.erase(b.begin() + at); })},
    {"a character added", at_each_middle([](Bytes& b, std::size_t at) { b.insert(b.begin() + at, 'Q'); })},
    {"a blank and a markup character added",
     at_each_middle([](Bytes& b, std::size_t at) { b.insert(b.begin() + at, {' ', '_'}); })},
    {"a line doubled", at_each_middle([](Bytes& b, std::size_t at) {
         // A reverse iterator advanced by size - at points to the character before `at`. The
         // search runs back to the previous line end, and base() turns that into the position just
         // after it, the line's start; with no earlier line end it gives the start of the file.
         auto start = std::find(b.rbegin() + static_cast<std::ptrdiff_t>(b.size() - at), b.rend(), '\n').base();
         auto end = std::find(b.begin() + static_cast<std::ptrdiff_t>(at), b.end(), '\n') + 1;
         // The line is copied out first, since a vector must not be given a range of its own
         // elements to insert.
         Bytes line(start, end);
         b.insert(end, line.begin(), line.end());
     })},
    {"a line cut short", at_each_middle([](Bytes& b, std::size_t at) {
         // The line end itself stays, so only this line becomes shorter and the next one still
         // begins on its own.
         b.erase(b.begin() + at, std::find(b.begin() + static_cast<std::ptrdiff_t>(at), b.end(), '\n'));
     })},
    {"a run of lines lost", run_of_lines_lost},
};

// Each size must fit into one window: the test asserts it, because blocks_hit and DamagedFile
// count blocks from the start of a single window.
struct EdgeFile {
    std::size_t bytes;
    const char* percent;
};

// One stripe, and many stripes, where a run of blocks spreads over all of them.
const EdgeFile EDGE_FILES[] = {{100000, "5%"}, {2000000, "5%"}, {300000, "30%"}};

TEST_F(RecoveryFile, DamageUpToWhatTheRecoveryRebuildsIsRepairedAndOneBlockMoreIsRefused)
{
    for (const EdgeFile& edge : EDGE_FILES) {
        const Bytes input = random_bytes(edge.bytes, static_cast<unsigned>(edge.bytes));
        const Bytes file = encoded_with_recovery(input, edge.percent, {"-w", "76"});
        // std::stoi reads "5%" as 5, so the geometry is worked out for the percentage the file was
        // encoded with.
        const auto windows = recovery::file_geometry(edge.bytes, std::stoi(edge.percent));
        ASSERT_EQ(windows.size(), 1u);
        const recovery::WindowGeometry& window = windows[0];
        for (const DamageKind& kind : DAMAGE_KINDS) {
            for (bool one_more : {false, true}) {
                SCOPED_TRACE(std::to_string(edge.bytes) + " bytes at " + edge.percent + ", " + kind.name +
                             (one_more ? ", one block more" : ""));
                const std::vector<int> hit = blocks_hit(window, one_more);
                // Each case starts from a fresh copy of the encoded file, so kinds of damage do
                // not add up.
                DamagedFile damaged(file, window);
                kind.damage(damaged, hit);
                write("damaged.asc", damaged.file_);
                // The refused cases assert that "out" does not exist, which a file left by the
                // repaired case before would spoil.
                std::remove(path("out").c_str());
                CommandResult decoded = batch({"-d", "-o", path("out"), path("damaged.asc")});
                CommandResult checked = batch({"-t", "-v", path("damaged.asc")});
                const std::string total = std::to_string(window.recovery_blocks());
                if (!one_more) {
                    EXPECT_EQ(decoded.exit_status, 0) << decoded.errors;
                    // The complete message is compared, so a block counted as damaged beside those
                    // in `hit`, or one missed, fails the test even when the bytes come out right.
                    EXPECT_EQ(decoded.errors, "asciiconv-batch: " + path("damaged.asc") + ": repaired " +
                                                  std::to_string(hit.size()) + " of " +
                                                  std::to_string(window.blocks) + " blocks\n");
                    EXPECT_EQ(read("out"), input);
                    // -t reports success for a file that is damaged but can be repaired; only
                    // damage beyond the recovery gives status 1.
                    EXPECT_EQ(checked.exit_status, 0) << checked.errors;
                    EXPECT_EQ(text_of(checked.output),
                              path("damaged.asc") + ": OK, " + std::to_string(hit.size()) + " blocks repairable\n");
                } else {
                    EXPECT_EQ(decoded.exit_status, 1);
                    EXPECT_NE(decoded.errors.find(": " + std::to_string(hit.size()) + " blocks damaged, "),
                              std::string::npos)
                        << decoded.errors;
                    EXPECT_FALSE(scratch.exists("out")) << "nothing written";
                    EXPECT_EQ(checked.exit_status, 1);
                }
            }
        }
    }
}

TEST_F(RecoveryFile, DamagedRecoveryDataCountsAsDamageAndEitherCopyOfTheChecksServes)
{
    const Bytes input = random_bytes(100000, 11);
    const Bytes file = encoded_with_recovery(input, "5%", {"-w", "76"});
    // The 5 here repeats the "5%" given to the encoder above. Index 0 suffices, as the damaged
    // blocks are all counted from the body's start.
    const recovery::WindowGeometry window = recovery::file_geometry(input.size(), 5)[0];
    const std::string text = text_of(file);
    const std::size_t section = text.find("=asciiconv recovery");
    const std::size_t first_line = text.find('\n', section) + 1;
    // size - 2 skips the line end that closes the file; from size - 1 the search would find that
    // one and give an empty last line.
    const std::size_t last_line = text.rfind('\n', text.size() - 2) + 1;

    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        // Blocks 0 up to this count are hit, one character each. The counts come from stripe 0, so
        // they are the limit for a file whose blocks form a single stripe.
        int data_blocks_hit;
        bool repaired;
    };
    // Lost or overwritten recovery blocks use up the same allowance as data blocks: one lost
    // leaves room for recovery_of(0) - 1 data blocks and no more. In the last case, position 25 of
    // the section line is the 'n' of "percent", and a single damaged data block can then no longer
    // be repaired.
    const Case cases[] = {
        {"the first line of the checks changed",
         [&](Bytes& b) { std::fill_n(b.begin() + first_line, 10, 'A'); }, window.recovery_of(0), true},
        {"the last line of the checks changed",
         [&](Bytes& b) { std::fill_n(b.begin() + last_line, 10, 'A'); }, window.recovery_of(0), true},
        {"a recovery block lost in the middle, a data block fewer",
         [&](Bytes& b) {
             // `text` is the undamaged file, and the offset holds because this runs before any
             // other change. The search moves from the halfway point to the next line start, so
             // that three whole lines, 231 bytes, are removed.
             std::size_t middle = text.find('\n', (first_line + last_line) / 2) + 1;
             b.erase(b.begin() + middle, b.begin() + middle + 3 * (COLUMNS + 1));
         },
         window.recovery_of(0) - 1, true},
        {"a recovery block lost in the middle, and every data block it rebuilds",
         [&](Bytes& b) {
             std::size_t middle = text.find('\n', (first_line + last_line) / 2) + 1;
             b.erase(b.begin() + middle, b.begin() + middle + 3 * (COLUMNS + 1));
         },
         window.recovery_of(0), false},
        {"the section's line damaged", [&](Bytes& b) { b[section + 25] = '6'; }, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DamagedFile damaged(file, window);
        std::vector<int> hit;
        for (int i = 0; i < c.data_blocks_hit; ++i)
            hit.push_back(i);
        // The section stands behind the body, so shortening it here leaves the offsets of the
        // body's blocks as they were.
        c.damage(damaged.file_);
        at_each_middle([](Bytes& b, std::size_t at) { b[at] = b[at] == 'A' ? 'B' : 'A'; })(damaged, hit);
        write("damaged.asc", damaged.file_);
        std::remove(path("out").c_str());
        CommandResult decoded = batch({"-d", "-o", path("out"), path("damaged.asc")});
        if (c.repaired) {
            EXPECT_EQ(decoded.exit_status, 0) << decoded.errors;
            EXPECT_EQ(read("out"), input);
        } else {
            EXPECT_EQ(decoded.exit_status, 1) << decoded.errors;
            EXPECT_FALSE(scratch.exists("out"));
        }
    }
}

TEST_F(RecoveryFile, DamageDecodedToStandardOutputSaysThatAFileWouldBeRepaired)
{
    const Bytes input = random_bytes(100000, 12);
    Bytes file = encoded_with_recovery(input, "5%", {"-w", "76"});
    const recovery::WindowGeometry window = recovery::file_geometry(input.size(), 5)[0];
    DamagedFile damaged(file, window);
    at_each_middle([](Bytes& b, std::size_t at) { b[at] = b[at] == 'A' ? 'B' : 'A'; })(damaged, {0});
    write("damaged.asc", damaged.file_);
    CommandResult decoded = batch({"-d", path("damaged.asc")});
    EXPECT_EQ(decoded.exit_status, 1);
    // Two messages are expected in this order: the failed checksum, then what decoding into a file
    // would have achieved. One block is hit, hence "1 of".
    EXPECT_EQ(decoded.errors, "asciiconv-batch: " + path("damaged.asc") +
                                  ": checksum mismatch: the data is damaged\nasciiconv-batch: " +
                                  path("damaged.asc") + ": its recovery data would have repaired 1 of " +
                                  std::to_string(window.blocks) + " blocks: decode it into a file (-o FILE)\n");
}

TEST_F(RecoveryFile, AFencedFileKeepsItsRecoveryDataInsideTheFenceAndIsRepaired)
{
    const Bytes input = random_bytes(100000, 13);
    const Bytes file = encoded_with_recovery(input, "5%", {"-w", "76", "--fence"});
    const std::string text = text_of(file);
    // Again size - 2 passes over the final line end, so `closing` is the start of the last line,
    // where the fence must close after the section.
    const std::size_t closing = text.rfind("\n", text.size() - 2) + 1;
    EXPECT_LT(text.find("=asciiconv recovery"), closing);
    EXPECT_EQ(text.substr(closing, 3), "```");
    const recovery::WindowGeometry window = recovery::file_geometry(input.size(), 5)[0];
    DamagedFile damaged(file, window);
    damaged.body_ = text.find(HEADER) + HEADER.size();
    at_each_middle([](Bytes& b, std::size_t at) { b[at] = b[at] == 'A' ? 'B' : 'A'; })(damaged, {0, 5});
    write("damaged.asc", damaged.file_);
    CommandResult decoded = batch({"-d", "-o", path("out"), path("damaged.asc")});
    EXPECT_EQ(decoded.exit_status, 0) << decoded.errors;
    EXPECT_EQ(read("out"), input);
}

// A file of three windows, damaged once in each: a character changed, a
// run of lines lost, a character added, each inside one block.
struct ThreeWindows {
    // Holds the encoded file at first and the damaged one once the constructor is done.
    Bytes file;
    // The sum over all windows, because the program's message counts repaired blocks against the
    // whole file.
    int blocks = 0;
    static constexpr int DAMAGED = 3;

    ThreeWindows(std::size_t size, const Bytes& encoded) : file(encoded)
    {
        // The percentage is fixed at 5, so `encoded` must have been made with --recovery 5% and,
        // for offset_of, with lines of 76 characters ended by LF.
        const auto windows = recovery::file_geometry(size, 5);
        for (const auto& window : windows)
            blocks += window.blocks;
        // The first window serves for all three here, as offset_of uses only the body's start and
        // the column width.
        DamagedFile damaged(file, windows[0]);
        // Gives the middle of block 10 of window w, so each window needs at least 11 blocks. The
        // sum is in bytes and is turned into characters at the end: with start 0 and blocks of
        // 3072 bytes, 32256 bytes become character 43008.
        auto middle = [&](int w) {
            const auto& window = windows[static_cast<std::size_t>(w)];
            return damaged.offset_of((window.start + 10 * window.block + window.block / 2) / 3 * 4);
        };
        Bytes& b = damaged.file_;
        // The last window is changed first. The added character and the lost lines shift
        // everything behind them, and the places in the earlier windows must still match the
        // undamaged layout.
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(middle(2)), 'Q');
        const std::size_t lost = std::find(b.begin() + static_cast<std::ptrdiff_t>(middle(1)), b.end(), '\n') -
                                 b.begin() + 1;
        // Three full lines, 231 bytes, go from the line start just found, so the lines around the
        // gap stay whole.
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(lost),
                b.begin() + static_cast<std::ptrdiff_t>(lost + 3 * (COLUMNS + 1)));
        b[middle(0)] = b[middle(0)] == 'A' ? 'B' : 'A';
        file = b;
    }
};

// Wherever decoding happens, from a named file and from a pipe alike: the
// file is read again window by window, a pipe's from what was put aside.
TEST_F(RecoveryFile, AFileOfSeveralWindowsIsRepairedFromAFileAndFromAPipeInEveryMode)
{
    // Two full windows and a third of 1000000 bytes, as ThreeWindows damages a block in each of
    // three.
    const Bytes input = random_bytes(2 * recovery::WINDOW_BYTES + 1000000, 21);
    const ThreeWindows damaged(input.size(), batch({"--recovery", "5%", "-w", "76", "--name=big"}, input).output);
    ASSERT_GT(damaged.file.size(), input.size());
    write("damaged.asc", damaged.file);
    const std::string repaired = "repaired " + std::to_string(ThreeWindows::DAMAGED) + " of " +
                                 std::to_string(damaged.blocks) + " blocks\n";
    const std::string repairable = ": OK, " + std::to_string(ThreeWindows::DAMAGED) + " blocks repairable, named 'big'\n";

    // `piped` feeds the damaged bytes through standard input instead of naming the file. `written`
    // is the file to compare with the input, or null for -t, which writes none.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool piped;
        std::string errors;
        std::string output;
        const char* written;
    };
    const std::string named = path("damaged.asc");
    const Case cases[] = {
        {"-d -o, a named file", {"-d", "-o", path("out"), named}, false, "asciiconv-batch: " + named + ": " + repaired, "", "out"},
        {"-d -o, a pipe", {"-d", "-o", path("out")}, true, "asciiconv-batch: standard input: " + repaired, "", "out"},
        {"-t -v, a named file", {"-t", "-v", named}, false, "", named + repairable, nullptr},
        {"-t -v, a pipe", {"-t", "-v"}, true, "", "standard input" + repairable, nullptr},
        {"-d -N, a named file", {"-d", "-N", "-C", dir, named}, false, "asciiconv-batch: " + named + ": " + repaired, "", "big"},
        {"-d -N, a pipe", {"-d", "-N", "-C", dir}, true, "asciiconv-batch: standard input: " + repaired, "", "big"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(path("out").c_str());
        std::remove(path("big").c_str());
        // A named file gets an empty standard input, so the right bytes can have come only from
        // the file.
        CommandResult run = batch(c.args, c.piped ? damaged.file : Bytes{});
        EXPECT_EQ(run.exit_status, 0) << run.errors;
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(text_of(run.output), c.output);
        if (c.written) {
            EXPECT_TRUE(read(c.written) == input) << "the exact bytes";
        }
    }
}

TEST_F(RecoveryFile, ADamagedFileDecodedFromAPipeToStandardOutputIsToldAsDamagedAndNotPutAside)
{
    const Bytes input = random_bytes(100000, 22);
    Bytes file = encoded_with_recovery(input, "5%", {"-w", "76"});
    const recovery::WindowGeometry window = recovery::file_geometry(input.size(), 5)[0];
    DamagedFile damaged(file, window);
    at_each_middle([](Bytes& b, std::size_t at) { b[at] = b[at] == 'A' ? 'B' : 'A'; })(damaged, {0});
    CommandResult decoded = batch({"-d"}, damaged.file_);
    EXPECT_EQ(decoded.exit_status, 1);
    // The same damage in a named file brings a second message about the recovery data. Comparing
    // the whole text rules that message out for a pipe.
    EXPECT_EQ(decoded.errors, "asciiconv-batch: standard input: checksum mismatch: the data is damaged\n");
}

// The files of a stream after the first are repaired as the first is, and
// a repaired file leaves the stream where the next file begins.
TEST_F(RecoveryFile, EachFileOfAStreamIsRepairedAndTheStreamGoesOnAfterIt)
{
    const Bytes first = random_bytes(120000, 23);
    const Bytes second = random_bytes(90000, 24);
    const Bytes clean_first = batch({"--recovery", "10", "-w", "76", "--name=first"}, first).output;
    const Bytes clean_second = batch({"--recovery", "10", "-w", "76", "--name=second"}, second).output;
    // `size` is the length of the plain input, from which the geometry is worked out, and 10 must
    // match the --recovery of both files. One character is lost in block 1 and one in block 4,
    // hence the "2 blocks" expected below.
    auto damaged = [](const Bytes& file, std::size_t size) {
        DamagedFile f(file, recovery::file_geometry(size, 10)[0]);
        at_each_middle([](Bytes& b, std::size_t at) { b.erase(b.begin() + static_cast<std::ptrdiff_t>(at)); })(f, {1, 4});
        return f.file_;
    };
    // Four bytes that belong to neither file separate the two, so the reader must stop at the end
    // of the first and search for the second.
    auto stream_of = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), {'\n', '-', '-', '\n'});
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        Bytes stream;
        // What -t -v adds between "OK" and the name; empty for the file that was left undamaged.
        std::string first_said;
        std::string second_said;
    };
    const Case cases[] = {
        {"the second damaged", stream_of(clean_first, damaged(clean_second, second.size())), "", ", 2 blocks repairable"},
        {"the first damaged", stream_of(damaged(clean_first, first.size()), clean_second), ", 2 blocks repairable", ""},
    };
    for (const Case& c : cases) {
        for (bool piped : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (piped ? ", through a pipe" : ", a named file"));
            write("stream.txt", c.stream);
            const std::string shown = piped ? "standard input" : path("stream.txt");
            // The same arguments serve both ways in: the path is appended for a named file, and
            // for a pipe the stream is given as input.
            auto run = [&](std::vector<std::string> args) {
                if (!piped)
                    args.push_back(path("stream.txt"));
                return batch(args, piped ? c.stream : Bytes{});
            };
            CommandResult checked = run({"-t", "-v"});
            EXPECT_EQ(checked.exit_status, 0) << checked.errors;
            EXPECT_EQ(text_of(checked.output), shown + ": OK" + c.first_said + ", named 'first'\n" + shown +
                                                   " (file 2): OK" + c.second_said + ", named 'second'\n");
            std::remove(path("first").c_str());
            std::remove(path("second").c_str());
            CommandResult restored = run({"-d", "-N", "-C", dir});
            EXPECT_EQ(restored.exit_status, 0) << restored.errors;
            // Only one of the two files is damaged in each case, and both must still be restored
            // exactly, whichever comes first.
            EXPECT_NE(restored.errors.find("repaired 2 of "), std::string::npos) << restored.errors;
            EXPECT_TRUE(read("first") == first);
            EXPECT_TRUE(read("second") == second);
        }
    }
}

// Where the body's character `c` stands in a file of this layout: lines of
// `columns` characters (0: one line), each ended by `line_end` bytes.
std::size_t offset_in_layout(const Bytes& file, std::size_t c, std::size_t columns, std::size_t line_end)
{
    // Zero columns means no line ends to count, and testing for it avoids a division by zero.
    // Otherwise the full lines before c are counted first: c = 200 with 76 columns and CR LF gives
    // 2 * 2 = 4 bytes more.
    return body_start(file) + c + (columns == 0 ? 0 : c / columns * line_end);
}

// The reader finds its place again where windows meet, and in every layout
// the lines come in: one line for the whole body, CR LF, CR alone.
TEST_F(RecoveryFile, DamageWhereWindowsMeetAndInEveryLayoutIsRepaired)
{
    // The last window's blocks are shorter than the first's.
    const Bytes input = random_bytes(recovery::WINDOW_BYTES + 300000, 26);
    const auto windows = recovery::file_geometry(input.size(), 5);
    // The test needs two block lengths, so that the reader has to change from one to the other at
    // the boundary; sizes that gave equal blocks would not try that.
    ASSERT_NE(windows[0].block, windows[1].block);
    const std::size_t boundary = recovery::WINDOW_BYTES / 3 * 4;  // the body's character where window 1 begins
    struct Case {
        const char* name;
        std::vector<std::string> layout;
        std::size_t columns;
        std::size_t line_end;
        std::function<void(Bytes&, std::size_t, std::size_t)> damage;  // the file, the layout's columns and line end
    };
    // Offsets are worked out from the file as it is at the time of the call, and returned signed
    // for use with iterators.
    auto at = [](const Bytes& b, std::size_t c, std::size_t columns, std::size_t line_end) {
        return static_cast<std::ptrdiff_t>(offset_in_layout(b, c, columns, line_end));
    };
    const Case cases[] = {
        {"lines lost across where the windows meet", {"-w", "76"}, 76, 1,
         [&](Bytes& b, std::size_t w, std::size_t e) {
             // 300 characters go on each side of the boundary together with the line ends between
             // them, so the end of one window and the start of the next are damaged at once. Both
             // offsets are computed before the erase.
             b.erase(b.begin() + at(b, boundary - 300, w, e), b.begin() + at(b, boundary + 300, w, e));
         }},
        {"one line, a character changed in each window", {"-w", "0"}, 0, 0,
         [&](Bytes& b, std::size_t w, std::size_t e) {
             // Flipping the lowest bit always changes the character and keeps it in the alphabet:
             // '0' becomes '1', and 'o' becomes 'n'. There are no line ends to hit in this layout.
             for (std::size_t c : {boundary / 2, boundary + 100000})
                 b[static_cast<std::size_t>(at(b, c, w, e))] ^= 1;
         }},
        {"CR LF, a line doubled where the windows meet", {"-w", "76", "--line-end=crlf"}, 76, 2,
         [&](Bytes& b, std::size_t w, std::size_t e) {
             // Dividing and multiplying by 76 rounds down to the first character of the line that
             // holds the boundary. The 78 bytes copied are its 76 characters with CR LF.
             const auto line = b.begin() + at(b, boundary / 76 * 76, w, e);
             const Bytes copy(line, line + 78);
             b.insert(line, copy.begin(), copy.end());
         }},
        {"CR alone, a character added in one window and lost in the other", {"-w", "64", "--line-end=cr"}, 64, 1,
         [&](Bytes& b, std::size_t w, std::size_t e) {
             // The later place is changed first; a character added before it would move the one to
             // be lost by one.
             b.erase(b.begin() + at(b, boundary + 5000, w, e));
             b.insert(b.begin() + at(b, boundary - 5000, w, e), 'A');
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = encoded_with_recovery(input, "5%", c.layout);
        c.damage(file, c.columns, c.line_end);
        expect_repaired(file, input);
    }
}

// A whole window lost is more than its recovery data rebuilds: the count
// of blocks damaged says so, against what the recovery rebuilds at most.
TEST_F(RecoveryFile, AWindowLostIsToldWithTheBlocksDamagedAgainstWhatTheRecoveryRebuilds)
{
    const Bytes input = random_bytes(2 * recovery::WINDOW_BYTES + 300000, 27);
    Bytes file = encoded_with_recovery(input, "5%", {"-w", "76"});
    const auto windows = recovery::file_geometry(input.size(), 5);
    // The message sets the damage against the sum for all windows, although the blocks lost here
    // all belong to one.
    int rebuildable = 0;
    for (const auto& window : windows)
        rebuildable += window.recovery_blocks();
    // The number of body characters in a full window. Erasing from `first` up to 2 * first takes
    // out exactly the second window, with its line ends.
    const std::size_t first = recovery::WINDOW_BYTES / 3 * 4;
    file.erase(file.begin() + static_cast<std::ptrdiff_t>(offset_in_layout(file, first, 76, 1)),
               file.begin() + static_cast<std::ptrdiff_t>(offset_in_layout(file, 2 * first, 76, 1)));
    write("damaged.asc", file);
    CommandResult decoded = batch({"-d", "-o", path("out"), path("damaged.asc")});
    EXPECT_EQ(decoded.exit_status, 1);
    EXPECT_EQ(decoded.errors, "asciiconv-batch: " + path("damaged.asc") + ": " +
                                  std::to_string(windows[1].blocks) + " blocks damaged, the recovery rebuilds at most " +
                                  std::to_string(rebuildable) + "\n");
    EXPECT_FALSE(scratch.exists("out"));
}

// Lines lost around the body's start and end: the header's line, which
// holds the first of the body's characters too, and the end marker's.
TEST_F(RecoveryFile, TheLinesOfTheHeaderAndOfTheEndMarkerLostAreRepaired)
{
    const Bytes input = random_bytes(200000, 25);
    const std::string file = text_of(encoded_with_recovery(input, "5%", {"-w", "76"}));
    // The header is on the file's second line, so the search steps over the first line, which
    // stays in place in each case.
    const std::size_t header_line = file.find('\n') + 1;
    const std::size_t header_line_end = file.find('\n', header_line) + 1;
    const std::size_t marker = file.find('\x04');
    const std::size_t marker_line = file.rfind('\n', marker) + 1;
    // marker + 2 steps over the marker and its line end. In the last case, marker_line - 1 is the
    // line end of the line before, so the search starts at marker_line - 2 to find where that line
    // begins.
    const std::pair<const char*, std::string> cases[] = {
        {"the header's line", file.substr(0, header_line) + file.substr(header_line_end)},
        {"the end marker's line", file.substr(0, marker_line) + file.substr(marker + 2)},
        {"the end marker's line and the one before it",
         file.substr(0, file.rfind('\n', marker_line - 2) + 1) + file.substr(marker + 2)},
    };
    for (const auto& [name, damaged] : cases) {
        SCOPED_TRACE(name);
        expect_repaired(bytes_of(damaged), input);
    }
}

// FENCE_BYTE is a character of the alphabet: with lines of three columns a
// line of the recovery data may be three of them (the fence is then
// longer), and it is data, never the fence's end.
TEST_F(RecoveryFile, ALineOfTheRecoveryDataThatLooksLikeAShorterFenceIsData)
{
    const Bytes input = random_bytes(20000, 223);
    const Bytes file = encoded_with_recovery(input, "100%", {"-w", "3", "--fence"});
    std::string text = text_of(file);
    const std::size_t section = text.find("=asciiconv recovery");
    // The test depends on data that happens to contain such a line. The size, the seed and the
    // percentage decide that together, so a change to any of them may need another seed.
    ASSERT_NE(text.find("\n```\n", section), std::string::npos) << "a line of the section is three FENCE_BYTEs";
    ASSERT_LT(text.find("\n```\n", section), (section + text.size()) / 2) << "in the section's first half";
    EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), "````\n") << "the fence is longer";
    // About halfway between the header and the section, and so inside the body. If a line end
    // stands there, the next character is taken, because the damage is meant for a data character.
    std::size_t middle = text.find(HEADER) + section / 2;
    if (text[middle] == '\n')
        ++middle;
    text[middle] = text[middle] == 'A' ? 'B' : 'A';
    write("damaged.asc", bytes_of(text));
    for (bool from_a_pipe : {false, true}) {
        SCOPED_TRACE(from_a_pipe ? "through a pipe" : "from the file");
        std::remove(path("out").c_str());
        CommandResult decoded = from_a_pipe ? batch({"-d", "-o", path("out")}, bytes_of(text))
                                            : batch({"-d", "-o", path("out"), path("damaged.asc")});
        EXPECT_EQ(decoded.exit_status, 0) << decoded.errors;
        EXPECT_EQ(read("out"), input);
    }
}

// The reader finds a block by sliding its check along the text: the slid
// check must be the block's own wherever it stands, for characters at both
// ends of the alphabet.
TEST(Recovery, ASlidCheckIsTheCheckOfTheCharactersUnderIt)
{
    // Random bytes are mapped onto the 64 characters from '0' to 'o', and a run of 300 of the
    // highest follows, to drive the sums to their largest values.
    Bytes chars = random_bytes(5000, 16);
    for (auto& c : chars)
        c = static_cast<unsigned char>('0' + c % 64);
    std::fill_n(chars.begin() + 1000, 300, 'o');
    for (std::size_t length : {std::size_t{1}, std::size_t{4}, std::size_t{32}, std::size_t{1024}, std::size_t{4096}}) {
        recovery::RollingCheck rolling(length);
        rolling.start(chars.data());
        // The loop ends from within, after the comparison at the last position and before slide
        // would read past the end. For length 4096 it compares positions 0 to 904.
        for (std::size_t at = 0;; ++at) {
            ASSERT_EQ(rolling.value(), recovery::block_check(chars.data() + at, length)) << length << " at " << at;
            if (at + length == chars.size())
                break;
            // The character leaving at the front is given first, the one entering behind the
            // window second.
            rolling.slide(chars[at], chars[at + length]);
        }
    }
}

TEST(Recovery, ThePercentageIsCheckedAndGoesWithEncodingOnly)
{
    // One percent sign is accepted elsewhere in these tests, two are not. The last two cases have
    // a valid percentage and fail only for the option beside it.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--recovery", "0"}, "option --recovery takes a percentage from 1 to 100, not '0'"},
        {{"--recovery", "101%"}, "option --recovery takes a percentage from 1 to 100, not '101%'"},
        {{"--recovery", "5%%"}, "option --recovery takes a percentage from 1 to 100, not '5%%'"},
        {{"--recovery", "5", "-d"}, "option --recovery writes recovery data when encoding"},
        {{"--recovery", "5", "--classic"}, "so --classic cannot go with --recovery"},
    };
    for (const auto& [args, complaint] : cases) {
        CommandResult run = batch(args);
        // Status 2 marks a wrong command line, as opposed to 1 for damaged data. args[1] is the
        // percentage, which labels the failing case.
        EXPECT_EQ(run.exit_status, 2) << args[1];
        EXPECT_NE(run.errors.find(complaint), std::string::npos) << run.errors;
    }
}

}  // namespace
}  // namespace asciiconv::testing
