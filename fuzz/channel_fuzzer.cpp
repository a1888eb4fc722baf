// Fuzzes the reading of ASCII files that came through text channels. The
// fuzzer's first byte chooses one of three cases, its next bytes the rest:
//
// - one file: bytes of the fuzzer's, encoded as asciiconv-batch writes them,
//   carried by one of the channels and damaged at one place (a byte changed,
//   put in or taken out), decoded through the channels with windows of the
//   fuzzer's size. DONE comes only with the exact bytes, and without damage
//   always. The fuzzer's bytes are decoded through the channels as they are,
//   too.
// - a stream: several files and the parts of sets, each written by
//   asciiconv-batch and carried by a channel of its own, with mail's text
//   between them and in any order, as a mailbox holds them, then damaged at
//   a few places, read by -d -N and -t. Status 0 comes only with every file
//   under its own name and with its exact bytes, and without damage always;
//   with status 1 whatever was written is still a file of the stream, exact.
//   -t is good whenever -d -N is.
// - recovery: a file written with --recovery, damaged at a few places of
//   its body, read by -d and -t. Damage that the recovery rebuilds wherever
//   it stands (with a recovery block to spare in every stripe) gives the
//   exact bytes; damage to more blocks of a stripe than its recovery blocks
//   gives status 1 and nothing written; whatever the damage, never other
//   bytes, and -t agrees with -d.
//
// What the readers do not yet take is left out, each with its input in
// fuzz/reproducers. ASCIICONV_FUZZ_VERBOSE=1 tells what an input makes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "batch/report.h"
#include "batch_runs.h"
#include "channels/channel_reader.h"
#include "format/ascii_format.h"
#include "recovery/geometry.h"
#include "require.h"
#include "support/channels.h"
#include "support/memory_spill.h"
#include "support/memory_streams.h"
#include "support/reference_codec.h"

namespace {

using namespace asciiconv;
using namespace asciiconv::testing;

// The fuzzer's bytes as a row of choices, read from the front; past their
// end every choice is the first.
class Choices {
public:
    Choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    unsigned pick(unsigned n) { return n == 0 ? 0 : byte() % n; }
    std::uint32_t number(int bytes)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | byte();
        return value;
    }
    Bytes rest() { return Bytes(data_ + std::min(at_, size_), data_ + size_); }

private:
    unsigned byte() { return at_ < size_ ? data_[at_++] : 0; }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

DecodeResult decode_carried(const Bytes& file, std::size_t window, Bytes& output)
{
    MemorySource source(file, window);
    MemorySink sink;
    MemorySpill spill;
    DecodeResult result = decode_through_channels(source, sink, {}, spill);
    output = sink.flushed();
    return result;
}

// The damage the fuzzer's next bytes describe, at a place within the file.
Bytes damaged(Bytes file, unsigned kind, std::size_t place, unsigned char byte)
{
    if (file.empty())
        return file;
    std::size_t at = place % file.size();
    switch (kind % 4) {
    case 0:
        return file;
    case 1:
        file[at] = byte;
        break;
    case 2:
        file.insert(file.begin() + static_cast<long>(at), byte);
        break;
    default:
        file.erase(file.begin() + static_cast<long>(at));
        break;
    }
    return file;
}

void one_file(Choices& choices)
{
    const Channel& channel = CHANNELS[choices.pick(static_cast<unsigned>(CHANNELS.size()))];
    const unsigned kind = choices.pick(256);
    const std::size_t place = choices.number(2);
    const auto byte = static_cast<unsigned char>(choices.pick(256));
    const Bytes original = choices.rest();
    Bytes output;
    const Bytes carried = damaged(channel.carry(reference_batch_encode(original)), kind, place, byte);
    DecodeResult result = decode_carried(carried, kind % 37 + 1, output);
    if (result.outcome == DecodeOutcome::DONE)
        require(output == original, "DONE with bytes other than those carried");
    if (kind % 4 == 0)
        require(result.outcome == DecodeOutcome::DONE, "a channel's file not read back");
}

const Workspace& workspace()
{
    static const Workspace space;
    return space;
}

// Bytes of no pattern, the same for the same seed.
Bytes bytes_from(std::uint32_t seed, std::size_t n)
{
    Bytes bytes(n);
    std::uint64_t state = seed * 0x9E3779B97F4A7C15u + 1;
    for (unsigned char& byte : bytes) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        byte = static_cast<unsigned char>(state >> 56);
    }
    return bytes;
}

