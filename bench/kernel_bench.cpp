// The kernels alone, in memory, on buffers that fit in L2 (and for encoding
// in L1 too): one line period after another, with the line ends, as the
// converter meets them (the format's lines, and lines of 76 and 64 with the
// line ends of mail and of Unix, and none), and for decoding also with the
// line ends that text transport leaves (CRLF, lines of 76, a line end after
// every character). Reports input bytes encoded and
// ASCII bytes decoded per second, for each variant this CPU can run, and the
// bytes hashed per second by the build of XXH3 that goes with it; then the
// whole stream codec over memory streams, with the trailer line written and
// checked and without it. Built with a checkout of simdutf's source, it
// times simdutf's encoder of the same instruction set on the same buffers,
// without lines and with lines of the same lengths (LF, the only line end it
// writes), alone and in turn with each encode kernel, and closes with the
// kernels' ratios to it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#if ASCIICONV_BENCH_SIMDUTF
#include <simdutf.h>
#endif

#include "codec/reed_solomon.h"
#include "format/trailer.h"
#include "codec/variants.h"
#include "support/rewrapped.h"

namespace {

using namespace asciiconv;

// 64 line periods: about 46 KB of input and 62 KB of ASCII.
constexpr std::size_t INPUT_BYTES = 64 * 723;
// 16 of them, about 12 KB and 16 KB, for the encode kernels in L1.
constexpr std::size_t L1_INPUT_BYTES = 16 * 723;

// The median of a benchmark's measured runs, for the closing ratios. The
// harness first runs a benchmark with fewer iterations to find their count,
// then every repetition with that count: the runs of the most iterations are
// the measured ones.
class MeasuredRuns {
public:
    void add(benchmark::IterationCount iterations, double value)
    {
        if (iterations > iterations_)
            values_.clear();
        if (iterations >= iterations_) {
            iterations_ = iterations;
            values_.push_back(value);
        }
    }

    // Zero where the benchmark did not run.
    double median() const { return values_.empty() ? 0 : median_of(values_); }

    static double median_of(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        std::size_t middle = values.size() / 2;
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

private:
    benchmark::IterationCount iterations_ = 0;
    std::vector<double> values_;
};

// Times the loop of one benchmark and labels it with its speed in MB/s
// (10^6 bytes a second), beside the harness's own figure in binary units.
class SpeedReport {
public:
    explicit SpeedReport(benchmark::State& state) : state_(state), start_(std::chrono::steady_clock::now()) {}

