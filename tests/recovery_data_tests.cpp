// The recovery data that asciiconv-batch writes is a fact of the files in
// the world: a later version that computes it another way (in threads, by
// other kernels, from the bytes rather than their characters) must write
// the very same lines, or files written before no longer repair. The hashes
// here were taken of what the program wrote before any of that changed.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "recovery/block_check.h"
#include "recovery/groups.h"
#include "support/batch_command.h"
#include "support/reference_codec.h"

namespace asciiconv::testing {
namespace {

struct Written {
    std::size_t bytes;
    const char* percent;
    std::vector<std::string> layout;
    std::uint64_t xxh3;  // of the lines after the section line
};

// One block, one stripe, many stripes, a window exactly full, a second
// window of one byte, and every way of laying the lines out.
const Written WRITTEN[] = {
    {1, "5%", {}, 0xaebef63fbe85465d},
    {2, "100%", {"-w", "1", "--line-end=cr"}, 0xf16fbcd717db75b5},
    {1000, "1%", {"-w", "76"}, 0x068bb0d14b94cd79},
    {100000, "5%", {"-w", "76"}, 0x564b4b03cba983d8},
    {100000, "100%", {"-w", "0"}, 0xdf0a21e73e94a7bd},
    {300000, "30%", {"-w", "64", "--line-end=crlf"}, 0x759b201f9bc2b5ae},
    {3000000, "10%", {}, 0x4f7abd704bc9ff5a},
    {6291456, "5%", {"-w", "76"}, 0x17ff00aa3bbb132a},
    {6291457, "3%", {"-w", "76", "--line-end=crlf"}, 0x99cace408faeda21},
    {7000000, "50%", {"-w", "76"}, 0x111e5e8f23eef866},
};

// What follows the end of the section line, whichever line end it has.
Bytes recovery_lines(const Bytes& file)
{
    const std::string text = text_of(file);
    std::size_t line = text.find("=asciiconv recovery ");
    if (line == std::string::npos)
        return {};
    std::size_t end = text.find_first_of("\r\n", line);
    end += text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(end), file.end());
}

std::string hex(std::uint64_t value)
{
    char text[20];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, value);
    return text;
}

TEST(RecoveryData, IsTheSameAsBeforeForEverySizeAndLayout)
{
    for (const Written& written : WRITTEN) {
        SCOPED_TRACE(std::to_string(written.bytes) + " bytes at " + written.percent);
        std::vector<std::string> args = {"--no-name", "--recovery", written.percent};
        args.insert(args.end(), written.layout.begin(), written.layout.end());
        CommandResult run = batch(args, random_bytes(written.bytes, static_cast<unsigned>(written.bytes) + 27));
        ASSERT_EQ(run.exit_status, 0) << run.errors;
        const Bytes lines = recovery_lines(run.output);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(hex(reference_xxh3(lines)), hex(written.xxh3));
    }
}

// The writer takes a block's check from its bytes; the reader takes it from
// the characters it finds. Both must agree for every byte value in every
// place of a group, whole groups or the file's last bytes.
TEST(RecoveryData, ABlocksCheckFromItsBytesIsTheCheckOfItsCharacters)
{
    Bytes bytes = random_bytes(4000, 28);
    std::fill_n(bytes.begin() + 100, 30, 0xFF);
    std::fill_n(bytes.begin() + 200, 30, 0x00);
    for (int value = 0; value < 256; ++value)
        bytes[1000 + value * 3 + value % 3] = static_cast<unsigned char>(value);
    for (std::size_t n = 0; n < 40; ++n) {
        for (std::size_t at : {std::size_t{0}, std::size_t{100}, std::size_t{200}}) {
            std::vector<unsigned char> chars;
            recovery::append_final_groups(bytes.data() + at, n, chars);
            ASSERT_EQ(recovery::final_groups_check(bytes.data() + at, n), recovery::block_check(chars.data(), chars.size()))
                << n << " last bytes at " << at;
        }
    }
    for (std::size_t n : {std::size_t{0}, std::size_t{3}, std::size_t{12}, std::size_t{15}, std::size_t{768},
                          std::size_t{3072}, std::size_t{3999}}) {
        std::vector<unsigned char> chars;
        recovery::append_groups(bytes.data(), n, chars);
        EXPECT_EQ(recovery::groups_check(bytes.data(), n), recovery::block_check(chars.data(), chars.size())) << n;
        chars.clear();
        recovery::append_final_groups(bytes.data(), n, chars);
        EXPECT_EQ(recovery::final_groups_check(bytes.data(), n), recovery::block_check(chars.data(), chars.size()))
            << n << " last bytes";
    }
}

}  // namespace
}  // namespace asciiconv::testing
