// asciiconv-batch --split and the joining of the parts it writes, through
// files and pipes: the parts against parts written here from the format's
// rules, every reader's view of one part alone, and the ways a set can come
// back incomplete, mixed, damaged or buried in mail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "support/batch_command.h"
#include "support/channels.h"
#include "support/reference_codec.h"

namespace asciiconv::testing {
namespace {

constexpr std::size_t SMALLEST = 1000;  // the smallest --split takes

Bytes joined(const std::vector<Bytes>& pieces)
{
    Bytes all;
    for (const Bytes& piece : pieces)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

Bytes slice_of(const Bytes& whole, std::size_t offset, std::size_t length)
{
    return Bytes(whole.begin() + static_cast<long>(offset), whole.begin() + static_cast<long>(offset + length));
}

// The value of " key=" in the trailer line of a part (after its end marker).
std::string field_of(const Bytes& part, const std::string& key)
{
    std::string text = text_of(part);
    std::size_t line = text.find("=asciiconv size=", text.rfind('\x04'));
    std::size_t at = text.find(" " + key + "=", line);
    if (line == std::string::npos || at == std::string::npos)
        return "";
    at += key.size() + 2;
    return text.substr(at, text.find_first_of(" \r\n", at) - at);
}

std::string hex16(std::uint64_t n)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(n));
    return text;
}

struct PartSpec {
    std::uint64_t number;
    std::uint64_t count;
    std::uint64_t offset;
    Bytes slice;
    Bytes whole;
    std::string set;
    std::optional<std::string> name = std::nullopt;
    std::string line_end = "\n";
    int columns = -1;
};

// One part from the rules: the line that places it, then the file that
// asciiconv-batch writes of its slice, with the fields of the set in its
// trailer line before the line's check.
Bytes reference_part(const PartSpec& p)
{
    std::string place = "=asciiconv part=" + std::to_string(p.number) + " offset=" + std::to_string(p.offset) +
                        p.line_end;
    std::string file = text_of(reference_earlier_batch_encode(p.slice, p.line_end, p.columns, p.name));
    file.resize(file.size() - p.line_end.size());
    file += " part=" + std::to_string(p.number) + " parts=" + std::to_string(p.count) +
            " offset=" + std::to_string(p.offset) + " whole-size=" + std::to_string(p.whole.size()) +
            " whole-xxh3=" + hex16(reference_xxh3(p.whole)) + " set=" + p.set;
    file += " check=" + reference_check(file.substr(file.rfind("=asciiconv"))) + p.line_end;
    return bytes_of(place + file);
}

// Every part of `whole` cut every `slice` bytes.
std::vector<Bytes> reference_parts(const Bytes& whole, std::size_t slice, const std::string& set,
                                   const std::optional<std::string>& name = std::nullopt,
                                   const std::string& line_end = "\n", int columns = -1)
{
    std::size_t count = whole.empty() ? 1 : (whole.size() + slice - 1) / slice;
    std::vector<Bytes> parts;
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t offset = k * slice;
        Bytes piece = slice_of(whole, offset, std::min(slice, whole.size() - offset));
        parts.push_back(reference_part({k + 1, count, offset, piece, whole, set, name, line_end, columns}));
    }
    return parts;
}

class SplitTest : public BatchTest {
protected:
    // Splits `whole`, from the file "in" (or standard input with -o BASE when
    // `named` is false), and returns the parts it wrote, in order.
    std::vector<Bytes> split(const Bytes& whole, std::size_t size, bool named = true, const char* base = "in",
                             const std::vector<std::string>& layout = {})
    {
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            std::filesystem::remove(entry.path());
        write("in", whole);
        std::vector<std::string> args = {"--split", std::to_string(size)};
        args.insert(args.end(), layout.begin(), layout.end());
        if (named)
            args.push_back(path("in"));
        else
            args.insert(args.end(), {"-o", path(base)});
        CommandResult result = batch(args, named ? Bytes{} : whole);
        EXPECT_EQ(result.exit_status, 0) << result.errors;
        EXPECT_EQ(result.errors, "");
        std::vector<Bytes> parts;
        for (int k = 1; scratch.exists(std::string(base) + "." + three_digits(k) + ".asc"); ++k)
            parts.push_back(read((std::string(base) + "." + three_digits(k) + ".asc").c_str()));
        return parts;
    }

    static std::string three_digits(int k)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%03d", k);
        return text;
    }

    // The slice of the largest part that fits `size`, as the program cuts it.
    std::size_t slice_for(std::size_t size, bool named = true, const std::vector<std::string>& layout = {})
    {
        std::vector<Bytes> parts = split(random_bytes(3 * size, 9), size, named, "in", layout);
        return parts.empty() ? 0 : std::stoul(field_of(parts[0], "size"));
    }

    // Writes the parts as p.001.asc and on, and returns their paths.
    std::vector<std::string> write_parts(const std::vector<Bytes>& parts, const char* base = "p")
    {
        std::vector<std::string> paths;
        for (std::size_t k = 0; k < parts.size(); ++k) {
            std::string name = std::string(base) + "." + three_digits(static_cast<int>(k + 1)) + ".asc";
            write(name.c_str(), parts[k]);
            paths.push_back(path(name.c_str()));
        }
        return paths;
    }
};

