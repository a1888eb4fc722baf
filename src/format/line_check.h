// The check that ends each line of the program's own after the end marker
// (the trailer line, and the line that opens a section):
//
//   ... check=<8 lower-case hex digits>
//
// the low 32 bits of XXH3-64 (seed 0) of the line's text as written, from
// its first '=' up to but without the blank before "check=". A channel that
// cut, joined or changed a field of the line is known by it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace asciiconv {

constexpr std::string_view CHECK_FIELD = " check=";
constexpr std::size_t CHECK_DIGITS = 8;
constexpr std::size_t CHECK_FIELD_LENGTH = CHECK_FIELD.size() + CHECK_DIGITS;

// The digits of the check of `text`.
std::string line_check(std::string_view text);

// `text` with its check after it: a whole line but for its line end.
std::string with_line_check(std::string_view text);

enum class LineCheck {
    ABSENT,     // the line has no check: a line of an earlier version, or one cut before it
    AGREES,     // every field is as written
    DISAGREES,  // some field was cut, joined wrongly or changed
};

// Takes the check off the end of a line (from its first '=', without its
// line end), leaving what it covers: ABSENT when the line does not end with
// one.
LineCheck take_line_check(std::string_view& line);

}  // namespace asciiconv
