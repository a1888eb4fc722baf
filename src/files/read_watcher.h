// What watches a file being read, as the status line does.
#pragma once

#include <cstdint>

namespace asciiconv::files {

// Told after each window a FileSource reads, with the bytes read so far in
// all: once per window, never per byte, so watching costs nothing measurable.
class ReadWatcher {
public:
    virtual void window_read(std::uint64_t bytes_read) = 0;

protected:
    ~ReadWatcher() = default;
};

}  // namespace asciiconv::files