    void finish(std::size_t bytes_per_iteration)
    {
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
        double bytes = static_cast<double>(state_.iterations()) * static_cast<double>(bytes_per_iteration);
        state_.SetBytesProcessed(static_cast<std::int64_t>(bytes));
        char label[32];
        std::snprintf(label, sizeof label, "%.0f MB/s", bytes / elapsed.count() / 1e6);
        state_.SetLabel(label);
    }

private:
    benchmark::State& state_;
    std::chrono::steady_clock::time_point start_;
};

std::vector<unsigned char> random_input(std::size_t size = INPUT_BYTES)
{
    std::mt19937_64 generator(1);
    std::vector<unsigned char> bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(generator());
    return bytes;
}

std::vector<unsigned char> encoded_body(const std::vector<unsigned char>& input)
{
    std::vector<unsigned char> body(INPUT_BYTES * 2);
    kernels::EncodeProgress done = kernels::encode_portable(input.data(), input.size(), body.data(), body.size(),
                                                            FIRST_LINE_LENGTH, kernels::FORMAT_LINES);
    body.resize(done.produced);
    return body;
}

// The lines an encode kernel lays out: the format's, those of mail and of a
// Unix text file at the narrowest width a kernel takes, and one line.
struct EncodeLayout {
    const char* name;
    int first_line;
    kernels::BodyLines lines;
};

constexpr int ONE_LINE = 1 << 30;

const EncodeLayout ENCODE_LAYOUTS[] = {{"cr241", FIRST_LINE_LENGTH, kernels::FORMAT_LINES},
                                       {"crlf76", 76, {76, {LINE_BREAK, LINE_FEED}, 2}},
                                       {"lf64", 64, {64, {LINE_FEED, 0}, 1}},
                                       {"none", ONE_LINE, kernels::FORMAT_LINES}};

void encode_kernel_speed(benchmark::State& state, CodecVariant variant, const EncodeLayout& layout,
                         std::size_t input_bytes)
{
    kernels::EncodeKernel kernel = descriptor_of(variant).encode;
    std::vector<unsigned char> input = random_input(input_bytes);
    std::vector<unsigned char> output(input_bytes * 2);
    SpeedReport report(state);
    for (auto _ : state) {
        kernels::EncodeProgress done =
            kernel(input.data(), input.size(), output.data(), output.size(), layout.first_line, layout.lines);
        benchmark::DoNotOptimize(done);
        benchmark::ClobberMemory();
    }
    report.finish(input.size());
}

// simdutf's encoder of a vector variant's instruction set, where the
// benchmark is built with it and this CPU runs it; its name, or why it is
// left out. The portable kernel has none to be measured against.
struct GeneralEncoder {
    const char* name;
#if ASCIICONV_BENCH_SIMDUTF
    const simdutf::implementation* implementation;
#endif
    const char* why_not;
};

GeneralEncoder general_encoder_of(CodecVariant variant)
{
    const char* name = variant == CodecVariant::AVX2          ? "haswell"
                       : variant == CodecVariant::AVX512_VBMI ? "icelake"
                       : variant == CodecVariant::NEON        ? "arm64"
                                                              : nullptr;
#if ASCIICONV_BENCH_SIMDUTF
    if (!name)
        return {name, nullptr, nullptr};
    const simdutf::implementation* implementation = simdutf::get_available_implementations()[name];
    if (!implementation)
        return {name, nullptr, "not built into this simdutf"};
    if (!implementation->supported_by_runtime_system())
        return {name, nullptr, "this CPU does not run it"};
    return {name, implementation, nullptr};
#else
    return {name, "kernel_bench was built without -DASCIICONV_SIMDUTF_SOURCE"};
#endif
}

#if ASCIICONV_BENCH_SIMDUTF
// simdutf's standard base64, on one line or with an LF after every `line`
// characters.
std::size_t general_encode(const simdutf::implementation* implementation, int line,
                           const std::vector<unsigned char>& input, std::vector<unsigned char>& output)
{
    const char* bytes = reinterpret_cast<const char*>(input.data());
    char* characters = reinterpret_cast<char*>(output.data());
    if (line == ONE_LINE)
        return implementation->binary_to_base64(bytes, input.size(), characters);
    return implementation->binary_to_base64_with_lines(bytes, input.size(), characters,
                                                       static_cast<std::size_t>(line));
}

void general_encode_speed(benchmark::State& state, const simdutf::implementation* implementation, int line,
                          std::size_t input_bytes)
{
    std::vector<unsigned char> input = random_input(input_bytes);
    std::vector<unsigned char> output(input_bytes * 2);
    SpeedReport report(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(general_encode(implementation, line, input, output));
        benchmark::ClobberMemory();
    }
    report.finish(input.size());
}

// The encode kernel and simdutf's encoder in turn on the same buffers, a
// few calls each: both meet the same load from whatever else the machine runs,
// so that the median of the pairs' ratios holds still on a shared machine
// where the speeds of separate rows do not. Reports simdutf's time over the
// kernel's (above 1: the kernel is faster).
void beside_general_speed(benchmark::State& state, CodecVariant variant, const EncodeLayout& layout,
                          const simdutf::implementation* implementation, int line, std::size_t input_bytes,
                          MeasuredRuns* runs)
{
    constexpr int CALLS = 4;
    kernels::EncodeKernel kernel = descriptor_of(variant).encode;
    std::vector<unsigned char> input = random_input(input_bytes);
    std::vector<unsigned char> output(input_bytes * 2);
    std::vector<double> ratios;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < CALLS; ++i) {
            benchmark::DoNotOptimize(
                kernel(input.data(), input.size(), output.data(), output.size(), layout.first_line, layout.lines));
            benchmark::ClobberMemory();
        }
        auto middle = std::chrono::steady_clock::now();
        for (int i = 0; i < CALLS; ++i) {
            benchmark::DoNotOptimize(general_encode(implementation, line, input, output));
            benchmark::ClobberMemory();
        }
        std::chrono::duration<double> kernel_time = middle - start;
        std::chrono::duration<double> general_time = std::chrono::steady_clock::now() - middle;
        ratios.push_back(general_time / kernel_time);
    }
    double ratio = MeasuredRuns::median_of(ratios);
    state.counters["ratio"] = ratio;
    runs->add(state.iterations(), ratio);
}
#endif