// Each part is a whole ASCII file of its slice, at most SIZE long and not
// much shorter, exactly as the rules make it; the set is the same in every
// part and tells this file from another.
TEST_F(SplitTest, PartsAreTheAsciiFilesOfTheirSlices)
{
    struct Layout {
        std::vector<std::string> options;
        std::string line_end;
        int columns;
    };
    const Layout layouts[] = {{{}, "\n", -1}, {{"--line-end=cr"}, "\r", -1}, {{"--line-end=crlf", "-w", "76"}, "\r\n", 76},
                              {{"-w", "0"}, "\n", 0}};
    for (std::size_t size : {SMALLEST, std::size_t{65536}}) {
        for (const Layout& layout : layouts) {
            for (bool named : {true, false}) {
                if (!layout.options.empty() && (size != SMALLEST || !named))
                    continue;  // each layout once is enough
                SCOPED_TRACE(std::to_string(size) + (named ? ", named input" : ", standard input") + ", " +
                             std::to_string(layout.options.size()) + " layout options");
                const std::size_t slice = slice_for(size, named, layout.options);
                // Room for the lines around the body at their longest, no more:
                // one group more would not fit.
                EXPECT_GT(reference_batch_encode(Bytes(slice + 3), layout.line_end, layout.columns).size() + 400, size);
                for (std::size_t length : {std::size_t{0}, std::size_t{1}, slice - 1, slice, slice + 1, 3 * slice + 2}) {
                    SCOPED_TRACE(length);
                    const Bytes whole = random_bytes(length, static_cast<unsigned>(length));
                    std::vector<Bytes> parts = split(whole, size, named, "in", layout.options);
                    ASSERT_FALSE(parts.empty());
                    const std::string set = field_of(parts[0], "set");
                    EXPECT_EQ(set.size(), 16u);
                    EXPECT_EQ(parts, reference_parts(whole, slice, set,
                                                     named ? std::optional<std::string>("in") : std::nullopt,
                                                     layout.line_end, layout.columns));
                    Bytes back;
                    for (const Bytes& part : parts) {
                        EXPECT_LE(part.size(), size);
                        ReferenceDecode checked = reference_decode_checked(part);
                        EXPECT_TRUE(checked.trailer);
                        back.insert(back.end(), checked.output.begin(), checked.output.end());
                    }
                    EXPECT_EQ(back, whole);
                    if (length > 0) {
                        Bytes other = whole;
                        other[0] ^= 1;
                        EXPECT_NE(field_of(split(other, size, named, "in", layout.options)[0], "set"), set);
                    }
                }
            }
        }
    }
}

TEST_F(SplitTest, PartsAreNamedBesideTheInputOrAfterBase)
{
    write("in", random_bytes(10000, 1));
    CommandResult beside = batch({"--split", "4K", path("in")});
    EXPECT_EQ(beside.exit_status, 0) << beside.errors;
    EXPECT_TRUE(beside.output.empty());
    for (const char* name : {"in.001.asc", "in.002.asc", "in.003.asc", "in.004.asc"})
        EXPECT_TRUE(scratch.exists(name)) << name;
    EXPECT_FALSE(scratch.exists("in.005.asc"));

    // The largest sizes that can be written are one part, as any above the file.
    for (const char* size : {"1M", "17592186044415M", "18446744073709551615"}) {
        SCOPED_TRACE(size);
        std::filesystem::remove(path("base.001.asc"));
        CommandResult based = batch({"--split", size, "-o", path("base"), path("in")});
        EXPECT_EQ(based.exit_status, 0) << based.errors;
        EXPECT_EQ(reference_decode_checked(read("base.001.asc")).output, read("in"));
        EXPECT_FALSE(scratch.exists("base.002.asc"));
    }

    // A thousand parts take four digits, all of them.
    const std::size_t slice = slice_for(SMALLEST, false);
    CommandResult many = batch({"--split", std::to_string(SMALLEST), "-o", path("m")}, random_bytes(999 * slice + 1, 2));
    EXPECT_EQ(many.exit_status, 0) << many.errors;
    EXPECT_TRUE(scratch.exists("m.0001.asc"));
    EXPECT_TRUE(scratch.exists("m.1000.asc"));
    EXPECT_FALSE(scratch.exists("m.001.asc"));
    EXPECT_FALSE(scratch.exists("m.1001.asc"));
}

