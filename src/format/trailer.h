// The size and checksum line that may follow the end marker:
//
//   =asciiconv size=<n> xxh3=<h>[ <key>=<value>]... LINE_BREAK
//
// n is the number of carried bytes in decimal (0, or up to 20 digits without
// a leading zero, at most 2^64 - 1); h is the XXH3 64-bit hash (seed 0) of
// those bytes as 16 lower-case hex digits. After the hash come zero or more
// fields, each one space, a key of lower-case letters, digits and '-', '='
// and a value of printable ASCII without blanks (0x21 to 0x7E, possibly
// empty). A key stands at most once; a reader skips keys it does not know,
// so later fields need no new reader. The one field known so far:
//
//   name=<the file's name, every byte but A-Z a-z 0-9 . _ - + ~ as %XX>
//
// asciiconv-batch ends the line with its check (format/line_check.h), so
// that a field a channel cut or changed is known; a line of an earlier
// version has none and reads as it always did.
//
// The whole line, its line end included, is at most TRAILER_MAX_LENGTH
// bytes: 998 characters and the line end, the longest line mail carries.
// The line may stand after up to TRAILER_LINE_ENDS CRs and LFs and may end
// with an LF instead, so a file whose line ends were converted keeps it.
// Readers of the format ignore everything after the end marker, so to them a
// file with the line is an ordinary file, padding and all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "format/ascii_format.h"
#include "format/layout.h"
#include "format/line_check.h"

namespace asciiconv {

// How the line begins: the tag and one blank. The tag begins every line of
// the program's own in the text around an ASCII file: the trailer line, a
// part's place line.
constexpr std::string_view TRAILER_TAG = "=asciiconv ";
constexpr std::string_view TAG = TRAILER_TAG.substr(0, TRAILER_TAG.size() - 1);
constexpr std::string_view TAG_NAME = TAG.substr(1);  // what is left of it where a channel took the '='
// The tag's first characters are characters of the alphabet: a body that
// lost its end marker runs on through them and stops at this one.
constexpr std::size_t TAG_FIRST_OUTSIDE_ALPHABET = [] {
    std::size_t at = 0;
    while (at < TAG.size() && is_alphabet(static_cast<unsigned char>(TAG[at])))
        ++at;
    return at;
}();
static_assert(TAG_FIRST_OUTSIDE_ALPHABET < TAG.size());
constexpr std::string_view SIZE_FIELD = "size=";    // right after TRAILER_TAG
constexpr std::string_view HASH_FIELD = " xxh3=";   // right after the size
constexpr int TRAILER_LINE_ENDS = 8;            // CRs and LFs looked past before it
constexpr std::size_t TRAILER_MAX_LENGTH = 999; // the longest line, LINE_BREAK included
constexpr std::size_t TRAILER_LINE_BUFFER = TRAILER_MAX_LENGTH + 1;  // room for it with a line end of two
constexpr std::size_t TRAILER_NAME_MAX = 255;   // bytes of a name, before percent-encoding
// Room left for fields other than the name, each " key=value", when the size
// has 20 digits, every byte of the longest name takes three characters and
// the check ends the line.
constexpr std::size_t TRAILER_FIELDS_MAX = 154;

struct Trailer {
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    std::optional<std::string> name = {};  // the name's bytes, percent-decoded; none when the line has no name
    std::string fields = {};               // every other field, each " key=value", in the line's order

    // The value of a field other than the name, as the line writes it; none
    // when the line does not have it.
    std::optional<std::string_view> field(std::string_view key) const;
};

// Adds " key=value" to trailer.fields. False, and nothing added, when the key
// or the value breaks the grammar, the key is "name" or there already, or
// the fields would pass TRAILER_FIELDS_MAX.
bool add_trailer_field(Trailer& trailer, std::string_view key, std::string_view value);

// The numbers as the lines write them: a decimal of 0, or up to 20 digits
// without a leading zero; a checksum or a set as exactly HASH_DIGITS
// lower-case hex digits. The parsers take the whole text or nothing.
constexpr std::size_t HASH_DIGITS = 16;
std::string decimal(std::uint64_t n);
std::string hex_digits(std::uint64_t n);
bool parse_decimal(std::string_view text, std::uint64_t& n);
bool parse_hex_digits(std::string_view text, std::uint64_t& n);

// The name as the field writes it, and back: false when `text` holds a '%'
// without two hex digits after it.
std::string percent_encoded(std::string_view bytes);
bool percent_decode(std::string_view text, std::string& bytes);

// Writes the whole line, its check last, into `line` and returns its
// length. The name, or the other fields, that would carry the line past
// TRAILER_MAX_LENGTH are left out; a name of at most TRAILER_NAME_MAX bytes
// and fields that add_trailer_field took always fit.
std::size_t format_trailer(const Trailer& trailer, char (&line)[TRAILER_MAX_LENGTH]);

// The same line as a file laid out with this line end carries it: the
// line's own LINE_BREAK gives way to the line end. Every writer of the line
// writes this.
std::size_t format_trailer_line(const Trailer& trailer, LineEnd line_end, char (&line)[TRAILER_LINE_BUFFER]);

enum class TrailerFound { NONE, VALID, DAMAGED };

struct TrailerReading {
    TrailerFound found;
    Trailer trailer;  // with VALID
    LineCheck check = LineCheck::ABSENT;  // with VALID
};

// One line as it stands, from TRAILER_TAG up to but without its line end.
// NONE when it does not begin with the tag, or is a begin line. A line whose check disagrees
// is still VALID when its fields parse: its size and checksum may yet vouch
// for the body, while its name and other fields are not known whole.
TrailerReading parse_trailer_line(std::string_view line);

}  // namespace asciiconv