// The rows that pair an encode kernel with simdutf's encoder, in order.
struct Comparisons {
    std::map<std::string, MeasuredRuns> ratios;
    std::vector<std::string> rows;
    std::vector<std::string> left_out;  // why a vector variant that ran has none
};

constexpr double GENERAL_ENCODER_GOAL = 0.9;

void print_comparisons(const Comparisons& comparisons)
{
    std::printf("\n");
    for (const std::string& reason : comparisons.left_out)
        std::printf("not compared with simdutf: %s\n", reason.c_str());
    if (comparisons.rows.empty())
        return;
    std::printf("encode kernels / simdutf's encoder of the same instruction set, called in turn (LF for CR and CRLF):"
                " medians of the pairs\n");
    for (const std::string& row : comparisons.rows) {
        double ratio = comparisons.ratios.at(row).median();
        if (ratio != 0)  // not left out by --benchmark_filter
            std::printf("  %-50s %5.2f   goal >= %.1f\n", row.c_str(), ratio, GENERAL_ENCODER_GOAL);
    }
}

// The line ends of the body: the encoder's own, or a line end after every
// `every` characters.
struct Layout {
    const char* name;
    std::size_t every;
    std::string line_end;
};

const Layout LAYOUTS[] = {{"cr241", LINE_LENGTH, "\r"}, {"lf241", LINE_LENGTH, "\n"}, {"crlf241", LINE_LENGTH, "\r\n"},
                          {"crlf76", 76, "\r\n"},       {"lf76", 76, "\n"},           {"lf1", 1, "\n"}};

std::vector<unsigned char> laid_out(const std::vector<unsigned char>& body, const Layout& layout)
{
    if (layout.every == LINE_LENGTH && layout.line_end == "\r")
        return body;
    // The body as the middle of a file, without the header and end marker.
    std::vector<unsigned char> file(HEADER_LENGTH + body.size() + 1, HEADER_BYTE);
    std::copy(body.begin(), body.end(), file.begin() + HEADER_LENGTH);
    file.back() = END_BYTE;
    file = testing::rewrapped(file, layout.every, layout.line_end);
    return {file.begin() + HEADER_LENGTH, file.end() - 1};
}

void decode_kernel_speed(benchmark::State& state, CodecVariant variant, const Layout& layout)
{
    kernels::DecodeKernel kernel = descriptor_of(variant).decode;
    std::vector<unsigned char> body = laid_out(encoded_body(random_input()), layout);
    std::vector<unsigned char> output(INPUT_BYTES + 64);
    SpeedReport report(state);
    for (auto _ : state) {
        kernels::DecodeProgress done = kernel(body.data(), body.size(), output.data(), output.size());
        if (done.produced != INPUT_BYTES)
            state.SkipWithError("decoded the wrong length");
        benchmark::DoNotOptimize(done);
        benchmark::ClobberMemory();
    }
    report.finish(body.size());
}

// The checksum of the trailer line over the same buffer, as the codec feeds
// it: one window's worth at a time.
void hash_speed(benchmark::State& state, CodecVariant variant)
{
    std::vector<unsigned char> input = random_input();
    SpeedReport report(state);
    for (auto _ : state) {
        ContentHash hash(descriptor_of(variant).hash);
        hash.add(input.data(), input.size());
        benchmark::DoNotOptimize(hash.value());
    }
    report.finish(input.size());
}

