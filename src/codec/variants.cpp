// The table of variants, slowest first, and which of them this CPU runs.
#include "codec/variants.h"

#include <array>

namespace asciiconv {

namespace {

bool runs_anywhere() { return true; }

constexpr VariantDescriptor VARIANTS[] = {
    {CodecVariant::PORTABLE, "portable", runs_anywhere, kernels::encode_portable, kernels::decode_portable,
     kernels::HASH_PORTABLE},
#if ASCIICONV_X86_KERNELS
    {CodecVariant::AVX2, "avx2", kernels::cpu_runs_avx2, kernels::encode_avx2, kernels::decode_avx2,
     kernels::HASH_AVX2},
    {CodecVariant::AVX512_VBMI, "avx512vbmi", kernels::cpu_runs_avx512_vbmi, kernels::encode_avx512_vbmi,
     kernels::decode_avx512_vbmi, kernels::HASH_AVX2},  // every AVX-512 VBMI CPU has AVX2
#endif
#if ASCIICONV_NEON_KERNELS
    // The baseline build of the hash is the library's NEON code on 64-bit ARM.
    {CodecVariant::NEON, "neon", kernels::cpu_runs_neon, kernels::encode_neon, kernels::decode_neon,
     kernels::HASH_PORTABLE},
#endif
};

struct RunnableVariants {
    std::array<CodecVariant, std::size(VARIANTS)> list{};
    std::size_t count = 0;
};

RunnableVariants find_runnable_variants()
{
    RunnableVariants found;
    for (const VariantDescriptor& descriptor : VARIANTS) {
        if (descriptor.runs_here())
            found.list[found.count++] = descriptor.variant;
    }
    return found;
}

}  // namespace

const VariantDescriptor& descriptor_of(CodecVariant variant)
{
    for (const VariantDescriptor& descriptor : VARIANTS) {
        if (descriptor.variant == variant)
            return descriptor;
    }
    return VARIANTS[0];
}

std::span<const CodecVariant> runnable_variants()
{
    static const RunnableVariants found = find_runnable_variants();
    return {found.list.data(), found.count};
}

CodecVariant fastest_variant()
{
    static const CodecVariant fastest = runnable_variants().back();
    return fastest;
}

const char* variant_name(CodecVariant variant) { return descriptor_of(variant).name; }

ContentHash new_content_hash() { return ContentHash(descriptor_of(fastest_variant()).hash); }

}  // namespace asciiconv
