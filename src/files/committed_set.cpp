// What every face of the platform shares of CommittedSet: the order of the
// steps, the members' names in the directory, and how a final step that
// fails is undone.
#include "files/committed_set.h"

#include "files/file_names.h"
#include "way_out/way_out.h"

#include <cerrno>

namespace asciiconv::files {

CommittedSet::Opening CommittedSet::open(const char* name)
{
    return {std::unique_ptr<CommittedSet>(new CommittedSet(name)), OutputStatus::OK, 0};
}

CommittedSet::~CommittedSet() { remove_all(); }

// Member i is named by its number: the signal handler builds the same names.
std::string CommittedSet::member_name(std::size_t i) const { return directory_ + "/" + std::to_string(i); }

int CommittedSet::create_named_member()
{
    if (directory_.empty() && !make_directory(beside_, directory_)) {
        directory_.clear();
        return -1;
    }
    // Counted before it is made, so that a signal in between removes it too.
    note_members(members_.size() + 1);
    int fd = create_member(member_name(members_.size()));
    if (fd < 0) {
        int error = errno;
        note_members(members_.size());
        errno = error;
    }
    return fd;
}

std::unique_ptr<FileSink> CommittedSet::add()
{
    Member member;
    int fd = create_unnamed_member(beside_, member.unnamed_fd);
    if (fd < 0) {
        member.unnamed_fd = -1;
        fd = create_named_member();
        if (fd < 0)
            return nullptr;
    }
    members_.push_back(member);
    return std::make_unique<FileSink>(fd);
}

std::unique_ptr<FileSink> CommittedSet::reopen(std::size_t i)
{
    if (i >= members_.size()) {
        errno = ENOENT;
        return nullptr;
    }
    int fd = members_[i].named() ? reopen_member(member_name(i)) : reopen_unnamed_member(members_[i].unnamed_fd);
    return fd < 0 ? nullptr : std::make_unique<FileSink>(fd);
}

int CommittedSet::place_member(std::size_t i, const std::string& name, bool replace)
{
    if (replace) {
        int failure = keep_aside(name, kept_[i]);
        if (failure != 0)
            return failure;
    }
    // Over the older file, now kept aside, or where nothing stood.
    return members_[i].named() ? move_member(member_name(i), name, replace)
                               : name_unnamed_member(members_[i].unnamed_fd, name, replace);
}

// Every name that the commit reached, the one it failed at too, back as it
// was: the older file where one was kept, otherwise nothing.
void CommittedSet::put_back(std::size_t reached, const std::vector<std::string>& names)
{
    for (std::size_t i = reached + 1; i-- > 0;) {
        if (!kept_[i].empty())
            restore_kept(kept_[i], names[i]);
        else if (i < reached)
            delete_file(names[i].c_str());
    }
}

// No ending splits the set: one that came before the first name is let
// through with nothing named; from then on none ends the program until every
// member has its name or every name is back as it was (way_out::FinalStep).
OutputStatus CommittedSet::commit(const std::vector<std::string>& names, bool replace)
{
    way_out::FinalStep step;
    if (step.ending_requested()) {
        error_number_ = EINTR;
        remove_all();
        return OutputStatus::CANNOT_CREATE;
    }
    kept_.assign(members_.size(), "");
    for (std::size_t i = 0; i < members_.size() && i < names.size(); ++i) {
        int failure = place_member(i, names[i], replace);
        if (failure != 0) {
            put_back(i, names);
            failed_name_ = names[i];
            error_number_ = failure;
            remove_all();
            return failure == EEXIST ? OutputStatus::EXISTS : OutputStatus::CANNOT_CREATE;
        }
        members_[i].placed = true;
    }
    for (const std::string& kept : kept_) {
        if (!kept.empty())
            delete_file(kept.c_str());
    }
    remove_all();
    step.done();
    return OutputStatus::OK;
}

void CommittedSet::remove_all()
{
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (!members_[i].named())
            close_unnamed_member(members_[i].unnamed_fd);
        else if (!members_[i].placed)
            delete_file(member_name(i).c_str());
    }
    members_.clear();
    kept_.clear();
    if (!directory_.empty())
        remove_directory(directory_);
    directory_.clear();
}

}  // namespace asciiconv::files
