// The page that --html writes around an ASCII file: what its wrapping may
// hold, and its script's XXH3 against the program's own, in node (the
// browser's engine). The page in a real browser is tested by
// tests/browser/page_cases.js.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "page/page.h"
#include "support/run_command.h"
#include "support/scratch_directory.h"

namespace asciiconv::testing {
namespace {

const std::string PAGE_SCRIPT = ASCIICONV_PAGE_SCRIPT;
const std::string HASH_OF_INPUTS = ASCIICONV_HASH_OF_INPUTS;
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
