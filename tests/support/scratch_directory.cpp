/*
 * Makes a uniquely named directory, reads and writes files in it by name, and deletes the whole
 * tree with the object.
 */
#include "support/scratch_directory.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace asciiconv::testing {

ScratchDirectory::ScratchDirectory()
{
    char pattern[] = "/tmp/asciiconv-test-XXXXXX";
    // mkdtemp puts the unique name over the X's in place, so the pattern must be a writable array.
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // mkdtemp gives access to the owner alone.
    std::filesystem::permissions(path_, std::filesystem::perms::all);
}

ScratchDirectory::~ScratchDirectory()
{
    // With an error code remove_all reports failure without throwing, which would end the process
    // in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void ScratchDirectory::write_file(std::string_view name, std::string_view content) const
{
    std::ofstream file(*this / name, std::ios::binary);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string ScratchDirectory::read_file(std::string_view name) const
{
    std::ifstream file(*this / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool ScratchDirectory::exists(std::string_view name) const { return std::filesystem::exists(*this / name); }

}  // namespace asciiconv::testing
