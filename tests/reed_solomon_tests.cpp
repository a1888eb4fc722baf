// The Reed-Solomon code: both engines give the recovery shards that the
// field's definition gives, byte for byte, and rebuild any k of the k + r
// shards' data; one shard more lost is refused with nothing touched. An
// engine that this build or CPU lacks (ISA-L, AVX2) is skipped.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/reed_solomon.h"

namespace asciiconv::testing {
namespace {

using namespace reed_solomon;
using Shards = std::vector<std::vector<unsigned char>>;

// Multiplication in GF(2^8) modulo 0x11D, bit by bit, without the code's tables.
unsigned char slow_multiply(unsigned char a, unsigned char b)
{
    unsigned product = 0;
    unsigned shifted = a;
    for (int bit = 0; bit < 8; ++bit) {
        // Addition in this field is exclusive or, so each set bit of b folds in a times that power
        // of two, with no carries between bits.
        if (b & (1u << bit))
            product ^= shifted;
        // Doubling must keep the value within eight bits: when bit 8 appears, the exclusive or
        // with 0x11D clears it and folds the remainder back. For example 0x80 becomes 0x100, then
        // 0x1D.
        shifted <<= 1;
        if (shifted & 0x100)
            shifted ^= 0x11D;
    }
    return static_cast<unsigned char>(product);
}

// Tries each nonzero candidate until the product is 1, so it depends on slow_multiply alone. Zero
// has no inverse; the search then fails and 0 comes back.
unsigned char slow_inverse(unsigned char a)
{
    for (unsigned candidate = 1; candidate < 256; ++candidate) {
        if (slow_multiply(a, static_cast<unsigned char>(candidate)) == 1)
            return static_cast<unsigned char>(candidate);
    }
    return 0;
}

// The same seed, count and length give the same bytes again. The rebuild tests rely on this to
// regenerate the original data instead of keeping a copy of it.
Shards random_shards(int count, std::size_t length, unsigned seed)
{
    std::mt19937 generator(seed);
    Shards shards(count, std::vector<unsigned char>(length));
    for (auto& shard : shards) {
        for (auto& byte : shard)
            byte = static_cast<unsigned char>(generator());
    }
    return shards;
}

// The recovery shards as the code defines them: shard p is the sum over j
// of data_j / ((k + p) xor j).
Shards defined_recovery(const Shards& data, int r)
{
    int k = static_cast<int>(data.size());
    std::size_t length = data.empty() ? 0 : data[0].size();
    // Starts at zero because the loops below accumulate each data shard's term into it.
    Shards recovery(r, std::vector<unsigned char>(length, 0));
    for (int p = 0; p < r; ++p) {
        for (int j = 0; j < k; ++j) {
            // The divisor is never zero, since j is below k and k + p is not, so the two differ.
            // With k 3, p 0 and j 1 it is 3 xor 1 = 2, whose inverse is 0x8E. The cast loses
            // nothing as long as k + r stays within 256.
            unsigned char coefficient = slow_inverse(static_cast<unsigned char>((k + p) ^ j));
            for (std::size_t i = 0; i < length; ++i)
                recovery[p][i] ^= slow_multiply(coefficient, data[j][i]);
        }
    }
    return recovery;
}

// Runs one engine's encoder over whole shards. It needs at least one data shard, because the
// length is read from the first, and all shards must have that length.
Shards encoded(Engine engine, const Shards& data, int r)
{
    int k = static_cast<int>(data.size());
    std::size_t length = data[0].size();
    // The nonzero fill makes the comparison fail if an encoder adds to what the output already
    // holds, or leaves bytes at the end of a shard unwritten.
    Shards recovery(r, std::vector<unsigned char>(length, 0xA5));
    std::vector<const unsigned char*> in;
    for (const auto& shard : data)
        in.push_back(shard.data());
    // These pointers lead into the buffers of recovery, which must not be resized between here and
    // the apply call.
    std::vector<unsigned char*> out;
    for (auto& shard : recovery)
        out.push_back(shard.data());
    recovery_encoder(engine, k, r).apply(in.data(), out.data(), length);
    return recovery;
}

// One stripe shape: k data shards and r recovery shards, each of length bytes.
struct Geometry {
    int k;
    int r;
    std::size_t length;
};

// Lengths around the engines' vector widths and slices, row counts around
// the rows a pass takes; stripes from one shard to the field's limit.
const Geometry GEOMETRIES[] = {
    {1, 1, 1},    {1, 254, 7},   {2, 1, 15},     {3, 2, 16},    {5, 3, 31},  {10, 4, 32},
    {17, 5, 33},  {20, 1, 63},   {32, 8, 64},    {200, 10, 65}, {100, 100, 100},
    {242, 13, 4097}, {254, 1, 5000}, {127, 128, 257}, {64, 16, 9000},
    {6, 5, 1023},  {7, 6, 1024},  {9, 7, 1089},  {228, 11, 3072}, {3, 9, 2111},
};

std::string describe(const Geometry& geometry)
{
    return "k " + std::to_string(geometry.k) + " r " + std::to_string(geometry.r) + " length " +
           std::to_string(geometry.length);
}

class EngineTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        // A null reason means the engine can run. Skipping in SetUp keeps the test body from
        // running, so no engine code is called on a machine that lacks it.
        if (const char* why = why_engine_cannot_run(GetParam()))
            GTEST_SKIP() << engine_name(GetParam()) << ": " << why;
    }
};

