// The plain engine's AVX2 kernel: each coefficient's two nibble tables are
// looked up 32 bytes at a time with a byte shuffle, the technique ISA-L's
// own kernels use, so a build without ISA-L (a static one) keeps most of its
// speed on x86.
#include "codec/reed_solomon_engines.h"

#include <algorithm>
#include <vector>

#include "codec/kernels.h"

#if ASCIICONV_X86_KERNELS

#include <immintrin.h>

#define ASCIICONV_AVX2 __attribute__((target("avx2")))

namespace asciiconv::reed_solomon {

bool avx2_built() { return true; }

bool cpu_runs_avx2() { return kernels::cpu_runs_avx2(); }

ASCIICONV_AVX2 void avx2_apply(int rows, int columns, const unsigned char* tables, const unsigned char* const* in,
                               unsigned char* const* out, std::size_t length)
{
    constexpr std::size_t WIDTH = 32;
    const __m256i low_nibble = _mm256_set1_epi8(0x0F);
    std::size_t vectors = length / WIDTH * WIDTH;
    for (int row = 0; row < rows; ++row) {
        const unsigned char* row_tables = tables + 32 * row * columns;
        for (std::size_t start = 0; start < vectors; start += 4 * WIDTH) {
            // Four vectors at a time, while the input shards' loads dominate.
            std::size_t count = std::min<std::size_t>(4, (vectors - start) / WIDTH);
            __m256i sum[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                              _mm256_setzero_si256()};
            for (int column = 0; column < columns; ++column) {
                __m128i low128 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row_tables + 32 * column));
                __m128i high128 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row_tables + 32 * column + 16));
                __m256i low = _mm256_broadcastsi128_si256(low128);
                __m256i high = _mm256_broadcastsi128_si256(high128);
                const unsigned char* source = in[column] + start;
                for (std::size_t v = 0; v < count; ++v) {
                    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + v * WIDTH));
                    __m256i lows = _mm256_and_si256(bytes, low_nibble);
                    __m256i highs = _mm256_and_si256(_mm256_srli_epi64(bytes, 4), low_nibble);
                    sum[v] = _mm256_xor_si256(sum[v], _mm256_xor_si256(_mm256_shuffle_epi8(low, lows),
                                                                       _mm256_shuffle_epi8(high, highs)));
                }
            }
            for (std::size_t v = 0; v < count; ++v)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[row] + start + v * WIDTH), sum[v]);
        }
    }
    if (vectors == length)
        return;
    std::vector<const unsigned char*> tails(in, in + columns);
    for (auto& tail : tails)
        tail += vectors;
    std::vector<unsigned char*> tail_out(out, out + rows);
    for (auto& tail : tail_out)
        tail += vectors;
    portable_apply(rows, columns, tables, tails.data(), tail_out.data(), length - vectors);
}

}  // namespace asciiconv::reed_solomon

#else

namespace asciiconv::reed_solomon {

bool avx2_built() { return false; }

bool cpu_runs_avx2() { return false; }

void avx2_apply(int, int, const unsigned char*, const unsigned char* const*, unsigned char* const*, std::size_t) {}

}  // namespace asciiconv::reed_solomon

#endif
