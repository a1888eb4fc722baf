// A fuzzer's check: a broken rule ends the run, which libFuzzer reports
// with the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace asciiconv::testing {

inline void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzzer: %s\n", what);
        std::abort();
    }
}

}  // namespace asciiconv::testing