// Covers all 65536 products and the 255 inverses; zero is left out of the inverse check because it
// has none.
TEST(ReedSolomonField, MultiplicationAndInverseAgreeWithTheBitwiseDefinition)
{
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned b = 0; b < 256; ++b) {
            ASSERT_EQ(field_multiply(a, b), slow_multiply(a, b)) << a << " * " << b;
        }
        if (a != 0) {
            ASSERT_EQ(field_inverse(a), slow_inverse(a)) << a;
        }
    }
}

TEST_P(EngineTest, RecoveryShardsAreTheDefinedSums)
{
    unsigned seed = 1;
    for (const Geometry& geometry : GEOMETRIES) {
        // Each geometry gets its own seed, so its data differs from the others' yet is the same on
        // every run.
        Shards data = random_shards(geometry.k, geometry.length, seed++);
        EXPECT_EQ(encoded(GetParam(), data, geometry.r), defined_recovery(data, geometry.r)) << describe(geometry);
    }
}

TEST_P(EngineTest, GivesThePlainEnginesBytes)
{
    unsigned seed = 100;
    for (const Geometry& geometry : GEOMETRIES) {
        Shards data = random_shards(geometry.k, geometry.length, seed++);
        EXPECT_EQ(encoded(GetParam(), data, geometry.r), encoded(Engine::PORTABLE, data, geometry.r))
            << describe(geometry);
    }
}

// Which shards of a stripe of k + r a case loses.
using LossPattern = std::vector<int> (*)(int k, int r);

// Loses data from the front, then recovery shards from the end if r exceeds k. With k 3 and r 9 it
// gives 0, 1, 2, then 11 down to 6, leaving only recovery shards 3, 4 and 5 to rebuild from.
std::vector<int> first_data(int k, int r)
{
    std::vector<int> lost;
    for (int i = 0; i < std::min(k, r); ++i)
        lost.push_back(i);
    for (int i = k + r - 1; static_cast<int>(lost.size()) < r; --i)
        lost.push_back(i);
    return lost;
}

// Loses data from the back, then recovery shards from the front. With k 10 and r 4 it gives 9, 8,
// 7, 6, so rebuild also meets a list in descending order.
std::vector<int> last_data(int k, int r)
{
    std::vector<int> lost;
    for (int i = k - 1; i >= 0 && static_cast<int>(lost.size()) < r; --i)
        lost.push_back(i);
    for (int i = k; static_cast<int>(lost.size()) < r; ++i)
        lost.push_back(i);
    return lost;
}

std::vector<int> scattered(int k, int r)
{
    std::vector<int> all(k + r);
    for (int i = 0; i < k + r; ++i)
        all[i] = i;
    // Seeding from k and r makes repeated calls for one geometry return the same losses.
    std::mt19937 generator(static_cast<unsigned>(k * 1000 + r));
    std::shuffle(all.begin(), all.end(), generator);
    all.resize(r);
    return all;
}

// Half data, half recovery shards: the rebuild must use recovery shards
// beside the surviving data.
std::vector<int> data_and_recovery(int k, int r)
{
    std::vector<int> lost;
    for (int i = 0; i < r / 2 && i < k; ++i)
        lost.push_back(2 * i < k ? 2 * i : i);
    // Recovery shards from the front fill the list up to r entries. With k 10 and r 4 the result
    // is 0, 2, 10, 11.
    for (int i = k; static_cast<int>(lost.size()) < r; ++i)
        lost.push_back(i);
    return lost;
}

const LossPattern PATTERNS[] = {first_data, last_data, scattered, data_and_recovery};

// An index in lost counts through shards: below k it is a data shard, from k on a recovery shard.
struct Stripe {
    Shards shards;  // data, then recovery
    std::vector<int> lost;

    // The pointers lead into this stripe's own buffers, so what rebuild writes shows up in shards.
    // They go stale if a shard is resized.
    std::vector<unsigned char*> pointers()
    {
        std::vector<unsigned char*> all;
        for (auto& shard : shards)
            all.push_back(shard.data());
        return all;
    }
};

