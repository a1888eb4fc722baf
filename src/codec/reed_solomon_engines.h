// What each engine of the Reed-Solomon code provides behind
// codec/reed_solomon.h. ISA-L's face is built where the build found the
// library, the AVX2 kernel where the compiler targets x86; elsewhere a face
// of the same names says it is not there.
#pragma once

#include <cstddef>

namespace asciiconv::reed_solomon {

// Every engine takes the products of every coefficient of a rows x columns
// matrix with each nibble, 32 bytes a coefficient (16 for the low nibble,
// then 16 for the high one), row by row, as ISA-L lays them out.

void portable_apply(int rows, int columns, const unsigned char* tables, const unsigned char* const* in,
                    unsigned char* const* out, std::size_t length);

bool avx2_built();
bool cpu_runs_avx2();
void avx2_apply(int rows, int columns, const unsigned char* tables, const unsigned char* const* in,
                unsigned char* const* out, std::size_t length);

bool isal_built();

void isal_tables(int rows, int columns, const unsigned char* matrix, unsigned char* tables);

void isal_apply(int rows, int columns, const unsigned char* tables, const unsigned char* const* in,
                unsigned char* const* out, std::size_t length);

}  // namespace asciiconv::reed_solomon
