// The real asciiconv-batch under test, and a fresh directory for the files
// of one test, with the small helpers its suites share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/scratch_directory.h"

#ifndef ASCIICONV_BATCH_BINARY
#error "ASCIICONV_BATCH_BINARY must name the program under test"
#endif

namespace asciiconv::testing {

inline const std::string BATCH = ASCIICONV_BATCH_BINARY;

inline CommandResult batch(std::vector<std::string> args, const Bytes& input = {})
{
    args.insert(args.begin(), BATCH);
    return run_command({args, input});
}

class BatchTest : public ::testing::Test {
protected:
    std::string path(const char* name) const { return scratch / name; }
    Bytes read(const char* name) const { return bytes_of(scratch.read_file(name)); }
    void write(const char* name, const Bytes& bytes) const { scratch.write_file(name, text_of(bytes)); }

    ScratchDirectory scratch;
    const std::string& dir = scratch.path();
};

inline Bytes with_byte(Bytes bytes, std::size_t at, unsigned char byte)
{
    bytes[at] = byte;
    return bytes;
}

// Where the body of the first ASCII file in `bytes` starts, right after its header.
inline std::size_t body_start(const Bytes& bytes)
{
    return text_of(bytes).find("\x02\x02\x02\x02\x02") + 5;
}

inline Bytes without_end_marker(Bytes bytes)
{
    bytes.pop_back();
    bytes.pop_back();
    return bytes;
}

// "{dir}" in text stands for the test's directory.
inline std::string replace_dir(std::string text, const std::string& dir)
{
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;)
        text.replace(at, 5, dir);
    return text;
}

}  // namespace asciiconv::testing
