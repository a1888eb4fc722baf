// The codec written straight from the byte-at-a-time rules: one get() per
// byte read, one put() per byte written. Every fast variant must match it
// byte for byte, status for status, and leave the streams where it does.
#pragma once

#include "codec/codec.h"

namespace asciiconv::testing {

int plain_encode_to_ascii(ByteSource& input, ByteSink& output);
DecodeResult plain_decode_from_ascii(ByteSource& input, ByteSink& output);

}  // namespace asciiconv::testing
