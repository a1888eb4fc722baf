// The Windows face of CommittedSet's steps: its directory of members beside
// the names.
#include "files/committed_set.h"

#include "files/committed_output.h"
#include "files/windows/file_handles.h"
#include "files/windows/temporary_files.h"
#include "files/windows/wide_names.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <windows.h>

namespace asciiconv::files {

namespace {

// 0, or the errno of a move that failed.
int move_file(const std::string& from, const std::string& to, DWORD flags)
{
    auto wide_from = wide_name(from.c_str());
    auto wide_to = wide_name(to.c_str());
    if (!wide_from || !wide_to)
        return EILSEQ;
    if (MoveFileExW(wide_from->c_str(), wide_to->c_str(), flags))
        return 0;
    return rename_failure(*wide_to);
}

}  // namespace

int CommittedSet::create_unnamed_member(const std::string&, int&)
{
    errno = ENOTSUP;
    return -1;
}

int CommittedSet::reopen_unnamed_member(int)
{
    errno = ENOTSUP;
    return -1;
}

int CommittedSet::name_unnamed_member(int, const std::string&, bool) { return ENOTSUP; }

void CommittedSet::close_unnamed_member(int) {}

// Here, unlike CommittedOutput's temporary, the way out does not remove
// the directory: a console event ends the program with it left behind.
bool CommittedSet::make_directory(const std::string& name, std::string& directory)
{
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        directory = CommittedOutput::temporary_name_beside(name, random_bits(attempt), "/\\:", ".parts");
        auto wide = wide_name(directory.c_str());
        if (!wide)
            return false;
        if (CreateDirectoryW(wide->c_str(), nullptr))
            return true;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            errno = errno_of_windows_error(GetLastError());
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

void CommittedSet::note_members(std::size_t) {}

int CommittedSet::create_member(const std::string& path)
{
    return open_file(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_NEW);
}

int CommittedSet::reopen_member(const std::string& path)
{
    return open_file(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, _O_APPEND);
}

int CommittedSet::move_member(const std::string& from, const std::string& to, bool replace)
{
    return move_file(from, to, replace ? MOVEFILE_REPLACE_EXISTING : 0);
}

void CommittedSet::remove_directory(const std::string& directory)
{
    auto wide = wide_name(directory.c_str());
    if (wide)
        RemoveDirectoryW(wide->c_str());
}

// The older file moves aside: the name is free until the member takes it.
// A read-only file stays, as a move over it would leave it.
int CommittedSet::keep_aside(const std::string& name, std::string& kept)
{
    kept.clear();
    auto wide = wide_name(name.c_str());
    if (!wide)
        return EILSEQ;
    DWORD attributes = GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return 0;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return EISDIR;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        return EACCES;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string beside = CommittedOutput::temporary_name_beside(name, random_bits(attempt), "/\\:");
        int failure = move_file(name, beside, 0);
        if (failure == EEXIST)
            continue;
        if (failure == 0)
            kept = beside;
        return failure;
    }
    return EEXIST;
}

int CommittedSet::restore_kept(const std::string& kept, const std::string& name)
{
    return move_file(kept, name, MOVEFILE_REPLACE_EXISTING);
}

}  // namespace asciiconv::files
