/*
 * Turns a Trailer into its line and parses such a line back. Parsing eats pieces off the front of
 * a string_view: the size, the hash, then " key=value" fields, which for_each_field walks for
 * take_fields, Trailer::field and the duplicate test alike. The name is held decoded and apart,
 * while the other fields stay as raw text, each with its leading blank, ready to be appended as
 * they are. A writer adds its fields with add_trailer_field before formatting, since the check is
 * computed last over everything written before it.
 */
#include "format/trailer.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "format/ascii_format.h"
#include "format/begin_line.h"

namespace asciiconv {

namespace {

constexpr std::string_view NAME_KEY = "name";
constexpr std::size_t SIZE_MAX_DIGITS = 20;
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// Ties the room for further fields to what the longest line leaves after a 20-digit size, the
// hash, a name with each byte written as %XX, the check and the line end. Changing one of these
// constants alone stops the build.
static_assert(TRAILER_FIELDS_MAX == TRAILER_MAX_LENGTH - 1 - TRAILER_TAG.size() - SIZE_FIELD.size() -
                                        SIZE_MAX_DIGITS - HASH_FIELD.size() - HASH_DIGITS - 1 - NAME_KEY.size() -
                                        1 - 3 * TRAILER_NAME_MAX - CHECK_FIELD_LENGTH);

bool is_key_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

bool is_value_character(char c) { return c >= 0x21 && c <= 0x7E; }

// Bytes a name keeps as they are; any other is written %XX.
bool is_unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == '+' || c == '~';
}

// Gives -1 for anything but a hex digit. Hashes are accepted in lower case only; percent escapes,
// which percent_encoded writes in upper case, are read in both.
int hex_value(char c, bool upper_too)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (upper_too && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Takes `prefix` off the front of `text`; false when it is not there.
bool take(std::string_view& text, std::string_view prefix)
{
    if (text.substr(0, prefix.size()) != prefix)
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

// The decimal size up to the hash field.
bool take_size(std::string_view& text, std::uint64_t& size)
{
    std::size_t digits = text.find(' ');
    if (digits == std::string_view::npos || digits > SIZE_MAX_DIGITS || !parse_decimal(text.substr(0, digits), size))
        return false;
    // The blank stays in the text, because HASH_FIELD is matched from it on.
    text.remove_prefix(digits);
    return true;
}

bool take_hash(std::string_view& text, std::uint64_t& hash)
{
    if (!parse_hex_digits(text.substr(0, HASH_DIGITS), hash))
        return false;
    text.remove_prefix(HASH_DIGITS);
    return true;
}

struct Field {
    std::string_view key;
    std::string_view value;
};

// One " key=value"; false when what follows breaks the grammar.
bool take_field(std::string_view& text, Field& field)
{
    if (!take(text, " "))
        return false;
    // From " part=2 parts=5" this takes key "part" and value "2" and leaves " parts=5". Only the
    // first '=' splits, so a value may hold more of them, or be empty. A word without '=' falls
    // into the key together with the blank after it, and the key check refuses that.
    std::size_t equals = text.find('=');
    if (equals == 0 || equals == std::string_view::npos)
        return false;
    field.key = text.substr(0, equals);
    std::size_t end = text.find(' ', equals);
    field.value = text.substr(equals + 1, end == std::string_view::npos ? end : end - equals - 1);
    for (char c : field.key) {
        if (!is_key_character(c))
            return false;
    }
    for (char c : field.value) {
        if (!is_value_character(c))
            return false;
    }
    text.remove_prefix(field.key.size() + 1 + field.value.size());
    return true;
}

// The fields of " key=value" text, one after the other, until `visit` says
// stop (false) or the text ends. False when the text breaks the grammar.
template <typename Visit>
bool for_each_field(std::string_view text, Visit visit)
{
    Field field;
    while (!text.empty()) {
        if (!take_field(text, field))
            return false;
        // Stopping early counts as success and leaves the rest of the text unparsed, so a visitor
        // that refuses a field must record that itself, as take_fields does in `valid`.
        if (!visit(field))
            break;
    }
    return true;
}

bool fields_hold_key(std::string_view fields, std::string_view key)
{
    bool found = false;
    for_each_field(fields, [&](const Field& field) {
        found = field.key == key;
        // Stopping at the match also keeps a later field from overwriting `found`.
        return !found;
    });
    return found;
}

// The fields after the hash: the name taken out and decoded, each other
// field kept as it stands.
bool take_fields(std::string_view text, Trailer& trailer)
{
    bool valid = true;
    bool parsed = for_each_field(text, [&](const Field& field) {
        if (field.key == NAME_KEY) {
            std::string name;
            valid = !trailer.name && percent_decode(field.value, name);
            trailer.name = std::move(name);
        } else {
            // A key that occurs twice makes the line invalid, as a second name does above, so a
            // lookup by key has one answer.
            valid = !fields_hold_key(trailer.fields, field.key);
            trailer.fields.append(" ").append(field.key).append("=").append(field.value);
        }
        return valid;
    });
    return parsed && valid;
}

}  // namespace

std::string decimal(std::uint64_t n) { return std::to_string(n); }

std::string hex_digits(std::uint64_t n)
{
    char digits[HASH_DIGITS + 1];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(n));
    return digits;
}

bool parse_decimal(std::string_view text, std::uint64_t& n)
{
    // Leading zeros are refused, so each number has a single spelling; "0" itself passes.
    if (text.empty() || (text.size() > 1 && text[0] == '0'))
        return false;
    std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), n);
    // A value past 64 bits sets ec, and characters left over, as in "12x", show in ptr.
    return read.ec == std::errc() && read.ptr == text.data() + text.size();
}

