// The channel reader. The strict decoder reads the input itself for as long
// as its rules let it; the reader takes over only where they stop it:
//
// - before the header. What comes before it is kept aside while the header
//   is looked for, as far as it can still be a body. A trailer line (or an
//   end marker) found first means the header's control bytes were dropped:
//   the body is the characters that the line's size counts, counted back
//   from it. After a begin line that quoted-printable wrote, the header as
//   it writes it starts the body.
// - at a header that is not at the start of its line (a quote prefix before
//   it), and at a byte outside the alphabet in the body. From there the rest
//   is kept aside until a trailer line shows whether the file has one. With
//   one, what was kept is read again through the channels' rules; without,
//   it is handed back to the strict decoder as it came.
// - after the end marker, where the trailer line is looked for on the lines
//   that begin within a bound, in any of the channels' forms.
//
// Reading through the channels' rules, each line loses the quote prefix that
// the trailer line's own line shows, quoted-printable is undone when that
// line shows it, and of the rest only the alphabet counts; an end marker
// ends the body. The trailer line itself is made plain (its tag whole, its
// fields one blank apart) and read by the format's own reader.
#include "channels/channel_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/body_spans.h"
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
constexpr std::size_t READ_BACK_CHUNK = 64 * 1024;  // what is read again at once, and the characters handed on at once
constexpr std::size_t SPILL_WRITE = 256 * 1024;     // what is put in the spill at once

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

// What the reader may have to read again, from where it began to keep it:
// the input itself where it can be read again (a regular file, which is
// then never copied), else what was put in the spill, in large writes. A
// mark is where a byte stands in the one or the other: the input's
// position, or the spill's offset.
class Aside {
public:
    Aside(ByteSource& input, Spill& spill) : input_(input), spill_(spill), rereads_(input.can_read_again()) {}

    bool keeping() const { return keeping_; }
    bool failed() const { return failed_; }

    // Keeps what the input gives from here on; what was kept before is no
    // longer needed, and what of it is not in the spill yet never goes there.
    void start()
    {
        pending_count_ = 0;
        keeping_ = true;
        strict_stop_.reset();
        started_at_ = mark();
    }
    // Keeps what the input gives from here on, starting with the byte just
    // taken from it, if any; returns where that first byte stands.
    std::uint64_t start_with(int taken)
    {
        start();
        if (taken < 0)
            return mark();
        if (rereads_)
            return input_.position() - 1;
        const std::uint64_t at = mark();
        keep(static_cast<unsigned char>(taken));
        return at;
    }
    // Keeps nothing more, and drops what is not in the spill yet.
    void forget()
    {
        pending_count_ = 0;
        keeping_ = false;
    }
    // Keeps nothing more; false when what was kept could not all be put aside.
    bool stop()
    {
        flush();
        keeping_ = false;
        return !failed_;
    }

    // After a failed append the bytes still pass through the buffer, so
    // that the line being read can be looked at; none reach the spill.
    void keep(const unsigned char* bytes, std::size_t n)
    {
        if (!keeping_ || rereads_)
            return;
        if (pending_count_ + n > SPILL_WRITE)
            flush();
        if (n >= SPILL_WRITE) {
            look_for_strict_stop(bytes, n);
            put_in_spill(bytes, n);
            return;
        }
        if (!pending_)
            pending_.reset(new unsigned char[SPILL_WRITE]);
        std::memcpy(pending_.get() + pending_count_, bytes, n);
        pending_count_ += n;
    }
    void keep(unsigned char byte) { keep(&byte, 1); }

    // The first byte kept since start() that the format's rules stop at
    // (no alphabet character, no line end), and how far after the start it
    // stands; looked for in what went to the spill, once, for the file's
    // own fault when the spill fails.
    struct StrictStop {
        unsigned char byte;
        std::uint64_t after;
    };
    std::optional<StrictStop> strict_stop() const { return strict_stop_; }

    // Where the next byte kept stands.
    std::uint64_t mark() const { return rereads_ ? input_.position() : written_ + pending_count_; }

