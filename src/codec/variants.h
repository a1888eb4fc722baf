// The variants of the codec built for this target, one descriptor each:
// whether this CPU runs it and what that takes, its two kernels and the
// build of the trailer line's hash that goes with them. The encoder, the
// decoder and the benchmarks take their kernels from here.
#pragma once

#include "codec/codec.h"
#include "codec/content_hash.h"
#include "codec/kernels.h"

namespace asciiconv {

struct VariantDescriptor {
    CodecVariant variant;
    bool (*runs_here)();
    const char* needs;  // why it cannot run where runs_here says no
    kernels::EncodeKernel encode;
    kernels::DecodeKernel decode;
    const kernels::HashKernel& hash;
};

// The descriptor of a variant; one not built for this target (the x86
// kernels elsewhere) gives the portable one.
const VariantDescriptor& descriptor_of(CodecVariant variant);

// The fastest variant this CPU runs, found out once.
CodecVariant fastest_variant();

}  // namespace asciiconv
