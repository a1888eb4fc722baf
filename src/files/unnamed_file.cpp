/*
 * Hands the scratch descriptor to a FileSink, or turns failure into null.
 */
#include "files/unnamed_file.h"

namespace asciiconv::files {

std::unique_ptr<FileSink> create_unnamed_file()
{
    int fd = create_unnamed_descriptor();
    return fd < 0 ? nullptr : std::make_unique<FileSink>(fd);
}

}  // namespace asciiconv::files
