// Files that take their names together once every one of them is whole: the
// parts of a split file.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "files/committed_output.h"
#include "files/file_streams.h"

namespace asciiconv::files {

// The members are written, and may be opened again to add to their ends,
// before any of them has a name: where the system can make a file with no
// name (Linux, on file systems that take O_TMPFILE) each is one, in the
// directory of the names, so that even a run killed outright (kill -9)
// leaves nothing beside them. Elsewhere, and once the system will hold no
// more open files, members go into a directory of the program's own beside
// the names (only its owner may enter it), under their numbers, which a run
// that fails or that a signal ends (POSIX) removes with everything in it.
//
// commit() is the final step: each member takes its name in turn. With
// replace, an older file under a name is first kept beside it under a name
// of its own (".NAME.1a2b3c4d"), so that a step that fails part way (a
// directory, or a file that may not be replaced, under a later name) puts
// every older file back and removes every new one; once all have their
// names, the kept ones go. Only a kill that no handler sees, during the final
// step itself, can leave some names with the new members and some with the
// old, those kept beside them. A program has one CommittedSet at a time,
// beside one CommittedOutput.
class CommittedSet {
public:
    struct Opening;

    // The members take names in the directory that holds `name`.
    static Opening open(const char* name);

    ~CommittedSet();  // removes every member not committed
    CommittedSet(const CommittedSet&) = delete;
    CommittedSet& operator=(const CommittedSet&) = delete;

    std::size_t size() const { return members_.size(); }
    // A new member, the next number. Null on failure, errno set.
    std::unique_ptr<FileSink> add();
    // Member i (from 0) open again, its writes going to its end. Null on
    // failure, errno set.
    std::unique_ptr<FileSink> reopen(std::size_t i);

    // Puts member i under names[i], in order. Without replace every name must
    // still be free; with it an existing file under one is replaced, but never
    // a directory. With anything but OK every name is left as it was before
    // the commit; failed_name() and error_number() say where and why.
    OutputStatus commit(const std::vector<std::string>& names, bool replace);
    const std::string& failed_name() const { return failed_name_; }
    int error_number() const { return error_number_; }

private:
    // A member with no name is held by its descriptor; one with a name is
    // the file of its number in the directory.
    struct Member {
        int unnamed_fd = -1;
        bool placed = false;  // under its name now, by commit()
        bool named() const { return unnamed_fd < 0; }
    };

    explicit CommittedSet(std::string beside) : beside_(std::move(beside)) {}
    std::string member_name(std::size_t i) const;
    int create_named_member();  // made in the directory, made first if need be
    int place_member(std::size_t i, const std::string& name, bool replace);
    void put_back(std::size_t placed, const std::vector<std::string>& names);
    void remove_all();

    // Each face's own steps. A file with no name in the directory of `beside`
    // that can be named later, held by a second descriptor `held`, or -1 when
    // the system makes none or holds no more; a descriptor of it again, its
    // writes going on at its end; the name given to it (0, or the errno).
    static int create_unnamed_member(const std::string& beside, int& held);
    static int reopen_unnamed_member(int fd);
    static int name_unnamed_member(int fd, const std::string& to, bool replace);
    static void close_unnamed_member(int fd);
    // A new private directory beside name, or false with errno set; it is
    // registered for removal on the ending signals, as are the members
    // counted by note_members.
    static bool make_directory(const std::string& name, std::string& directory);
    static void note_members(std::size_t count);
    static int create_member(const std::string& path);  // the descriptor, or -1 with errno set
    static int reopen_member(const std::string& path);
    static int move_member(const std::string& from, const std::string& to, bool replace);  // 0 or errno
    static void remove_directory(const std::string& directory);
    // The file under `name`, if any, kept under a name of its own beside it,
    // told in `kept` (empty when nothing stood there): 0, or the errno (a
    // directory is never kept aside: it cannot be replaced). It may still
    // stand under `name` too, until a member replaces it there.
    static int keep_aside(const std::string& name, std::string& kept);
    // The kept file back under `name`, over what stands there now: 0, or
    // the errno.
    static int restore_kept(const std::string& kept, const std::string& name);

    std::string beside_;     // a name in the directory of the names
    std::string directory_;  // the members with a name, once one needs it
    std::vector<Member> members_;
    std::vector<std::string> kept_;  // during commit: the older file of each name kept aside, or ""
    std::string failed_name_;
    int error_number_ = 0;
};

struct CommittedSet::Opening {
    std::unique_ptr<CommittedSet> set;  // null unless status is OK
    OutputStatus status;
    int error_number;
};

}  // namespace asciiconv::files
