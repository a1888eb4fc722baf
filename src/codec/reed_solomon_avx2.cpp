// The plain engine's AVX2 kernel: each coefficient's two nibble tables are
// looked up 32 bytes at a time with a byte shuffle, and several output rows
// are summed in one pass over the inputs, the techniques ISA-L's own kernels
// use, so a build without ISA-L (a static one) keeps its speed on x86.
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

namespace {

constexpr std::size_t WIDTH = 32;

// Output rows computed in one pass over the inputs, and vectors of each
// input taken at once: each input vector is loaded and split into nibbles
// once for all the rows of a pass, each coefficient's tables once for both
// vectors, within the sixteen vector registers.
constexpr int PASS_ROWS = 4;
constexpr int PASS_VECTORS = 2;

// The inputs are taken a slice at a time, so that every pass but a slice's
// first finds them in the second-level cache.
constexpr std::size_t SLICE = 1024;

// Rows [first, first + ROWS) of the product over bytes [start, end) of every
// shard, VECTORS vectors at a time; end - start is a multiple of that.
template <int ROWS, int VECTORS>
ASCIICONV_AVX2 void rows_pass(int first, int columns, const unsigned char* tables, const unsigned char* const* in,
                              unsigned char* const* out, std::size_t start, std::size_t end)
{
    const __m256i low_nibble = _mm256_set1_epi8(0x0F);
    for (std::size_t at = start; at < end; at += VECTORS * WIDTH) {
        __m256i sum[ROWS][VECTORS];
        for (auto& row : sum) {
            for (auto& vector : row)
                vector = _mm256_setzero_si256();
        }
        for (int column = 0; column < columns; ++column) {
            __m256i lows[VECTORS];
            __m256i highs[VECTORS];
            for (int v = 0; v < VECTORS; ++v) {
                __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[column] + at + v * WIDTH));
                lows[v] = _mm256_and_si256(bytes, low_nibble);
                highs[v] = _mm256_and_si256(_mm256_srli_epi64(bytes, 4), low_nibble);
            }
            for (int r = 0; r < ROWS; ++r) {
                const unsigned char* table = tables + 32 * ((first + r) * columns + column);
                __m256i low = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
                __m256i high =
                    _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16)));
                for (int v = 0; v < VECTORS; ++v) {
                    sum[r][v] = _mm256_xor_si256(sum[r][v], _mm256_xor_si256(_mm256_shuffle_epi8(low, lows[v]),
                                                                             _mm256_shuffle_epi8(high, highs[v])));
                }
            }
        }
        for (int r = 0; r < ROWS; ++r) {
            for (int v = 0; v < VECTORS; ++v)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[first + r] + at + v * WIDTH), sum[r][v]);
        }
    }
}

// Every row over bytes [start, end), PASS_ROWS at a time and the rows left
// over in one pass more.
template <int VECTORS>
ASCIICONV_AVX2 void all_rows(int rows, int columns, const unsigned char* tables, const unsigned char* const* in,
                             unsigned char* const* out, std::size_t start, std::size_t end)
{
    int first = 0;
    for (; first + PASS_ROWS <= rows; first += PASS_ROWS)
        rows_pass<PASS_ROWS, VECTORS>(first, columns, tables, in, out, start, end);
    static_assert(PASS_ROWS == 4, "the passes for the rows left over below");
    switch (rows - first) {
    case 3:
        rows_pass<3, VECTORS>(first, columns, tables, in, out, start, end);
        break;
    case 2:
        rows_pass<2, VECTORS>(first, columns, tables, in, out, start, end);
        break;
    case 1:
        rows_pass<1, VECTORS>(first, columns, tables, in, out, start, end);
        break;
    default:
        break;
    }
}

}  // namespace

ASCIICONV_AVX2 void avx2_apply(int rows, int columns, const unsigned char* tables, const unsigned char* const* in,
                               unsigned char* const* out, std::size_t length)
{
    constexpr std::size_t STEP = PASS_VECTORS * WIDTH;
    const std::size_t steps = length / STEP * STEP;
    for (std::size_t start = 0; start < steps; start += SLICE)
        all_rows<PASS_VECTORS>(rows, columns, tables, in, out, start, std::min(start + SLICE, steps));
    const std::size_t vectors = length / WIDTH * WIDTH;
    all_rows<1>(rows, columns, tables, in, out, steps, vectors);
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
