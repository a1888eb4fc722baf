// The codec written straight from the byte-at-a-time rules: one get() per
// byte read, one put() per byte written. Every fast variant must match it
// byte for byte, status for status, and leave the streams where it does.
// The trailer line is read by the codec's own reader, which works a byte at
// a time for every variant; its grammar is checked against the reference.
#pragma once

#include "codec/codec.h"

namespace asciiconv::testing {

int plain_encode_to_ascii(ByteSource& input, ByteSink& output, EncodeOptions options = {});
DecodeResult plain_decode_from_ascii(ByteSource& input, ByteSink& output, DecodeOptions options = {});

}  // namespace asciiconv::testing
