// The channel reader. The strict decoder reads the input itself for as long
// as its rules let it; the reader takes over only where they stop it:
//
// - before the header. What comes before it is put aside while the header
//   is looked for. A trailer line (or an end marker) found first means the
//   header's control bytes were dropped: the body is the characters that
//   the line's size counts, counted back from it.
// - at a header that is not at the start of its line (a quote prefix before
//   it), and at a byte outside the alphabet in the body. From there the rest
//   is put aside until a trailer line shows whether the file has one. With
//   one, what was put aside is read again through the channels' rules;
//   without, it is handed back to the strict decoder as it came.
// - after the end marker, where the trailer line is looked for on the lines
//   that begin within a bound, in any of the channels' forms.
//
// Reading through the channels' rules, each line loses the quote prefix that
// the trailer line's own line shows, quoted-printable is undone when that
// line shows it, and of the rest only the alphabet counts; an end marker
// ends the body. The trailer line itself is made plain (its tag whole, its
// fields one blank apart) and read by the format's own reader.
#include "channels/channel_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "channels/quoted_printable.h"
#include "codec/body_decoder.h"
#include "codec/trailer_line.h"
#include "codec/variants.h"
#include "format/begin_line.h"
#include "format/trailer.h"

namespace asciiconv {

namespace {

constexpr std::size_t LINE_HEAD = 4096;      // the most of a line kept to look at
constexpr int CONTINUATION_LINES = 4;        // lines a trailer line may be broken into
constexpr std::size_t PREFIX_MAX = 8;        // the longest quote prefix taken from the header's line
constexpr std::size_t UNBOUNDED = SIZE_MAX;  // a search that ends at the next file or the input's end only
constexpr std::size_t SPILL_CHUNK = 16 * 1024;

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// A line that carries the trailer line in any form a channel leaves it:
// quoted, quoted-printable, its tag or its first byte damaged. None of these
// can be body characters: the alphabet ends at "o".
bool carries_trailer(const std::string& line)
{
    static const std::string named_size = std::string(TAG_NAME) + " " + std::string(SIZE_FIELD);
    return contains(line, TAG) || contains(line, named_size) || contains(line, HASH_FIELD.substr(1));
}

bool shows_quoted_printable(const std::string& line)
{
    static const std::string tag = with_equals_signs_escaped(TAG);
    static const std::string size = with_equals_signs_escaped(SIZE_FIELD);
    return contains(line, tag) || contains(line, size);
}

// Whether the header of another file comes next, looked at without taking
// it. Where the source cannot show all of the run, it counts as none: a
// trailer line after a lone HEADER_BYTE is then still found, and at worst
// the next file's header is read as text.
bool header_follows(ByteSource& input)
{
    if (input.peek() != HEADER_BYTE || input.look_ahead(HEADER_LENGTH) < static_cast<std::size_t>(HEADER_LENGTH))
        return false;
    const unsigned char* next = input.data();
    for (int i = 1; i < HEADER_LENGTH; ++i) {
        if (next[i] != HEADER_BYTE)
            return false;
    }
    return true;
}

// A trailer line as a channel left it, and what the format's reader reads.
struct TrailerLine {
    std::string text;       // as found, its lines joined
    std::string prefix;     // the non-blank characters before the tag: the quote prefix
    bool quoted_printable;
    std::string plain;      // "=asciiconv" and the fields one blank apart, then LINE_BREAK
};

// Without the tag's name there is nothing to read: a line the reader calls damaged.
std::string damaged_line() { return std::string(TRAILER_TAG) + static_cast<char>(LINE_BREAK); }

TrailerLine trailer_line(const std::string& text)
{
    TrailerLine line{text, {}, shows_quoted_printable(text), damaged_line()};
    std::size_t tag = text.find(TAG_NAME);
    if (tag == std::string::npos)
        return line;
    // Where the tag's '=' stands, as it is or as quoted-printable wrote it.
    static const std::string escaped_start = with_equals_signs_escaped(TAG.substr(0, 1));
    std::size_t start = tag;
    if (line.quoted_printable && tag >= escaped_start.size() &&
        text.compare(tag - escaped_start.size(), escaped_start.size(), escaped_start) == 0)
        start = tag - escaped_start.size();
    else if (tag >= 1 && text[tag - 1] == TAG[0])
        start = tag - 1;
    for (std::size_t i = 0; i < start; ++i) {
        if (!is_blank(text[i]))
            line.prefix += text[i];
    }
    std::string fields = text.substr(tag + TAG_NAME.size());
    if (line.quoted_printable)
        fields = quoted_printable_undone(fields);
    // The tag and its blank always: with nothing after them the line is
    // damaged, never mistaken for none.
    line.plain = TRAILER_TAG;
    bool blank = false;
    for (char c : fields) {
        if (is_blank(c) || is_line_end(c)) {
            blank = line.plain.size() > TRAILER_TAG.size();
            continue;
        }
        if (blank)
            line.plain += ' ';
        blank = false;
        line.plain += c;
    }
    line.plain += static_cast<char>(LINE_BREAK);
    return line;
}

// A window on a string, for the format's reader of the trailer line.
class TextSource final : public ByteSource {
public:
    explicit TextSource(const std::string& text) : text_(text) {}

private:
    Refill fill_window() override
    {
        if (given_ || text_.empty())
            return Refill::END;
        given_ = true;
        set_window(reinterpret_cast<const unsigned char*>(text_.data()), text_.size());
        return Refill::DATA;
    }
    const std::string& text_;
    bool given_ = false;
};

TrailerReading read_plain(const TrailerLine& line)
{
    TextSource source(line.plain);
    return read_trailer(source);
}

// What was put aside, from `from` to `to`, read again.
class SpillSource final : public ByteSource {
public:
    SpillSource(Spill& spill, std::uint64_t from, std::uint64_t to) : spill_(spill), at_(from), to_(to) {}

private:
    Refill fill_window() override
    {
        if (at_ >= to_)
            return Refill::END;
        std::uint64_t left = to_ - at_;
        long n = spill_.read_at(at_, buffer_, left < SPILL_CHUNK ? static_cast<std::size_t>(left) : SPILL_CHUNK);
        if (n <= 0)
            return n == 0 ? Refill::END : Refill::FAILED;
        at_ += static_cast<std::uint64_t>(n);
        set_window(buffer_, static_cast<std::size_t>(n));
        return Refill::DATA;
    }
    Spill& spill_;
    std::uint64_t at_, to_;
    unsigned char buffer_[SPILL_CHUNK];
};

// One source after another: what was put aside, then the input it came
// from. Its windows are theirs; of the last, settle() takes from its source
// only what was handed out, so the input goes on right after what was used.
class ChainedSource final : public ByteSource {
public:
    ChainedSource(ByteSource& first, ByteSource& second) : first_(first), second_(second) {}

