// Which kernels this CPU can run, found out once.
#include "codec/variants.h"

#include <array>

namespace asciiconv {

namespace {

struct RunnableVariants {
    std::array<CodecVariant, 3> list{};
    std::size_t count = 0;
};

RunnableVariants find_runnable_variants()
{
    RunnableVariants found;
    found.list[found.count++] = CodecVariant::PORTABLE;
#if ASCIICONV_X86_KERNELS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2"))
        found.list[found.count++] = CodecVariant::AVX2;
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi2"))
        found.list[found.count++] = CodecVariant::AVX512_VBMI;
#endif
    return found;
}

}  // namespace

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

const char* variant_name(CodecVariant variant)
{
    switch (variant) {
    case CodecVariant::PORTABLE:
        return "portable";
    case CodecVariant::AVX2:
        return "avx2";
    case CodecVariant::AVX512_VBMI:
        return "avx512vbmi";
    }
    return "unknown";
}

kernels::EncodeKernel encode_kernel(CodecVariant variant)
{
#if ASCIICONV_X86_KERNELS
    switch (variant) {
    case CodecVariant::AVX2:
        return kernels::encode_avx2;
    case CodecVariant::AVX512_VBMI:
        return kernels::encode_avx512_vbmi;
    case CodecVariant::PORTABLE:
        break;
    }
#else
    (void)variant;
#endif
    return kernels::encode_portable;
}

kernels::DecodeKernel decode_kernel(CodecVariant variant)
{
#if ASCIICONV_X86_KERNELS
    switch (variant) {
    case CodecVariant::AVX2:
        return kernels::decode_avx2;
    case CodecVariant::AVX512_VBMI:
        return kernels::decode_avx512_vbmi;
    case CodecVariant::PORTABLE:
        break;
    }
#else
    (void)variant;
#endif
    return kernels::decode_portable;
}

}  // namespace asciiconv
