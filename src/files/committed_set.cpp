// What every face of the platform shares of CommittedSet: the order of the
// steps and the members' names in the directory.
#include "files/committed_set.h"

#include "way_out/way_out.h"

#include <cerrno>

namespace asciiconv::files {

CommittedSet::Opening CommittedSet::open(const char* name)
{
    std::string directory;
    if (!make_directory(name, directory))
        return {nullptr, OutputStatus::CANNOT_CREATE, errno};
    return {std::unique_ptr<CommittedSet>(new CommittedSet(std::move(directory))), OutputStatus::OK, 0};
}

CommittedSet::~CommittedSet() { remove_all(); }

// Member i is named by its number: the signal handler builds the same names.
std::string CommittedSet::member_name(std::size_t i) const { return directory_ + "/" + std::to_string(i); }

std::unique_ptr<FileSink> CommittedSet::add()
{
    // Counted before it is made, so that a signal in between removes it too.
    note_members(members_ + 1);
    int fd = create_member(member_name(members_));
    if (fd < 0) {
        int error = errno;
        note_members(members_);
        errno = error;
        return nullptr;
    }
    ++members_;
    return std::make_unique<FileSink>(fd);
}

std::unique_ptr<FileSink> CommittedSet::reopen(std::size_t i)
{
    int fd = i < members_ ? reopen_member(member_name(i)) : -1;
    if (fd < 0 && i >= members_)
        errno = ENOENT;
    return fd < 0 ? nullptr : std::make_unique<FileSink>(fd);
}

// No ending splits the set: one that came before the first move is let
// through with nothing moved; once every member has its name, none ends the
// program by a signal any more (way_out::FinalStep).
OutputStatus CommittedSet::commit(const std::vector<std::string>& names, bool replace)
{
    way_out::FinalStep step;
    if (step.ending_requested()) {
        error_number_ = EINTR;
        remove_all();
        return OutputStatus::CANNOT_CREATE;
    }
    for (std::size_t i = 0; i < members_ && i < names.size(); ++i) {
        int failure = move_member(member_name(i), names[i], replace);
        if (failure != 0) {
            failed_name_ = names[i];
            error_number_ = failure;
            remove_all();
            return failure == EEXIST ? OutputStatus::EXISTS : OutputStatus::CANNOT_CREATE;
        }
        placed_.push_back(names[i]);
        committed_ = i + 1;
    }
    placed_.clear();
    remove_all();
    step.done();
    return OutputStatus::OK;
}

void CommittedSet::remove_all()
{
    if (directory_.empty())
        return;
    for (const std::string& name : placed_)
        delete_file(name.c_str());
    for (std::size_t i = committed_; i < members_; ++i)
        delete_file(member_name(i).c_str());
    placed_.clear();
    remove_directory(directory_);
    directory_.clear();
}

}  // namespace asciiconv::files