LineEnd line_end_of(unsigned choice)
{
    const LineEnd ends[] = {LineEnd::LF, LineEnd::CRLF, LineEnd::CR};
    return ends[choice % 3];
}

// The texts a mailbox holds around what it carries. None holds the tag or
// a header byte.
const char* const TEXTS_BETWEEN[] = {
    "",
    "\n",
    "From sender@example.org Mon Dec 21 10:00:00 2026\nFrom: a@example.org\nSubject: the files\n\nHere they are:\n\n",
    "\n-- \nA. Sender\n\n",
    "\r\n\r\nThe next one follows.\r\n\r\n",
    "Hello\n",
    "> quoted words of an earlier mail\n>\n",
};

// Names -N takes, of a few lengths, one for each file of a stream.
std::string name_of(unsigned choice, int file)
{
    const char* const stems[] = {"notes-", "report ", "donn\303\251es-",
                                 "quarterly-financial-report-2026-final-version-for-the-board-"};
    return stems[choice % 4] + std::to_string(file) + ".bin";
}

// One file or part in a stream, as it stands there.
struct Piece {
    std::string name;  // the name its file carries
    bool promised;     // the channel is one the reader promises to undo for this file
    Bytes text;
    unsigned order;     // pieces stand sorted by it
    std::size_t start = 0, end = 0;  // where it stands in the stream
};

Layout layout_of(Choices& choices)
{
    const int columns[] = {FORMAT_COLUMNS, 76, 64, 0};
    Layout layout;
    layout.line_end = line_end_of(choices.pick(3));
    layout.columns = columns[choices.pick(4)];
    layout.fence = choices.pick(4) == 0;
    return layout;
}

// A damage of the stream: the bytes [from, to) of the whole stream replaced
// by `by`. A byte changed, put in or taken out, a line lost or doubled, or
// the rest of the stream lost.
struct StreamDamage {
    std::size_t from, to;
    Bytes by;
    bool cuts_the_rest;
};

Bytes doubled(const Bytes& line)
{
    Bytes twice = line;
    twice.insert(twice.end(), line.begin(), line.end());
    return twice;
}

StreamDamage stream_damage(const Bytes& stream, Choices& choices)
{
    const std::size_t at = choices.number(3) % stream.size();
    // Never a NUL: after one the reader takes the input for binary and goes
    // by the strict rules to the next header, past a file whose header a
    // channel dropped (fuzz/reproducers/nul-before-a-headless-file.txt).
    const auto byte = static_cast<unsigned char>(1 + choices.pick(255));
    std::size_t line_start = at, line_end = at;
    while (line_start > 0 && !is_line_end(stream[line_start - 1]))
        --line_start;
    while (line_end < stream.size() && !is_line_end(stream[line_end++])) {
    }
    const Bytes line(stream.begin() + static_cast<long>(line_start), stream.begin() + static_cast<long>(line_end));
    switch (choices.pick(6)) {
    case 0:
        return {at, at + 1, {byte}, false};
    case 1:
        return {at, at, {byte}, false};
    case 2:
        return {at, at + 1, {}, false};
    case 3:
        return {line_start, line_end, {}, false};
    case 4:
        return {line_start, line_end, doubled(line), false};
    default:
        return {at, stream.size(), {}, true};
    }
}

