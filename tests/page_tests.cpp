// The page that --html writes around an ASCII file: what its wrapping may
// hold, every reader of the project reading a page as the ASCII file it is,
// and the page's XXH3 against the program's own, in node (the browser's
// engine). The page in a real browser is tested by tests/browser/page_cases.js.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "page/page.h"
#include "support/batch_command.h"
#include "support/reference_codec.h"

namespace asciiconv::testing {
namespace {

const std::string PAGE_SCRIPT = ASCIICONV_PAGE_SCRIPT;
const std::string HASH_OF_INPUTS = ASCIICONV_HASH_OF_INPUTS;
const std::string READ_CARRIED_FILE = ASCIICONV_READ_CARRIED_FILE;
const std::string NODE = ASCIICONV_NODE;

std::string wrapping() { return page::page_head() + std::string(page::page_tail()); }

// The head and the tail stand in an ASCII file's text before the header and
// after the trailer line: readers skip them only while they hold no header
// byte, no end marker, no NUL (a binary file) and nothing the channel reader
// takes for the trailer line in any of a channel's forms.
TEST(PageWrapping, HoldsNothingThatReadersOfTheFormatLookFor)
{
    const std::string text = wrapping();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "byte " << int(c) << " at " << i;
    }
    for (const char* looked_for : {"=asciiconv", "asciiconv size", "xxh3=", "size=", "check=", "=3D", "part=",
                                   "offset="})
        EXPECT_EQ(text.find(looked_for), std::string::npos) << looked_for;
}

TEST(PageWrapping, AddsAtMost64KiB) { EXPECT_LE(wrapping().size(), 64u * 1024); }

// The head ends with a line of its own, so that what follows starts a line.
TEST(PageWrapping, EndsTheHeadWithALineEnd)
{
    const std::string head = page::page_head();
    ASSERT_FALSE(head.empty());
    EXPECT_EQ(head.back(), '\n');
    EXPECT_EQ(std::string(page::page_tail()).substr(0, 9), "</script>");
}

std::vector<std::size_t> hashed_sizes()
{
    std::vector<std::size_t> sizes;
    for (std::size_t n = 0; n <= 300; ++n)  // every short class and the first stripes
        sizes.push_back(n);
    // Around the block (1024 bytes) and a stripe (64) on either side of it,
    // several blocks with a partial last stripe, and large inputs.
    for (std::size_t n : {959u, 960u, 961u, 1023u, 1024u, 1025u, 1087u, 1088u, 1089u, 2047u, 2048u, 2049u, 3071u,
                          4097u, 65535u, 65536u, 100000u, 1048589u})
        sizes.push_back(n);
    return sizes;
}

// Bytes of every value, in no simple pattern.
std::string input_of(std::size_t n, std::uint32_t seed)
{
    std::string bytes(n, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string hex_of(std::uint64_t n)
{
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(n));
    return digits;
}

// The bytes of an n-byte file as the format's strict rules alone give them
// back: with the last group's padding.
Bytes padded(Bytes bytes)
{
    bytes.resize((bytes.size() / 3 + 1) * 3, 0);
    return bytes;
}

class PageReaders : public BatchTest {
protected:
    // The page and the ASCII file of the same input, made with these options.
    void make_both(const char* input, const Bytes& data, const std::vector<std::string>& layout)
    {
        write(input, data);
        std::vector<std::string> page_args = {"--html", "-f", "-o", path("page.html")};
        std::vector<std::string> file_args = {"-f", "-o", path("plain.asc")};
        for (std::vector<std::string>* args : {&page_args, &file_args}) {
            args->insert(args->end(), layout.begin(), layout.end());
            args->push_back(path(input));
            CommandResult made = batch(*args);
            ASSERT_EQ(made.exit_status, 0) << made.errors;
        }
    }
};

// A page is the ASCII file of its input with the page's head before it and
// its tail after, and each reader takes it for that file: -d, -t, -d -N,
// the interactive program and the format's strict rules.
TEST_F(PageReaders, ReadThePageAsTheAsciiFileItCarries)
{
    struct Case {
        const char* input;
        std::size_t size;
        std::vector<std::string> layout;
    };
    const std::vector<Case> cases = {
        {"empty", 0, {}},
        {"one.bin", 1, {}},
        {"notes.txt", 2000, {}},
        {"photo.jpg", 100000, {}},
        {"photo.jpg", 100000, {"--line-end=cr"}},
        {"photo.jpg", 100000, {"--line-end=crlf", "-w", "76"}},
        {"photo.jpg", 100000, {"-w", "0"}},
        {"photo.jpg", 100000, {"--recovery", "5"}},
        {"archive.tar.xz", 5 * 1024 * 1024, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + std::to_string(c.size));
        const Bytes data = c.size == 2000 ? bytes_of(std::string(40, 'x') + "</script> <!-- -->\r\n" + std::string(1939, 'y'))
                                          : random_bytes(c.size, static_cast<unsigned>(c.size));
        make_both(c.input, data, c.layout);
        const Bytes page = read("page.html");
        EXPECT_TRUE(text_of(page) == page::page_head() + text_of(read("plain.asc")) + std::string(page::page_tail()))
            << "the page is not the ASCII file between the page's head and tail";

        CommandResult decoded = batch({"-d", path("page.html")});
        EXPECT_EQ(decoded.exit_status, 0) << decoded.errors;
        EXPECT_TRUE(decoded.output == data) << "-d's output differs";
        CommandResult checked = batch({"-t", "-v", path("page.html")});
        EXPECT_EQ(text_of(checked.output), path("page.html") + ": OK, named '" + c.input + "'\n") << checked.errors;
        std::filesystem::create_directory(path("named"));
        CommandResult named = batch({"-d", "-N", "-C", path("named"), path("page.html")});
        EXPECT_EQ(named.exit_status, 0) << named.errors;
        EXPECT_TRUE(bytes_of(scratch.read_file(std::string("named/") + c.input)) == data) << "-d -N's file differs";
        std::filesystem::remove_all(path("named"));

        std::filesystem::remove(path("OUT"));
        run_command({{ASCIICONV_BINARY}, bytes_of(path("OUT") + "\r" + path("page.html") + "\rA\r\rN")});
        EXPECT_TRUE(read("OUT") == data) << "the interactive program's output differs";
        const ReferenceDecode strict = reference_decode(page);
        EXPECT_EQ(strict.outcome, ReferenceOutcome::DONE);
        EXPECT_TRUE(strict.output == padded(data)) << "the strict rules' output differs";
        const ReferenceDecode checked_line = reference_decode_checked(page);
        EXPECT_TRUE(checked_line.trailer);
        EXPECT_TRUE(checked_line.output == data) << "the strict rules' output, checked by the line, differs";
    }
}

// Pages one after the other, as a mailbox of them or cat gives them: the
// tail of one and the head of the next are text between two ASCII files.
TEST_F(PageReaders, ReadPagesInOneStreamFileByFile)
{
    const Bytes a = random_bytes(5000, 1), b = random_bytes(3, 2);
    write("a", a);
    write("b", b);
    ASSERT_EQ(batch({"--html", path("a"), path("b")}).exit_status, 0);
    const Bytes stream = bytes_of(text_of(read("a.html")) + "\nmail text between\n" + text_of(read("b.html")));
    CommandResult checked = batch({"-t", "-v"}, stream);
    EXPECT_EQ(text_of(checked.output), "standard input: OK, named 'a'\nstandard input (file 2): OK, named 'b'\n")
        << checked.errors;
    std::filesystem::create_directory(path("out"));
    CommandResult named = batch({"-d", "-N", "-C", path("out")}, stream);
    EXPECT_EQ(named.exit_status, 0) << named.errors;
    EXPECT_EQ(bytes_of(scratch.read_file("out/a")), a);
    EXPECT_EQ(bytes_of(scratch.read_file("out/b")), b);
    // Each page back beside itself, as NAME from NAME.html.
    std::filesystem::remove(path("a"));
    std::filesystem::remove(path("b"));
    CommandResult beside = batch({"-d", path("a.html"), path("b.html")});
    EXPECT_EQ(beside.exit_status, 0) << beside.errors;
    EXPECT_EQ(read("a"), a);
    EXPECT_EQ(read("b"), b);
}

// --html without -o puts the page beside its INPUT; standard input's goes to
// standard output, as an ASCII file does.
TEST_F(PageReaders, PutThePageBesideItsInput)
{
    write("report.pdf", bytes_of("%PDF"));
    CommandResult made = batch({"--html", path("report.pdf")});
    EXPECT_EQ(made.exit_status, 0) << made.errors;
    EXPECT_TRUE(made.output.empty());
    EXPECT_EQ(batch({"-d", path("report.pdf.html")}).output, bytes_of("%PDF"));
    CommandResult again = batch({"--html", path("report.pdf")});
    EXPECT_EQ(again.exit_status, 1);
    EXPECT_EQ(again.errors, "asciiconv-batch: " + path("report.pdf.html") + ": already exists (use -f to replace it)\n");
    CommandResult piped = batch({"--html"}, bytes_of("abc"));
    EXPECT_EQ(piped.exit_status, 0) << piped.errors;
    EXPECT_EQ(text_of(piped.output).substr(0, page::page_head().size()), page::page_head());
    EXPECT_EQ(batch({"-d"}, piped.output).output, bytes_of("abc"));
}

// The pages of a split file are joined as the parts are, one per INPUT or
// all in one stream, and each alone is the ASCII file of its slice.
TEST_F(PageReaders, JoinThePagesOfASplitFile)
{
    const Bytes whole = random_bytes(150000, 9);
    write("backup.tar", whole);
    CommandResult split = batch({"--html", "--split", "64K", path("backup.tar")});
    ASSERT_EQ(split.exit_status, 0) << split.errors;
    std::vector<std::string> pages;
    std::string stream;
    for (int k = 1; scratch.exists("backup.tar.00" + std::to_string(k) + ".html"); ++k) {
        pages.push_back(path(("backup.tar.00" + std::to_string(k) + ".html").c_str()));
        const std::string text = scratch.read_file("backup.tar.00" + std::to_string(k) + ".html");
        EXPECT_LE(text.size(), 64u * 1024);
        EXPECT_EQ(text.substr(0, page::page_head().size()), page::page_head());
        stream = text + stream;  // in any order
    }
    ASSERT_GE(pages.size(), 3u);
    std::vector<std::string> join = {"-d", "-o", path("joined")};
    join.insert(join.end(), pages.rbegin(), pages.rend());
    CommandResult joined = batch(join);
    EXPECT_EQ(joined.exit_status, 0) << joined.errors;
    EXPECT_EQ(read("joined"), whole);
    CommandResult piped = batch({"-d"}, bytes_of(stream));
    EXPECT_EQ(piped.exit_status, 0) << piped.errors;
    EXPECT_EQ(piped.output, whole);
    const ReferenceDecode first = reference_decode(read("backup.tar.001.html"));
    EXPECT_EQ(first.outcome, ReferenceOutcome::DONE);

    CommandResult tiny = batch({"--html", "--split", "8K", "-o", path("tiny"), path("backup.tar")});
    EXPECT_EQ(tiny.exit_status, 1);
    EXPECT_NE(tiny.errors.find("bytes leave no room for a slice beside the page's own"), std::string::npos)
        << tiny.errors;
}

// The format's constants as the page hands them to its script.
std::string format_facts()
{
    const std::string head = page::page_head();
    const std::string open = "id=\"format-facts\">";
    const std::size_t start = head.find(open) + open.size();
    return head.substr(start, head.find("</script>", start) - start);
}

// The trailer line's own check: the low 32 bits of the XXH3 of its text.
std::string line_check(const std::string& text)
{
    ContentHash hash = new_content_hash();
    hash.add(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08llx", static_cast<unsigned long long>(hash.value() & 0xffffffffu));
    return digits;
}

// The page's reader on the text of files as the program writes them and as
// damage leaves them: with and without the begin line and the trailer
// line's check, and a section of recovery data after the line.
TEST(PageReader, ChecksTheTrailerLineAndTellsTheDamage)
{
    if (NODE.empty())
        GTEST_SKIP() << "SKIPPED: node is not installed, so the page's script cannot run here";
    const Bytes data = random_bytes(1000, 5);
    const std::string file = text_of(reference_earlier_batch_encode(data, "\n", 76, "report.pdf"));
    const std::size_t line_start = file.rfind("=asciiconv size=");
    const std::string body = file.substr(0, line_start);
    const std::string line = file.substr(line_start, file.size() - line_start - 1);
    const std::string checked = line + " check=" + line_check(line);
    const std::string wrong_check = line + " check=" + line_check(line + "x");
    const std::string recovery = "=asciiconv recovery blocks=1 check=00000000\n0000\n";
    std::string changed = body;
    changed[200] = changed[200] == 'A' ? 'B' : 'A';
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const std::string ok = R"x({"ok":true,"size":1000,"name":"report.pdf","check":)x";
    const std::vector<Case> cases = {
        {"without a check", body + line + "\n", ok + R"x("none"})x"},
        {"with its check", body + checked + "\n", ok + R"x("agrees"})x"},
        {"after a begin line", "=asciiconv begin\n" + body + checked + "\n", ok + R"x("agrees"})x"},
        {"with CRLF line ends", "text\r\n" + body + checked + "\r\n", ok + R"x("agrees"})x"},
        {"with a check that disagrees", body + wrong_check + "\n",
         R"x({"ok":false,"what":"the size and checksum line is damaged (its own check disagrees)","recovery":false})x"},
        {"with a check that is not the last field", body + line + " check=" + line_check(line) + " x=y\n",
         R"x({"ok":false,"what":"the size and checksum line is damaged","recovery":false})x"},
        {"with its line cut off", body + checked,
         R"x({"ok":false,"what":"the size and checksum line is damaged","recovery":false})x"},
        {"without the line", body + "\n",
         R"x({"ok":false,"what":"the size and checksum line after the end marker is missing","recovery":false})x"},
        {"with a changed character and recovery data", changed + checked + "\n" + recovery,
         R"x({"ok":false,"what":"its bytes do not match the checksum: a character of the body was changed","recovery":true})x"},
    };
    ScratchDirectory scratch;
    scratch.write_file("facts.json", format_facts());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch.write_file("file.txt", c.text);
        CommandResult run = run_command({{NODE, READ_CARRIED_FILE, PAGE_SCRIPT, scratch / "facts.json", scratch / "file.txt"}});
        ASSERT_EQ(run.exit_status, 0) << run.errors;
        EXPECT_EQ(text_of(run.output), c.shown + "\n");
    }
}

TEST(PageChecksum, AgreesWithTheProgramsOnEverySizeClass)
{
    if (NODE.empty())
        GTEST_SKIP() << "SKIPPED: node is not installed, so the page's script cannot run here";
    ScratchDirectory scratch;
    std::string inputs, sizes;
    std::vector<std::string> expected;
    const std::vector<std::size_t> all = hashed_sizes();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string input = input_of(all[i], static_cast<std::uint32_t>(i));
        ContentHash hash = new_content_hash();
        hash.add(reinterpret_cast<const unsigned char*>(input.data()), input.size());
        expected.push_back(hex_of(hash.value()));
        inputs += input;
        sizes += std::to_string(all[i]) + "\n";
    }
    scratch.write_file("inputs", inputs);
    scratch.write_file("sizes", sizes);
    CommandResult run = run_command({{NODE, HASH_OF_INPUTS, PAGE_SCRIPT, scratch / "inputs", scratch / "sizes"}});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    std::istringstream lines(text_of(run.output));
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::string own, in_place;
        ASSERT_TRUE(lines >> own >> in_place) << "no hash for " << all[i] << " bytes";
        EXPECT_EQ(own, expected[i]) << all[i] << " bytes";
        EXPECT_EQ(in_place, expected[i]) << all[i] << " bytes, read in place";
    }
}

}  // namespace
}  // namespace asciiconv::testing