// A source that hands out the same bytes again and again in windows of a
// chosen size, and a sink that throws its buffer away: the stream codec as
// the program drives it, with reads of 64 KiB and writes of 256 KiB, but
// without the system calls.
class RepeatingSource final : public ByteSource {
public:
    RepeatingSource(const std::vector<unsigned char>& bytes, std::size_t window, std::size_t repeats)
        : bytes_(bytes), window_(window), repeats_left_(repeats)
    {
    }

private:
    Refill fill_window() override
    {
        if (offset_ == bytes_.size()) {
            if (repeats_left_ == 0)
                return Refill::END;
            offset_ = 0;
        }
        if (offset_ == 0)
            --repeats_left_;
        std::size_t n = std::min(window_, bytes_.size() - offset_);
        set_window(bytes_.data() + offset_, n);
        offset_ += n;
        return Refill::DATA;
    }
    const std::vector<unsigned char>& bytes_;
    std::size_t window_;
    std::size_t repeats_left_;
    std::size_t offset_ = 0;
};

class DiscardingSink final : public ByteSink {
public:
    explicit DiscardingSink(std::size_t capacity) : buffer_(capacity) { set_buffer(buffer_.data(), buffer_.size()); }

private:
    bool write_out(const unsigned char*, std::size_t) override { return true; }
    std::vector<unsigned char> buffer_;
};

constexpr std::size_t READ_WINDOW = 64 * 1024;
constexpr std::size_t WRITE_BUFFER = 256 * 1024;
constexpr std::size_t STREAM_REPEATS = 32;

void encode_stream_speed(benchmark::State& state, CodecVariant variant, EncodeOptions options)
{
    std::vector<unsigned char> input = random_input();
    SpeedReport report(state);
    for (auto _ : state) {
        RepeatingSource source(input, READ_WINDOW, STREAM_REPEATS);
        DiscardingSink sink(WRITE_BUFFER);
        benchmark::DoNotOptimize(encode_to_ascii(source, sink, options, variant));
    }
    report.finish(input.size() * STREAM_REPEATS);
}

// The layouts of asciiconv-batch's files beside its default, with the
// trailer line: mail's, lines of 64 with each line end, and lines narrower
// than any vector kernel lays out.
struct StreamLayout {
    const char* name;
    LineEnd line_end;
    int columns;
};

const StreamLayout STREAM_LAYOUTS[] = {{"lf", LineEnd::LF, FORMAT_COLUMNS}, {"crlf76", LineEnd::CRLF, 76},
                                       {"cr64", LineEnd::CR, 64},           {"lf64", LineEnd::LF, 64},
                                       {"crlf64", LineEnd::CRLF, 64},       {"lf32", LineEnd::LF, 32},
                                       {"crlf16", LineEnd::CRLF, 16}};

// The input repeated STREAM_REPEATS times as one ASCII file, with its last
// group of padding and, if asked, its trailer line.
std::vector<unsigned char> repeated_file(bool trailer)
{
    std::vector<unsigned char> input = random_input();
    std::vector<unsigned char> body = encoded_body(input);
    std::vector<unsigned char> file(HEADER_LENGTH, HEADER_BYTE);
    ContentHash hash(descriptor_of(CodecVariant::PORTABLE).hash);
    for (std::size_t i = 0; i < STREAM_REPEATS; ++i) {
        file.insert(file.end(), body.begin(), body.end());
        hash.add(input.data(), input.size());
    }
    file.insert(file.end(), GROUP_CHARS, ALPHABET_BASE);  // INPUT_BYTES is a whole number of groups
    file.push_back(END_BYTE);
    file.push_back(LINE_BREAK);
    if (trailer) {
        char line[TRAILER_MAX_LENGTH];
        std::size_t length = format_trailer({input.size() * STREAM_REPEATS, hash.value()}, line);
        file.insert(file.end(), line, line + length);
    }
    return file;
}