    // Keeps only what was kept from `from` on, where what came before it is
    // not in the spill yet; returns where that stands now.
    std::uint64_t keep_only_since(std::uint64_t from)
    {
        if (rereads_ || from < written_ || from > mark())
            return from;
        const std::size_t dropped = static_cast<std::size_t>(from - written_);
        std::memmove(pending_.get(), pending_.get() + dropped, pending_count_ - dropped);
        pending_count_ -= dropped;
        return written_;
    }

    // Leaves out what was kept since `from`, where it is not in the spill
    // yet: text that nothing reads again but as no body character.
    // True when it was left out.
    bool leave_out_since(std::uint64_t from)
    {
        if (rereads_ || !keeping_ || from < written_ || from > mark())
            return false;
        pending_count_ = static_cast<std::size_t>(from - written_);
        return true;
    }

    long read_at(std::uint64_t from, unsigned char* into, std::size_t n)
    {
        if (rereads_)
            return input_.read_again_at(from, into, n);
        if (from >= written_) {  // not in the spill yet
            std::uint64_t at = from - written_;
            if (at >= pending_count_)
                return 0;
            std::size_t count = std::min<std::size_t>(n, pending_count_ - static_cast<std::size_t>(at));
            std::memcpy(into, pending_.get() + at, count);
            return static_cast<long>(count);
        }
        if (failed_)
            return -1;
        return spill_.read_at(from, into, std::min<std::uint64_t>(n, written_ - from));
    }

    // What was kept from `from` on, up to `most` bytes of it.
    std::string text_since(std::uint64_t from, std::size_t most)
    {
        std::string text;
        unsigned char piece[4096];
        while (text.size() < most && from < mark()) {
            const std::size_t wanted = std::min({sizeof piece, most - text.size(),
                                                 static_cast<std::size_t>(std::min<std::uint64_t>(mark() - from, SIZE_MAX))});
            long n = read_at(from, piece, wanted);
            if (n <= 0)
                break;
            text.append(reinterpret_cast<const char*>(piece), static_cast<std::size_t>(n));
            from += static_cast<std::uint64_t>(n);
        }
        return text;
    }

private:
    void flush()
    {
        if (pending_count_ > 0) {
            look_for_strict_stop(pending_.get(), pending_count_);
            put_in_spill(pending_.get(), pending_count_);
        }
        pending_count_ = 0;
    }
    void look_for_strict_stop(const unsigned char* bytes, std::size_t n)
    {
        if (strict_stop_ || written_ < started_at_)
            return;
        for (std::size_t i = 0; i < n; ++i) {
            if (!is_alphabet(bytes[i]) && !is_line_end(bytes[i])) {
                strict_stop_ = StrictStop{bytes[i], written_ + i - started_at_};
                return;
            }
        }
    }
    void put_in_spill(const unsigned char* bytes, std::size_t n)
    {
        if (!failed_ && !spill_.append(bytes, n))
            failed_ = true;
        written_ += n;
    }

    ByteSource& input_;
    Spill& spill_;
    const bool rereads_;
    bool keeping_ = false;
    bool failed_ = false;
    std::uint64_t written_ = 0;
    std::uint64_t started_at_ = 0;
    std::optional<StrictStop> strict_stop_;
    std::unique_ptr<unsigned char[]> pending_;
    std::size_t pending_count_ = 0;
};

// What was kept aside, from mark `from` to mark `to`, read again.
class AsideSource final : public ByteSource {
public:
    AsideSource(Aside& aside, std::uint64_t from, std::uint64_t to)
        : aside_(aside), at_(from), to_(to), buffer_(new unsigned char[READ_BACK_CHUNK])
    {
    }

private:
    Refill fill_window() override
    {
        if (at_ >= to_)
            return Refill::END;
        std::uint64_t left = to_ - at_;
        long n = aside_.read_at(at_, buffer_.get(),
                                left < READ_BACK_CHUNK ? static_cast<std::size_t>(left) : READ_BACK_CHUNK);
        if (n <= 0)
            return n == 0 ? Refill::END : Refill::FAILED;
        at_ += static_cast<std::uint64_t>(n);
        set_window(buffer_.get(), static_cast<std::size_t>(n));
        return Refill::DATA;
    }
    Aside& aside_;
    std::uint64_t at_, to_;
    std::unique_ptr<unsigned char[]> buffer_;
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
          at_line_start_(at_line_start), skip_(skip), buffer_(new unsigned char[READ_BACK_CHUNK])
    {
    }

