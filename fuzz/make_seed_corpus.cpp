// Writes the fuzzer's seeds: a few small ASCII files made by the encoder,
// around the group and line lengths.
#include <cstdio>
#include <string>

#include "codec/codec.h"
#include "support/memory_streams.h"

int main(int argc, char** argv)
{
    using namespace asciiconv;
    using namespace asciiconv::testing;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seed_corpus DIRECTORY\n");
        return 2;
    }
    const std::size_t sizes[] = {0, 1, 2, 3, 4, 180, 181, 400, 1000};
    for (std::size_t size : sizes) {
        Bytes input(size);
        for (std::size_t i = 0; i < size; ++i)
            input[i] = static_cast<unsigned char>(i * 37 + 11);
        MemorySource source(input);
        MemorySink sink;
        encode_to_ascii(source, sink);
        const Bytes& file = sink.flushed();
        std::string path = std::string(argv[1]) + "/encoded-" + std::to_string(size);
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
