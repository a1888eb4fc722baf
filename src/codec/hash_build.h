// The library's XXH3 code behind a HashKernel. Included by exactly one file
// per build of it, which is compiled for the instruction set it names; the
// library's functions are all static there (XXH_INLINE_ALL).
#pragma once

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "codec/content_hash.h"

namespace asciiconv::kernels {
namespace {

static_assert(sizeof(XXH3_state_t) <= sizeof(HashState) && alignof(XXH3_state_t) <= alignof(HashState));

XXH3_state_t* xxh3_state(HashState& state) { return reinterpret_cast<XXH3_state_t*>(state.bytes); }
const XXH3_state_t* xxh3_state(const HashState& state) { return reinterpret_cast<const XXH3_state_t*>(state.bytes); }

void reset_xxh3(HashState& state) { XXH3_64bits_reset(xxh3_state(state)); }

void add_to_xxh3(HashState& state, const unsigned char* bytes, std::size_t n)
{
    if (n > 0)
        XXH3_64bits_update(xxh3_state(state), bytes, n);
}

std::uint64_t xxh3_value(const HashState& state) { return XXH3_64bits_digest(xxh3_state(state)); }

}  // namespace
}  // namespace asciiconv::kernels
