// What every face of the platform shares of CommittedOutput: the order of
// the steps. How a temporary is made, put in place or removed is each face's.
#include "files/committed_output.h"

#include "files/descriptors.h"
#include "files/file_identity.h"
#include "files/standard_streams.h"
#include "way_out/way_out.h"

#include <cerrno>
#include <cstdio>

namespace asciiconv::files {

CommittedOutput::CommittedOutput(std::unique_ptr<FileSink> sink, std::string name, Temporary temporary,
                                 bool replace)
    : sink_(std::move(sink)), name_(std::move(name)), temporary_(std::move(temporary)), replace_(replace)
{
}

// The writer thread has stopped before the temporary goes.
CommittedOutput::~CommittedOutput()
{
    if (temporary_.exists())
        sink_->close();
    remove_temporary();
}

CommittedOutput::Opening CommittedOutput::opened(std::unique_ptr<FileSink> sink, const char* name,
                                                 Temporary temporary, bool replace)
{
    return {std::unique_ptr<CommittedOutput>(new CommittedOutput(std::move(sink), name, std::move(temporary), replace)),
            OutputStatus::OK, 0};
}

CommittedOutput::Opening CommittedOutput::open(const char* name, bool replace)
{
    way_out::go_on();
    if (kind_of_name(name) == FileKind::LINK) {
        auto stream = open_standard_stream_behind(name);
        if (stream)
            return opened(std::move(stream), name, {}, replace);
    }
    switch (kind_of_target(name)) {
    case FileKind::DEVICE: {
        auto device = open_directly(name);
        if (device)
            return opened(std::move(device), name, {}, replace);
        if (errno != EEXIST)
            return {nullptr, OutputStatus::CANNOT_CREATE, errno};
        break;  // a regular file took the device's place meanwhile
    }
    case FileKind::DIRECTORY:
        return {nullptr, OutputStatus::CANNOT_CREATE, EISDIR};
    default:
        break;
    }
    if (!replace && kind_of_name(name) != FileKind::NONE)
        return {nullptr, OutputStatus::EXISTS, EEXIST};
    Temporary temporary;
    auto sink = create_temporary(name, temporary);
    if (!sink)
        return {nullptr, OutputStatus::CANNOT_CREATE, errno};
    return opened(std::move(sink), name, std::move(temporary), replace);
}

CommittedOutput::Opening CommittedOutput::open_standard_output()
{
    return opened(files::open_standard_output(), "", {}, 1);
}

CommittedOutput::Opening CommittedOutput::open_unnamed(const std::string& directory, bool replace)
{
    // Only the directory of the name counts for where the temporary goes.
    std::string in_directory = directory + "/asciiconv";
    Temporary temporary;
    auto sink = create_temporary(in_directory.c_str(), temporary);
    if (!sink)
        return {nullptr, OutputStatus::CANNOT_CREATE, errno};
    return opened(std::move(sink), "", std::move(temporary), replace);
}

OutputStatus CommittedOutput::commit_as(const std::string& path)
{
    FileKind found = kind_of_name(path.c_str());
    if (found == FileKind::DIRECTORY || found == FileKind::DEVICE || (found != FileKind::NONE && !replace_)) {
        sink_->close();
        remove_temporary();
        error_number_ = found == FileKind::DIRECTORY ? EISDIR : EEXIST;
        return found == FileKind::REGULAR || found == FileKind::LINK ? OutputStatus::EXISTS : OutputStatus::CANNOT_CREATE;
    }
    name_ = path;
    return commit();
}

OutputStatus CommittedOutput::commit()
{
    if (!sink_->close()) {
        error_number_ = sink_->error_number();
        remove_temporary();
        return OutputStatus::WRITE_FAILED;
    }
    return temporary_.exists() ? put_in_place() : OutputStatus::OK;
}

// An ending that came before the name is given is let through with the
// temporary gone; once the name is given, none can end the program any more.
OutputStatus CommittedOutput::put_in_place()
{
    way_out::FinalStep step;
    int failure = step.ending_requested() ? EINTR : give_name();
    if (failure != 0) {
        error_number_ = failure;
        remove_temporary();
        return failure == EEXIST ? OutputStatus::EXISTS : OutputStatus::CANNOT_CREATE;
    }
    step.done();
    if (temporary_.held_fd >= 0)
        close_descriptor(temporary_.held_fd);
    temporary_ = {};
    return OutputStatus::OK;
}

// A link (or links) that ends at the file of one of the program's own
// standard streams: written through a copy of that stream's descriptor, so
// that what the caller set up (a pipe, >> onto a file) is kept.
std::unique_ptr<FileSink> CommittedOutput::open_standard_stream_behind(const char* name)
{
    FileIdentity target = identity_of(name);
    for (int fd : {1, 2, 0}) {
        if (!target.same_file_as(identity_of_descriptor(fd)))
            continue;
        int copy = duplicate_descriptor(fd);
        return copy < 0 ? nullptr : std::make_unique<FileSink>(copy);
    }
    return nullptr;
}

std::string CommittedOutput::temporary_name_beside(const std::string& name, std::uint32_t random,
                                                   const char* separators, const char* kind)
{
    std::size_t end_of_directory = name.find_last_of(separators);
    std::size_t base_at = end_of_directory == std::string::npos ? 0 : end_of_directory + 1;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random));
    return name.substr(0, base_at) + "." + name.substr(base_at, 200) + kind + suffix;
}

}  // namespace asciiconv::files
