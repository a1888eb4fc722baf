// --split with --recovery as its user meets it: the set gets recovery
// parts, and -d of any parts at hand that are enough, in any order, gives
// the exact bytes with one line saying what was repaired; one part more
// lost or damaged than the recovery rebuilds is status 1 with nothing
// written, and -t agrees with -d every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "support/batch_command.h"
#include "support/reference_codec.h"

namespace asciiconv::testing {
namespace {

// Splits random input with the batch program and joins what is left of the set, pinning exit
// status, bytes and messages. `split` leaves the parts on disk and returns their sorted names. A
// test may then alter files in place before `join` runs -d and -t on the names not left out.
// Positions in that list are zero-based, while file names and messages count from one, and the
// recovery parts stand after the last data part. Tests that feed one stream or expect a refused
// split call `batch` directly.
class SetRecovery : public BatchTest {
protected:
    // Splits `input` as in.bin into parts of `size` with recovery for
    // `percent`, and gives the parts' names in their order.
    std::vector<std::string> split(const Bytes& input, const std::string& size, const std::string& percent,
                                   std::vector<std::string> more = {})
    {
        write("in.bin", input);
        std::vector<std::string> args = {"--split", size, "--recovery", percent, path("in.bin")};
        args.insert(args.end(), more.begin(), more.end());
        CommandResult run = batch(args);
        // ASSERT macros need a function that returns void, so a failed split does not stop here.
        // The scan below still runs and returns whatever parts exist, which is why callers assert
        // the count before they index.
        EXPECT_EQ(run.exit_status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        std::vector<std::string> parts;
        // The directory also holds in.bin itself and, after a join, out; the prefix with its
        // trailing dot and the suffix keep both from being counted as parts.
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            std::string name = entry.path().filename().string();
            if (name.starts_with("in.bin.") && name.ends_with(".asc"))
                parts.push_back(name);
        }
        // Directory iteration has no fixed order. The numbers are zero-padded, so sorting by text
        // is sorting by part number, and index i is part i + 1.
        std::sort(parts.begin(), parts.end());
        return parts;
    }

    // -d of the parts not left out, and -t of the same.
    struct Joined {
        // Status and messages of -d; its bytes go to the file out, so they are read from there and
        // not from this result.
        CommandResult decoded;
        CommandResult checked;
    };
    // `left_out` holds zero-based positions in `parts`, in any order. The files stay on disk and
    // are merely not named to the program, so one split serves many joins.
    Joined join(const std::vector<std::string>& parts, const std::vector<std::size_t>& left_out)
    {
        std::vector<std::string> args = {"-d", "-o", path("out")};
        std::vector<std::string> tested = {"-t"};
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (std::find(left_out.begin(), left_out.end(), i) != left_out.end())
                continue;
            args.push_back(path(parts[i].c_str()));
            tested.push_back(path(parts[i].c_str()));
        }
        // A file left by an earlier join could pass for the result of this one, or make a refused
        // join look as if it had written something.
        std::filesystem::remove(path("out"));
        // The elements of a braced list are evaluated left to right, so -d runs before -t.
        return {batch(args), batch(tested)};
    }

