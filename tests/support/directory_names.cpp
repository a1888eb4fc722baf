// The names in a directory, on every platform the tests run on.
#include <filesystem>

#include "support/scratch_directory.h"

namespace asciiconv::testing {

std::set<std::string> names_in(const std::string& directory)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace asciiconv::testing
