/*
 * Reads the text for the repair in bounded pieces: as lines, as a run of alphabet characters with
 * everything else filtered out, or merely counted to find an offset. All of it goes through
 * Reading::read, which turns a failure into an empty read and keeps it in `failed`. The readers
 * above it therefore stop in the same way at the end of the text and on a failure, and only that
 * flag tells the two apart.
 */
#include "recovery/text_reading.h"

#include <algorithm>
#include <cstring>

#include "format/ascii_format.h"

namespace asciiconv::recovery {

namespace {

constexpr std::size_t LINES_BUFFER = 1 << 20;
constexpr std::size_t COUNTING_PIECE = 1 << 16;

bool is_line_end_byte(unsigned char c) { return c == '\r' || c == '\n'; }

// is_alphabet over many bytes at once: the distance from the alphabet's
// base of a byte outside it is ALPHABET_SIZE or more, or wraps around.
bool all_alphabet(const unsigned char* bytes, std::size_t n)
{
    static_assert(ALPHABET_SIZE == 64, "one shift tells a distance of ALPHABET_SIZE or more");
    unsigned outside = 0;
    // The shift leaves 0 for distances up to 63; a distance of 64 gives 1, and a byte just below
    // the base wraps around to 255 and gives 3. One such byte is enough to make `outside` nonzero.
    for (std::size_t i = 0; i < n; ++i)
        outside |= static_cast<unsigned char>(bytes[i] - ALPHABET_BASE) >> 6;
    return outside == 0;
}

std::size_t keep_alphabet_one_by_one(const unsigned char* bytes, std::size_t n, unsigned char* out)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Each byte is written first and the position moves on only if it counts, so the next byte
        // overwrites a rejected one. `kept` never passes `i`, which is why filtering in place
        // works.
        out[kept] = bytes[i];
        kept += is_alphabet(bytes[i]) ? 1 : 0;
    }
    return kept;
}

// The alphabet's characters of n bytes, put at `out` (which may be
// `bytes` itself): how many. A line of the body that holds nothing else
// goes over whole.
std::size_t keep_alphabet(const unsigned char* bytes, std::size_t n, unsigned char* out)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n;) {
        const void* found = std::memchr(bytes + i, '\n', n - i);
        const std::size_t end = found ? static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes) : n;
        std::size_t line = end - i;
        // Without dropping the '\r', each line ending in CRLF would fail the whole-line test and
        // be filtered byte by byte.
        if (line > 0 && bytes[i + line - 1] == '\r')
            --line;
        if (all_alphabet(bytes + i, line)) {
            // Source and target overlap when filtering in place, hence memmove.
            std::memmove(out + kept, bytes + i, line);
            kept += line;
        } else {
            kept += keep_alphabet_one_by_one(bytes + i, line, out + kept);
        }
        i = found ? end + 1 : n;
    }
    return kept;
}

}  // namespace

std::size_t Reading::read(std::uint64_t offset, unsigned char* into, std::size_t n)
{
    // Keeps asking after short reads, so fewer than n bytes means the end of the text. After a
    // failure even the bytes already read are disowned, and later calls return 0 without reading.
    std::size_t held = 0;
    while (held < n && !failed) {
        long got = text.read_at(offset + held, into + held, n - held);
        if (got < 0)
            failed = true;
        if (got <= 0)
            break;
        held += static_cast<std::size_t>(got);
    }
    return failed ? 0 : held;
}

Lines::Lines(Reading& reading, std::uint64_t from) : reading_(reading), buffer_(LINES_BUFFER), next_(from) {}

bool Lines::fill_from(std::uint64_t offset)
{
    buffer_start_ = offset;
    held_ = reading_.read(offset, buffer_.data(), buffer_.size());
    return held_ > 0;
}

// Empty lines are never given, since a whole run of line end bytes is skipped at once. The line is
// a view into the buffer, so it holds only until the next call, which may refill that buffer.
bool Lines::next()
{
    bool skipped_line_end = false;
    for (;;) {
        if (next_ < buffer_start_ || next_ >= buffer_start_ + held_) {
            if (!fill_from(next_))
                return false;
        }
        std::size_t i = next_ - buffer_start_;
        while (i < held_ && is_line_end_byte(buffer_[i])) {
            ++i;
            skipped_line_end = true;
        }
        next_ = buffer_start_ + i;
        if (i < held_)
            break;
    }
    // A line longer than the buffer comes in pieces, and a piece continues the one before it only
    // if that one was cut and no line end was skipped since.
    begins_line_ = !piece_cut_ || skipped_line_end;
    std::size_t i = next_ - buffer_start_;
    auto line_end = [&] {
        std::size_t end = i;
        while (end < held_ && !is_line_end_byte(buffer_[end]))
            ++end;
        return end;
    };
    std::size_t end = line_end();
    if (end == held_ && held_ == buffer_.size() && i > 0) {  // it may go on past the buffer: read it from its start
        if (!fill_from(next_))
            return false;
        i = 0;
        end = line_end();
    }
    line_ = std::string_view(reinterpret_cast<const char*>(buffer_.data() + i), end - i);
    start_ = next_;
    // Also true when the line happens to end exactly with the buffer; the line end skipped by the
    // next call then shows that a new line begins.
    piece_cut_ = end == held_;
    next_ = start_ + line_.size();
    return true;
}