    bool out_exists() const { return std::filesystem::exists(path("out")); }
};

// `count` is the number of data parts alone: a set of 25 parts and 3 recovery parts reports "of
// 25".
std::string repaired_line(std::size_t repaired, std::size_t count)
{
    return "asciiconv-batch: in.bin: repaired " + std::to_string(repaired) + " of " + std::to_string(count) +
           " parts\n";
}

TEST_F(SetRecovery, EveryPartMissingInTurnComesBack)
{
    const Bytes input = random_bytes(30000, 1);
    const std::vector<std::string> parts = split(input, "2000", "10%");
    // 10% of 25 is 2.5, rounded up to 3 recovery parts, hence 28 files.
    ASSERT_EQ(parts.size(), 28u) << "25 parts and 3 recovery parts";
    EXPECT_EQ(parts.back(), "in.bin.028.asc") << "the recovery parts go on with the numbering";
    for (std::size_t missing = 0; missing < parts.size(); ++missing) {
        SCOPED_TRACE(parts[missing] + " missing");
        Joined joined = join(parts, {missing});
        EXPECT_EQ(joined.decoded.exit_status, 0) << joined.decoded.errors;
        EXPECT_EQ(read("out"), input);
        // Indexes 0 to 24 are data parts and need a repair. Indexes 25 to 27 are recovery parts,
        // and without one of them the data is complete, so the join is silent.
        EXPECT_EQ(joined.decoded.errors, missing < 25 ? repaired_line(1, 25) : "")
            << "a recovery part missing needs no repair";
        EXPECT_EQ(joined.checked.exit_status, 0) << joined.checked.errors;
    }
}

TEST_F(SetRecovery, AsManyPartsAsThePercentageTogetherComeBackAndOneMoreIsRefused)
{
    const Bytes input = random_bytes(12000, 2);
    const std::vector<std::string> parts = split(input, "2000", "20%");
    ASSERT_EQ(parts.size(), 12u) << "10 parts and 2 recovery parts";
    // `second` starts after `first`, so each of the 66 pairs out of 12 is tried once: two data
    // parts, one of each kind, and both recovery parts.
    for (std::size_t first = 0; first < parts.size(); ++first) {
        for (std::size_t second = first + 1; second < parts.size(); ++second) {
            SCOPED_TRACE(parts[first] + " and " + parts[second] + " missing");
            Joined joined = join(parts, {first, second});
            // ASSERT ends the test at the first bad pair, so one fault does not repeat its message
            // for the pairs after it.
            ASSERT_EQ(joined.decoded.exit_status, 0) << joined.decoded.errors;
            ASSERT_EQ(read("out"), input);
            ASSERT_EQ(joined.checked.exit_status, 0) << joined.checked.errors;
        }
    }
    // Three data parts, then two data parts with one recovery part, then three data parts named
    // out of order. The message is the same for all, since it counts lost files of either kind out
    // of 12.
    const std::vector<std::vector<std::size_t>> three = {{0, 1, 2}, {3, 4, 11}, {9, 5, 7}};
    for (const std::vector<std::size_t>& missing : three) {
        Joined joined = join(parts, missing);
        EXPECT_EQ(joined.decoded.exit_status, 1);
        EXPECT_EQ(joined.decoded.errors,
                  "asciiconv-batch: in.bin: 3 of 12 parts missing or damaged, the recovery rebuilds at most 2\n");
        EXPECT_FALSE(out_exists()) << "nothing written";
        EXPECT_EQ(joined.checked.exit_status, 1);
    }
    // Indexes 10 and 11 are both recovery parts. With none at hand the program names the missing
    // part by number, index 3 being part 4, instead of counting losses.
    Joined without = join(parts, {3, 10, 11});
    EXPECT_EQ(without.decoded.exit_status, 1);
    EXPECT_EQ(without.decoded.errors, "asciiconv-batch: in.bin: part 4 of 10 is missing\n")
        << "with no recovery part at hand, as without recovery";
}

// A part damaged on the way counts as one lost; so does a damaged recovery part.
TEST_F(SetRecovery, DamagedPartsAndRecoveryPartsAreRebuiltWithinTheRecovery)
{
    const Bytes input = random_bytes(12000, 3);
    const std::vector<std::string> parts = split(input, "2000", "20%");
    ASSERT_EQ(parts.size(), 12u);
    // Changes one character `at` places into the body and writes the file back. A '0' becomes '1'
    // and anything else becomes '0', so the byte differs whatever stood there.
    auto damage = [&](std::size_t part, std::size_t at) {
        Bytes bytes = bytes_of(scratch.read_file(parts[part]));
        std::size_t body = body_start(bytes) + at;
        bytes[body] = bytes[body] == '0' ? '1' : '0';
        scratch.write_file(parts[part], text_of(bytes));
    };
    // Two losses, one of each kind, use up the whole allowance of 20% of 10 parts. The repair line
    // still says 1 of 10, because it counts data parts only.
    damage(4, 100);   // a part
    damage(11, 500);  // a recovery part
    Joined joined = join(parts, {});
    EXPECT_EQ(joined.decoded.exit_status, 0) << joined.decoded.errors;
    EXPECT_EQ(read("out"), input);
    EXPECT_EQ(joined.decoded.errors, repaired_line(1, 10));
    EXPECT_EQ(joined.checked.exit_status, 0);

    // The damage is still on disk, so leaving out index 7 makes three losses against two recovery
    // parts.
    joined = join(parts, {7});
    EXPECT_EQ(joined.decoded.exit_status, 1) << "a part missing beside a damaged part and recovery part";
    EXPECT_EQ(joined.decoded.errors,
              "asciiconv-batch: in.bin: 3 of 12 parts missing or damaged, the recovery rebuilds at most 2\n");
    EXPECT_FALSE(out_exists());
    EXPECT_EQ(joined.checked.exit_status, 1);
}

// A part whose trailer line a channel changed (its check disagrees, so its
// place is not known whole) is one lost too.
TEST_F(SetRecovery, APartWhoseTrailerLineIsDamagedIsRebuilt)
{
    const Bytes input = random_bytes(12000, 10);
    const std::vector<std::string> parts = split(input, "2000", "10%");
    std::string part = scratch.read_file(parts[2]);
    // The line that places a part also has an offset field, but starts with "=asciiconv part=".
    // Searching from "=asciiconv size=" reaches the trailer's field instead.
    const std::size_t offset = part.find(" offset=", part.find("=asciiconv size="));
    ASSERT_NE(offset, std::string::npos);
    // " offset=" is 8 characters long, so this is the first digit of the value. It becomes 9, or 8
    // if it was 9, so it changes in every case.
    part[offset + 8] = part[offset + 8] == '9' ? '8' : '9';
    scratch.write_file(parts[2], part);
    // The warning comes first in both joins below; what follows it depends on whether a recovery
    // part is there.
    const std::string warning = "asciiconv-batch: " + path(parts[2].c_str()) +
                                ": part 3: warning: its trailer line is damaged, so the name it carries is not "
                                "known; the bytes agree with its size and checksum\n";
    Joined joined = join(parts, {});
    EXPECT_EQ(joined.decoded.exit_status, 0) << joined.decoded.errors;
    EXPECT_EQ(read("out"), input);
    EXPECT_EQ(joined.decoded.errors, warning + repaired_line(1, 10));
    EXPECT_EQ(joined.checked.exit_status, 0) << joined.checked.errors;

    // 10% of 10 parts is a single recovery part, the last in the list. Without it the damaged
    // trailer is fatal.
    joined = join(parts, {parts.size() - 1});
    EXPECT_EQ(joined.decoded.exit_status, 1) << "without its recovery part, told as without recovery";
    EXPECT_EQ(joined.decoded.errors,
              warning + "asciiconv-batch: " + path(parts[2].c_str()) +
                  ": part 3: damaged trailer: not the place of a part\n");
    EXPECT_FALSE(out_exists());
}

TEST_F(SetRecovery, PartsInOneStreamInAnyOrderComeBack)
{
    const Bytes input = random_bytes(20000, 4);
    const std::vector<std::string> parts = split(input, "3000", "10%", {"--fence"});
    Bytes stream;
    // The test compares before it decrements, so the body sees size - 1 down to 0 and the unsigned
    // index ends the loop correctly. The stream thus starts with recovery and skips index 2.
    for (std::size_t i = parts.size(); i-- > 0;) {
        if (i == 2)
            continue;
        Bytes part = bytes_of(scratch.read_file(parts[i]));
        stream.insert(stream.end(), part.begin(), part.end());
        for (char c : std::string("\nFrom a chat, between the messages\n"))
            stream.push_back(static_cast<unsigned char>(c));
    }
    CommandResult decoded = batch({"-d"}, stream);
    EXPECT_EQ(decoded.exit_status, 0) << decoded.errors;
    EXPECT_EQ(decoded.output, input);
    CommandResult checked = batch({"-t", "-v"}, stream);
    EXPECT_EQ(checked.exit_status, 0) << checked.errors;
    // -t rebuilds nothing to keep, so it succeeds and reports the lost part as repairable.
    EXPECT_NE(text_of(checked.output).find("1 parts repairable"), std::string::npos) << text_of(checked.output);
}

// Each part, a recovery part too, is at most the size asked for and an
// ASCII file to every reader; the parts alone, all there, join as without
// recovery.
TEST_F(SetRecovery, EveryPartReadsByTheFormatsRulesAndThePartsAloneJoin)
{
    const Bytes input = random_bytes(50000, 5);
    // The percentage is given here without its sign, and 4K means 4096 bytes, the bound checked
    // below.
    const std::vector<std::string> parts = split(input, "4K", "5");
    ASSERT_GE(parts.size(), 2u);
    for (const std::string& name : parts) {
        Bytes part = bytes_of(scratch.read_file(name));
        EXPECT_LE(part.size(), 4096u) << name;
        ReferenceDecode strict = reference_decode_checked(part);
        EXPECT_EQ(strict.outcome, ReferenceOutcome::DONE) << name;
    }
    // 5% of 18 is 0.9, which rounds up to 1.
    const std::size_t recovery_parts = 1;  // 5 % of 18 parts, rounded up
    std::vector<std::size_t> recovery;
    for (std::size_t i = parts.size() - recovery_parts; i < parts.size(); ++i)
        recovery.push_back(i);
    Joined joined = join(parts, recovery);
    EXPECT_EQ(joined.decoded.exit_status, 0) << joined.decoded.errors;
    // No recovery part is given and none is missed: a complete set of data parts joins without a
    // message.
    EXPECT_EQ(joined.decoded.errors, "");
    EXPECT_EQ(read("out"), input);
}

// Each layout, the recovery parts laid out and fenced as the parts are, and
// every part within its size; the first part and the last recovery part
// lost together.
TEST_F(SetRecovery, EveryLayoutComesBackWithTheRecoveryPartsLaidOutAsThePartsAre)
{
    const Bytes input = random_bytes(25000, 7);
    // --name changes the name carried inside the parts, not their file names, so `split` still
    // finds them as in.bin.NNN.asc.
    const std::vector<std::vector<std::string>> layouts = {
        {}, {"--line-end=crlf"}, {"--line-end=cr", "-w", "0"}, {"-w", "76", "--fence"}, {"--no-name"},
        {"--name=other name.bin", "--fence", "--line-end=crlf"}};
    for (const std::vector<std::string>& layout : layouts) {
        std::string shown;
        for (const std::string& arg : layout)
            shown += arg + " ";
        SCOPED_TRACE(shown);
        // Parts of the layout before would otherwise stand in the way of the new split or be
        // collected along with its parts.
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            std::filesystem::remove(entry.path());
        const std::vector<std::string> parts = split(input, "3000", "20", layout);
        ASSERT_GE(parts.size(), 3u);
        for (const std::string& name : parts)
            EXPECT_LE(scratch.read_file(name).size(), 3000u) << name;
        // Losing two needs two recovery parts. 25000 random bytes in parts of at most 3000 make at
        // least 9 parts, and 20% of 9 is 1.8, rounded up to 2.
        Joined joined = join(parts, {0, parts.size() - 1});
        EXPECT_EQ(joined.decoded.exit_status, 0) << joined.decoded.errors;
        EXPECT_EQ(read("out"), input);
        EXPECT_EQ(joined.checked.exit_status, 0) << joined.checked.errors;
    }
}

TEST_F(SetRecovery, ASetFromAPipeComesBackThroughAPipe)
{
    const Bytes input = random_bytes(40000, 8);
    CommandResult run = batch({"--split", "5000", "--recovery", "10%", "-o", path("piped")}, input);
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    Bytes stream;
    // Walks the numbers from 1 until a name does not exist. That check stands before the skip of
    // part 3, so the loop ends however many parts there are.
    for (int number = 1;; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "piped.%03d.asc", number);
        if (!std::filesystem::exists(path(name)))
            break;
        if (number == 3)
            continue;
        Bytes part = read(name);
        // Inserting at the front reverses the parts, so the stream opens with the recovery parts.
        stream.insert(stream.begin(), part.begin(), part.end());
    }
    CommandResult decoded = batch({"-d"}, stream);
    EXPECT_EQ(decoded.exit_status, 0) << decoded.errors;
    EXPECT_EQ(decoded.output, input);
    // Input from a pipe gave the set no name to carry, so the message names standard input where
    // other tests see in.bin.
    EXPECT_EQ(decoded.errors, "asciiconv-batch: standard input: repaired 1 of 12 parts\n");
}