    // The characters that would be handed out from here on, counted
    // without handing them out.
    std::uint64_t count_to_end()
    {
        std::uint64_t count = 0;
        while (refill()) {
            count += available();
            consume(available());
        }
        return count - (ended_ && count > 0 ? 1 : 0);  // the END_BYTE that ends them
    }

private:
    Refill fill_window() override
    {
        if (ended_)
            return Refill::END;
        std::size_t n = 0;
        while (n < READ_BACK_CHUNK) {
            if (skip_ == 0 && text_.available() > 0) {
                const unsigned char* const was = text_.data();
                const std::size_t before = n;
                n = clean_window(n);
                if (text_.data() != was || n != before)
                    continue;
            }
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
        set_window(buffer_.get(), n);
        return n > 0 ? Refill::DATA : Refill::END;
    }

    // Within the window, into the buffer from n on: the quote marks and
    // blanks that begin a line, its line end, runs of alphabet characters
    // whole, and quoted-printable's commonest forms ("=XX" for an alphabet
    // character, a soft line break right at a line's end), as
    // next_character() would take them. Stops in front of any other byte,
    // at the window's end or with the buffer full; returns the new n. On
    // local copies of the state: a write to the buffer may be a write to
    // anything, for all the compiler knows, and would make it load them
    // again after each.
    std::size_t clean_window(std::size_t n)
    {
        const unsigned char* const start = text_.data();
        const unsigned char* at = start;
        const unsigned char* const end = start + text_.available();
        unsigned char* const out = buffer_.get();
        const char* const prefix = prefix_.data();
        const std::size_t prefix_size = prefix_.size();
        const bool quoted_printable = quoted_printable_;
        bool at_line_start = at_line_start_;
        std::size_t matched = matched_;
        while (at < end && n < READ_BACK_CHUNK) {
            const unsigned char c = *at;
            if (at_line_start) {
                if (is_blank(c) || (matched < prefix_size && c == static_cast<unsigned char>(prefix[matched]))) {
                    matched += !is_blank(c);
                    ++at;
                    continue;
                }
                at_line_start = false;
            }
            if (is_line_end(c)) {
                ++at;
                at_line_start = true;
                matched = 0;
                continue;
            }
            const std::size_t most = std::min(static_cast<std::size_t>(end - at), READ_BACK_CHUNK - n);
            const std::size_t run = copy_alphabet_run(at, most, quoted_printable, out + n);
            if (run > 0) {
                at += run;
                n += run;
                continue;
            }
            if (c != '=' || !quoted_printable || end - at < 3)
                break;
            const int high = quoted_printable_digit(at[1]), low = quoted_printable_digit(at[2]);
            if (high >= 0 && low >= 0 && is_alphabet(high * 16 + low)) {
                out[n++] = static_cast<unsigned char>(high * 16 + low);
                at += 3;
            } else if (at[1] == LINE_FEED || (at[1] == LINE_BREAK && at[2] != LINE_FEED)) {
                at += 2;
            } else if (at[1] == LINE_BREAK) {
                at += 3;
            } else {
                break;
            }
        }
        at_line_start_ = at_line_start;
        matched_ = matched;
        text_.consume(static_cast<std::size_t>(at - start));
        return n;
    }

    void take_run(std::size_t run, std::size_t& n)
    {
        std::size_t left_out = skip_ < run ? static_cast<std::size_t>(skip_) : run;
        skip_ -= left_out;
        std::memcpy(buffer_.get() + n, text_.data() + left_out, run - left_out);
        n += run - left_out;
        text_.consume(run);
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
    std::unique_ptr<unsigned char[]> buffer_;
};

// What a line before the header holds, as far as the body of a file is
// concerned: a character of the body, a byte that can be none (and so may
// belong to the tag), and, after a character, such a byte: a line that can
// be no line of a body, whatever quote marks a channel put before it.
struct LineKind {
    bool has_character = false;
    bool may_carry_tag = false;
    bool no_body = false;

    void add(int c)
    {
        if (is_alphabet(c)) {
            has_character = true;
        } else if (!is_blank(c)) {
            may_carry_tag = true;
            no_body = no_body || has_character;
        }
    }
};

// The recent lines before the header, each as it ended: where a begin line
// that a channel broke into several lines is put back together.
class RecentLines {
public:
    // Each line in a place of its own, whose room the next lines reuse.
    void add(const std::string& line)
    {
        std::string& place = lines_[added_++ % BEGIN_PIECES];
        if (line.size() <= BEGIN_LINE_MAX)
            place.assign(line);
        else
            place.clear();
    }

    BeginLine begin_line() const
    {
        std::vector<std::string_view> in_order;  // the oldest first
        for (std::size_t k = std::min(added_, BEGIN_PIECES); k >= 1; --k)
            in_order.push_back(lines_[(added_ - k) % BEGIN_PIECES]);
        return begin_line_ending_with(in_order);
    }

private:
    std::string lines_[BEGIN_PIECES];
    std::size_t added_ = 0;
};

// The reader at work on one file.
class ChannelReader {
public:
    ChannelReader(ByteSource& input, ByteSink& output, DecodeOptions options, Spill& spill, CodecVariant variant)
        : input_(input), output_(output), aside_(input, spill), decoder_(options, variant),
          ignore_garbage_(options.ignore_garbage)
    {
        aside_.start();
        begin_read_before_ = options.after_begin_line;
        if (begin_read_before_)
            begin_.kind = BeginKind::PART;
    }

    DecodeResult read();

private:
    enum class Found { NOTHING, TRAILER_LINE, END_MARKER };

    // A byte of the input, kept aside while the reader keeps it.
    int take()
    {
        int c = input_.get();
        if (c >= 0)
            aside_.keep(static_cast<unsigned char>(c));
        return c;
    }
    // The run of alphabet characters (and with_blanks of blanks too) that
    // comes next in the input's window, taken and kept, and how long it is
    // (0 where none comes next).
    std::size_t take_run(std::string& head, bool with_blanks)
    {
        std::size_t run = with_blanks ? line_run(input_.data(), input_.available())
                                      : alphabet_run(input_.data(), input_.available(), false);
        if (run > 0) {
            if (head.size() < LINE_HEAD)
                head.append(reinterpret_cast<const char*>(input_.data()), std::min(run, LINE_HEAD - head.size()));
            aside_.keep(input_.data(), run);
            input_.consume(run);
        }
        return run;
    }

    std::string take_line();
    bool next_file_follows();
    bool look_after_end_marker(TrailerLine& line, std::size_t bound);
    TrailerLine with_continuations(std::string text);
    Found spill_until_trailer(bool at_line_start, TrailerLine& line, std::uint64_t& body_end);
    const std::string& body_prefix(const TrailerLine& line) const;

    DecodeResult read_header_and_body();
    DecodeResult read_from_header(bool header_at_line_start);
    bool take_quoted_printable_header();
    DecodeResult read_after_quoted_printable_header();
    DecodeResult finish_after_end_marker();
    DecodeResult finish_at_trailer_line(const std::string& begun);
    DecodeResult spill_rest_of_body(int first_byte);
    DecodeResult counted_back(std::uint64_t from, std::uint64_t body_end, const TrailerLine& line);
    DecodeResult through_channels(std::uint64_t from, std::uint64_t body_end, bool at_line_start,
                                  const TrailerLine& line, std::uint64_t skip);
    DecodeResult as_it_came(std::uint64_t from, std::uint64_t to, std::uint64_t base);
    DecodeResult spill_failure(DecodeOutcome strict_fault, BadCharacter bad = {});
    DecodeResult spill_failure_after_header(int first_byte, std::uint64_t base);
    DecodeResult as_the_begin_line_says(DecodeResult result) const;

    ByteSource& input_;
    ByteSink& output_;
    Aside aside_;
    BodyDecoder decoder_;
    const bool ignore_garbage_;
    BeginLine begin_;            // the file's begin line, when one stood before its header or body
    bool begin_read_before_ = false;  // the caller read the begin line
    std::string header_prefix_;  // the quote marks before the header on its line
    LineCheck check_ = LineCheck::ABSENT;  // of the trailer line taken
    bool line_lost_ = false;  // a line the spill failed to keep may have been the trailer line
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
    bool looking = false;        // at a line that holds a byte other than plain text, byte by byte
    bool may_carry_tag = false;  // the line holds a byte that is neither a body character nor a blank
    std::uint64_t line_start = at_line_start ? aside_.mark() : UINT64_MAX;
    for (;;) {
        if (!looking) {
            if (input_.available() == 0 && !input_.refill())
                return Found::NOTHING;  // the first line, or one of plain text, has no tag
            // Plain text goes past whole; only its last line's start counts.
            const std::size_t run = plain_text_run(input_.data(), input_.available());
            if (run > 0) {
                std::size_t last_line_end = run;
                while (last_line_end > 0 && !is_line_end(input_.data()[last_line_end - 1]))
                    --last_line_end;
                const std::uint64_t run_start = aside_.mark();
                aside_.keep(input_.data(), run);
                input_.consume(run);
                if (last_line_end > 0)
                    line_start = run_start + last_line_end;
                continue;
            }
            // Another byte: its line from its start, as far as it is kept.
            looking = true;
            may_carry_tag = false;
            if (line_start != UINT64_MAX) {
                head = aside_.text_since(line_start, LINE_HEAD);
                line_lost_ = line_lost_ || head.size() < std::min<std::uint64_t>(LINE_HEAD, aside_.mark() - line_start);
            } else {
                head.clear();
            }
        }
        if (take_run(head, true) > 0)
            continue;
        const std::uint64_t before = aside_.mark();
        int c = take();
        if (c < 0 || is_line_end(c)) {
            if (line_start != UINT64_MAX && may_carry_tag && carries_trailer(head)) {
                body_end = line_start;
                line = with_continuations(head);
                return Found::TRAILER_LINE;
            }
            if (c < 0)
                return Found::NOTHING;
            looking = false;
            line_start = aside_.mark();
            continue;
        }
        if (c == END_BYTE) {
            body_end = before;
            return look_after_end_marker(line, TRAILER_SEARCH_BOUND) ? Found::END_MARKER : Found::NOTHING;
        }
        may_carry_tag = may_carry_tag || (!is_blank(c) && !is_alphabet(c));
        if (head.size() < LINE_HEAD)
            head += static_cast<char>(c);
    }
}

// Where the strict rules would stop the body after the header, as far as
// that can be told without what was lost: at the byte they stopped at
// already, or at the first byte kept that they stop at (never an end
// marker, after which the trailer line would have decided).
DecodeResult ChannelReader::spill_failure_after_header(int first_byte, std::uint64_t base)
{
    if (first_byte >= 0)
        return spill_failure(DecodeOutcome::BAD_CHARACTER, {first_byte, base});
    const std::optional<Aside::StrictStop> stop = aside_.strict_stop();
    if (ignore_garbage_ || !stop || stop->byte == END_BYTE)
        return spill_failure(DecodeOutcome::DONE);
    return spill_failure(DecodeOutcome::BAD_CHARACTER, {stop->byte, base + stop->after});
}

DecodeResult ChannelReader::spill_failure(DecodeOutcome strict_fault, BadCharacter bad)
{
    return {.outcome = DecodeOutcome::SPILL_FAILED, .bad = bad, .strict_fault = strict_fault};
}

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

// Looks for the header, putting aside what comes before it, as far as it
// can still be the body of a file whose header was dropped: a line that
// holds, after a character of the body, a byte that no body line holds
// (prose, mail headers, the begin line) ends what was kept up to the last
// such byte, since the body can only come after it; a line with no body character (the output of
// `yes`) is kept as a bare line end, which the tolerant reading takes the
// same way. A NUL there shows a binary file, no text a channel carried:
// from then on it is only the strict rules. The begin line counts where it
// ends the line before the header's, or stands on the header's line before
// it; with the header dropped, where it stood before the body.
DecodeResult ChannelReader::read_header_and_body()
{
    int run = 0;
    bool line_has_text = false;
    std::string head;
    LineKind kind;
    std::uint64_t stretch_start = aside_.mark();  // where what can still be the body begins
    std::uint64_t line_start = stretch_start;
    bool last_left_out = false;
    std::uint64_t last_foreign_end = 0;  // right after the line's last byte that no body holds
    std::size_t since_tag_letter = BEGIN_PIECES;  // lines since one that could hold a piece of the tag
    RecentLines recent;
    std::optional<std::uint64_t> lost_body_size;
    for (;;) {
        if (run == 0 && take_run(head, false) > 0) {
            line_has_text = true;
            kind.has_character = true;
            continue;
        }
        const std::uint64_t before = aside_.mark();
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
            aside_.forget();
        if (aside_.keeping() && (c < 0 || is_line_end(c)) && kind.may_carry_tag && carries_trailer(head) &&
            read_begin_line(head).kind == BeginKind::NONE) {
            TrailerLine line = with_continuations(head);
            // A begin line that a channel broke, its header still to come.
            if (BeginLine begin = read_begin_line(line.text); begin.kind != BeginKind::NONE) {
                begin_ = begin;
                head.clear();
                kind = {};
                line_has_text = false;
                aside_.start();
                stretch_start = line_start = aside_.mark();
                continue;
            }
            return counted_back(stretch_start, line_start, line);
        }
        if (c < 0 && lost_body_size)
            return {.outcome = DecodeOutcome::DAMAGED,
                    .damaged = {Damage::SIZE_MISMATCH, *lost_body_size, 0}};
        if (c < 0)
            return {.outcome = DecodeOutcome::HEADER_MISSING};
        if (is_line_end(c)) {
            // After a NUL a whole trailer line, whose check agrees, still
            // shows a file whose header and body are lost.
            if (!aside_.keeping() && !lost_body_size && kind.may_carry_tag && carries_trailer(head)) {
                TrailerReading reading = read_plain(trailer_line(head));
                if (reading.found == TrailerFound::VALID && reading.check == LineCheck::AGREES)
                    lost_body_size = reading.trailer.size;
            }
            recent.add(head);
            since_tag_letter = kind.may_carry_tag && head.find(TAG_NAME[1]) != std::string::npos ? 0 : since_tag_letter + 1;
            if (since_tag_letter < BEGIN_PIECES) {
                if (BeginLine begin = recent.begin_line(); begin.kind != BeginKind::NONE)
                    begin_ = begin;
            }
            if (kind.no_body && aside_.keeping()) {  // after a NUL nothing is kept again
                stretch_start = aside_.keep_only_since(last_foreign_end);
            } else if (!kind.has_character && aside_.leave_out_since(line_start)) {
                if (!last_left_out)
                    aside_.keep(LINE_FEED);
                last_left_out = true;
            } else {
                last_left_out = false;
            }
            head.clear();
            kind = {};
            line_has_text = false;
            line_start = aside_.mark();
            if (begin_.quoted_printable && aside_.keeping() && take_quoted_printable_header())
                return read_after_quoted_printable_header();
        } else if (aside_.keeping() && c == END_BYTE) {
            TrailerLine line;
            if (look_after_end_marker(line, TRAILER_SEARCH_BOUND))
                return counted_back(stretch_start, before, line);
            head.clear();
            kind = {};
        } else {
            line_has_text = line_has_text || !is_blank(c);
            kind.add(c);
            if (!is_alphabet(c) && !is_blank(c))
                last_foreign_end = aside_.mark();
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
    bool tolerant = aside_.keeping();
    aside_.forget();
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

// After a begin line that quoted-printable wrote, the header as it writes
// it ("=02" for each byte), after the begin line's quote marks and blanks:
// taken, when it begins the next line.
bool ChannelReader::take_quoted_printable_header()
{
    static const std::string header = [] {
        std::string escaped;
        for (int i = 0; i < HEADER_LENGTH; ++i)
            escaped += quoted_printable_escape(HEADER_BYTE);
        return escaped;
    }();
    const std::string& prefix = begin_.prefix;
    const std::size_t seen = input_.look_ahead(4 * (prefix.size() + 1) + header.size());
    const unsigned char* next = input_.data();
    std::size_t at = 0, matched = 0;
    while (at < seen && (is_blank(next[at]) || (matched < prefix.size() && next[at] == prefix[matched]))) {
        matched += !is_blank(next[at]);
        ++at;
    }
    if (seen - at < header.size() || std::memcmp(next + at, header.data(), header.size()) != 0)
        return false;
    for (std::size_t i = 0; i < at + header.size(); ++i)
        take();
    return true;
}

// The body after a header that quoted-printable wrote is read through the
// channels, up to the trailer line that its begin line promises: without
// one the file is damaged.
DecodeResult ChannelReader::read_after_quoted_printable_header()
{
    aside_.forget();
    const std::uint64_t from = aside_.start_with(-1);
    TrailerLine line;
    std::uint64_t body_end = 0;
    Found found = spill_until_trailer(false, line, body_end);
    const bool kept = aside_.stop();
    if (found == Found::NOTHING && (kept || !line_lost_))
        return {.outcome = DecodeOutcome::DAMAGED, .damaged = {Damage::TRAILER_MISSING}};
    if (!kept)
        return spill_failure(DecodeOutcome::HEADER_MISSING);
    return through_channels(from, body_end, false, line, 0);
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
    std::uint64_t from = aside_.start_with(first_byte);
    TrailerLine line;
    std::uint64_t body_end = 0;
    Found found = spill_until_trailer(false, line, body_end);
    std::uint64_t to = aside_.mark();
    const bool kept = aside_.stop();
    // Without a trailer line the strict rules stop at that byte again:
    // the file's own fault, for which nothing kept is needed.
    if (found == Found::NOTHING && first_byte >= 0 && (kept || !line_lost_))
        return decoder_.finish_at_bad_byte(output_, base);
    if (!kept)
        return spill_failure_after_header(first_byte, base);
    if (found == Found::NOTHING)
        return as_it_came(from, to, base);
    return through_channels(from, body_end, false, line, 0);
}

// A file whose header was dropped: the body is the last of the characters
// before the trailer line (or the end marker) that its size counts.
DecodeResult ChannelReader::counted_back(std::uint64_t from, std::uint64_t body_end, const TrailerLine& line)
{
    if (!aside_.stop())
        return spill_failure(DecodeOutcome::HEADER_MISSING);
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
    AsideSource text(aside_, from, body_end);
    CleanedSource characters(text, body_prefix(line), line.quoted_printable, true, 0);
    std::uint64_t held = characters.count_to_end();
    std::uint64_t needed = body_characters(reading.trailer.size);
    return through_channels(from, body_end, true, line, held > needed ? held - needed : 0);
}

DecodeResult ChannelReader::through_channels(std::uint64_t from, std::uint64_t body_end, bool at_line_start,
                                             const TrailerLine& line, std::uint64_t skip)
{
    AsideSource text(aside_, from, body_end);
    CleanedSource characters(text, body_prefix(line), line.quoted_printable, at_line_start, skip);
    TextSource plain(line.plain);
    BodyStop stop = decoder_.decode(characters, output_);
    return decoder_.finish(stop, plain, output_, characters.position());
}

// No trailer line: the strict decoder reads what was put aside, and the
// input after it, as if nothing had been in between.
DecodeResult ChannelReader::as_it_came(std::uint64_t from, std::uint64_t to, std::uint64_t base)
{
    AsideSource text(aside_, from, to);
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
