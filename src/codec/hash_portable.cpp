// XXH3 built for the target's baseline instruction set (SSE2 on x86-64).
#include "codec/hash_build.h"

namespace asciiconv::kernels {

const HashKernel HASH_PORTABLE = {reset_xxh3, add_to_xxh3, xxh3_value};

}  // namespace asciiconv::kernels
