// A file past 4 GiB goes to ASCII and back with the real program: every
// offset, size and count must hold 64 bits. The input is sparse, so it costs
// no disk; the two results do (about 5.5 and 4.1 GiB).
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "format/ascii_format.h"
#include "support/program_driver.h"

namespace asciiconv::testing {
namespace {

constexpr std::uint64_t FOUR_GIB = std::uint64_t{1} << 32;
constexpr std::uint64_t INPUT_SIZE = FOUR_GIB + 100000 + 2;  // not a whole number of groups
constexpr int TEN_MINUTES_MS = 600000;

// The only bytes that are not zero, around the 4 GiB mark and at both ends.
const std::vector<std::pair<std::uint64_t, unsigned char>> MARKS = {
    {0, 0x41}, {FOUR_GIB - 1, 0xFF}, {FOUR_GIB, 0x80}, {FOUR_GIB + 1, 0x01}, {FOUR_GIB + 4099, 0x7E}, {INPUT_SIZE - 1, 0x5A}};

bool make_sparse_input(const std::string& path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0 && ftruncate(fd, static_cast<off_t>(INPUT_SIZE)) == 0;
    for (const auto& [offset, byte] : MARKS)
        ok = ok && pwrite(fd, &byte, 1, static_cast<off_t>(offset)) == 1;
    return close(fd) == 0 && ok;
}

std::uint64_t file_size(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// Reads the decoded file in chunks: the marks where they were, zeros
// everywhere else (the padding included). Returns the first wrong offset, or
// the size when all is right.
std::uint64_t first_wrong_byte(const std::string& path, std::uint64_t size)
{
    int fd = open(path.c_str(), O_RDONLY);
    std::vector<unsigned char> chunk(1 << 20);
    std::uint64_t offset = 0;
    auto mark = MARKS.begin();
    while (fd >= 0 && offset < size) {
        ssize_t n = read(fd, chunk.data(), chunk.size());
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            unsigned char expected = 0;
            if (mark != MARKS.end() && mark->first == offset + static_cast<std::uint64_t>(i))
                expected = (mark++)->second;
            if (chunk[static_cast<std::size_t>(i)] != expected) {
                close(fd);
                return offset + static_cast<std::uint64_t>(i);
            }
        }
        offset += static_cast<std::uint64_t>(n);
    }
    if (fd >= 0)
        close(fd);
    return offset;
}

// Runs one whole pass on a terminal, with time enough for a few GiB.
std::string convert(const ScratchDirectory& dir, const std::string& keys)
{
    TerminalSession session(dir.path());
    if (!session.wait_for("current directory.") || !session.wait_for_key_mode())
        return "no prompt";
    session.type(keys);
    Exit exit = session.wait_for_exit(TEN_MINUTES_MS);
    return exit.exited && exit.status == 0 ? session.screen() : "did not end in order";
}

TEST(LargeFile, PastFourGibibytesBothWays)
{
    ScratchDirectory dir;
    struct statvfs disk {};
    const std::uint64_t needed = encoded_size(INPUT_SIZE) + decoded_size(INPUT_SIZE) + (1u << 30);
    ASSERT_EQ(statvfs(dir.path().c_str(), &disk), 0);
    if (static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize < needed)
        GTEST_SKIP() << "needs " << (needed >> 30) << " GiB free under " << dir.path();
    ASSERT_TRUE(make_sparse_input(dir / "IN"));

    EXPECT_NE(convert(dir, "ASC\rIN\rB\rN").find("Conversion done"), std::string::npos);
    ASSERT_EQ(file_size(dir / "ASC"), encoded_size(INPUT_SIZE));
    ASSERT_TRUE(unlink((dir / "IN").c_str()) == 0);

    EXPECT_NE(convert(dir, "BIN\rASC\rA\rN").find("Conversion done"), std::string::npos);
    ASSERT_TRUE(unlink((dir / "ASC").c_str()) == 0);
    const std::uint64_t decoded = (INPUT_SIZE / 3 + 1) * 3;
    ASSERT_EQ(file_size(dir / "BIN"), decoded);
    EXPECT_EQ(first_wrong_byte(dir / "BIN", decoded), decoded);
}

}  // namespace
}  // namespace asciiconv::testing