Stripe damaged_stripe(Engine engine, const Geometry& geometry, const std::vector<int>& lost, unsigned seed)
{
    Stripe stripe;
    stripe.shards = random_shards(geometry.k, geometry.length, seed);
    Shards recovery = encoded(engine, stripe.shards, geometry.r);
    stripe.shards.insert(stripe.shards.end(), recovery.begin(), recovery.end());
    stripe.lost = lost;
    // The recovery shards are already computed, so overwriting now destroys only the lost
    // contents. The buffers keep their full length, giving rebuild room to write.
    for (int shard : lost) {
        std::fill(stripe.shards[shard].begin(), stripe.shards[shard].end(), 0xEE);
    }
    return stripe;
}

TEST_P(EngineTest, ExactlyRLostShardsAreRebuilt)
{
    unsigned seed = 200;
    for (const Geometry& geometry : GEOMETRIES) {
        for (LossPattern pattern : PATTERNS) {
            std::vector<int> lost = pattern(geometry.k, geometry.r);
            Shards original = random_shards(geometry.k, geometry.length, seed);
            // The seed is the one just used for original, so both hold the same data; it advances
            // only after this call.
            Stripe stripe = damaged_stripe(GetParam(), geometry, lost, seed++);
            std::vector<unsigned char*> shards = stripe.pointers();
            ASSERT_EQ(rebuild(GetParam(), geometry.k, geometry.r, stripe.lost, shards, geometry.length),
                      RebuildOutcome::REBUILT)
                << describe(geometry);
            // Only the data shards are compared; the contents of lost recovery shards after a
            // rebuild are not checked here.
            for (int j = 0; j < geometry.k; ++j)
                ASSERT_EQ(stripe.shards[j], original[j]) << describe(geometry) << " data shard " << j;
        }
    }
}

TEST_P(EngineTest, OneShardMoreThanRIsRefusedAndNothingTouched)
{
    unsigned seed = 300;
    for (const Geometry& geometry : GEOMETRIES) {
        std::vector<int> lost = scattered(geometry.k, geometry.r);
        // Adds the lowest index that scattered left out, giving r + 1 distinct losses and only k -
        // 1 survivors, one too few to solve for the data.
        for (int i = 0; i < geometry.k + geometry.r; ++i) {
            if (std::find(lost.begin(), lost.end(), i) == lost.end()) {
                lost.push_back(i);
                break;
            }
        }
        Stripe stripe = damaged_stripe(GetParam(), geometry, lost, seed++);
        // Copied after the damage, so the comparison below also notices any write into the shards
        // filled with 0xEE.
        Shards before = stripe.shards;
        std::vector<unsigned char*> shards = stripe.pointers();
        EXPECT_EQ(rebuild(GetParam(), geometry.k, geometry.r, stripe.lost, shards, geometry.length),
                  RebuildOutcome::TOO_MANY_LOST)
            << describe(geometry);
        EXPECT_EQ(stripe.shards, before) << describe(geometry);
    }
}

// The plain engine's rebuild of another engine's shards and back: a file
// written where ISA-L is can be repaired where it is not.
TEST_P(EngineTest, RebuildsWhatThePlainEngineEncodedAndBack)
{
    // The first engine of a pair encodes and the second rebuilds.
    const Engine pairs[][2] = {{GetParam(), Engine::PORTABLE}, {Engine::PORTABLE, GetParam()}};
    unsigned seed = 400;
    for (const auto& pair : pairs) {
        for (const Geometry& geometry : GEOMETRIES) {
            Shards original = random_shards(geometry.k, geometry.length, seed);
            Stripe stripe = damaged_stripe(pair[0], geometry, scattered(geometry.k, geometry.r), seed++);
            std::vector<unsigned char*> shards = stripe.pointers();
            ASSERT_EQ(rebuild(pair[1], geometry.k, geometry.r, stripe.lost, shards, geometry.length),
                      RebuildOutcome::REBUILT);
            for (int j = 0; j < geometry.k; ++j)
                ASSERT_EQ(stripe.shards[j], original[j]) << describe(geometry) << " data shard " << j;
        }
    }
}

// Every listed engine is instantiated, whether or not it can run here; SetUp decides that at run
// time.
INSTANTIATE_TEST_SUITE_P(Engines, EngineTest, ::testing::ValuesIn(EVERY_ENGINE),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so ISA-L gets a spelling of its own.
                             return info.param == Engine::ISAL ? std::string("isal") : engine_name(info.param);
                         });

}  // namespace
}  // namespace asciiconv::testing