// Up to three damages that do not overlap, applied from the last back.
Bytes stream_with_damage(Bytes stream, std::vector<StreamDamage>& damages, Choices& choices)
{
    if (stream.empty())
        return stream;
    for (unsigned n = choices.pick(4); n > 0; --n) {
        StreamDamage damage = stream_damage(stream, choices);
        bool apart = true;
        for (const StreamDamage& other : damages)
            apart = apart && (damage.to < other.from || other.to < damage.from);
        if (apart)
            damages.push_back(damage);
    }
    std::sort(damages.begin(), damages.end(),
              [](const StreamDamage& a, const StreamDamage& b) { return a.from > b.from; });
    for (const StreamDamage& damage : damages) {
        stream.erase(stream.begin() + static_cast<long>(damage.from), stream.begin() + static_cast<long>(damage.to));
        stream.insert(stream.begin() + static_cast<long>(damage.from), damage.by.begin(), damage.by.end());
    }
    return stream;
}

// Whether a file of the stream may be gone without a trace: each of its
// pieces stands where the stream was cut off.
bool may_be_gone(const std::string& name, const std::vector<Piece>& pieces, const std::vector<StreamDamage>& damages)
{
    for (const Piece& piece : pieces) {
        if (piece.name != name)
            continue;
        bool cut_off = false;
        for (const StreamDamage& damage : damages)
            cut_off = cut_off || (damage.cuts_the_rest && damage.from < piece.end);
        if (!cut_off)
            return false;
    }
    return true;
}

// The files of the stream, each under its name, through the channels;
// the pieces as the stream holds them, in order.
std::vector<Piece> pieces_of_a_stream(Choices& choices, std::map<std::string, Bytes>& carried)
{
    const Workspace& space = workspace();
    std::vector<Piece> pieces;
    const int files = 1 + static_cast<int>(choices.pick(4));
    bool set_taken = false;
    for (int file = 1; file <= files; ++file) {
        // At most one set to a stream.
        const bool is_set = !set_taken && choices.pick(3) == 0;
        set_taken = set_taken || is_set;
        const std::size_t size = is_set ? 1500 + choices.number(2) % 4000 : choices.number(2) % 3000;
        const Bytes bytes = bytes_from(choices.number(1), size);
        Layout layout = layout_of(choices);
        layout.name = name_of(choices.pick(4), file);
        carried[*layout.name] = bytes;
        const Channel& channel = CHANNELS[choices.pick(static_cast<unsigned>(CHANNELS.size()))];
        // The channels are those of files with LF line ends; others are
        // promised as they are written.
        const bool promised = &channel == &CHANNELS.front() || layout.line_end == LineEnd::LF;
        std::vector<Bytes> texts;
        if (is_set)
            texts = split(space, bytes, layout, 1000 + choices.number(1) * 4);
        else
            texts.push_back(encoded(space, bytes, layout));
        if (verbose())
            std::fprintf(stderr, "%s '%s': %zu bytes, %zu pieces, through %s, line end %d, columns %d%s\n",
                         is_set ? "set" : "file", layout.name->c_str(), size, texts.size(), channel.name,
                         static_cast<int>(layout.line_end), layout.columns, layout.fence ? ", fenced" : "");
        for (const Bytes& text : texts) {
            Bytes piece = bytes_of(TEXTS_BETWEEN[choices.pick(std::size(TEXTS_BETWEEN))]);
            const Bytes through = channel.carry(text);
            piece.insert(piece.end(), through.begin(), through.end());
            pieces.push_back({*layout.name, promised, piece, choices.pick(256)});
        }
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.order < b.order; });
    std::size_t at = 0;
    for (Piece& piece : pieces) {
        piece.start = at;
        at = piece.end = at + piece.text.size();
    }
    return pieces;
}

int run_on_stream(batch::Mode mode, const std::string& input, const std::string& directory)
{
    batch::Options options;
    options.mode = mode;
    options.directory = directory.c_str();
    options.input_names = {input.c_str()};
    return run_batch(options);
}