// A name already taken stops the split before anything is written (a file
// of known size) or at the end (standard input); either way every name but
// that one stays free. With -f the parts replace what stood there.
TEST_F(SplitTest, SplitWritesNoPartWhenANameIsTaken)
{
    const Bytes whole = random_bytes(10000, 3);
    for (bool named : {true, false}) {
        SCOPED_TRACE(named ? "named input" : "standard input");
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            std::filesystem::remove_all(entry.path());
        write("in", whole);
        write("in.002.asc", bytes_of("older"));
        std::vector<std::string> args = {"--split", "4K", "-o", path("in")};
        if (named)
            args.push_back(path("in"));
        CommandResult refused = batch(args, named ? Bytes{} : whole);
        EXPECT_EQ(refused.exit_status, 1);
        EXPECT_EQ(refused.errors, "asciiconv-batch: " + path("in.002.asc") + ": already exists (use -f to replace it)\n");
        EXPECT_EQ(names_in(dir), (std::set<std::string>{"in", "in.002.asc"}));
        EXPECT_EQ(read("in.002.asc"), bytes_of("older"));

        args.push_back("-f");
        CommandResult forced = batch(args, named ? Bytes{} : whole);
        EXPECT_EQ(forced.exit_status, 0) << forced.errors;
        EXPECT_EQ(reference_decode_checked(read("in.002.asc")).output, slice_of(whole, std::stoul(field_of(read("in.002.asc"), "offset")), std::stoul(field_of(read("in.002.asc"), "size"))));
    }
}

// The parts of one set in every order, with copies that agree, as several
// inputs and as one stream, give the whole file; -t checks them quietly.
TEST_F(SplitTest, JoinsPartsInEveryOrder)
{
    const std::size_t slice = slice_for(SMALLEST);
    const Bytes whole = random_bytes(2 * slice + 100, 4);
    const std::vector<Bytes> parts = split(whole, SMALLEST);
    ASSERT_EQ(parts.size(), 3u);
    const std::vector<std::string> paths = write_parts(parts);
    std::vector<std::size_t> order = {0, 1, 2};
    std::vector<std::vector<std::size_t>> orders;
    do
        orders.push_back(order);
    while (std::next_permutation(order.begin(), order.end()));
    orders.push_back({1, 0, 1, 2, 0});  // copies of the first and the second
    for (const auto& o : orders) {
        std::string trace;
        for (std::size_t k : o)
            trace += std::to_string(k + 1);
        SCOPED_TRACE(trace);
        std::vector<std::string> args = {"-d"};
        std::vector<Bytes> stream;
        for (std::size_t k : o) {
            args.push_back(paths[k]);
            stream.push_back(parts[k]);
        }
        std::filesystem::remove(path("out"));
        args.insert(args.end(), {"-o", path("out")});
        CommandResult inputs = batch(args);
        EXPECT_EQ(inputs.exit_status, 0) << inputs.errors;
        EXPECT_EQ(read("out"), whole);

        CommandResult piped = batch({"-d"}, joined(stream));
        EXPECT_EQ(piped.exit_status, 0) << piped.errors;
        EXPECT_EQ(piped.output, whole);

        CommandResult tested = batch({"-t"}, joined(stream));
        EXPECT_EQ(tested.exit_status, 0);
        EXPECT_EQ(tested.errors, "");
        EXPECT_TRUE(tested.output.empty());
    }
}

// Parts that mail carried, with headers and text between them and the line
// ends converted, still make the whole, and so does a set whose place lines
// a channel quoted or wrote in quoted-printable. An ASCII file that is no
// part is text between parts like any other.
TEST_F(SplitTest, JoinsPartsFromAMailbox)
{
    const std::size_t slice = slice_for(SMALLEST);
    const Bytes whole = random_bytes(3 * slice, 5);
    const std::vector<Bytes> parts = split(whole, SMALLEST);
    ASSERT_EQ(parts.size(), 3u);
    struct Channel {
        const char* what;
        const char* line_end;
        const char* place_prefix;  // put before each place line
        bool quoted_printable;     // its '=' written =3D
    };
    const Channel channels[] = {
        {"LF", "\n", "", false},
        {"CRLF", "\r\n", "", false},
        {"CR", "\r", "", false},
        {"quoted place lines", "\r\n", "> ", false},
        {"quoted-printable place lines", "\n", "", true},
    };
    for (const Channel& c : channels) {
        SCOPED_TRACE(c.what);
        auto carried = [&](const Bytes& part) {
            std::string text = text_of(part);
            std::size_t place_end = text.find('\n');
            std::string place = text.substr(0, place_end);
            if (c.quoted_printable) {
                for (std::size_t at = 0; (at = place.find('=', at)) != std::string::npos; at += 3)
                    place.replace(at, 1, "=3D");
            }
            std::string rest;
            for (char ch : text.substr(place_end))
                rest += ch == '\n' ? std::string(c.line_end) : std::string(1, ch);
            return bytes_of(c.place_prefix + place + rest);
        };
        Bytes mailbox = joined({bytes_of("From a@example.org Mon Dec 21 07:00:00 2026\nSubject: in 3/3\n\n"),
                                carried(parts[2]), bytes_of("\n-- \nsent from a phone\n\n"),
                                bytes_of("From b@example.org Mon Dec 21 07:00:30 2026\nSubject: other\n\n"),
                                reference_encode_with_trailer(random_bytes(100, 1)), bytes_of("\n"),
                                bytes_of("From a@example.org Mon Dec 21 07:01:00 2026\nSubject: in 1/3\n\n"),
                                carried(parts[0]), bytes_of("\n"),
                                bytes_of("From a@example.org Mon Dec 21 07:02:00 2026\nSubject: in 2/3\n\n"),
                                carried(parts[1]), bytes_of("\nthat is all\n")});
        CommandResult result = batch({"-d"}, mailbox);
        EXPECT_EQ(result.exit_status, 0) << result.errors;
        EXPECT_EQ(result.output, whole);
    }
}

