// --html: the web page that stands around each ASCII file encoding writes
// (page/page.h), and the name a page takes beside its INPUT.
#pragma once

#include <cstdint>
#include <string_view>

#include "codec/byte_stream.h"

namespace asciiconv::batch {

// What an output beside its INPUT adds to the INPUT's name: an ASCII file's
// suffix, or a page's.
constexpr std::string_view ASCII_SUFFIX = ".asc";
constexpr std::string_view PAGE_SUFFIX = ".html";

// What comes before an ASCII file's first line, and after its last line end.
void put_page_head(ByteSink& sink);
void put_page_tail(ByteSink& sink);

// The bytes the page adds to the ASCII file.
std::uint64_t page_size();

}  // namespace asciiconv::batch
