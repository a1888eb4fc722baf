// -d and -t over the parts of a split file: the whole file put together
// from its parts, in whatever order they come, and checked before it goes
// anywhere.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "batch/options.h"
#include "batch/parts.h"
#include "codec/codec.h"
#include "files/committed_output.h"
#include "files/files.h"

namespace asciiconv::batch {

struct Preamble {
    bool header;                    // false: the input ended first
    std::optional<PartPlace> place; // the part's place line stood right before the header
};

// Reads the text before the next header, leaving the header unread, and
// tells whether the line right before it places a part. A HEADER_BYTE that
// a window's end cuts off from what follows it is taken for the header.
Preamble read_to_header(ByteSource& input);

// Joins the parts given as INPUTs, the first already open and read up to its
// first part's header, into the output made for the run (with -t, null:
// into nothing). An exit status.
int join_parts(const Options& options, files::FileSource& first, const std::string& first_shown,
               const PartPlace& first_place, std::unique_ptr<files::CommittedOutput> output);

// A part decoded as a file of its own is refused: it is only a slice of the
// file wanted. False once told.
bool refuse_a_lone_part(const DecodeResult& result, const std::string& shown);

}  // namespace asciiconv::batch