// Each part carried through a text channel on its own (a mail each,
// quoted-printable too), one after the other in one stream, in
// order and out of it: a re-wrap or format=flowed puts a part's place line
// on the header's line, before the first body characters. -d gives the
// exact whole, -t -v one line for the set, -d -N the whole under its name.
TEST_F(SplitTest, JoinsPartsThroughTextChannels)
{
    const std::size_t slice = slice_for(SMALLEST);
    const Bytes whole = random_bytes(2 * slice + 100, 17);
    const std::vector<Bytes> parts = split(whole, SMALLEST);
    ASSERT_EQ(parts.size(), 3u);
    for (const Channel& channel : CHANNELS) {
        for (const std::vector<std::size_t>& order : {std::vector<std::size_t>{2, 0, 1}, {0, 1, 2}}) {
            SCOPED_TRACE(std::string(channel.name) + (order[0] == 0 ? ", in order" : ", out of order"));
            Bytes stream;
            for (std::size_t k : order) {
                Bytes carried = channel.carry(parts[k]);
                stream.insert(stream.end(), carried.begin(), carried.end());
                stream.push_back('\n');
            }
            CommandResult result = batch({"-d"}, stream);
            EXPECT_EQ(result.exit_status, 0) << result.errors;
            EXPECT_EQ(result.output, whole);
            CommandResult tested = batch({"-t", "-v"}, stream);
            EXPECT_EQ(tested.exit_status, 0) << tested.errors;
            EXPECT_EQ(text_of(tested.output), "standard input: OK, the 3 parts of a split file, named 'in'\n");
            ScratchDirectory out;
            CommandResult restored = batch({"-d", "-N", "-C", out.path()}, stream);
            EXPECT_EQ(restored.exit_status, 0) << restored.errors;
            EXPECT_TRUE(bytes_of(out.read_file("in")) == whole);
        }
    }
}

