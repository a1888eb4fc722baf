// Writes the fuzzer's seeds: a few small ASCII files made by the encoder,
// around the group and line lengths, and some of them with dense line ends
// (CRLF or LF every 76 characters, after every character, long runs), and
// each size once more with the trailer line, and with a name and another
// field in it.
#include <cstdio>
#include <string>

#include "codec/codec.h"
#include "support/memory_streams.h"
#include "support/rewrapped.h"

namespace {

// A line end after every `every` body characters.
struct Layout {
    const char* name;
    std::size_t every;
    std::string line_end;
};

const Layout DENSE_LAYOUTS[] = {{"crlf76", 76, "\r\n"}, {"lf76", 76, "\n"},   {"crlf241", 241, "\r\n"},
                                {"lf1", 1, "\n"},        {"crlf1", 1, "\r\n"}, {"runs", 61, std::string(70, '\n')}};

bool write_seed(const std::string& path, const asciiconv::testing::Bytes& file)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        std::perror(path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace asciiconv;
    using namespace asciiconv::testing;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seed_corpus DIRECTORY\n");
        return 2;
    }
    const std::string directory = argv[1];
    const std::size_t sizes[] = {0, 1, 2, 3, 4, 180, 181, 400, 1000};
    for (std::size_t size : sizes) {
        Bytes input(size);
        for (std::size_t i = 0; i < size; ++i)
            input[i] = static_cast<unsigned char>(i * 37 + 11);
        MemorySource source(input);
        MemorySink sink;
        encode_to_ascii(source, sink);
        const Bytes& file = sink.flushed();
        if (!write_seed(directory + "/encoded-" + std::to_string(size), file))
            return 1;
        MemorySource again(input);
        MemorySink with_trailer;
        encode_to_ascii(again, with_trailer, {.trailer = true});
        if (!write_seed(directory + "/with-trailer-" + std::to_string(size), with_trailer.flushed()))
            return 1;
        // A name with escapes and a field no reader knows yet, after the hash.
        Trailer fields{0, 0, "a b%/\xc3\xa9.txt"};
        add_trailer_field(fields, "future-key", "x=y");
        MemorySource named_input(input);
        MemorySink named;
        encode_to_ascii(named_input, named, {.trailer = true, .fields = &fields});
        if (!write_seed(directory + "/with-fields-" + std::to_string(size), named.flushed()))
            return 1;
        if (size < 400)
            continue;
        for (const Layout& layout : DENSE_LAYOUTS) {
            std::string name = directory + "/" + layout.name + "-" + std::to_string(size);
            if (!write_seed(name, rewrapped(file, layout.every, layout.line_end)))
                return 1;
        }
    }
    return 0;
}