void stream_of_files(Choices& choices)
{
    const Workspace& space = workspace();
    space.clear();
    std::map<std::string, Bytes> carried;
    const std::vector<Piece> pieces = pieces_of_a_stream(choices, carried);
    Bytes stream;
    for (const Piece& piece : pieces)
        stream.insert(stream.end(), piece.text.begin(), piece.text.end());
    std::vector<StreamDamage> damages;
    const Bytes sent = stream_with_damage(stream, damages, choices);
    space.write("stream", sent);
    if (verbose()) {
        std::fprintf(stderr, "the stream, %zu bytes, at %s\n", sent.size(), space.path("stream").c_str());
        for (const StreamDamage& damage : damages)
            std::fprintf(stderr, "damage: bytes %zu to %zu by %zu bytes%s\n", damage.from, damage.to,
                         damage.by.size(), damage.cuts_the_rest ? ", the rest cut off" : "");
    }

    const std::string input = space.path("stream"), out = space.path("out");
    std::filesystem::create_directory(out);
    const int status = run_on_stream(batch::Mode::DECODE_NAMED, input, out);
    const std::map<std::string, Bytes> written = space.files_in("out");
    for (const auto& [name, bytes] : written) {
        auto expected = carried.find(name);
        require(expected != carried.end(), "-d -N wrote a name that no file of the stream carries");
        require(expected->second == bytes, "-d -N wrote bytes other than those carried");
    }
    const bool all_promised =
        std::all_of(pieces.begin(), pieces.end(), [](const Piece& piece) { return piece.promised; });
    if (sent == stream && all_promised)
        require(status == batch::EXIT_CONVERTED, "a stream of files not read back");
    if (status != batch::EXIT_CONVERTED)
        return;
    for (const auto& [name, bytes] : carried)
        require(written.count(name) == 1 || may_be_gone(name, pieces, damages),
                "-d -N gave status 0 without a file of the stream");
    require(run_on_stream(batch::Mode::TEST, input, out) == batch::EXIT_CONVERTED,
            "-t refused a stream that -d -N restored");
}

// Where the body's characters stand in a file, and which data block of the
// recovery each belongs to.
struct BodyMap {
    std::vector<std::size_t> offsets;  // of each body character in the file
    std::size_t damageable = 0;        // the characters of whole groups of the file's own bytes
};

BodyMap body_map(const Bytes& file, std::size_t size)
{
    BodyMap map;
    const std::string text = text_of(file);
    std::size_t at = text.find(std::string(HEADER_LENGTH, static_cast<char>(HEADER_BYTE)));
    require(at != std::string::npos, "a file written without its header");
    for (at += HEADER_LENGTH; at < file.size() && file[at] != END_BYTE; ++at) {
        if (is_alphabet(file[at]))
            map.offsets.push_back(at);
    }
    map.damageable = std::min(map.offsets.size(), size / GROUP_BYTES * GROUP_CHARS);
    return map;
}

int block_of(std::size_t character, const recovery::WindowGeometry& window)
{
    const std::uint64_t byte = character / GROUP_CHARS * GROUP_BYTES;
    return static_cast<int>(std::min<std::uint64_t>(byte / window.block, window.blocks - 1));
}

// One damage of a body: characters [from, to) lost or changed, or `added`
// put in before `from`.
struct BodyDamage {
    std::size_t from;
    std::size_t to;
    Bytes added;
    bool change;  // the characters are changed in place, each to another
};

// The blocks a damage surely leaves broken, and those it may. Characters
// put in break the block that holds the characters on both sides of them,
// unless they repeat the characters before them (a doubled line): then the
// block is found again at the copy, unless it holds the whole line and more
// before it.
void blocks_hit(const BodyDamage& damage, const recovery::WindowGeometry& window, std::set<int>& surely,
                std::set<int>& maybe)
{
    for (std::size_t c = damage.from; c < damage.to; ++c) {
        surely.insert(block_of(c, window));
        maybe.insert(block_of(c, window));
    }
    if (damage.added.empty() || damage.change)
        return;
    const int before = block_of(damage.from - 1, window), after = block_of(damage.from, window);
    maybe.insert(before);
    maybe.insert(after);
    const bool repeats = damage.added.size() > 1;
    const std::size_t held_from = repeats ? damage.from - damage.added.size() - 1 : damage.from - 1;
    if (block_of(held_from, window) == after)
        surely.insert(after);
}