void decode_stream_speed(benchmark::State& state, CodecVariant variant, bool trailer)
{
    std::vector<unsigned char> file = repeated_file(trailer);
    SpeedReport report(state);
    for (auto _ : state) {
        RepeatingSource source(file, READ_WINDOW, 1);
        DiscardingSink sink(WRITE_BUFFER);
        DecodeResult result = decode_from_ascii(source, sink, {}, variant);
        if (result.outcome != DecodeOutcome::DONE || result.trailer.has_value() != trailer)
            state.SkipWithError("the file did not decode");
    }
    report.finish(file.size());
}

// Reed-Solomon at 5 %, as the issue of recovery data measures it: 200 data
// and 10 recovery shards of 64 KiB, data bytes per second; encoding, and
// rebuilding 10 lost data shards.
constexpr int RS_DATA_SHARDS = 200;
constexpr int RS_RECOVERY_SHARDS = 10;
constexpr std::size_t RS_SHARD_BYTES = 64 * 1024;

struct ShardSet {
    std::vector<std::vector<unsigned char>> shards;
    std::vector<unsigned char*> pointers;
};

ShardSet encoded_shards(reed_solomon::Engine engine)
{
    std::mt19937_64 generator(2);
    ShardSet set;
    set.shards.assign(RS_DATA_SHARDS + RS_RECOVERY_SHARDS, std::vector<unsigned char>(RS_SHARD_BYTES));
    for (int i = 0; i < RS_DATA_SHARDS; ++i) {
        for (auto& byte : set.shards[i])
            byte = static_cast<unsigned char>(generator());
    }
    for (auto& shard : set.shards)
        set.pointers.push_back(shard.data());
    reed_solomon::recovery_encoder(engine, RS_DATA_SHARDS, RS_RECOVERY_SHARDS)
        .apply(set.pointers.data(), set.pointers.data() + RS_DATA_SHARDS, RS_SHARD_BYTES);
    return set;
}

void reed_solomon_encode_speed(benchmark::State& state, reed_solomon::Engine engine)
{
    ShardSet set = encoded_shards(engine);
    reed_solomon::Product encoder = reed_solomon::recovery_encoder(engine, RS_DATA_SHARDS, RS_RECOVERY_SHARDS);
    SpeedReport report(state);
    for (auto _ : state) {
        encoder.apply(set.pointers.data(), set.pointers.data() + RS_DATA_SHARDS, RS_SHARD_BYTES);
        benchmark::ClobberMemory();
    }
    report.finish(RS_DATA_SHARDS * RS_SHARD_BYTES);
}

void reed_solomon_rebuild_speed(benchmark::State& state, reed_solomon::Engine engine)
{
    ShardSet set = encoded_shards(engine);
    std::vector<int> lost;
    for (int i = 0; i < RS_RECOVERY_SHARDS; ++i)
        lost.push_back(i * (RS_DATA_SHARDS / RS_RECOVERY_SHARDS));
    SpeedReport report(state);
    for (auto _ : state) {
        if (reed_solomon::rebuild(engine, RS_DATA_SHARDS, RS_RECOVERY_SHARDS, lost, set.pointers, RS_SHARD_BYTES) !=
            reed_solomon::RebuildOutcome::REBUILT)
            state.SkipWithError("the shards were not rebuilt");
        benchmark::ClobberMemory();
    }
    report.finish(RS_DATA_SHARDS * RS_SHARD_BYTES);
}

const std::pair<const char*, std::size_t> ENCODE_SIZES[] = {{"l1", L1_INPUT_BYTES}, {"l2", INPUT_BYTES}};

