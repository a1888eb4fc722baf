/*
 * Copies the header, then the body stripped of its old breaks, then the end marker and the rest.
 */
#include "support/rewrapped.h"

#include <algorithm>

#include "format/ascii_format.h"

namespace asciiconv::testing {

Bytes rewrapped(const Bytes& file, std::size_t every, const std::string& line_end)
{
    auto body = file.begin() + HEADER_LENGTH;
    auto marker = std::find(body, file.end(), END_BYTE);
    Bytes changed(file.begin(), body);
    std::size_t characters = 0;
    for (auto at = body; at != marker; ++at) {
        if (*at == LINE_BREAK || *at == LINE_FEED)
            continue;
        changed.push_back(*at);
        // Only kept characters count: with `every` 76, breaks follow the 76th and 152nd, even
        // right before the marker. `every` must not be 0.
        if (++characters % every == 0)
            changed.insert(changed.end(), line_end.begin(), line_end.end());
    }
    changed.insert(changed.end(), marker, file.end());
    return changed;
}

}  // namespace asciiconv::testing
