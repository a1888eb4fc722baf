// The build found no ISA-L: its engine is not there, and nothing asks it
// for work (reed_solomon.cpp falls back to the plain engine).
#include "codec/reed_solomon_engines.h"

namespace asciiconv::reed_solomon {

bool isal_built() { return false; }

void isal_tables(int, int, const unsigned char*, unsigned char*) {}

void isal_apply(int, int, const unsigned char*, const unsigned char* const*, unsigned char* const*, std::size_t) {}

}  // namespace asciiconv::reed_solomon
