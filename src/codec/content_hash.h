// The checksum of the carried bytes: XXH3, 64 bits, seed 0, from the xxHash
// library, fed piece by piece while the bytes are still in the caches.
#pragma once

#include <cstddef>
#include <cstdint>

namespace asciiconv {

// Room for the library's XXH3 state, which the hash files check it fits.
struct alignas(64) HashState {
    unsigned char bytes[640];
};

namespace kernels {

// One build of the library's XXH3 code.
struct HashKernel {
    void (*reset)(HashState& state);
    void (*add)(HashState& state, const unsigned char* bytes, std::size_t n);
    std::uint64_t (*value)(const HashState& state);
};

extern const HashKernel HASH_PORTABLE;
extern const HashKernel HASH_AVX2;

}  // namespace kernels

class ContentHash {
public:
    explicit ContentHash(const kernels::HashKernel& kernel) : kernel_(kernel) { kernel_.reset(state_); }

    void add(const unsigned char* bytes, std::size_t n) { kernel_.add(state_, bytes, n); }
    std::uint64_t value() const { return kernel_.value(state_); }

private:
    const kernels::HashKernel& kernel_;
    HashState state_;
};

}  // namespace asciiconv