// The encode kernel of a variant in each layout it lays out, and beside it
// simdutf's encoder in the same line lengths, where it is there: alone, and
// in turn with the kernel.
void register_encode_kernels(CodecVariant variant, Comparisons& comparisons)
{
    std::string name = variant_name(variant);
    const VariantDescriptor& descriptor = descriptor_of(variant);
    GeneralEncoder general = general_encoder_of(variant);
    if (general.name && general.why_not) {
        benchmark::AddCustomContext(std::string("simdutf ") + general.name + " not run", general.why_not);
        comparisons.left_out.push_back(name + " (simdutf " + general.name + "): " + general.why_not);
    }
    std::set<std::string> general_rows;  // CR and CRLF lines are timed against the same LF lines
    for (const EncodeLayout& layout : ENCODE_LAYOUTS) {
        if (!lays_out_lines(descriptor, layout.lines))
            continue;  // the encoder lays these lines out around this kernel
        for (auto [size, bytes] : ENCODE_SIZES) {
            std::string row = name + "/" + layout.name + "/" + size;
            benchmark::RegisterBenchmark(("encode_kernel/" + row).c_str(), encode_kernel_speed, variant, layout,
                                         bytes);
#if ASCIICONV_BENCH_SIMDUTF
            if (!general.name || general.why_not)
                continue;
            int line = layout.first_line == ONE_LINE ? ONE_LINE : layout.lines.length;
            std::string lines = line == ONE_LINE ? "none" : "lf" + std::to_string(line);
            std::string general_row = std::string("encode_simdutf/") + general.name + "/" + lines + "/" + size;
            if (general_rows.insert(general_row).second) {
                benchmark::RegisterBenchmark(general_row.c_str(), general_encode_speed, general.implementation, line,
                                             bytes);
            }
            std::string pair_row = "encode_versus_simdutf/" + row;
            benchmark::RegisterBenchmark(pair_row.c_str(), beside_general_speed, variant, layout,
                                         general.implementation, line, bytes, &comparisons.ratios[pair_row]);
            comparisons.rows.push_back(pair_row);
#endif
        }
    }
}

// The variants that cannot run here are named in the report's context, so
// that a table without them says why.
void register_benchmarks(Comparisons& comparisons)
{
    for (CodecVariant variant : EVERY_VARIANT) {
        if (const char* reason = why_variant_cannot_run(variant))
            benchmark::AddCustomContext(std::string(variant_name(variant)) + " not run", reason);
    }
    for (CodecVariant variant : runnable_variants()) {
        std::string name = variant_name(variant);
        register_encode_kernels(variant, comparisons);
        for (const Layout& layout : LAYOUTS) {
            benchmark::RegisterBenchmark(("decode_kernel/" + name + "/" + layout.name).c_str(), decode_kernel_speed,
                                         variant, layout);
        }
        benchmark::RegisterBenchmark(("hash/" + name).c_str(), hash_speed, variant);
        benchmark::RegisterBenchmark(("encode_stream/" + name).c_str(), encode_stream_speed, variant,
                                     EncodeOptions{.trailer = true});
        for (const StreamLayout& layout : STREAM_LAYOUTS) {
            benchmark::RegisterBenchmark(("encode_stream/" + name + "/" + layout.name).c_str(), encode_stream_speed,
                                         variant,
                                         EncodeOptions{.trailer = true, .line_end = layout.line_end,
                                                       .columns = layout.columns});
        }
        benchmark::RegisterBenchmark(("decode_stream/" + name).c_str(), decode_stream_speed, variant, true);
        benchmark::RegisterBenchmark(("encode_stream_classic/" + name).c_str(), encode_stream_speed, variant,
                                     EncodeOptions{});
        benchmark::RegisterBenchmark(("decode_stream_classic/" + name).c_str(), decode_stream_speed, variant, false);
    }
    for (reed_solomon::Engine engine : reed_solomon::EVERY_ENGINE) {
        std::string name = reed_solomon::engine_name(engine);
        if (const char* reason = reed_solomon::why_engine_cannot_run(engine)) {
            benchmark::AddCustomContext(name + " not run", reason);
            continue;
        }
        benchmark::RegisterBenchmark(("reed_solomon_encode/" + name).c_str(), reed_solomon_encode_speed, engine);
        benchmark::RegisterBenchmark(("reed_solomon_rebuild/" + name).c_str(), reed_solomon_rebuild_speed, engine);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Comparisons comparisons;
    register_benchmarks(comparisons);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_comparisons(comparisons);
    return 0;
}
