// What every face of the platform shares of CommittedOutput: the order of
// the steps. How a temporary is made, put in place or removed is each face's.
#include "files/committed_output.h"
#include "files/files.h"

#include <cerrno>

namespace asciiconv::files {

CommittedOutput::CommittedOutput(std::unique_ptr<FileSink> sink, std::string name, std::string temporary,
                                 bool replace)
    : sink_(std::move(sink)), name_(std::move(name)), temporary_(std::move(temporary)), replace_(replace)
{
}

// The writer thread has stopped before the temporary goes.
CommittedOutput::~CommittedOutput()
{
    if (!temporary_.empty())
        sink_->close();
    remove_temporary();
}

CommittedOutput::Opening CommittedOutput::opened(std::unique_ptr<FileSink> sink, const char* name,
                                                 std::string temporary, bool replace)
{
    return {std::unique_ptr<CommittedOutput>(new CommittedOutput(std::move(sink), name, std::move(temporary), replace)),
            OutputStatus::OK, 0};
}

CommittedOutput::Opening CommittedOutput::open(const char* name, bool replace)
{
    switch (kind_of_target(name)) {
    case FileKind::DEVICE: {
        auto device = open_directly(name);
        if (device)
            return opened(std::move(device), name, "", replace);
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
    std::string temporary;
    auto sink = create_temporary(name, temporary);
    if (!sink)
        return {nullptr, OutputStatus::CANNOT_CREATE, errno};
    return opened(std::move(sink), name, std::move(temporary), replace);
}

CommittedOutput::Opening CommittedOutput::open_standard_output()
{
    return opened(files::open_standard_output(), "", "", 1);
}

OutputStatus CommittedOutput::commit()
{
    if (!sink_->close()) {
        error_number_ = sink_->error_number();
        remove_temporary();
        return OutputStatus::WRITE_FAILED;
    }
    return temporary_.empty() ? OutputStatus::OK : put_in_place();
}

}  // namespace asciiconv::files