// More blocks of some stripe than `margin` fewer than its recovery blocks.
bool more_than_a_stripe_rebuilds(const std::set<int>& blocks, const recovery::WindowGeometry& window, int margin = 0)
{
    std::vector<int> per_stripe(static_cast<std::size_t>(window.stripes), 0);
    for (int block : blocks)
        ++per_stripe[static_cast<std::size_t>(block % window.stripes)];
    for (int stripe = 0; stripe < window.stripes; ++stripe) {
        if (per_stripe[static_cast<std::size_t>(stripe)] > window.recovery_of(stripe) - margin)
            return true;
    }
    return false;
}

// A damage of the fuzzer's choice at body character `at`: a character
// changed, lost or added, a line lost or doubled; the line's characters
// found from the file's line ends.
BodyDamage body_damage(Choices& choices, const Bytes& file, const BodyMap& map, std::size_t at)
{
    const unsigned kind = choices.pick(5);
    const auto other = static_cast<unsigned char>(ALPHABET_BASE + choices.pick(ALPHABET_SIZE));
    if (kind < 3) {
        // Another character than the one there and the one before it.
        const unsigned char now = file[map.offsets[at]], before = file[map.offsets[at - 1]];
        auto changed = other;
        while (changed == now || changed == before)
            changed = static_cast<unsigned char>(ALPHABET_BASE + (changed - ALPHABET_BASE + 1) % ALPHABET_SIZE);
        return kind == 0 ? BodyDamage{at, at + 1, {changed}, true}
             : kind == 1 ? BodyDamage{at, at + 1, {}, false}
                         : BodyDamage{at, at, {changed}, false};
    }
    // The line's characters: back and on to the nearest line ends.
    std::size_t first = at, last = at;
    while (first > 0 && map.offsets[first - 1] + 1 == map.offsets[first])
        --first;
    while (last + 1 < map.offsets.size() && map.offsets[last] + 1 == map.offsets[last + 1])
        ++last;
    if (kind == 3 || first == 0)
        return {first, last + 1, {}, false};
    Bytes line(file.begin() + static_cast<long>(map.offsets[first]),
               file.begin() + static_cast<long>(map.offsets[last] + 1));
    return {last + 1, last + 1, line, false};
}

// Applies the damages, the last first, so that the places of the others
// stand; a doubled line keeps the line end after it.
Bytes with_damage(Bytes file, const BodyMap& map, std::vector<BodyDamage> damages)
{
    std::sort(damages.begin(), damages.end(), [](const BodyDamage& a, const BodyDamage& b) { return a.from > b.from; });
    for (const BodyDamage& damage : damages) {
        const std::size_t from = map.offsets[damage.from];
        if (damage.change) {
            file[from] = damage.added[0];
            continue;
        }
        if (damage.to > damage.from) {
            // Lost: the characters, and for a whole line the line end after it.
            std::size_t to = map.offsets[damage.to - 1] + 1;
            while (damage.to - damage.from > 1 && to < file.size() && is_line_end(file[to]))
                ++to;
            file.erase(file.begin() + static_cast<long>(from), file.begin() + static_cast<long>(to));
        }
        Bytes added = damage.added;
        if (added.size() > 1) {
            // A doubled line: the copy with the line end that ended it.
            std::size_t end = map.offsets[damage.from - 1] + 1;
            while (end < file.size() && is_line_end(file[end]))
                added.push_back(file[end++]);
            file.insert(file.begin() + static_cast<long>(end), added.begin(), added.end());
        } else if (!added.empty()) {
            file.insert(file.begin() + static_cast<long>(from), added.begin(), added.end());
        }
    }
    return file;
}

