/*
 * Works out on whole byte vectors what the encoded file, its trailer line and the result of
 * decoding must be. Encoding is layered: the plain file is built first, the batch forms wrap its
 * characters anew, and a line with size and XXH3 hash follows, in the newer form with a check over
 * the line itself. Decoding runs the other way: header, body and end marker are read first, then
 * the checked decoder parses what follows the marker and compares size, padding and hash. Results
 * are returned by value and no state is shared between calls.
 */
#include "support/reference_codec.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace asciiconv::testing {

Bytes reference_encode(const Bytes& input)
{
    Bytes padded = input;
    // Padding is added even when the length divides by 3, so the last group holds 0, 1 or 2 data
    // bytes: 3 bytes of input grow to 6, and empty input to one group of zeros, "0000".
    padded.resize((input.size() / 3 + 1) * 3, 0);

    std::string body;
    for (std::size_t i = 0; i < padded.size(); i += 3) {
        // Three bytes make 24 bits, read off as four 6-bit values from the top. The single byte
        // 0x41 is padded to 0x410000, giving 16, 16, 0, 0 and so "@@00".
        unsigned long value = (padded[i] << 16) | (padded[i + 1] << 8) | padded[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            body += static_cast<char>('0' + ((value >> shift) & 63));
    }

    Bytes file(5, 0x02);
    for (std::size_t i = 0; i < body.size(); ++i) {
        file.push_back(static_cast<unsigned char>(body[i]));
        std::size_t written = i + 1;
        // The first line holds 242 characters and later ones 241, so breaks fall after 242, 483,
        // 724 and so on. A body of exactly 724 characters gets a break just before the end marker.
        if (written == 242 || (written > 242 && (written - 242) % 241 == 0))
            file.push_back(0x0D);
    }
    file.push_back(0x04);
    file.push_back(0x0D);
    return file;
}

std::uint64_t reference_xxh3(const Bytes& bytes)
{
    return XXH3_64bits(bytes.data(), bytes.size());
}

// The line without its check field, ended by a CR that callers remove when they add to it or want
// another line end. The fixed part is at most 58 characters, with a 20-digit size, so it fits the
// buffer.
std::string reference_earlier_trailer(const Bytes& input, const std::optional<std::string>& name)
{
    char line[80];
    std::snprintf(line, sizeof line, "=asciiconv size=%llu xxh3=%016llx", static_cast<unsigned long long>(input.size()),
                  static_cast<unsigned long long>(reference_xxh3(input)));
    std::string text = line;
    if (name) {
        text += " name=";
        const std::string kept = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-+~";
        for (char c : *name) {
            char escaped[4];
            // A byte outside the kept set becomes % and two uppercase digits: "a b" gives "a%20b".
            // The % is not in the set, so it is escaped itself and unescaping stays unambiguous.
            // The cast stops a negative char from widening into more digits.
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            text += kept.find(c) != std::string::npos ? std::string(1, c) : std::string(escaped);
        }
    }
    return text + "\r";
}

std::string reference_check(const std::string& line)
{
    char digits[9];
    // The mask keeps the low 32 bits of the hash, so the text is exactly eight digits and fits the
    // buffer with its terminator.
    std::snprintf(digits, sizeof digits, "%08llx",
                  static_cast<unsigned long long>(XXH3_64bits(line.data(), line.size()) & 0xFFFFFFFFu));
    return digits;
}

std::string reference_trailer(const Bytes& input, const std::optional<std::string>& name)
{
    std::string line = reference_earlier_trailer(input, name);
    // The CR comes off first because the check covers the line's text up to, but not including,
    // its own field and the line end.
    line.pop_back();
    return line + " check=" + reference_check(line) + "\r";
}

Bytes reference_encode_with_trailer(const Bytes& input, const std::optional<std::string>& name)
{
    const std::string begin = "=asciiconv begin\r";
    Bytes file(begin.begin(), begin.end());
    const Bytes classic = reference_encode(input);
    file.insert(file.end(), classic.begin(), classic.end());
    std::string trailer = reference_trailer(input, name);
    file.insert(file.end(), trailer.begin(), trailer.end());
    return file;
}

Bytes reference_batch_encode(const Bytes& input, const std::string& line_end, int columns,
                             const std::optional<std::string>& name)
{
    std::string file = text_of(reference_earlier_batch_encode(input, line_end, columns, name));
    // The last tag in the file is the trailer's: body characters do not include '=', and a '=' in
    // the name is escaped.
    std::size_t line = file.rfind("=asciiconv");
    // Cut without its line end, as the check must not depend on which line end was asked for.
    std::string trailer = file.substr(line, file.size() - line - line_end.size());
    return bytes_of("=asciiconv begin" + line_end + file.substr(0, line) + trailer + " check=" +
                    reference_check(trailer) + line_end);
}

Bytes reference_earlier_batch_encode(const Bytes& input, const std::string& line_end, int columns,
                                     const std::optional<std::string>& name)
{
    const Bytes classic = reference_encode(input);
    Bytes file(5, 0x02);
    std::size_t characters = 0;
    auto put_line_end = [&] { file.insert(file.end(), line_end.begin(), line_end.end()); };
    // Starts behind the five header bytes. Body characters lie between '0' and 'o', so the first
    // 0x04 is the end marker.
    for (std::size_t i = 5; classic[i] != 0x04; ++i) {
        if (classic[i] == 0x0D)
            continue;
        file.push_back(classic[i]);
        ++characters;
        // Negative columns ask for the format's own 242 and 241, zero for one unbroken line, and a
        // positive number for that width: 80 breaks after 80, 160 and so on, also when the body
        // ends there.
        bool due = columns < 0 ? characters == 242 || (characters > 242 && (characters - 242) % 241 == 0)
                               : columns > 0 && characters % static_cast<std::size_t>(columns) == 0;
        if (due)
            put_line_end();
    }
    file.push_back(0x04);
    put_line_end();
    std::string trailer = reference_earlier_trailer(input, name);
    trailer.pop_back();
    file.insert(file.end(), trailer.begin(), trailer.end());
    put_line_end();
    return file;
}

ReferenceDecode reference_decode(const Bytes& file, bool ignore_garbage)
{
    std::size_t at = 0;
    // Any other byte sets the run back to zero, so text before the header is passed over. The loop
    // leaves the position just behind the fifth header byte; a sixth 0x02 already belongs to the
    // body.
    for (int run = 0; run < 5; ++at) {
        if (at == file.size())
            return {ReferenceOutcome::HEADER_MISSING, {}, file.size()};
        run = file[at] == 0x02 ? run + 1 : 0;
    }

    Bytes output;
    unsigned long value = 0;
    int characters = 0;
    for (; at < file.size(); ++at) {
        unsigned char c = file[at];
        if (c == 0x0D || c == 0x0A)
            continue;
        // A group of fewer than four characters is dropped here. The offset returned is that of
        // the marker itself, which the checked decoder relies on to find the trailer.
        if (c == 0x04)
            return {ReferenceOutcome::DONE, output, at};
        if (c < '0' || c > 'o') {
            if (ignore_garbage)
                continue;
            return {ReferenceOutcome::BAD_CHARACTER, output, at};
        }
        value = (value << 6) | (c - '0');
        if (++characters == 4) {
            output.push_back(static_cast<unsigned char>(value >> 16));
            output.push_back(static_cast<unsigned char>(value >> 8));
            output.push_back(static_cast<unsigned char>(value));
            value = 0;
            characters = 0;
        }
    }
    // The file ended without its marker; the offset is then the file's length, pointing at no
    // byte.
    return {ReferenceOutcome::BAD_CHARACTER, output, file.size()};
}

namespace {

// NONE means that the file has no trailer, which is no error; DAMAGED means that one starts here
// but breaks the grammar.
enum class Line { NONE, DAMAGED, VALID };

// Size and hash count when the line is VALID. An absent name stays apart from an empty one.
struct ParsedLine {
    Line line;
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    std::optional<std::string> name = {};
};

bool is_line_end(unsigned char c) { return c == 0x0D || c == 0x0A; }

// Takes both cases, for name escapes; the hash field is checked separately and accepts lowercase
// alone. Gives -1 for any other character.
int hex_digit(char c)
{
    const std::string digits = "0123456789abcdef";
    std::size_t at = digits.find(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

// A name's value with each %XX turned back into its byte.
bool unescape(const std::string& value, std::string& name)
{
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            name += value[i];
        } else if (i + 2 < value.size() && hex_digit(value[i + 1]) >= 0 && hex_digit(value[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the byte 'A'. Skipping two here and one in the loop
            // passes the whole escape.
            name += static_cast<char>(hex_digit(value[i + 1]) * 16 + hex_digit(value[i + 2]));
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

// The fields after the hash, split at blanks: each key=value with a key of
// [a-z0-9-], a printable value, no key twice; the name unescaped.
bool parse_fields(const std::string& fields, ParsedLine& parsed)
{
    std::vector<std::string> keys;
    std::size_t at = 0;
    while (at < fields.size()) {
        if (fields[at] != ' ')
            return false;
        // The search starts after the field's leading blank. Two blanks in a row, or one at the
        // end of the line, give an empty field, which is refused for lack of a '='.
        std::size_t end = fields.find(' ', at + 1);
        std::string field = fields.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        at = end == std::string::npos ? fields.size() : end;
        std::size_t equals = field.find('=');
        // An empty key is refused but an empty value is not. The first '=' splits the field, so a
        // value may contain more of them.
        if (equals == 0 || equals == std::string::npos)
            return false;
        std::string key = field.substr(0, equals), value = field.substr(equals + 1);
        for (char c : key) {
            if (!std::islower(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)) && c != '-')
                return false;
        }
        for (char c : value) {
            if (c < '!' || c > '~')
                return false;
        }
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            return false;
        keys.push_back(key);
        // Other keys are held to the same form but their values are not interpreted here.
        if (key == "name" && !unescape(value, parsed.name.emplace()))
            return false;
    }
    return true;
}

// The trailer line in what follows the end marker, by its grammar: at most
// 998 characters before its line end. A next file's begin line is none.
// A decimal number as the lines write it: no leading zero, at most 2^64 - 1.
bool take_line_number(std::string& text, std::uint64_t& n)
{
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    std::string number = text.substr(0, digits);
    // Numbers of 20 digits can be compared as text because their lengths are equal. The limit is
    // tested before std::stoull, which throws on a number too large. On refusal neither the text
    // nor n has changed.
    if (number.empty() || (number.size() > 1 && number[0] == '0') || number.size() > 20 ||
        (number.size() == 20 && number > "18446744073709551615"))
        return false;
    n = std::stoull(number);
    // The digits are taken off so the caller can go on with what follows them.
    text.erase(0, digits);
    return true;
}

// Whether what follows the tag is a next file's begin line: "begin", or a
// part's "part=K offset=O" (K from 1, anything after it, as a channel that
// wraps anew may leave it), read with its blanks gone and =3D as '='.
bool is_begin_line(const std::string& line, const std::string& after_tag)
{
    if (line.size() > 128)
        return false;
    std::string text;
    for (std::size_t i = 0; i < after_tag.size(); ++i) {
        if (after_tag[i] == ' ' || after_tag[i] == '\t')
            continue;
        // Example: "part=3D2 offset=3D30" is read as "part=2offset=30", giving part 2 at offset
        // 30.
        if (after_tag.compare(i, 3, "=3D") == 0) {
            text += '=';
            i += 2;
            continue;
        }
        text += after_tag[i];
    }
    if (text == "begin")
        return true;
    std::uint64_t number = 0, offset = 0;
    if (text.compare(0, 5, "part=") != 0)
        return false;
    text.erase(0, 5);
    if (!take_line_number(text, number) || number == 0 || text.compare(0, 7, "offset=") != 0)
        return false;
    text.erase(0, 7);
    return take_line_number(text, offset);
}

ParsedLine parse_trailer(const std::string& after)
{
    std::size_t at = 0;
    while (at < after.size() && is_line_end(static_cast<unsigned char>(after[at])))
        ++at;
    // More than eight line-end characters after the marker mean that a later tag is not taken as
    // this file's trailer.
    if (at > 8 || after.compare(at, 11, "=asciiconv ") != 0)
        return {Line::NONE};
    std::size_t line_end = at;
    while (line_end < after.size() && !is_line_end(static_cast<unsigned char>(after[line_end])))
        ++line_end;
    // A line that runs into the end of the file without a line end may have been cut short, so it
    // is damaged even if its fields look whole.
    if (line_end == after.size() || line_end - at > 998)
        return {Line::DAMAGED};
    std::string rest = after.substr(at + 11, line_end - at - 11);
    // This test must precede the one for "size=", which would call the start of a next file a
    // damaged trailer.
    if (is_begin_line(after.substr(at, line_end - at), rest))
        return {Line::NONE};
    if (rest.compare(0, 5, "size=") != 0)
        return {Line::DAMAGED};
    std::size_t digits = 5;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
        ++digits;
    std::string number = rest.substr(5, digits - 5);
    bool size_ok = !number.empty() && number.size() <= 20 && (number.size() == 1 || number[0] != '0') &&
                   (number.size() < 20 || number <= "18446744073709551615");
    // The length test makes sure that the 16 characters taken next are all there.
    if (!size_ok || rest.compare(digits, 6, " xxh3=") != 0 || rest.size() < digits + 6 + 16)
        return {Line::DAMAGED};
    std::string hex = rest.substr(digits + 6, 16);
    for (char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return {Line::DAMAGED};
    }
    ParsedLine parsed{Line::VALID, std::stoull(number), std::stoull(hex, nullptr, 16)};
    if (!parse_fields(rest.substr(digits + 6 + 16), parsed))
        return {Line::DAMAGED};
    return parsed;
}

}  // namespace

ReferenceDecode reference_decode_checked(const Bytes& file, bool ignore_garbage)
{
    ReferenceDecode decoded = reference_decode(file, ignore_garbage);
    if (decoded.outcome != ReferenceOutcome::DONE)
        return decoded;
    ParsedLine parsed = parse_trailer(std::string(file.begin() + static_cast<std::ptrdiff_t>(decoded.stop_offset) + 1, file.end()));
    switch (parsed.line) {
    case Line::NONE:
        // With no size to go by, the padding bytes stay in the output.
        return decoded;
    case Line::DAMAGED:
        decoded.outcome = ReferenceOutcome::DAMAGED;
        decoded.damage = Damage::BAD_TRAILER;
        return decoded;
    case Line::VALID:
        break;
    }
    // The body must be exactly as long as the stated size makes it after padding: size 3 or 4
    // needs 6 bytes. Passing this also ensures that the size lies within the output, which the
    // iterator arithmetic below needs.
    if (decoded.output.size() != (parsed.size / 3 + 1) * 3) {
        decoded.outcome = ReferenceOutcome::DAMAGED;
        decoded.damage = Damage::SIZE_MISMATCH;
        decoded.trailer_size = parsed.size;
        decoded.body_bytes = decoded.output.size();
        return decoded;
    }
    // Copied before the resize discards it. These 1 to 3 bytes must be zero; the hash covers the
    // data alone, so a change in them would not show there.
    Bytes padding(decoded.output.begin() + static_cast<std::ptrdiff_t>(parsed.size), decoded.output.end());
    decoded.output.resize(parsed.size);
    // On a mismatch the output is already cut to the stated size, unlike after a size mismatch,
    // where it keeps its padding.
    if (padding != Bytes(padding.size(), 0) || reference_xxh3(decoded.output) != parsed.hash) {
        decoded.outcome = ReferenceOutcome::DAMAGED;
        decoded.damage = Damage::CHECKSUM_MISMATCH;
        return decoded;
    }
    decoded.trailer = true;
    decoded.name = parsed.name;
    return decoded;
}

}  // namespace asciiconv::testing