    void settle()
    {
        if (current_)
            current_->consume(static_cast<std::size_t>(data() - current_->data()));
        current_ = nullptr;
    }

private:
    Refill fill_window() override
    {
        if (current_)
            current_->consume(current_->available());
        current_ = nullptr;
        for (ByteSource* source : {&first_, &second_}) {
            if (source->available() > 0 || source->refill()) {
                current_ = source;
                set_window(source->data(), source->available());
                return Refill::DATA;
            }
        }
        return second_.failed() ? Refill::FAILED : Refill::END;
    }
    ByteSource& first_;
    ByteSource& second_;
    ByteSource* current_ = nullptr;
};

// The body characters of what was put aside, read through the channels'
// rules: a line's quote prefix dropped, quoted-printable undone, everything
// outside the alphabet dropped, an END_BYTE at the end marker or at the end
// of the text. The first `skip` characters are left out.
class CleanedSource final : public ByteSource {
public:
    CleanedSource(ByteSource& text, const std::string& prefix, bool quoted_printable, bool at_line_start,
                  std::uint64_t skip)
        : text_(text), prefix_(prefix), quoted_printable_(quoted_printable),
          at_line_start_(at_line_start), skip_(skip)
    {
    }

private:
    Refill fill_window() override
    {
        if (ended_)
            return Refill::END;
        std::size_t n = 0;
        while (n < sizeof buffer_) {
            int c = next_character();
            if (c == END_BYTE) {
                buffer_[n++] = END_BYTE;
                ended_ = true;
                break;
            }
            if (skip_ > 0)
                --skip_;
            else
                buffer_[n++] = static_cast<unsigned char>(c);
        }
        set_window(buffer_, n);
        return n > 0 ? Refill::DATA : Refill::END;
    }

