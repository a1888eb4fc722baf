// A fresh directory under /tmp for the files of one test, removed with
// everything in it at the end. Its path is short, so that the names in it
// fit the interactive program's 79 characters, and anyone may write in it,
// so that the program may run there as nobody.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace asciiconv::testing {

class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

    void write_file(std::string_view name, std::string_view content) const;
    std::string read_file(std::string_view name) const;  // empty if absent
    bool exists(std::string_view name) const;

private:
    std::string path_;
};

// The names that stand in a directory, without its path.
std::set<std::string> names_in(const std::string& directory);

}  // namespace asciiconv::testing