// Takes exactly HASH_DIGITS lower-case digits, as hex_digits writes them; n is left untouched on
// failure.
bool parse_hex_digits(std::string_view text, std::uint64_t& n)
{
    if (text.size() != HASH_DIGITS)
        return false;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = hex_value(c, false);
        if (digit < 0)
            return false;
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    n = value;
    return true;
}

// The view returned points into `fields` and does not outlive a change to that string.
std::optional<std::string_view> Trailer::field(std::string_view key) const
{
    std::optional<std::string_view> value;
    for_each_field(fields, [&](const Field& field) {
        if (field.key == key)
            value = field.value;
        return !value;
    });
    return value;
}

namespace {

// " key=value", built by appending: g++ 12 warns (-Wrestrict) wrongly on
// a chain of operator+ that starts with a literal.
std::string field_text(std::string_view key, std::string_view value)
{
    std::string text(1, ' ');
    text.append(key).append(1, '=').append(value);
    return text;
}

}  // namespace

bool add_trailer_field(Trailer& trailer, std::string_view key, std::string_view value)
{
    std::string added = field_text(key, value);
    Field field;
    std::string_view text = added;
    // The new text is read back with the parser's own take_field, so whatever would not survive
    // reading is refused here: a value with a blank leaves text over, and a key "a=b" comes back
    // as "a". On false the trailer is unchanged.
    if (!take_field(text, field) || !text.empty() || field.key != key || key == NAME_KEY ||
        fields_hold_key(trailer.fields, key) ||
        trailer.fields.size() + added.size() > TRAILER_FIELDS_MAX)
        return false;
    trailer.fields += added;
    return true;
}

std::string percent_encoded(std::string_view bytes)
{
    std::string text;
    for (char c : bytes) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte)) {
            text += c;
        } else {
            text += '%';
            // A blank, 0x20, becomes "%20". '%' is not an unreserved byte and becomes "%25", which
            // keeps decoding unambiguous.
            text += HEX_DIGITS[byte >> 4];
            text += HEX_DIGITS[byte & 15];
        }
    }
    return text;
}

