#include "support/reference_codec.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstdio>

namespace asciiconv::testing {

Bytes reference_encode(const Bytes& input)
{
    Bytes padded = input;
    padded.resize((input.size() / 3 + 1) * 3, 0);

    std::string body;
    for (std::size_t i = 0; i < padded.size(); i += 3) {
        unsigned long value = (padded[i] << 16) | (padded[i + 1] << 8) | padded[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            body += static_cast<char>('0' + ((value >> shift) & 63));
    }

    Bytes file(5, 0x02);
    for (std::size_t i = 0; i < body.size(); ++i) {
        file.push_back(static_cast<unsigned char>(body[i]));
        std::size_t written = i + 1;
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

std::string reference_trailer(const Bytes& input)
{
    char line[80];
    std::snprintf(line, sizeof line, "=asciiconv size=%llu xxh3=%016llx\r", static_cast<unsigned long long>(input.size()),
                  static_cast<unsigned long long>(reference_xxh3(input)));
    return line;
}

Bytes reference_encode_with_trailer(const Bytes& input)
{
    Bytes file = reference_encode(input);
    std::string trailer = reference_trailer(input);
    file.insert(file.end(), trailer.begin(), trailer.end());
    return file;
}

ReferenceDecode reference_decode(const Bytes& file, bool ignore_garbage)
{
    std::size_t at = 0;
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
    return {ReferenceOutcome::BAD_CHARACTER, output, file.size()};
}

namespace {

enum class Line { NONE, DAMAGED, VALID };

struct ParsedLine {
    Line line;
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
};

bool is_line_end(unsigned char c) { return c == 0x0D || c == 0x0A; }

// The trailer line in what follows the end marker, by its grammar.
ParsedLine parse_trailer(const std::string& after)
{
    std::size_t at = 0;
    while (at < after.size() && is_line_end(static_cast<unsigned char>(after[at])))
        ++at;
    if (at > 8 || after.compare(at, 11, "=asciiconv ") != 0)
        return {Line::NONE};
    std::string rest = after.substr(at + 11);
    if (rest.compare(0, 5, "size=") != 0)
        return {Line::DAMAGED};
    std::size_t digits = 5;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
        ++digits;
    std::string number = rest.substr(5, digits - 5);
    bool size_ok = !number.empty() && number.size() <= 20 && (number.size() == 1 || number[0] != '0') &&
                   (number.size() < 20 || number <= "18446744073709551615");
    if (!size_ok || rest.compare(digits, 6, " xxh3=") != 0 || rest.size() < digits + 6 + 16 + 1)
        return {Line::DAMAGED};
    std::string hex = rest.substr(digits + 6, 16);
    for (char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return {Line::DAMAGED};
    }
    if (!is_line_end(static_cast<unsigned char>(rest[digits + 6 + 16])))
        return {Line::DAMAGED};
    return {Line::VALID, std::stoull(number), std::stoull(hex, nullptr, 16)};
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
        return decoded;
    case Line::DAMAGED:
        decoded.outcome = ReferenceOutcome::DAMAGED;
        decoded.damage = Damage::BAD_TRAILER;
        return decoded;
    case Line::VALID:
        break;
    }
    if (decoded.output.size() != (parsed.size / 3 + 1) * 3) {
        decoded.outcome = ReferenceOutcome::DAMAGED;
        decoded.damage = Damage::SIZE_MISMATCH;
        decoded.trailer_size = parsed.size;
        decoded.body_bytes = decoded.output.size();
        return decoded;
    }
    Bytes padding(decoded.output.begin() + static_cast<std::ptrdiff_t>(parsed.size), decoded.output.end());
    decoded.output.resize(parsed.size);
    if (padding != Bytes(padding.size(), 0) || reference_xxh3(decoded.output) != parsed.hash) {
        decoded.outcome = ReferenceOutcome::DAMAGED;
        decoded.damage = Damage::CHECKSUM_MISMATCH;
        return decoded;
    }
    decoded.trailer = true;
    return decoded;
}

}  // namespace asciiconv::testing
