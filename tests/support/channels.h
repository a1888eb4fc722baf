// What text channels do to an ASCII file, each as a transformation of the
// file's bytes: mail (line ends, quoting, quoted-printable, headers and a
// signature around it, re-wrapping), terminals (the control bytes gone, a
// prompt around it), editors (blanks and tabs). The channel reader must give
// back the exact bytes from each.
#pragma once

#include <vector>

#include "support/memory_streams.h"

namespace asciiconv::testing {

struct Channel {
    const char* name;
    Bytes (*carry)(const Bytes& file);  // of a file as asciiconv-batch writes it (LF line ends)
};

extern const std::vector<Channel> CHANNELS;

}  // namespace asciiconv::testing
