// The field's tables, the generator, the inversion that rebuilding needs
// and the plain engine; ISA-L's engine sits in a file of its own.
#include "codec/reed_solomon.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "codec/reed_solomon_engines.h"

namespace asciiconv::reed_solomon {

namespace {

constexpr unsigned FIELD_POLYNOMIAL = 0x11D;
constexpr int TABLE_BYTES = 32;  // a coefficient's products with the 16 low and the 16 high nibbles

struct FieldTables {
    std::array<unsigned char, 512> exp{};  // twice round, so that a sum of two logarithms needs no reduction
    std::array<int, 256> log{};
};

// Walks through the powers of 2, which meet each of the 255 nonzero elements once before they come
// round to 1 again, so exp repeats after 255 entries.
constexpr FieldTables make_field_tables()
{
    FieldTables tables;
    unsigned value = 1;
    for (int power = 0; power < 255; ++power) {
        tables.exp[power] = static_cast<unsigned char>(value);
        tables.exp[power + 255] = static_cast<unsigned char>(value);
        tables.log[value] = power;
        value <<= 1;
        // Bit 8 set means the doubled value has outgrown a byte; the xor folds it back, so 0x80
        // becomes 0x100, then 0x1D.
        if (value & 0x100)
            value ^= FIELD_POLYNOMIAL;
    }
    return tables;
}

constexpr FieldTables FIELD = make_field_tables();

unsigned char multiply(unsigned char a, unsigned char b)
{
    // Zero has no logarithm and its entry in log stays 0, the same as that of 1, so without this
    // test 0 times b would come out as b.
    if (a == 0 || b == 0)
        return 0;
    // Two logarithms add up to 508 at most. For 2 times 0x80 the sum is 1 + 7, and exp[8] is 0x1D.
    return FIELD.exp[FIELD.log[a] + FIELD.log[b]];
}

// The logarithms of an element and its inverse add up to 255, where exp is 1 again. The argument
// must not be zero.
unsigned char inverse(unsigned char a) { return FIELD.exp[255 - FIELD.log[a]]; }

// Multiplication distributes over xor, so a byte's product is that of its low nibble xor that of
// its high one: 0xA7 takes table[7] and table[16 + 10].
void nibble_tables(unsigned char coefficient, unsigned char* table)
{
    for (int nibble = 0; nibble < 16; ++nibble) {
        table[nibble] = multiply(coefficient, static_cast<unsigned char>(nibble));
        table[16 + nibble] = multiply(coefficient, static_cast<unsigned char>(nibble << 4));
    }
}

// Gauss-Jordan elimination over the field; false when the matrix is
// singular, which a Cauchy generator's square parts never are.
bool invert(std::vector<unsigned char> matrix, int n, std::vector<unsigned char>& inverted)
{
    // Starts as the identity and goes through each row operation that matrix does; once matrix has
    // become the identity, this holds the inverse.
    inverted.assign(static_cast<std::size_t>(n) * n, 0);
    for (int i = 0; i < n; ++i)
        inverted[i * n + i] = 1;
    for (int column = 0; column < n; ++column) {
        // Any nonzero pivot serves, since the field's arithmetic is exact. With k = 2 and shard 0
        // lost, the first row is 0 1, so the pivot comes from the row below.
        int pivot = column;
        while (pivot < n && matrix[pivot * n + column] == 0)
            ++pivot;
        if (pivot == n)
            return false;
        if (pivot != column) {
            for (int j = 0; j < n; ++j) {
                std::swap(matrix[pivot * n + j], matrix[column * n + j]);
                std::swap(inverted[pivot * n + j], inverted[column * n + j]);
            }
        }
        unsigned char scale = inverse(matrix[column * n + column]);
        for (int j = 0; j < n; ++j) {
            matrix[column * n + j] = multiply(matrix[column * n + j], scale);
            inverted[column * n + j] = multiply(inverted[column * n + j], scale);
        }
        for (int row = 0; row < n; ++row) {
            // A copy, because the loop below clears this very entry while the rest of the row
            // still needs the factor. Subtraction in this field is xor, like addition.
            unsigned char factor = matrix[row * n + column];
            if (row == column || factor == 0)
                continue;
            for (int j = 0; j < n; ++j) {
                matrix[row * n + j] ^= multiply(factor, matrix[column * n + j]);
                inverted[row * n + j] ^= multiply(factor, inverted[column * n + j]);
            }
        }
    }
    return true;
}

bool runs_here(Engine engine)
{
    switch (engine) {
    case Engine::PORTABLE:
        return true;
    case Engine::AVX2:
        return avx2_built() && cpu_runs_avx2();
    case Engine::ISAL:
        return isal_built();
    }
    return false;
}

// Product's constructor picks its engine through this, so an engine that is not built or that the
// CPU lacks gets no work from it.
Engine runnable(Engine engine) { return runs_here(engine) ? engine : Engine::PORTABLE; }

}  // namespace

// The plain engine works through the shards a slice at a time, so that the
// output slice stays in the first-level cache while every input adds to it.
constexpr std::size_t PORTABLE_SLICE = 4096;

// Clears each output slice before summing into it, so no output may overlap an input. 10000 bytes
// go in slices of 4096, 4096 and 1808.
void portable_apply(int rows, int columns, const unsigned char* tables, const unsigned char* const* in,
                    unsigned char* const* out, std::size_t length)
{
    for (std::size_t start = 0; start < length; start += PORTABLE_SLICE) {
        std::size_t slice = std::min(PORTABLE_SLICE, length - start);
        for (int row = 0; row < rows; ++row) {
            unsigned char* target = out[row] + start;
            std::memset(target, 0, slice);
            for (int column = 0; column < columns; ++column) {
                const unsigned char* table = tables + TABLE_BYTES * (row * columns + column);
                const unsigned char* source = in[column] + start;
                for (std::size_t i = 0; i < slice; ++i)
                    target[i] ^= table[source[i] & 15] ^ table[16 + (source[i] >> 4)];
            }
        }
    }
}

unsigned char field_multiply(unsigned char a, unsigned char b) { return multiply(a, b); }

unsigned char field_inverse(unsigned char a) { return inverse(a); }

const char* engine_name(Engine engine)
{
    switch (engine) {
    case Engine::PORTABLE:
        return "portable";
    case Engine::AVX2:
        return "avx2";
    case Engine::ISAL:
        return "isa-l";
    }
    return "unknown";
}

const char* why_engine_cannot_run(Engine engine)
{
    if (runs_here(engine))
        return nullptr;
    if (engine == Engine::ISAL)
        return "built without ISA-L (libisal-dev, or a libisal.a for a static build)";
    return avx2_built() ? "this CPU lacks AVX2" : "not built for this target";
}

Engine fastest_engine()
{
    static const Engine fastest = runs_here(Engine::ISAL) ? Engine::ISAL : runnable(Engine::AVX2);
    return fastest;
}

// The matrix must hold exactly rows times columns coefficients: the tables are sized from the two
// counts, but the loop below runs over the matrix's own size.
Product::Product(Engine engine, int rows, int columns, std::span<const unsigned char> matrix)
    : engine_(runnable(engine)), rows_(rows), columns_(columns),
      tables_(static_cast<std::size_t>(TABLE_BYTES) * rows * columns)
{
    if (engine_ == Engine::ISAL) {
        isal_tables(rows, columns, matrix.data(), tables_.data());
        return;
    }
    for (std::size_t i = 0; i < matrix.size(); ++i)
        nibble_tables(matrix[i], tables_.data() + TABLE_BYTES * i);
}

void Product::apply(const unsigned char* const* in, unsigned char* const* out, std::size_t length) const
{
    if (rows_ == 0 || length == 0)
        return;
    switch (engine_) {
    case Engine::ISAL:
        isal_apply(rows_, columns_, tables_.data(), in, out, length);
        return;
    case Engine::AVX2:
        avx2_apply(rows_, columns_, tables_.data(), in, out, length);
        return;
    case Engine::PORTABLE:
        portable_apply(rows_, columns_, tables_.data(), in, out, length);
        return;
    }
}

// k + p is above every j, so the xor is never zero and has an inverse. With k = 4, p = 1 and j = 3
// the coefficient is the inverse of 5 xor 3, which is 6.
std::vector<unsigned char> recovery_rows(int data_shards, int recovery_shards)
{
    std::vector<unsigned char> rows(static_cast<std::size_t>(recovery_shards) * data_shards);
    for (int p = 0; p < recovery_shards; ++p) {
        for (int j = 0; j < data_shards; ++j)
            rows[p * data_shards + j] = inverse(static_cast<unsigned char>((data_shards + p) ^ j));
    }
    return rows;
}

Product recovery_encoder(Engine engine, int data_shards, int recovery_shards)
{
    return Product(engine, recovery_shards, data_shards, recovery_rows(data_shards, recovery_shards));
}

RebuildOutcome rebuild(Engine engine, int data_shards, int recovery_shards, std::span<const int> lost,
                       std::span<unsigned char* const> shards, std::size_t length)
{
    const int k = data_shards;
    std::vector<int> kept;
    std::vector<int> missing;
    for (int i = 0; i < k + recovery_shards; ++i) {
        bool is_lost = std::find(lost.begin(), lost.end(), i) != lost.end();
        // Data shards are numbered first, so recovery shards only fill the gaps. With k = 4, two
        // recovery shards and 1 and 4 lost, kept is 0, 2, 3, 5 and missing is 1.
        if (!is_lost && static_cast<int>(kept.size()) < k)
            kept.push_back(i);
        if (is_lost && i < k)
            missing.push_back(i);
    }
    if (missing.empty())
        return RebuildOutcome::REBUILT;
    if (static_cast<int>(kept.size()) < k)
        return RebuildOutcome::TOO_MANY_LOST;

    // The rows of the generator that gave the shards kept; its inverse
    // gives every data shard back from them.
    std::vector<unsigned char> generator = recovery_rows(k, recovery_shards);
    // A kept data shard gives a unit row, a kept recovery shard its generator row. The rows follow
    // the order of kept, and the inputs below must do the same.
    std::vector<unsigned char> taken(static_cast<std::size_t>(k) * k, 0);
    for (int row = 0; row < k; ++row) {
        int shard = kept[row];
        if (shard < k)
            taken[row * k + shard] = 1;
        else
            std::copy_n(generator.begin() + (shard - k) * k, k, taken.begin() + row * k);
    }
    std::vector<unsigned char> inverted;
    if (!invert(std::move(taken), k, inverted))
        return RebuildOutcome::TOO_MANY_LOST;

    std::vector<unsigned char> rows;
    // Row i of the inverse yields data shard i, so only the rows of the missing shards are
    // multiplied.
    for (int shard : missing)
        rows.insert(rows.end(), inverted.begin() + shard * k, inverted.begin() + (shard + 1) * k);
    std::vector<const unsigned char*> in;
    for (int shard : kept)
        in.push_back(shards[shard]);
    std::vector<unsigned char*> out;
    for (int shard : missing)
        out.push_back(shards[shard]);
    // No shard is in both kept and missing, so writing the outputs leaves the inputs as they were.
    Product(engine, static_cast<int>(missing.size()), k, rows).apply(in.data(), out.data(), length);
    return RebuildOutcome::REBUILT;
}

}  // namespace asciiconv::reed_solomon
