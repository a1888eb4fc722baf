// UTF-8 as the programs read and write it, by one set of rules for names,
// keys and the screen: a character is the shortest form of a value up to
// U+10FFFF that is no surrogate half; any other byte stands for itself and
// is no character. Nothing here calls the system, so the terminal and the
// complaints about names share it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace asciiconv::text {

constexpr bool is_continuation_byte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// How many bytes the character that begins with this byte has: 2 to 4 for a
// lead byte, 1 for ASCII and for a byte that begins none (a continuation
// byte, C0, C1, F5 to FF).
constexpr std::size_t sequence_length(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 1;
}

// The bytes of the character at the start of text, with its value in
// code_point: 1 for an ASCII byte, 2 to 4 for a whole character beyond
// ASCII, 0 when the bytes there are no character (or the text ends in it).
constexpr std::size_t character_at(std::string_view text, char32_t& code_point)
{
    if (text.empty())
        return 0;
    auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    std::size_t length = sequence_length(lead);
    if (length == 1 || text.size() < length)
        return 0;
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (!is_continuation_byte(byte))
            return 0;
        value = value << 6 | (byte & 0x3F);
    }
    constexpr char32_t SHORTEST_FROM[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < SHORTEST_FROM[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0;
    code_point = value;
    return length;
}

// U+0080 to U+009F: controls that some terminals act on, as they act on
// the bytes 0x80 to 0x9F.
constexpr bool is_c1_control(char32_t code_point) { return code_point >= 0x80 && code_point <= 0x9F; }

// The characters that change the direction in which the text after them is
// shown (the marks, embeddings, overrides and isolates): with one, what a
// terminal shows is not the order of the bytes ("evil<U+202E>txt.exe"
// shows as "evilexe.txt").
constexpr bool is_bidi_control(char32_t code_point)
{
    return code_point == 0x061C || code_point == 0x200E || code_point == 0x200F ||
           (code_point >= 0x202A && code_point <= 0x202E) || (code_point >= 0x2066 && code_point <= 0x2069);
}

// The bytes of the last character of text: a whole character, or else the
// last byte alone; 0 for an empty text.
constexpr std::size_t last_character_length(std::string_view text)
{
    for (std::size_t length = 2; length <= 4 && length <= text.size(); ++length) {
        char32_t code_point = 0;
        if (character_at(text.substr(text.size() - length), code_point) == length)
            return length;
    }
    return text.empty() ? 0 : 1;
}

// How many bytes the character that the text's last bytes begin still
// lacks: 0 when they end a whole character, or begin none.
constexpr std::size_t bytes_missing_at_end(std::string_view text)
{
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if (is_continuation_byte(byte))
            continue;
        std::size_t length = sequence_length(byte);
        return length > back ? length - back : 0;
    }
    return 0;
}

// Appends the character as UTF-8; code_point must be a character.
inline void append_utf8(std::string& text, char32_t code_point)
{
    if (code_point < 0x80) {
        text += static_cast<char>(code_point);
        return;
    }
    int continuation_bytes = code_point < 0x800 ? 1 : code_point < 0x10000 ? 2 : 3;
    constexpr unsigned char LEAD[] = {0, 0xC0, 0xE0, 0xF0};
    text += static_cast<char>(LEAD[continuation_bytes] | (code_point >> (6 * continuation_bytes)));
    for (int shift = 6 * (continuation_bytes - 1); shift >= 0; shift -= 6)
        text += static_cast<char>(0x80 | ((code_point >> shift) & 0x3F));
}

}  // namespace asciiconv::text