bool percent_decode(std::string_view text, std::string& bytes)
{
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        // Both digits must lie within the text, so "a%4" fails; `low` is read only once `high` has
        // passed that bound.
        int high = i + 2 < text.size() ? hex_value(text[i + 1], true) : -1;
        int low = high >= 0 ? hex_value(text[i + 2], true) : -1;
        if (low < 0)
            return false;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

std::size_t format_trailer(const Trailer& trailer, char (&line)[TRAILER_MAX_LENGTH])
{
    char* end = line + TRAILER_MAX_LENGTH;
    char* at = line;
    auto append = [&](std::string_view text) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    };
    append(TRAILER_TAG);
    append(SIZE_FIELD);
    at = std::to_chars(at, end, trailer.size).ptr;
    append(HASH_FIELD);
    char digits[HASH_DIGITS];
    std::to_chars_result hex = std::to_chars(digits, digits + HASH_DIGITS, trailer.hash, 16);
    std::size_t length = static_cast<std::size_t>(hex.ptr - digits);
    // to_chars writes no leading zeros, so they are filled in: a hash of 0x1A gives "1a" with
    // zeros before it up to HASH_DIGITS.
    std::memset(at, '0', HASH_DIGITS - length);
    std::memcpy(at + HASH_DIGITS - length, digits, length);
    at += HASH_DIGITS;
    auto append_if_room = [&](std::string_view text) {
        // The strict comparison keeps one byte beyond the check for the line end: with 20 bytes
        // left and a check of 15, a text of 4 goes in and one of 5 does not. A text without room
        // is left out whole, never cut.
        if (text.size() + CHECK_FIELD_LENGTH < static_cast<std::size_t>(end - at))  // the check and the line end stay
            append(text);
    };
    if (trailer.name)
        append_if_room(field_text(NAME_KEY, percent_encoded(*trailer.name)));
    // The further fields go in together or not at all.
    append_if_room(trailer.fields);
    // What the check covers is written; the room for the check was kept.
    const std::string check = line_check(std::string_view(line, static_cast<std::size_t>(at - line)));
    append(CHECK_FIELD);
    append(check);
    *at++ = static_cast<char>(LINE_BREAK);
    return static_cast<std::size_t>(at - line);
}

// The check does not cover the line end, so replacing LINE_BREAK with another one leaves it
// correct.
std::size_t format_trailer_line(const Trailer& trailer, LineEnd line_end, char (&line)[TRAILER_LINE_BUFFER])
{
    char canonical[TRAILER_MAX_LENGTH];
    std::size_t length = format_trailer(trailer, canonical) - 1;  // without its LINE_BREAK
    std::string_view end = line_end_text(line_end);
    std::memcpy(line, canonical, length);
    std::memcpy(line + length, end.data(), end.size());
    return length + end.size();
}

TrailerReading parse_trailer_line(std::string_view line)
{
    // The next file's begin line begins with the tag too.
    if (line.substr(0, TRAILER_TAG.size()) != TRAILER_TAG || read_begin_line(line).kind != BeginKind::NONE)
        return {TrailerFound::NONE, {}};
    // DAMAGED until the whole line has parsed; an early return hands back whatever was read up to
    // there.
    TrailerReading reading{TrailerFound::DAMAGED, {}};
    Trailer& trailer = reading.trailer;
    std::string_view rest = line.substr(TRAILER_TAG.size());
    // `line` comes without its line end, so the longest one format_trailer writes is a byte short
    // of TRAILER_MAX_LENGTH.
    if (line.size() >= TRAILER_MAX_LENGTH || !take(rest, SIZE_FIELD) || !take_size(rest, trailer.size) ||
        !take(rest, HASH_FIELD) || !take_hash(rest, trailer.hash) || !take_fields(rest, trailer))
        return reading;
    // VALID speaks for the grammar only. A check that does not match is told in reading.check, so
    // callers have to look at both.
    reading.found = TrailerFound::VALID;
    // The check is a field of the grammar like any other, and the last one.
    std::optional<std::string_view> check = trailer.field(CHECK_FIELD.substr(1, CHECK_FIELD.size() - 2));
    if (check) {
        const std::string written = std::string(CHECK_FIELD) + std::string(*check);
        // Taken out so that `fields` holds what the writer added and nothing of the check. The
        // fields are a copy, so `line` still has the check for take_line_check.
        trailer.fields.erase(trailer.fields.find(written), written.size());
        reading.check = take_line_check(line);
        if (reading.check == LineCheck::ABSENT)  // a check that is not the last field
            reading.check = LineCheck::DISAGREES;
    }
    return reading;
}

}  // namespace asciiconv
