// Written from the rules of the format, a byte at a time, and on purpose in
// another shape than the codec's own code: the header as a run of positions,
// the body as one loop over its bytes, the group's fields picked out of its
// three bytes one by one. The last group is held back until the next one
// comes or the trailer line says how much of it is data; the line itself is
// read by the codec's own reader, which works a byte at a time for every
// variant and whose grammar is checked against the reference's.
#include "support/plain_codec.h"

#include "codec/trailer_line.h"
#include "support/reference_codec.h"

namespace asciiconv::testing {

namespace {

int write_status(bool write_failed) { return write_failed ? WRITE_FAILED : WRITE_OK; }

DecodeResult damaged(Damaged damaged, bool write_failed)
{
    return {.outcome = DecodeOutcome::DAMAGED, .write_status = write_status(write_failed), .damaged = damaged};
}

}  // namespace

int plain_encode_to_ascii(ByteSource& input, ByteSink& output, EncodeOptions options)
{
    Bytes taken;
    bool write_failed = false;
    auto put = [&](unsigned char byte) { write_failed = output.put(byte) < 0 || write_failed; };

    // The line end asked, and how many body characters each line holds (0: one line).
    const std::string line_end = options.line_end == LineEnd::CR   ? "\r"
                                 : options.line_end == LineEnd::LF ? "\n"
                                                                   : "\r\n";
    auto put_line_end = [&] {
        for (char c : line_end)
            put(static_cast<unsigned char>(c));
    };
    if (options.trailer) {
        for (char c : std::string("=asciiconv begin"))
            put(static_cast<unsigned char>(c));
        put_line_end();
    }
    for (int i = 0; i < HEADER_LENGTH; ++i)
        put(HEADER_BYTE);
    if (write_failed)
        return WRITE_FAILED;

    int line_length = options.columns == FORMAT_COLUMNS ? FIRST_LINE_LENGTH : options.columns;
    int on_line = 0;
    bool input_ended = false;
    while (!input_ended && !write_failed) {
        unsigned b[GROUP_BYTES] = {0, 0, 0};
        for (int i = 0; i < GROUP_BYTES && !input_ended; ++i) {
            int byte = input.get();
            if (byte >= 0) {
                b[i] = static_cast<unsigned>(byte);
                taken.push_back(static_cast<unsigned char>(byte));
            }
            else if (input.failed())
                return write_failed ? WRITE_FAILED : WRITE_OK;  // a damaged input is not converted
            else
                input_ended = true;
        }
        const unsigned fields[GROUP_CHARS] = {b[0] >> 2, ((b[0] & 3) << 4) | (b[1] >> 4),
                                              ((b[1] & 15) << 2) | (b[2] >> 6), b[2] & 63};
        for (unsigned field : fields) {
            put(static_cast<unsigned char>(ALPHABET_BASE + field));
            if (++on_line == line_length) {
                put_line_end();
                on_line = 0;
                if (options.columns == FORMAT_COLUMNS)
                    line_length = LINE_LENGTH;
            }
        }
        if (input_ended) {
            put(END_BYTE);
            put_line_end();
            if (options.trailer) {
                std::string line = reference_trailer(taken);
                line.pop_back();  // its CR: the line ends as the others do
                for (char c : line)
                    put(static_cast<unsigned char>(c));
                put_line_end();
            }
        }
    }
    return write_failed ? WRITE_FAILED : WRITE_OK;
}

DecodeResult plain_decode_from_ascii(ByteSource& input, ByteSink& output, DecodeOptions options)
{
    // The header ends where HEADER_LENGTH header bytes in a row end.
    std::uint64_t run_starts_at = input.position();
    for (;;) {
        int byte = input.get();
        if (byte < 0)
            return {.outcome = DecodeOutcome::HEADER_MISSING};
        if (byte != HEADER_BYTE)
            run_starts_at = input.position();
        else if (input.position() - run_starts_at == HEADER_LENGTH)
            break;
    }

    bool write_failed = false;
    Bytes written;                            // everything put so far
    unsigned char held[GROUP_BYTES] = {};     // the last group, not yet put
    bool holding = false;
    auto put_held = [&](std::size_t n) {
        for (std::size_t i = 0; holding && i < n; ++i) {
            write_failed = output.put(held[i]) < 0 || write_failed;
            written.push_back(held[i]);
        }
    };
    std::uint32_t group = 0;
    int characters = 0;  // of the group so far
    for (;;) {
        int byte = input.get();
        if (byte == LINE_BREAK || byte == LINE_FEED)
            continue;
        if (byte == END_BYTE)  // stop the body here; a group cut short gives nothing
            break;
        bool in_alphabet = byte >= ALPHABET_BASE && byte < ALPHABET_BASE + ALPHABET_SIZE;
        if (!in_alphabet && byte >= 0 && options.ignore_garbage)
            continue;
        if (!in_alphabet) {  // -1 too: no end marker
            put_held(GROUP_BYTES);
            return {.outcome = DecodeOutcome::BAD_CHARACTER, .bad = {.byte = byte}};
        }
        group = (group << 6) | static_cast<std::uint32_t>(byte - ALPHABET_BASE);
        if (++characters < GROUP_CHARS)
            continue;
        put_held(GROUP_BYTES);
        held[0] = static_cast<unsigned char>(group >> 16);
        held[1] = static_cast<unsigned char>(group >> 8);
        held[2] = static_cast<unsigned char>(group);
        holding = true;
        if (write_failed)
            return {.outcome = DecodeOutcome::DONE, .write_status = WRITE_FAILED};
        group = 0;
        characters = 0;
    }

    std::uint64_t body_bytes = written.size() + (holding ? GROUP_BYTES : 0);
    TrailerReading reading = read_trailer(input);
    if (reading.found != TrailerFound::VALID) {
        put_held(GROUP_BYTES);
        if (reading.found == TrailerFound::DAMAGED)
            return damaged({Damage::BAD_TRAILER}, write_failed);
        return {.outcome = DecodeOutcome::DONE, .write_status = write_status(write_failed)};
    }
    std::uint64_t size = reading.trailer.size;
    if (body_bytes != (size / GROUP_BYTES + 1) * GROUP_BYTES) {
        put_held(GROUP_BYTES);
        return damaged({Damage::SIZE_MISMATCH, size, body_bytes}, write_failed);
    }
    std::size_t data = static_cast<std::size_t>(size % GROUP_BYTES);
    put_held(data);
    for (std::size_t i = data; i < GROUP_BYTES; ++i) {
        if (held[i] != 0)
            return damaged({Damage::CHECKSUM_MISMATCH}, write_failed);
    }
    if (reference_xxh3(written) != reading.trailer.hash)
        return damaged({Damage::CHECKSUM_MISMATCH}, write_failed);
    return {.outcome = DecodeOutcome::DONE, .write_status = write_status(write_failed), .trailer = reading.trailer};
}

}  // namespace asciiconv::testing