    // The next body character, or END_BYTE.
    int next_character()
    {
        for (;;) {
            int c = text_.get();
            if (c < 0)
                return END_BYTE;
            if (is_line_end(c)) {
                start_line();
                continue;
            }
            if (at_line_start_) {
                if (is_blank(c))
                    continue;
                if (matched_ < prefix_.size() && c == static_cast<unsigned char>(prefix_[matched_])) {
                    ++matched_;
                    continue;
                }
                at_line_start_ = false;
            }
            if (quoted_printable_ && c == '=')
                c = after_equals_sign();
            if (c == END_BYTE || is_alphabet(c))
                return c;
        }
    }

    void start_line()
    {
        at_line_start_ = true;
        matched_ = 0;
    }

    // "=XX" is the byte XX; "=" before the line end is a soft line break,
    // which joins two lines: what follows it goes on the same line, with no
    // quote prefix of its own, whatever its first character; any other "="
    // stands for itself.
    int after_equals_sign()
    {
        int high = quoted_printable_digit(text_.peek());
        if (high >= 0) {
            text_.get();
            int low = quoted_printable_digit(text_.peek());
            if (low >= 0) {
                text_.get();
                return high * 16 + low;
            }
            return -1;  // not quoted-printable after all: dropped
        }
        while (is_blank(text_.peek()))
            text_.get();
        if (is_line_end(text_.peek())) {
            if (text_.get() == LINE_BREAK && text_.peek() == LINE_FEED)
                text_.get();
            return -1;
        }
        return '=';
    }

    ByteSource& text_;
    const std::string prefix_;
    const bool quoted_printable_;
    bool at_line_start_;
    std::size_t matched_ = 0;
    std::uint64_t skip_;
    bool ended_ = false;
    unsigned char buffer_[SPILL_CHUNK];
};

// The recent lines before the header, each as it ended: where a begin line
// that a channel broke into several lines is put back together.
class RecentLines {
public:
    void add(const std::string& line)
    {
        if (lines_.size() == BEGIN_PIECES)
            lines_.erase(lines_.begin());
        lines_.push_back(line.size() <= BEGIN_LINE_MAX ? line : std::string());
    }
    void clear() { lines_.clear(); }

    BeginLine begin_line() const
    {
        return begin_line_ending_with(std::vector<std::string_view>(lines_.begin(), lines_.end()));
    }

private:
    std::vector<std::string> lines_;
};

// The reader at work on one file.
class ChannelReader {
public:
    ChannelReader(ByteSource& input, ByteSink& output, DecodeOptions options, Spill& spill, CodecVariant variant)
        : input_(input), output_(output), spill_(spill), decoder_(options, variant)
    {
        begin_read_before_ = options.after_begin_line;
        if (begin_read_before_)
            begin_.kind = BeginKind::PART;
    }

    DecodeResult read();

private:
    enum class Found { NOTHING, TRAILER_LINE, END_MARKER };

