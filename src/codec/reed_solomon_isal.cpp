// The Reed-Solomon engine over ISA-L, whose kernels use what the CPU has
// (AVX-512, AVX2, SSE, NEON), chosen by the library at run time.
#include <isa-l/erasure_code.h>

#include "codec/reed_solomon_engines.h"

namespace asciiconv::reed_solomon {

bool isal_built() { return true; }

void isal_tables(int rows, int columns, const unsigned char* matrix, unsigned char* tables)
{
    // The library takes the matrix as writable but only reads it.
    ec_init_tables(columns, rows, const_cast<unsigned char*>(matrix), tables);
}

void isal_apply(int rows, int columns, const unsigned char* tables, const unsigned char* const* in,
                unsigned char* const* out, std::size_t length)
{
    ec_encode_data(static_cast<int>(length), columns, rows, const_cast<unsigned char*>(tables),
                   const_cast<unsigned char**>(in), const_cast<unsigned char**>(out));
}

}  // namespace asciiconv::reed_solomon
