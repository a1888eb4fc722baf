#include "support/reference_codec.h"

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

ReferenceDecode reference_decode(const Bytes& file)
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
        if (c < '0' || c > 'o')
            return {ReferenceOutcome::BAD_CHARACTER, output, at};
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

}  // namespace asciiconv::testing