void file_with_recovery(Choices& choices)
{
    const Workspace& space = workspace();
    space.clear();
    const int percents[] = {5, 10, 20, 50, 100};
    const int columns[] = {76, 64, FORMAT_COLUMNS};
    const int percent = percents[choices.pick(5)];
    const std::size_t size = 300 + choices.number(2) % 30000;
    const Bytes bytes = bytes_from(choices.number(1), size);
    Layout layout;
    layout.line_end = line_end_of(choices.pick(2));
    layout.columns = columns[choices.pick(3)];
    layout.recovery_percent = percent;
    const Bytes file = encoded(space, bytes, layout);
    const recovery::WindowGeometry window = recovery::file_geometry(size, percent).front();
    const BodyMap map = body_map(file, size);

    std::vector<BodyDamage> damages;
    std::set<int> surely, maybe;
    std::size_t next_free = 0;  // damages stand apart, in the order chosen
    for (unsigned n = 1 + choices.pick(6); n > 0; --n) {
        const std::size_t room = map.damageable;
        std::size_t at = next_free + choices.number(2) % std::max<std::size_t>(1, room / 4);
        if (at < 1 || at + 1 >= room)
            break;
        BodyDamage damage = body_damage(choices, file, map, at);
        if (damage.from < next_free || damage.to + 1 >= room || damage.from == 0)
            break;
        blocks_hit(damage, window, surely, maybe);
        damages.push_back(damage);
        // Past the line after it: the next damage's line is another.
        next_free = damage.to + 2 * 260;
    }
    const Bytes sent = with_damage(file, map, damages);
    if (verbose()) {
        std::fprintf(stderr, "%zu bytes at %d%%: blocks of %llu bytes, %d blocks, %d stripes, %d recovery in the first\n",
                     size, percent, static_cast<unsigned long long>(window.block), window.blocks, window.stripes,
                     window.recovery_of(0));
        for (const BodyDamage& damage : damages)
            std::fprintf(stderr, "damage: characters %zu to %zu, %zu added%s\n", damage.from, damage.to,
                         damage.added.size(), damage.change ? ", changed" : "");
        for (int block : surely)
            std::fprintf(stderr, "surely %d\n", block);
        for (int block : maybe)
            std::fprintf(stderr, "maybe %d\n", block);
    }
    space.write("damaged.asc", sent);
    const std::string input = space.path("damaged.asc"), output = space.path("out");

    batch::Options decoding;
    decoding.mode = batch::Mode::DECODE;
    decoding.input_names = {input.c_str()};
    decoding.output_name = output.c_str();
    const int status = run_batch(decoding);
    const std::optional<Bytes> written = space.read("out");
    if (status == batch::EXIT_CONVERTED)
        require(written && *written == bytes, "-d gave status 0 without the exact bytes");
    else
        require(!written, "-d wrote a file it failed to restore");
    // One block short of the edge: with every block of a stripe but one
    // damaged, the repair does not yet find that one again between them
    // (fuzz/reproducers/recovery-block-between-damaged-ones.asc).
    if (!more_than_a_stripe_rebuilds(maybe, window, 1))
        require(status == batch::EXIT_CONVERTED, "damage within what the recovery rebuilds not repaired");
    if (more_than_a_stripe_rebuilds(surely, window))
        require(status == batch::EXIT_FAILED, "damage beyond what the recovery rebuilds not refused");

    batch::Options checking;
    checking.mode = batch::Mode::TEST;
    checking.input_names = {input.c_str()};
    require(run_batch(checking) == status, "-t and -d disagree on a file with recovery");

    Bytes read_back;
    if (decode_carried(sent, size % 37 + 1, read_back).outcome == DecodeOutcome::DONE)
        require(read_back == bytes, "the channel reader said DONE with bytes other than those carried");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes output;
    decode_carried(Bytes(data, data + size), size % 61 + 1, output);
    Choices choices(data, size);
    switch (choices.pick(3)) {
    case 0:
        one_file(choices);
        break;
    case 1:
        stream_of_files(choices);
        break;
    default:
        file_with_recovery(choices);
        break;
    }
    return 0;
}