    // A byte of the input, put aside while spilling.
    int take()
    {
        int c = input_.get();
        if (c >= 0 && spilling_) {
            pending_[pending_count_++] = static_cast<unsigned char>(c);
            ++spilled_;
            if (pending_count_ == sizeof pending_)
                flush_spill();
        }
        return c;
    }
    bool flush_spill()
    {
        if (pending_count_ > 0 && !spill_.append(pending_, pending_count_))
            spill_failed_ = true;
        pending_count_ = 0;
        return !spill_failed_;
    }

    std::string take_line();
    bool next_file_follows();
    bool look_after_end_marker(TrailerLine& line, std::size_t bound);
    TrailerLine with_continuations(std::string text);
    Found spill_until_trailer(bool at_line_start, TrailerLine& line, std::uint64_t& body_end);
    const std::string& body_prefix(const TrailerLine& line) const;

    DecodeResult read_header_and_body();
    DecodeResult read_from_header(bool header_at_line_start);
    DecodeResult finish_after_end_marker();
    DecodeResult finish_at_trailer_line(const std::string& begun);
    DecodeResult spill_rest_of_body(int first_byte);
    DecodeResult counted_back(std::uint64_t body_end, const TrailerLine& line);
    DecodeResult through_channels(std::uint64_t from, std::uint64_t body_end, bool at_line_start,
                                  const TrailerLine& line, std::uint64_t skip);
    DecodeResult as_it_came(std::uint64_t from, std::uint64_t base);
    DecodeResult spill_failure();
    DecodeResult as_the_begin_line_says(DecodeResult result) const;

