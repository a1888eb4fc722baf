/*
 * Makes a fresh directory for one test, reads and writes files in it by name, and deletes it with
 * all its contents when the object goes.
 */
#include "support/scratch_directory.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <windows.h>

#include "support/platform_files.h"

namespace asciiconv::testing {

// Under the user's temporary folder, with forward slashes, which Windows
// takes as well, so that names are joined the same way as on POSIX.
ScratchDirectory::ScratchDirectory()
{
    std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = base / ("asciiconv-test-" + std::to_string(seed() % 1000000));
        // Fails if the name is already taken, so success means the directory is new; any failure
        // just draws another number, up to 100 times.
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            std::u8string utf8 = candidate.generic_u8string();
            path_.assign(utf8.begin(), utf8.end());
            return;
        }
    }
    throw std::runtime_error("cannot make a scratch directory");
}

ScratchDirectory::~ScratchDirectory()
{
    std::error_code ignored;
    // With an error code the removal reports failure instead of throwing, which in a destructor
    // would end the program.
    std::filesystem::remove_all(native_path(path_), ignored);
}

void ScratchDirectory::write_file(std::string_view name, std::string_view content) const
{
    // Binary mode keeps "\n" from becoming "\r\n" on Windows.
    std::ofstream file(native_path(*this / name), std::ios::binary);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string ScratchDirectory::read_file(std::string_view name) const
{
    std::ifstream file(native_path(*this / name), std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool ScratchDirectory::exists(std::string_view name) const { return std::filesystem::exists(native_path(*this / name)); }

}  // namespace asciiconv::testing