CharCursor::CharCursor(Reading& reading, std::uint64_t from, std::uint64_t to, std::size_t chunk)
    : reading_(reading), next_(from), to_(std::max(from, to)), chunk_(chunk)
{
}

// The text is read behind the characters held and left there filtered.
bool CharCursor::read_more()
{
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_, to_ - next_));
    if (capacity_ - end_ < want) {
        const std::size_t held = end_ - begin_;
        // Characters are moved down only when that leaves room for as many again besides `want`;
        // otherwise the buffer at least doubles, so moves stay rare. With 100 held and 50 wanted,
        // a capacity of 250 moves them, while 200 grows to 400.
        if (capacity_ < 2 * held + want) {
            capacity_ = std::max(2 * capacity_, 2 * held + want);
            std::unique_ptr<unsigned char[]> larger(new unsigned char[capacity_]);
            if (held > 0)
                std::memcpy(larger.get(), buffer_.get() + begin_, held);
            buffer_ = std::move(larger);
        } else {
            std::memmove(buffer_.get(), buffer_.get() + begin_, held);
        }
        begin_ = 0;
        end_ = held;
    }
    const std::size_t n = reading_.read(next_, buffer_.get() + end_, want);
    if (n == 0) {
        // Nothing more will come, by end or by failure, so the range is closed and callers' loops
        // end.
        next_ = to_;
        return false;
    }
    // `end_` advances by the characters kept but `next_` by the bytes read. A piece without a
    // single alphabet character still returns true, so callers must test again and not assume
    // progress.
    end_ += keep_alphabet(buffer_.get() + end_, n, buffer_.get() + end_);
    next_ += n;
    return true;
}

bool CharCursor::holds(std::uint64_t end)
{
    while (total() < end) {
        if (at_end() || !read_more())
            return false;
    }
    return true;
}

void CharCursor::release_before(std::uint64_t index)
{
    if (index <= first_)
        return;
    // An index past what is held drops only what is held. No bytes move here; read_more reclaims
    // the space when it runs short.
    const std::size_t dropped = static_cast<std::size_t>(std::min<std::uint64_t>(index - first_, end_ - begin_));
    begin_ += dropped;
    first_ += dropped;
}

// Reads the rest of the range but keeps only its last n characters, dropping the older ones after
// each piece so that memory does not grow with the range.
void CharCursor::read_to_end(std::size_t n)
{
    while (!at_end() && read_more()) {
        if (end_ - begin_ > n)
            release_before(total() - n);
    }
}

// Gives the offset just after the count-th alphabet character. When the text runs out first, the
// result is `to` and `held` is below `count`. For two lines of five characters with '\n' between
// them, a count of 7 gives 8.
std::uint64_t offset_after_chars(Reading& reading, std::uint64_t from, std::uint64_t to, std::uint64_t count,
                                 std::uint64_t& held)
{
    std::vector<unsigned char> piece(COUNTING_PIECE);
    held = 0;
    for (std::uint64_t at = from; at < to && held < count;) {
        std::size_t n = reading.read(at, piece.data(), static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), to - at)));
        if (n == 0)
            break;
        for (std::size_t i = 0; i < n; ++i) {
            held += is_alphabet(piece[i]) ? 1 : 0;
            if (held == count)
                return at + i + 1;
        }
        at += n;
    }
    return to;
}

// The same count taken backwards, giving the offset of the count-th character from the end: in
// those two lines, a count of 7 gives 3.
std::uint64_t offset_of_last_chars(Reading& reading, std::uint64_t from, std::uint64_t to, std::uint64_t count,
                                   std::uint64_t& held)
{
    std::vector<unsigned char> piece(COUNTING_PIECE);
    held = 0;
    for (std::uint64_t end = to; end > from && held < count;) {
        const std::uint64_t start = end - std::min<std::uint64_t>(piece.size(), end - from);
        const std::size_t n = static_cast<std::size_t>(end - start);
        // A short piece would leave a gap before `end` and miscount, so anything but a full read
        // stops the search.
        if (reading.read(start, piece.data(), n) != n)
            break;
        for (std::size_t i = n; i-- > 0;) {
            held += is_alphabet(piece[i]) ? 1 : 0;
            if (held == count)
                return start + i;
        }
        end = start;
    }
    return from;
}

}  // namespace asciiconv::recovery
