// XXH3 built for AVX2: this file alone is compiled with -mavx2 on x86, and
// holds nothing but the library's static code, so none of it can stand in
// for a function of another file. Elsewhere it is the baseline build again.
#include "codec/kernels.h"

#if ASCIICONV_X86_KERNELS && !defined(__AVX2__)
#error "hash_avx2.cpp must be compiled with -mavx2"
#endif

#include "codec/hash_build.h"

namespace asciiconv::kernels {

const HashKernel HASH_AVX2 = {reset_xxh3, add_to_xxh3, xxh3_value};

}  // namespace asciiconv::kernels