// Every way a set fails: status 1, the part named, nothing written to
// standard output or under -o, and -t says the same.
TEST_F(SplitTest, RefusesAnIncompleteMixedOrDamagedSet)
{
    const std::size_t slice = slice_for(SMALLEST);
    const Bytes whole = random_bytes(2 * slice + 100, 6);
    const std::vector<Bytes> a = split(whole, SMALLEST);
    const std::vector<Bytes> b = split(random_bytes(2 * slice + 100, 7), SMALLEST);
    ASSERT_EQ(a.size(), 3u);
    const std::string set_a = field_of(a[0], "set");
    const std::string set_b = field_of(b[0], "set");
    Bytes cut = a[1];
    cut.resize(cut.size() / 2);
    Bytes other_copy = reference_part({2, 3, slice, random_bytes(slice, 8), whole, set_a, "in"});
    Bytes no_place = reference_encode_with_trailer(random_bytes(10, 1));
    Bytes beyond = reference_part({3, 3, whole.size(), random_bytes(100, 8), whole, set_a, "in"});
    // Parts each whole, but of another file than their fields describe, or
    // with a gap between them.
    const Bytes small = random_bytes(300, 11);
    const Bytes described = random_bytes(300, 12);
    std::vector<Bytes> misdescribed;
    for (std::size_t k = 0; k < 3; ++k)
        misdescribed.push_back(reference_part({k + 1, 3, 100 * k, slice_of(small, 100 * k, 100), described, set_a}));
    const Bytes gap_whole = random_bytes(201, 13);
    std::vector<Bytes> gapped = {reference_part({1, 2, 0, slice_of(gap_whole, 0, 100), gap_whole, set_a}),
                                 reference_part({2, 2, 101, slice_of(gap_whole, 101, 100), gap_whole, set_a})};
    struct Case {
        const char* what;
        std::vector<Bytes> parts;
        std::string errors;  // "{p2}" stands for the second input's path
    };
    const Case cases[] = {
        {"first missing", {a[1], a[2]}, "asciiconv-batch: in: part 1 of 3 is missing\n"},
        {"middle missing", {a[0], a[2]}, "asciiconv-batch: in: part 2 of 3 is missing\n"},
        {"last missing", {a[0], a[1]}, "asciiconv-batch: in: part 3 of 3 is missing\n"},
        {"two missing", {a[1]}, "asciiconv-batch: in: part 1 of 3 is missing\nasciiconv-batch: in: part 3 of 3 is missing\n"},
        {"two sets mixed", {a[0], b[1], a[2]},
         "asciiconv-batch: {p2}: part 2: belongs to another set (set=" + set_b +
             "), not to the set of the parts before it (set=" + set_a + ")\n"},
        {"damaged part", {a[0], with_byte(a[1], 200, a[1][200] == '0' ? '1' : '0'), a[2]},
         "asciiconv-batch: {p2}: part 2: checksum mismatch: the data is damaged\n"},
        {"part cut short", {a[0], cut, a[2]},
         "asciiconv-batch: {p2}: part 2: input ended at offset " + std::to_string(cut.size()) +
             " before the end marker\n"},
        {"a copy that differs", {a[1], other_copy, a[0], a[2]},
         "asciiconv-batch: {p2}: part 2: differs from another copy of part 2 of 3\n"},
        {"an ASCII file that is no part", {a[0], no_place, a[2]},
         "asciiconv-batch: {p2}: no part of a split file found\n"},
        {"no ASCII file at all", {a[0], bytes_of("just text\n"), a[2]},
         "asciiconv-batch: {p2}: no part of a split file found\n"},
        {"a slice past the whole", {a[0], beyond, a[1]},
         "asciiconv-batch: {p2}: part 3: damaged trailer: not the place of a part\n"},
        {"parts of another file than described", misdescribed,
         "asciiconv-batch: {p1}: checksum mismatch of the whole file: the data is damaged\n"},
        {"a gap between the parts", gapped,
         "asciiconv-batch: {p1}: the parts do not fit together: the set is damaged\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> paths = write_parts(c.parts, "q");
        std::string errors = c.errors;
        for (std::size_t i : {0, 1}) {
            std::string mark = "{p" + std::to_string(i + 1) + "}";
            if (std::size_t at = errors.find(mark); at != std::string::npos)
                errors.replace(at, mark.size(), paths[i]);
        }
        for (const char* mode : {"-d", "-t"}) {
            SCOPED_TRACE(mode);
            std::vector<std::string> args = {mode};
            args.insert(args.end(), paths.begin(), paths.end());
            CommandResult to_stdout = batch(args);
            EXPECT_EQ(to_stdout.exit_status, 1);
            EXPECT_EQ(to_stdout.errors, errors);
            EXPECT_TRUE(to_stdout.output.empty());
        }
        std::vector<std::string> args = {"-d", "-o", path("out")};
        args.insert(args.end(), paths.begin(), paths.end());
        EXPECT_EQ(batch(args).exit_status, 1);
        EXPECT_FALSE(scratch.exists("out"));
        for (const std::string& p : paths)
            std::filesystem::remove(p);
    }
}

// A stream of whole files and the parts of a set, in any mix and order and
// as channels leave them, each read as the first file is: -t -v says one
// line for each file and for the set, -d -N writes each under its name, and
// a damaged file is named, makes the status 1 and leaves the rest written.
// -t is good exactly when -d -N gives every file back.
TEST_F(SplitTest, EveryFileAndSetOfAStreamIsReadAsTheFirst)
{
    const Bytes one = random_bytes(3000, 21), two = random_bytes(500, 22), whole = random_bytes(9000, 23);
    const Bytes file_one = reference_batch_encode(one, "\n", -1, "one");
    const Bytes file_two = reference_batch_encode(two, "\n", -1, "two");
    const std::vector<Bytes> parts = reference_parts(whole, 4000, "0123456789abcdef", "whole");
    ASSERT_EQ(parts.size(), 3u);
    auto carried = [](const char* channel_name, const Bytes& file) {
        auto channel = std::find_if(CHANNELS.begin(), CHANNELS.end(),
                                    [&](const Channel& c) { return std::string(c.name) == channel_name; });
        EXPECT_NE(channel, CHANNELS.end()) << channel_name;
        return channel->carry(file);
    };
    Bytes two_without_header = file_two;
    two_without_header.erase(two_without_header.begin(), two_without_header.begin() + HEADER_LENGTH);
    const Bytes two_damaged = with_byte(file_two, 100, file_two[100] == '0' ? '1' : '0');
    const Bytes mail = bytes_of("\nFrom: someone\nSubject: files\n\n");
    const std::string set_line = "OK, the 3 parts of a split file, named 'whole'\n";
    struct Case {
        const char* what;
        Bytes stream;
        std::string listed;               // what -t -v says, each line after "standard input"
        std::set<std::string> written;    // what -d -N writes
        std::string errors;
    };
    const Case cases[] = {
        {"two quoted-printable mails",
         joined({carried("in a mail, quoted-printable", file_one), carried("in a mail, quoted-printable", file_two)}),
         ": OK, named 'one'\n (file 2): OK, named 'two'\n", {"one", "two"}, ""},
        {"the second file's header lost", joined({file_one, mail, two_without_header}),
         ": OK, named 'one'\n (file 2): OK, named 'two'\n", {"one", "two"}, ""},
        {"the second file quoted", joined({file_one, mail, carried("quoted with '> '", file_two)}),
         ": OK, named 'one'\n (file 2): OK, named 'two'\n", {"one", "two"}, ""},
        {"a set alone", joined(parts), ": " + set_line, {"whole"}, ""},
        {"a set, then whole files", joined({parts[0], parts[1], parts[2], mail, file_one, mail, file_two}),
         ": " + set_line + " (file 4): OK, named 'one'\n (file 5): OK, named 'two'\n", {"whole", "one", "two"}, ""},
        {"a whole file, then a set out of order among others",
         joined({file_one, parts[2], mail, parts[0], file_two, parts[1]}),
         ": OK, named 'one'\n (file 4): OK, named 'two'\n (file 2): " + set_line, {"one", "two", "whole"}, ""},
        {"a damaged file between good ones", joined({file_one, mail, two_damaged, mail, parts[0], parts[1], parts[2]}),
         ": OK, named 'one'\n (file 3): " + set_line, {"one", "whole"},
         "asciiconv-batch: standard input (file 2): checksum mismatch: the data is damaged\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string listed;
        for (std::size_t start = 0; start < c.listed.size();) {
            std::size_t end = c.listed.find('\n', start) + 1;
            listed += "standard input" + c.listed.substr(start, end - start);
            start = end;
        }
        const int status = c.errors.empty() ? 0 : 1;
        CommandResult tested = batch({"-t", "-v"}, c.stream);
        EXPECT_EQ(tested.exit_status, status);
        EXPECT_EQ(text_of(tested.output), listed);
        EXPECT_EQ(tested.errors, c.errors);

        ScratchDirectory here;
        CommandResult restored = batch({"-d", "-N", "-C", here.path()}, c.stream);
        EXPECT_EQ(restored.exit_status, status);
        EXPECT_EQ(restored.errors, c.errors);
        EXPECT_EQ(names_in(here.path()), c.written);
        const std::pair<const char*, const Bytes*> contents[] = {{"one", &one}, {"two", &two}, {"whole", &whole}};
        for (const auto& [name, bytes] : contents) {
            if (c.written.count(name)) {
                EXPECT_TRUE(bytes_of(here.read_file(name)) == *bytes) << name;
            }
        }
    }

    // -d into one output writes the first file, or joins the set that comes
    // first, and says what else the stream held, which -t checked.
    CommandResult first_file = batch({"-d"}, joined({file_one, mail, two_without_header}));
    EXPECT_EQ(first_file.exit_status, 0);
    EXPECT_TRUE(first_file.output == one);
    EXPECT_EQ(first_file.errors, "asciiconv-batch: standard input: warning: more ASCII files follow the first, which "
                                 "alone was written (-N writes each under the name it carries)\n");
    CommandResult joined_set = batch({"-d"}, joined({parts[0], mail, file_one, parts[1], parts[2], file_two}));
    EXPECT_EQ(joined_set.exit_status, 0);
    EXPECT_TRUE(joined_set.output == whole);
    EXPECT_EQ(joined_set.errors, "asciiconv-batch: standard input: warning: ASCII files that are no part of the set "
                                 "were skipped (-t checks them, -N writes each under the name it carries)\n");
}

// A disk that fills up while the parts are put together, at the first
// buffer or near the end, in order or not, into a named output, for
// standard output or under the name the set carries: one line that names
// the output it could not write, status 1, nothing written and no file left.
TEST_F(SplitTest, AJoinOntoAFullDiskFailsAndLeavesNothing)
{
    if (!file_size_limits_can_be_set())
        GTEST_SKIP() << "the disk is filled by a file size limit, which only POSIX has";
    const std::size_t slice = 1 << 20;  // several file buffers a part
    const Bytes whole = random_bytes(3 * slice + 1000, 14);
    const std::vector<std::string> in_order = write_parts(reference_parts(whole, slice, "0123456789abcdef"));
    const std::vector<std::string> reversed(in_order.rbegin(), in_order.rend());
    for (std::uint64_t limit : {std::uint64_t{1000}, std::uint64_t{whole.size() - 1000}}) {
        for (const std::vector<std::string>* order : {&in_order, &reversed}) {
            for (const std::string into : {"-o", "", "-N"}) {
                SCOPED_TRACE("limit " + std::to_string(limit) + (order == &in_order ? ", in order" : ", reversed") +
                             (into == "-o" ? ", -o out" : into == "-N" ? ", -N -C named" : ", standard output"));
                std::filesystem::create_directories(path("named"));
                CommandRun run{{BATCH, "-d"}};
                run.argv.insert(run.argv.end(), order->begin(), order->end());
                if (into == "-o")
                    run.argv.insert(run.argv.end(), {"-o", path("out")});
                if (into == "-N")
                    run.argv.insert(run.argv.end(), {"-N", "-C", path("named")});
                run.file_size_limit = limit;
                CommandResult result = run_command(run);
                EXPECT_EQ(result.exit_status, 1);
                EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
                EXPECT_NE(result.errors.find(": write error: File too large\n"), std::string::npos) << result.errors;
                if (!into.empty()) {
                    EXPECT_EQ(result.errors.find("standard output"), std::string::npos) << result.errors;
                }
                EXPECT_TRUE(result.output.empty());
                EXPECT_FALSE(scratch.exists("out"));
                EXPECT_TRUE(std::filesystem::is_empty(path("named")));
            }
        }
    }
}

// A count that a hostile line may carry, its check and all, is not walked
// number by number: the first missing parts are named, the rest counted.
TEST_F(SplitTest, ManyMissingPartsAreCounted)
{
    const Bytes whole = random_bytes(1000, 1);
    std::string huge = std::to_string(UINT64_MAX);
    Bytes part = reference_part({1, UINT64_MAX, 0, slice_of(whole, 0, 10), whole, "0123456789abcdef"});
    CommandResult result = batch({"-d"}, part);
    EXPECT_EQ(result.exit_status, 1);
    std::string expected;
    for (int n = 2; n <= 11; ++n)
        expected += "asciiconv-batch: standard input: part " + std::to_string(n) + " of " + huge + " is missing\n";
    expected += "asciiconv-batch: standard input: and " + std::to_string(UINT64_MAX - 11) + " more parts are missing\n";
    EXPECT_EQ(result.errors, expected);
    EXPECT_TRUE(result.output.empty());
}

// Alone, a part is an ASCII file like any other to every reader that knows
// nothing of sets: the rules give its slice padded, the interactive program
// (which reads the size and checksum line) the slice exactly. asciiconv-batch
// knows better than to take it for the whole.
TEST_F(SplitTest, EachPartAloneIsAnAsciiFileOfItsSlice)
{
    const std::size_t slice = slice_for(SMALLEST);
    const Bytes whole = random_bytes(2 * slice + 100, 10);
    const std::vector<Bytes> parts = split(whole, SMALLEST);
    ASSERT_EQ(parts.size(), 3u);
    for (std::size_t k = 0; k < parts.size(); ++k) {
        SCOPED_TRACE(k + 1);
        const Bytes exact = slice_of(whole, k * slice, std::min(slice, whole.size() - k * slice));
        Bytes padded = exact;
        padded.resize(decoded_size(padded.size()), 0);
        EXPECT_EQ(reference_decode(parts[k]).output, padded);

        write("part", parts[k]);
        std::filesystem::remove(path("interactive"));
        std::string keys = path("interactive") + "\r" + path("part") + "\rA\r\rN";
        run_command({{ASCIICONV_BINARY}, bytes_of(keys)});
        EXPECT_EQ(read("interactive"), exact);

        std::string text = text_of(parts[k]);
        Bytes unplaced = bytes_of(text.substr(text.find('\x02')));
        CommandResult lone = batch({"-d"}, unplaced);
        EXPECT_EQ(lone.exit_status, 1);
        EXPECT_EQ(lone.errors, "asciiconv-batch: standard input: is only part " + std::to_string(k + 1) +
                                   " of 3 of a split file, without the line before its header that places it\n");
    }
}

// With -N the whole file takes the name its parts carry, in the current
// directory or -C DIR, by the same rules as a file of its own: a name that
// may not be used, or none, and an existing file without -f are refused
// with nothing written.
TEST_F(SplitTest, MinusNGivesTheWholeItsCarriedName)
{
    const std::size_t slice = slice_for(SMALLEST);
    const Bytes whole = random_bytes(slice + 10, 16);
    const std::vector<Bytes> parts = split(whole, SMALLEST);
    ASSERT_EQ(parts.size(), 2u);
    std::filesystem::create_directory(path("dir"));
    CommandResult named = batch({"-d", "-N", "-C", path("dir")}, joined({parts[1], parts[0]}));
    EXPECT_EQ(named.exit_status, 0) << named.errors;
    EXPECT_TRUE(named.output.empty());
    EXPECT_EQ(read("dir/in"), whole);

    CommandResult again = batch({"-d", "-N", "-C", path("dir")}, joined(parts));
    EXPECT_EQ(again.exit_status, 1);
    EXPECT_EQ(again.errors, "asciiconv-batch: " + path("dir/in") + ": already exists (use -f to replace it)\n");
    EXPECT_EQ(batch({"-d", "-N", "-f", "-C", path("dir")}, joined(parts)).exit_status, 0);

    struct Case {
        std::optional<std::string> name;
        std::string errors;
    };
    const std::string set = field_of(parts[0], "set");
    for (const Case& c : {Case{"../in", "asciiconv-batch: standard input: the name it carries, '../in', is refused: it holds a "
                                             "directory separator\n"},
                          Case{std::nullopt, "asciiconv-batch: standard input: carries no name, so -N cannot name its output (use -o)\n"}}) {
        SCOPED_TRACE(c.errors);
        std::filesystem::remove_all(path("dir"));
        std::filesystem::create_directory(path("dir"));
        Bytes only = reference_part({1, 1, 0, whole, whole, set, c.name});
        CommandResult refused = batch({"-d", "-N", "-C", path("dir")}, only);
        EXPECT_EQ(refused.exit_status, 1);
        EXPECT_EQ(refused.errors, c.errors);
        EXPECT_TRUE(std::filesystem::is_empty(path("dir")));
    }
}

// Only a place line before the first header makes a run a joining: an
// ASCII file that comes first is decoded as it is, whatever follows it.
TEST_F(SplitTest, AFileBeforeThePartsIsDecodedAsItIs)
{
    const Bytes first = random_bytes(100, 14);
    const std::vector<Bytes> parts = split(random_bytes(5000, 15), SMALLEST);
    CommandResult result = batch({"-d"}, joined({reference_encode_with_trailer(first), parts[0], parts[1]}));
    EXPECT_EQ(result.exit_status, 0) << result.errors;
    EXPECT_EQ(result.output, first);
}

// A stream of several sets and whole files in any mix and order, a mailbox
// of two split files among others: -t -v says one line for each file and
// each set, -d -N writes each under its name, and a damaged part names its
// set's part and makes the status 1 while every other file and set is
// still written.
TEST_F(SplitTest, EverySetAndFileOfAStreamIsCheckedAndWritten)
{
    const std::size_t slice = slice_for(SMALLEST);
    const Bytes a_whole = random_bytes(2 * slice + 100, 31);
    const Bytes b_whole = random_bytes(2 * slice + 7, 32);
    const std::vector<Bytes> a = split(a_whole, SMALLEST, true, "in", {"--name=a.bin"});
    const std::vector<Bytes> b = split(b_whole, SMALLEST, true, "in", {"--name=b.bin"});
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    const Bytes w1_whole = random_bytes(500, 33), w2_whole = random_bytes(0, 34);
    const Bytes w1 = batch({"--name=w1.bin"}, w1_whole).output;
    const Bytes w2 = batch({"--name=w2.bin"}, w2_whole).output;
    Bytes b2_damaged = b[1];
    b2_damaged[body_start(b2_damaged) + 40] ^= 1;
    struct Case {
        const char* what;
        std::vector<const Bytes*> stream;
        std::vector<std::string> written;  // the sets and files that come back
        const char* complaint;             // of the damaged part, or none
    } cases[] = {
        {"two sets one after the other", {&a[0], &a[1], &a[2], &b[0], &b[1], &b[2]}, {"a.bin", "b.bin"}, nullptr},
        {"the sets' parts between each other's and whole files",
         {&a[0], &w1, &b[0], &a[1], &w2, &b[1], &a[2], &b[2]}, {"a.bin", "b.bin", "w1.bin", "w2.bin"}, nullptr},
        {"whole files first, the sets reversed and mixed", {&w1, &b[2], &a[2], &b[1], &w2, &a[1], &b[0], &a[0]},
         {"a.bin", "b.bin", "w1.bin", "w2.bin"}, nullptr},
        {"a set after a whole set and copies of its parts", {&a[0], &a[1], &a[2], &a[1], &b[0], &b[1], &b[2], &w1},
         {"a.bin", "b.bin", "w1.bin"}, nullptr},
        {"a damaged part of the second set", {&a[0], &b[0], &a[1], &b2_damaged, &a[2], &w1, &b[2]},
         {"a.bin", "w1.bin"}, "part 2: checksum mismatch"},
    };
    const std::map<std::string, const Bytes*> wholes = {
        {"a.bin", &a_whole}, {"b.bin", &b_whole}, {"w1.bin", &w1_whole}, {"w2.bin", &w2_whole}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes stream;
        for (const Bytes* file : c.stream)
            stream.insert(stream.end(), file->begin(), file->end());
        const int status = c.complaint ? 1 : 0;
        CommandResult tested = batch({"-t", "-v"}, stream);
        EXPECT_EQ(tested.exit_status, status) << tested.errors;
        const std::string told = text_of(tested.output);
        EXPECT_EQ(static_cast<std::size_t>(std::count(told.begin(), told.end(), '\n')), c.written.size()) << told;
        for (const std::string& name : c.written)
            EXPECT_NE(told.find(": OK, " + std::string(name[0] == 'w' ? "" : "the 3 parts of a split file, ") +
                                "named '" + name + "'\n"),
                      std::string::npos)
                << told;
        ScratchDirectory out;
        CommandResult restored = batch({"-d", "-N", "-C", out.path()}, stream);
        EXPECT_EQ(restored.exit_status, status) << restored.errors;
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(out.path()))
            names.insert(entry.path().filename().string());
        EXPECT_EQ(names, std::set<std::string>(c.written.begin(), c.written.end()));
        for (const std::string& name : c.written)
            EXPECT_TRUE(bytes_of(out.read_file(name)) == *wholes.at(name)) << name;
        for (const CommandResult* run : {&tested, &restored}) {
            if (c.complaint)
                EXPECT_NE(run->errors.find(c.complaint), std::string::npos) << run->errors;
            else
                EXPECT_EQ(run->errors, "");
        }
    }
}

}  // namespace
}  // namespace asciiconv::testing
