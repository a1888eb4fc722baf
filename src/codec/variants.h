// The kernels behind each variant, for the encoder, the decoder and the
// benchmarks.
#pragma once

#include "codec/codec.h"
#include "codec/kernels.h"

namespace asciiconv {

CodecVariant fastest_variant();

kernels::EncodeKernel encode_kernel(CodecVariant variant);
kernels::DecodeKernel decode_kernel(CodecVariant variant);

}  // namespace asciiconv
