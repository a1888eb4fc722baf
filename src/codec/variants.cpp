// The table of variants, slowest first, and which of them this CPU runs.
#include "codec/variants.h"

#include <array>

namespace asciiconv {

namespace {

// Keeps the portable row runnable on every CPU, so the list of runnable variants is never empty.
bool runs_anywhere() { return true; }

// Row order carries meaning: row 0 must stay the portable one, the fallback of descriptor_of, and
// the last runnable row is taken as the fastest.
constexpr VariantDescriptor VARIANTS[] = {
    {CodecVariant::PORTABLE, runs_anywhere, "", kernels::encode_portable, 8, 2, kernels::decode_portable,
     kernels::HASH_PORTABLE},
#if ASCIICONV_X86_KERNELS
    {CodecVariant::AVX2, kernels::cpu_runs_avx2, "this CPU lacks one of AVX2, BMI1, BMI2 and POPCNT",
     kernels::encode_avx2, 32, 2, kernels::decode_avx2, kernels::HASH_AVX2},
    {CodecVariant::AVX512_VBMI, kernels::cpu_runs_avx512_vbmi,
     "this CPU lacks one of AVX-512 F, BW, VBMI and VBMI2, BMI1, BMI2 and POPCNT", kernels::encode_avx512_vbmi, 64,
     1, kernels::decode_avx512_vbmi, kernels::HASH_AVX2},  // every AVX-512 VBMI CPU has AVX2
#endif
#if ASCIICONV_NEON_KERNELS
    // The baseline build of the hash is the library's NEON code on 64-bit ARM.
    {CodecVariant::NEON, kernels::cpu_runs_neon, "this CPU lacks NEON", kernels::encode_neon, 64, 2,
     kernels::decode_neon, kernels::HASH_PORTABLE},
#endif
};

// Sized for the whole table, so filling it cannot overflow; only the first count entries are
// meaningful.
struct RunnableVariants {
    std::array<CodecVariant, std::size(VARIANTS)> list{};
    std::size_t count = 0;
};

RunnableVariants find_runnable_variants()
{
    // Table order is kept: an x86 build on a CPU with AVX2 but without VBMI gives PORTABLE, AVX2
    // and a count of 2.
    RunnableVariants found;
    for (const VariantDescriptor& descriptor : VARIANTS) {
        if (descriptor.runs_here())
            found.list[found.count++] = descriptor.variant;
    }
    return found;
}

const VariantDescriptor* built_descriptor(CodecVariant variant)
{
    for (const VariantDescriptor& descriptor : VARIANTS) {
        if (descriptor.variant == variant)
            return &descriptor;
    }
    return nullptr;
}

}  // namespace

const VariantDescriptor& descriptor_of(CodecVariant variant)
{
    const VariantDescriptor* descriptor = built_descriptor(variant);
    return descriptor ? *descriptor : VARIANTS[0];
}

std::span<const CodecVariant> runnable_variants()
{
    // Static, because the returned span points into it; the CPU checks run on the first call only.
    static const RunnableVariants found = find_runnable_variants();
    return {found.list.data(), found.count};
}

CodecVariant fastest_variant()
{
    // back() needs a non-empty list, which the portable row guarantees.
    static const CodecVariant fastest = runnable_variants().back();
    return fastest;
}

const char* why_variant_cannot_run(CodecVariant variant)
{
    // Looked up without the portable fallback of descriptor_of, which would make an unbuilt
    // variant seem runnable. Null means it can run.
    const VariantDescriptor* descriptor = built_descriptor(variant);
    if (!descriptor)
        return "not built for this target";
    return descriptor->runs_here() ? nullptr : descriptor->needs;
}

const char* variant_name(CodecVariant variant)
{
    switch (variant) {
    case CodecVariant::PORTABLE:
        return "portable";
    case CodecVariant::AVX2:
        return "avx2";
    case CodecVariant::AVX512_VBMI:
        return "avx512vbmi";
    case CodecVariant::NEON:
        return "neon";
    }
    return "unknown";
}

// Hashes with the kernel in the fastest runnable variant's row, whichever variant does the coding.
ContentHash new_content_hash() { return ContentHash(descriptor_of(fastest_variant()).hash); }

}  // namespace asciiconv
