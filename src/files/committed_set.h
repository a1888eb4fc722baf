// Files that take their names together once every one of them is whole: the
// parts of a split file.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "files/committed_output.h"
#include "files/files.h"

namespace asciiconv::files {

// The members are written in a new directory of the program's own beside
// their names (only its owner may enter it), under their numbers, and may be
// opened again to add to their ends; commit() moves each to its name. Until
// then no name outside that directory is touched: a run that fails, or that
// a signal ends (POSIX), removes the directory and everything in it. A
// program has one CommittedSet at a time, beside one CommittedOutput.
class CommittedSet {
public:
    struct Opening;

    // The directory is made beside `name`, in the directory that holds it.
    static Opening open(const char* name);

    ~CommittedSet();  // removes every member not committed, and the directory
    CommittedSet(const CommittedSet&) = delete;
    CommittedSet& operator=(const CommittedSet&) = delete;

    std::size_t size() const { return members_; }
    // A new member, the next number. Null on failure, errno set.
    std::unique_ptr<FileSink> add();
    // Member i (from 0) open again, its writes going to its end. Null on
    // failure, errno set.
    std::unique_ptr<FileSink> reopen(std::size_t i);

    // Puts member i under names[i], in order. Without replace every name must
    // still be free; with it an existing file under one is replaced. With
    // anything but OK what this commit already put in place is removed again
    // with the rest; failed_name() and error_number() say where and why.
    OutputStatus commit(const std::vector<std::string>& names, bool replace);
    const std::string& failed_name() const { return failed_name_; }
    int error_number() const { return error_number_; }

private:
    explicit CommittedSet(std::string directory) : directory_(std::move(directory)) {}
    std::string member_name(std::size_t i) const;
    void remove_all();

    // Each face's own steps. A new private directory beside name, or false
    // with errno set; it is registered for removal on the ending signals, as
    // are the members counted by note_members.
    static bool make_directory(const char* name, std::string& directory);
    static void note_members(std::size_t count);
    static int create_member(const std::string& path);  // the descriptor, or -1 with errno set
    static int reopen_member(const std::string& path);
    static int move_member(const std::string& from, const std::string& to, bool replace);  // 0 or errno
    static void remove_directory(const std::string& directory);

    std::string directory_;
    std::size_t members_ = 0;
    std::size_t committed_ = 0;  // members already under their names
    std::vector<std::string> placed_;
    std::string failed_name_;
    int error_number_ = 0;
};

struct CommittedSet::Opening {
    std::unique_ptr<CommittedSet> set;  // null unless status is OK
    OutputStatus status;
    int error_number;
};

}  // namespace asciiconv::files
