// Reed-Solomon erasure coding over GF(2^8), in stripes of at most
// MAX_SHARDS equal shards: k data shards and r recovery shards, from which
// any k rebuild the rest.
//
// The field is GF(2^8) modulo x^8 + x^4 + x^3 + x^2 + 1 (0x11D). The code is
// systematic with a Cauchy generator: recovery shard p of a stripe is the
// sum over the data shards j of data_j times 1 / ((k + p) xor j). Every
// square part of that matrix below the identity can be inverted, which is
// what makes any k of the k + r shards enough.
//
// The engines compute the same bytes: the plain one, written here for every
// target, its AVX2 kernel on x86, and ISA-L's, where the build found the
// library.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace asciiconv::reed_solomon {

constexpr int MAX_SHARDS = 255;

enum class Engine { PORTABLE, AVX2, ISAL };

constexpr Engine EVERY_ENGINE[] = {Engine::PORTABLE, Engine::AVX2, Engine::ISAL};

const char* engine_name(Engine engine);

// Why an engine cannot run here, in a few words; null when it can.
const char* why_engine_cannot_run(Engine engine);

// The fastest engine this build holds and this CPU runs.
Engine fastest_engine();

// The product of a matrix of `rows` rows and `columns` columns (row-major)
// with shards, prepared once for an engine: out[i] = sum over j of
// matrix[i][j] * in[j], byte by byte.
class Product {
public:
    Product(Engine engine, int rows, int columns, std::span<const unsigned char> matrix);

    int rows() const { return rows_; }
    int columns() const { return columns_; }

    // in: columns() shards, out: rows() shards, each `length` bytes.
    void apply(const unsigned char* const* in, unsigned char* const* out, std::size_t length) const;

private:
    Engine engine_;
    int rows_;
    int columns_;
    std::vector<unsigned char> tables_;  // 32 bytes for each coefficient: its products with each nibble
};

// The r rows of the generator below the identity, for k data shards.
std::vector<unsigned char> recovery_rows(int data_shards, int recovery_shards);

// Computes the recovery shards of a stripe; data_shards + recovery_shards
// is at most MAX_SHARDS.
Product recovery_encoder(Engine engine, int data_shards, int recovery_shards);

enum class RebuildOutcome { REBUILT, TOO_MANY_LOST };

// Rebuilds in place the data shards listed in `lost`, from the others:
// shards holds the k data shards, then the r recovery shards, and lost the
// numbers of those that are lost, in that order of numbering. Lost
// recovery shards are left as they are. TOO_MANY_LOST, and nothing
// touched, when fewer than k shards are left.
RebuildOutcome rebuild(Engine engine, int data_shards, int recovery_shards, std::span<const int> lost,
                       std::span<unsigned char* const> shards, std::size_t length);

// The field's arithmetic, for whoever checks the engines.
unsigned char field_multiply(unsigned char a, unsigned char b);
unsigned char field_inverse(unsigned char a);  // of a nonzero element

}  // namespace asciiconv::reed_solomon
