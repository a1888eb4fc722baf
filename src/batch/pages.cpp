/*
 * Hands a web page's head and tail to a sink, and adds up their sizes for callers.
 */
#include "batch/pages.h"

#include "batch/fencing.h"
#include "page/page.h"

namespace asciiconv::batch {

void put_page_head(ByteSink& sink) { put_text(sink, page::page_head()); }

void put_page_tail(ByteSink& sink) { put_text(sink, page::page_tail()); }

std::uint64_t page_size() { return page::page_head().size() + page::page_tail().size(); }

}  // namespace asciiconv::batch