    ByteSource& input_;
    ByteSink& output_;
    Spill& spill_;
    BodyDecoder decoder_;
    bool spilling_ = true;
    bool spill_failed_ = false;
    std::uint64_t spilled_ = 0;
    unsigned char pending_[4096];
    std::size_t pending_count_ = 0;
    BeginLine begin_;            // the file's begin line, when one stood before its header or body
    bool begin_read_before_ = false;  // the caller read the begin line
    std::string header_prefix_;  // the quote marks before the header on its line
    LineCheck check_ = LineCheck::ABSENT;  // of the trailer line taken
};

// The rest of a line, its line end taken too (CR LF as one).
std::string ChannelReader::take_line()
{
    std::string line;
    for (;;) {
        int c = input_.peek();
        if (c < 0)
            return line;
        take();
        if (is_line_end(c)) {
            if (c == LINE_BREAK && input_.peek() == LINE_FEED)
                take();
            return line;
        }
        if (line.size() < LINE_HEAD)
            line += static_cast<char>(c);
    }
}

// Whether the next line starts another file: its header, or the begin line
// before it, looked at without taking it. Where the source cannot show the
// whole line it is none.
bool ChannelReader::next_file_follows()
{
    if (header_follows(input_))
        return true;
    const std::size_t seen = input_.look_ahead(BEGIN_LINE_MAX + 2);
    const std::string_view ahead(reinterpret_cast<const char*>(input_.data()), seen);
    const std::size_t end = ahead.find_first_of("\r\n");
    return end != std::string_view::npos && ahead.substr(0, end).find(TAG_NAME) != std::string_view::npos &&
           read_begin_line(ahead.substr(0, end)).kind != BeginKind::NONE;
}

// The quote prefix of the body's lines: the begin line's, or what stood
// before the header on its line, or else the trailer line's own.
const std::string& ChannelReader::body_prefix(const TrailerLine& line) const
{
    if (!begin_.prefix.empty())
        return begin_.prefix;
    return header_prefix_.empty() ? line.prefix : header_prefix_;
}

// A trailer line broken by a channel (a soft line break of quoted-printable,
// flowed text, a re-wrap, a terminal's or fold's hard wrap) goes on on the
// next lines, each with its quote prefix. Where a line was broken, the
// pieces may have stood together or a blank apart, and a '=' at a piece's
// end may be a soft line break: the line's check says which joining is the
// line as written. Without a joining the check agrees with, the line is
// read as the channel left it: its pieces a blank apart where no soft line
// break joins them, as few as make it parse.
TrailerLine ChannelReader::with_continuations(std::string text)
{
    std::vector<std::string> pieces{std::move(text)};
    const TrailerLine first = trailer_line(pieces[0]);
    const TrailerReading first_reading = read_plain(first);
    check_ = first_reading.check;
    // A line of an earlier version has no check to join by: read as it is,
    // unless a soft line break of quoted-printable at its end says it goes on.
    const bool goes_on = first.quoted_printable && !pieces[0].empty() && pieces[0].back() == '=';
    if (first_reading.found == TrailerFound::VALID &&
        (check_ == LineCheck::AGREES ||
         (check_ == LineCheck::ABSENT && begin_.kind == BeginKind::NONE && !goes_on)))
        return first;
    const std::string& prefix = first.prefix.empty() ? body_prefix(first) : first.prefix;
    std::optional<TrailerLine> fallback;
    LineCheck fallback_check = LineCheck::ABSENT;
    for (std::size_t count = 1;; ++count) {
        // Every joining of the pieces so far, three ways at each break: as
        // channels most often break (a soft line break, or a blank between
        // fields), together, or a blank after a '=' kept.
        std::size_t joinings = 1;
        for (std::size_t i = 1; i < count; ++i)
            joinings *= 3;
        for (std::size_t joining = 0; joining < joinings; ++joining) {
            std::string joined = pieces[0];
            bool usual = true, repeated = false;
            for (std::size_t i = 1, way = joining; i < count; ++i, way /= 3) {
                const bool soft = !joined.empty() && joined.back() == '=';
                const std::size_t how = way % 3;
                repeated = repeated || (how == 2 && !soft);  // without a '=', the same as together
                if (how == 0 && soft)
                    joined.pop_back();
                else if (how != 1)
                    joined += ' ';
                usual = usual && how == 0;
                joined += pieces[i];
            }
            if (repeated)
                continue;
            TrailerLine line = trailer_line(joined);
            TrailerReading reading = read_plain(line);
            if (reading.found == TrailerFound::VALID && reading.check == LineCheck::AGREES) {
                check_ = LineCheck::AGREES;
                return line;
            }
            if (usual && !fallback && reading.found == TrailerFound::VALID) {
                fallback = line;
                fallback_check = reading.check;
            }
        }
        if (count > CONTINUATION_LINES || input_.peek() < 0 || next_file_follows())
            break;
        // The next piece, its quote prefix and blanks before it gone; after a
        // soft line break of quoted-printable it has none of its own.
        const bool soft = first.quoted_printable && !pieces.back().empty() && pieces.back().back() == '=';
        std::string next = take_line();
        std::size_t at = 0, matched = 0;
        while (!soft && at < next.size() &&
               (is_blank(next[at]) || (matched < prefix.size() && next[at] == prefix[matched]))) {
            matched += !is_blank(next[at]);
            ++at;
        }
        pieces.push_back(next.substr(at));
    }
    if (fallback) {
        check_ = fallback_check;
        return *fallback;
    }
    // Nothing parses: the pieces as the channel left them, for the reader
    // to call damaged.
    std::string joined = pieces[0];
    for (std::size_t i = 1; i < pieces.size(); ++i)
        joined += ' ' + pieces[i];
    check_ = LineCheck::ABSENT;
    return trailer_line(joined);
}

// After an end marker: a line that begins within the bound and carries the
// trailer line is it, whatever stands before it (blanks, line ends, quote
// marks, a byte a channel changed). The next file's header at the start of
// a line (a lone HEADER_BYTE is none) or its begin line is left untouched;
// so is what follows the trailer line.
bool ChannelReader::look_after_end_marker(TrailerLine& line, std::size_t bound)
{
    std::string text;  // the line so far
    for (std::size_t looked = 0;; ++looked) {
        int c = input_.peek();
        bool at_line_start = text.empty();
        if ((c < 0 || is_line_end(c)) && carries_trailer(text) && read_begin_line(text).kind == BeginKind::NONE) {
            if (c >= 0 && take() == LINE_BREAK && input_.peek() == LINE_FEED)
                take();
            line = with_continuations(text);
            return true;
        }
        bool next_file = at_line_start && next_file_follows();
        if (c < 0 || next_file || (at_line_start && looked >= bound) ||
            (bound != UNBOUNDED && looked >= bound + LINE_HEAD))
            return false;
        take();
        if (is_line_end(c))
            text.clear();
        else if (text.size() < LINE_HEAD)
            text += static_cast<char>(c);
    }
}

// Puts the input aside, from here, until a line that carries the trailer
// (body_end is where that line starts) or an end marker (body_end is where
// it stands, and `line` what follows it, if a trailer line), or the end of
// the input. A header (the run of HEADER_BYTEs) is no business of this.
ChannelReader::Found ChannelReader::spill_until_trailer(bool at_line_start, TrailerLine& line,
                                                      std::uint64_t& body_end)
{
    std::string head;
    std::uint64_t line_start = at_line_start ? spilled_ : UINT64_MAX;
    for (;;) {
        int c = take();
        if (c < 0 || is_line_end(c)) {
            if (line_start != UINT64_MAX && carries_trailer(head)) {
                body_end = line_start;
                line = with_continuations(head);
                return Found::TRAILER_LINE;
            }
            if (c < 0)
                return Found::NOTHING;
            head.clear();
            line_start = spilled_;
            continue;
        }
        if (c == END_BYTE) {
            body_end = spilled_ - 1;
            return look_after_end_marker(line, TRAILER_SEARCH_BOUND) ? Found::END_MARKER : Found::NOTHING;
        }
        if (head.size() < LINE_HEAD)
            head += static_cast<char>(c);
    }
}

DecodeResult ChannelReader::spill_failure() { return {.outcome = DecodeOutcome::SPILL_FAILED}; }

// A file that began with its begin line carries a trailer line with its
// check: without one it is damaged, whatever the format's rules alone
// would make of it, and a line without its check vouches for no name.
DecodeResult ChannelReader::as_the_begin_line_says(DecodeResult result) const
{
    if (begin_.kind == BeginKind::NONE)
        return result;
    // No header after it (or none that could be read, a NUL having ended the
    // channels' reading): the file it begins is there, and damaged.
    if (result.outcome == DecodeOutcome::HEADER_MISSING)
        return {.outcome = DecodeOutcome::DAMAGED, .damaged = {Damage::TRAILER_MISSING}};
    if (result.outcome == DecodeOutcome::DONE && !result.trailer && result.write_status == WRITE_OK) {
        result.outcome = DecodeOutcome::DAMAGED;
        result.damaged = {Damage::TRAILER_MISSING};
        return result;
    }
    if (result.trailer && check_ != LineCheck::AGREES)
        result.name_known_whole = false;
    return result;
}

DecodeResult ChannelReader::read() { return as_the_begin_line_says(read_header_and_body()); }

// Looks for the header, putting aside what comes before it. A NUL there
// shows a binary file, no text a channel carried: from then on it is only
// the strict rules. The begin line counts where it ends the line before
// the header's, or stands on the header's line before it; with the header
// dropped, where it stood before the body.
DecodeResult ChannelReader::read_header_and_body()
{
    int run = 0;
    bool line_has_text = false;
    std::string head;
    std::uint64_t line_start = 0;
    RecentLines recent;
    std::optional<std::uint64_t> lost_body_size;
    for (;;) {
        int c = take();
        if (c == HEADER_BYTE) {
            if (++run == HEADER_LENGTH) {
                BeginLine on_its_line = read_begin_line(head);
                if (on_its_line.kind != BeginKind::NONE || recent.begin_line().kind != BeginKind::NONE || !begin_read_before_)
                    begin_ = on_its_line.kind != BeginKind::NONE ? on_its_line : recent.begin_line();
                if (begin_.prefix.empty() && line_has_text) {
                    for (char h : head) {
                        if (!is_blank(h))
                            header_prefix_ += h;
                    }
                    if (header_prefix_.size() > PREFIX_MAX)
                        header_prefix_.clear();
                }
                return read_from_header(!line_has_text);
            }
            continue;
        }
        line_has_text = line_has_text || run > 0;
        run = 0;
        if (c == 0)
            spilling_ = false;
        if (spilling_ && (c < 0 || is_line_end(c)) && carries_trailer(head) &&
            read_begin_line(head).kind == BeginKind::NONE) {
            TrailerLine line = with_continuations(head);
            // A begin line that a channel broke, its header still to come.
            if (BeginLine begin = read_begin_line(line.text); begin.kind != BeginKind::NONE) {
                begin_ = begin;
                head.clear();
                line_has_text = false;
                line_start = spilled_;
                continue;
            }
            return counted_back(line_start, line);
        }
        if (c < 0 && lost_body_size)
            return {.outcome = DecodeOutcome::DAMAGED,
                    .damaged = {Damage::SIZE_MISMATCH, *lost_body_size, 0}};
        if (c < 0)
            return {.outcome = DecodeOutcome::HEADER_MISSING};
        if (is_line_end(c)) {
            // After a NUL a whole trailer line, whose check agrees, still
            // shows a file whose header and body are lost.
            if (!spilling_ && !lost_body_size && carries_trailer(head)) {
                TrailerReading reading = read_plain(trailer_line(head));
                if (reading.found == TrailerFound::VALID && reading.check == LineCheck::AGREES)
                    lost_body_size = reading.trailer.size;
            }
            recent.add(head);
            if (BeginLine begin = recent.begin_line(); begin.kind != BeginKind::NONE)
                begin_ = begin;
            head.clear();
            line_has_text = false;
            line_start = spilled_;
        } else if (spilling_ && c == END_BYTE) {
            std::uint64_t body_end = spilled_ - 1;
            TrailerLine line;
            if (look_after_end_marker(line, TRAILER_SEARCH_BOUND))
                return counted_back(body_end, line);
            head.clear();
        } else {
            line_has_text = line_has_text || !is_blank(c);
            if (head.size() < LINE_HEAD)
                head += static_cast<char>(c);
        }
    }
}

// The body after the header, by the strict decoder while its rules hold.
// Where they stop at a byte that begins the trailer line's tag, right after
// the characters of its start, the end marker was dropped (as a paste into
// a terminal drops it): the line ends the body there.
DecodeResult ChannelReader::read_from_header(bool header_at_line_start)
{
    bool tolerant = spilling_;
    spilling_ = false;
    if (tolerant && !header_at_line_start)
        return spill_rest_of_body(-1);
    BodyStop stop = decoder_.decode(input_, output_);
    if (stop == BodyStop::END_MARKER)
        return finish_after_end_marker();
    if (stop == BodyStop::OTHER_BYTE && tolerant) {
        const std::string begun = decoder_.begun_group();
        const std::size_t tag_start = TAG_FIRST_OUTSIDE_ALPHABET;  // the tag's characters that the body takes
        if (decoder_.stop_byte() == TAG[tag_start] && begun.size() >= tag_start &&
            begun.compare(begun.size() - tag_start, tag_start, TAG.substr(0, tag_start)) == 0)
            return finish_at_trailer_line(std::string(TAG.substr(0, tag_start + 1)));
        return spill_rest_of_body(decoder_.stop_byte());
    }
    return decoder_.finish(stop, input_, output_, input_.position());
}

// The rest of the line begun, as the trailer line.
DecodeResult ChannelReader::finish_at_trailer_line(const std::string& begun)
{
    TrailerLine line = with_continuations(begun + take_line());
    TextSource plain(line.plain);
    return decoder_.finish_at_end_marker(plain, output_);
}

// The trailer line within the bound after the end marker, or, when a stray
// END_BYTE ended the body early, further on: up to the next file or the
// end of the input, where this file's line still decides.
DecodeResult ChannelReader::finish_after_end_marker()
{
    TrailerLine line;
    if (!look_after_end_marker(line, UNBOUNDED)) {
        std::string none;
        TextSource nothing(none);
        return decoder_.finish_at_end_marker(nothing, output_);
    }
    TextSource plain(line.plain);
    return decoder_.finish_at_end_marker(plain, output_);
}

// From a byte the strict rules do not take (or from a header after a quote
// prefix), the rest up to a trailer line is put aside: with one, it is read
// through the channels; without, as it came.
DecodeResult ChannelReader::spill_rest_of_body(int first_byte)
{
    std::uint64_t base = input_.position() - (first_byte >= 0 ? 1 : 0);
    flush_spill();
    std::uint64_t from = spilled_;
    spilling_ = true;
    if (first_byte >= 0) {
        pending_[pending_count_++] = static_cast<unsigned char>(first_byte);
        ++spilled_;
    }
    TrailerLine line;
    std::uint64_t body_end = 0;
    Found found = spill_until_trailer(false, line, body_end);
    spilling_ = false;
    if (!flush_spill())
        return spill_failure();
    if (found == Found::NOTHING)
        return as_it_came(from, base);
    return through_channels(from, body_end, false, line, 0);
}

// A file whose header was dropped: the body is the last of the characters
// before the trailer line (or the end marker) that its size counts.
DecodeResult ChannelReader::counted_back(std::uint64_t body_end, const TrailerLine& line)
{
    spilling_ = false;
    if (!flush_spill())
        return spill_failure();
    TrailerReading reading = read_plain(line);
    if (reading.found != TrailerFound::VALID) {
        // Nothing was read before this line, so no reading of it is a file.
        TextSource plain(line.plain);
        DecodeResult result = decoder_.finish_at_end_marker(plain, output_);
        if (result.outcome == DecodeOutcome::DONE) {
            result.outcome = DecodeOutcome::DAMAGED;
            result.damaged = {Damage::BAD_TRAILER};
        }
        return result;
    }
    SpillSource text(spill_, 0, body_end);
    CleanedSource characters(text, body_prefix(line), line.quoted_printable, true, 0);
    std::uint64_t held = 0;
    while (characters.get() != END_BYTE)
        ++held;
    std::uint64_t needed = body_characters(reading.trailer.size);
    return through_channels(0, body_end, true, line, held > needed ? held - needed : 0);
}

DecodeResult ChannelReader::through_channels(std::uint64_t from, std::uint64_t body_end, bool at_line_start,
                                             const TrailerLine& line, std::uint64_t skip)
{
    SpillSource text(spill_, from, body_end);
    CleanedSource characters(text, body_prefix(line), line.quoted_printable, at_line_start, skip);
    TextSource plain(line.plain);
    BodyStop stop = decoder_.decode(characters, output_);
    return decoder_.finish(stop, plain, output_, characters.position());
}

// No trailer line: the strict decoder reads what was put aside, and the
// input after it, as if nothing had been in between.
DecodeResult ChannelReader::as_it_came(std::uint64_t from, std::uint64_t base)
{
    SpillSource text(spill_, from, spilled_);
    ChainedSource both(text, input_);
    std::string none;
    TextSource nothing(none);
    BodyStop stop = decoder_.decode(both, output_);
    both.settle();
    return decoder_.finish(stop, nothing, output_, base + both.position());
}

}  // namespace

DecodeResult decode_through_channels(ByteSource& input, ByteSink& output, DecodeOptions options, Spill& spill,
                                     CodecVariant variant)
{
    ChannelReader reader(input, output, options, spill, variant);
    return reader.read();
}

DecodeResult decode_through_channels(ByteSource& input, ByteSink& output, DecodeOptions options, Spill& spill)
{
    return decode_through_channels(input, output, options, spill, fastest_variant());
}

}  // namespace asciiconv
