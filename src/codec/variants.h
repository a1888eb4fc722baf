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
    // The lines whose ends the encode kernel puts in place: at least this
    // many characters long, ended by at most this many bytes.
    int narrowest_line;
    int longest_line_end;
    kernels::DecodeKernel decode;
    const kernels::HashKernel& hash;
};

inline bool lays_out_lines(const VariantDescriptor& descriptor, const kernels::BodyLines& lines)
{
    return lines.length >= descriptor.narrowest_line && lines.end_length <= descriptor.longest_line_end;
}

// The descriptor of a variant; one not built for this target (the x86
// kernels elsewhere) gives the portable one.
const VariantDescriptor& descriptor_of(CodecVariant variant);

// The fastest variant this CPU runs, found out once.
CodecVariant fastest_variant();

}  // namespace asciiconv