TEST_F(SetRecovery, AnEmptyFileIsOnePartWithNothingToRebuild)
{
    const std::vector<std::string> parts = split({}, "2000", "10%");
    // Even at 10% no recovery part is written, since there is no data to rebuild.
    ASSERT_EQ(parts.size(), 1u);
    Joined joined = join(parts, {});
    EXPECT_EQ(joined.decoded.exit_status, 0) << joined.decoded.errors;
    EXPECT_EQ(read("out"), Bytes{});
}

TEST_F(SetRecovery, MorePartsThanOneStripeCoversAreRefused)
{
    const Bytes input = random_bytes(300000, 6);
    write("in.bin", input);
    // A part of 1000 bytes holds fewer than 1000 of the 300000, so more than 300 parts would be
    // needed. One run reads a named file and the other a pipe, whose length is not known
    // beforehand. `split` cannot serve here because it expects success.
    CommandResult named = batch({"--split", "1000", "--recovery", "10", path("in.bin")});
    CommandResult piped = batch({"--split", "1000", "--recovery", "10", "-o", path("in.bin")}, input);
    for (const CommandResult& run : {named, piped}) {
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_NE(run.errors.find("parts that recovery can cover: make the parts larger (--split "), std::string::npos)
            << run.errors;
        EXPECT_FALSE(std::filesystem::exists(path("in.bin.001.asc"))) << "no part named";
    }
}

}  // namespace
}  // namespace asciiconv::testing
