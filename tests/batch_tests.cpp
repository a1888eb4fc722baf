// The real asciiconv-batch as a script meets it: through pipes and files,
// against the reference codec, with its exit statuses and complaints.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/batch_command.h"
#include "support/platform_files.h"
#include "support/reference_codec.h"

namespace asciiconv::testing {
namespace {

// Sizes around the first line breaks and the end marker's line, and one that
// spans several of the file buffers.
TEST(Batch, EncodesAndDecodesThroughPipesLikeTheReference)
{
    for (std::size_t size : {0, 1, 2, 3, 180, 181, 300, 540, 541, 542, 726, 700001}) {
        SCOPED_TRACE(size);
        Bytes input = random_bytes(size, 1);
        CommandResult encoded = batch({}, input);
        EXPECT_EQ(encoded.exit_status, 0);
        EXPECT_EQ(encoded.errors, "");
        ASSERT_EQ(encoded.output, reference_encode(input));

        CommandResult decoded = batch({"-d", "-"}, encoded.output);
        EXPECT_EQ(decoded.exit_status, 0);
        EXPECT_EQ(decoded.errors, "");
        EXPECT_EQ(decoded.output, reference_decode(encoded.output).output);
    }
}

TEST_F(BatchTest, ReadsAndWritesNamedFiles)
{
    Bytes input = random_bytes(1000, 1);
    write("in", input);
    CommandResult encoded = batch({"-o", path("ascii"), path("in")});
    EXPECT_EQ(encoded.exit_status, 0);
    EXPECT_EQ(encoded.errors, "");
    EXPECT_TRUE(encoded.output.empty());
    EXPECT_EQ(read("ascii"), reference_encode(input));

    CommandResult decoded = batch({path("ascii"), "--decode", "--output", path("back")});
    EXPECT_EQ(decoded.exit_status, 0);
    EXPECT_TRUE(decoded.output.empty());
    EXPECT_EQ(read("back"), reference_decode(reference_encode(input)).output);

    CommandResult to_stdout = batch({"-o", "-", path("in")});
    EXPECT_EQ(to_stdout.output, reference_encode(input));

    // Names are UTF-8, whatever form the platform keeps them in.
    write("d\xc3\xa9 in", input);
    CommandResult named = batch({"-o", path("\xc3\xbcn\xc3\xaf \xe2\x82\xac.asc"), path("d\xc3\xa9 in")});
    EXPECT_EQ(named.exit_status, 0) << named.errors;
    EXPECT_EQ(read("\xc3\xbcn\xc3\xaf \xe2\x82\xac.asc"), reference_encode(input));
}

// Both programs, the same input, the same bytes out: the batch command is the
// interactive one without the dialogue.
TEST_F(BatchTest, WritesWhatTheInteractiveProgramWrites)
{
    write("in", random_bytes(800, 1));
    write("ascii", reference_encode(random_bytes(800, 1)));
    write("bad", bytes_of("\2\2\2\2\2HF9Sab!"));
    struct Case {
        const char* key;
        const char* input;
        std::vector<std::string> options;
    };
    for (const Case& c : {Case{"B", "in", {}}, Case{"A", "ascii", {"-d"}}, Case{"A", "bad", {"-d"}}}) {
        SCOPED_TRACE(c.input);
        std::string keys = path("interactive") + "\r" + path(c.input) + "\r" + c.key + "\r\rN";
        std::filesystem::remove(native_path(path("interactive")));
        run_command({{ASCIICONV_BINARY}, bytes_of(keys)});

        std::vector<std::string> args = c.options;
        args.push_back(path(c.input));
        EXPECT_EQ(batch(args).output, read("interactive"));
    }
}

struct Failure {
    const char* what;
    std::vector<std::string> args;  // "{dir}" stands for the test's directory
    Bytes input;
    std::string message;            // the whole of standard error, "{dir}" as above
    const char* stdin_path = nullptr;
    const char* stdout_path = nullptr;
};

// /dev/full, or a directory as standard input.
bool uses_posix_special_files(const Failure& f)
{
    bool special = f.stdin_path != nullptr || f.stdout_path != nullptr;
    for (const std::string& arg : f.args)
        special = special || arg.rfind("/dev/", 0) == 0;
    return special;
}

// Each way a conversion fails: status 1, one line naming the file and what
// went wrong, and whatever was converted before it still on standard output.
TEST_F(BatchTest, EachFailureExitsWithOneAndSaysWhy)
{
    const Bytes big = reference_encode(random_bytes(400000, 1));
    const std::vector<Failure> failures = {
        {"no header", {"-d"}, bytes_of("hello\2\2\2\2"),
         "asciiconv-batch: standard input: no header found (not an ASCII file?)\n"},
        {"bad character", {"-d"}, bytes_of("x\2\2\2\2\2HF9S z"),
         "asciiconv-batch: standard input: bad character 0x20 at offset 10\n"},
        {"line breaks before a bad character are counted", {"-d"}, bytes_of("\2\2\2\2\2HF\r\n9S\r\n\x7f"),
         "asciiconv-batch: standard input: bad character 0x7F at offset 13\n"},
        {"bad character in a later buffer", {"-d"}, with_byte(big, 400003, 'p'),
         "asciiconv-batch: standard input: bad character 0x70 at offset 400003\n"},
        {"no end marker", {"-d"}, bytes_of("\2\2\2\2\2HF9SHF"),
         "asciiconv-batch: standard input: input ended at offset 11 before the end marker\n"},
        {"no end marker after several buffers", {"-d"}, without_end_marker(big),
         "asciiconv-batch: standard input: input ended at offset " + std::to_string(big.size() - 2) +
             " before the end marker\n"},
        {"missing input", {"{dir}/none"}, {}, "asciiconv-batch: {dir}/none: cannot open: No such file or directory\n"},
        {"directory as input", {"-d", "{dir}"}, {}, "asciiconv-batch: {dir}: cannot open: Is a directory\n"},
        {"read error while encoding", {}, {}, "asciiconv-batch: standard input: read error: Is a directory\n", "/"},
        {"read error while decoding", {"-d"}, {}, "asciiconv-batch: standard input: read error: Is a directory\n", "/"},
        {"full disk on standard output", {}, random_bytes(10, 1),
         "asciiconv-batch: standard output: write error: No space left on device\n", nullptr, "/dev/full"},
        {"full disk on the output file", {"-d", "-f", "-o", "/dev/full"}, bytes_of("\2\2\2\2\2HF9S\4"),
         "asciiconv-batch: /dev/full: write error: No space left on device\n"},
        {"a device needs no -f", {"-o", "/dev/full"}, random_bytes(10, 1),
         "asciiconv-batch: /dev/full: write error: No space left on device\n"},
        {"the first cause only: a bad character, then no room for what came before it", {"-d"},
         bytes_of("\2\2\2\2\2HF9S z"), "asciiconv-batch: standard input: bad character 0x20 at offset 9\n", nullptr,
         "/dev/full"},
        {"a directory as the output", {"-o", "{dir}"}, {}, "asciiconv-batch: {dir}: cannot create: Is a directory\n"},
        {"a directory as the output, with -f", {"-f", "-o", "{dir}"}, {},
         "asciiconv-batch: {dir}: cannot create: Is a directory\n"},
        {"output in a missing directory", {"-o", "{dir}/none/out"}, {},
         "asciiconv-batch: {dir}/none/out: cannot create: No such file or directory\n"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        if (uses_posix_special_files(f) && !HAS_POSIX_SPECIAL_FILES) {
            std::cout << "not on this platform: " << f.what << "\n";
            continue;
        }
        CommandRun run{{BATCH}, f.input, f.stdin_path, f.stdout_path};
        for (const std::string& arg : f.args)
            run.argv.push_back(replace_dir(arg, dir));
        CommandResult result = run_command(run);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.errors, replace_dir(f.message, dir));
        if (f.args.size() == 1 && f.args[0] == "-d" && !f.stdout_path) {
            EXPECT_EQ(result.output, reference_decode(f.input).output);
        }
    }
}

TEST_F(BatchTest, ReplacesAnExistingOutputOnlyWithForce)
{
    const Bytes old_contents = bytes_of("keep me");
    write("out", old_contents);
    CommandResult refused = batch({"-o", path("out")}, bytes_of("abc"));
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.errors, "asciiconv-batch: " + path("out") + ": already exists (use -f to replace it)\n");
    EXPECT_EQ(read("out"), old_contents);

    CommandResult forced = batch({"-f", "-o", path("out")}, bytes_of("abc"));
    EXPECT_EQ(forced.exit_status, 0);
    EXPECT_EQ(forced.errors, "");
    EXPECT_EQ(read("out"), reference_encode(bytes_of("abc")));

    // Not even with -f is the input itself replaced, by any name: a hard
    // link, and a symbolic link where the platform lets us make one.
    std::vector<const char*> names = {"out", "hard link"};
    std::filesystem::create_hard_link(native_path(path("out")), native_path(path("hard link")));
    std::error_code no_symbolic_links;
    std::filesystem::create_symlink(native_path(path("out")), native_path(path("link")), no_symbolic_links);
    if (!no_symbolic_links)
        names.push_back("link");
    const Bytes encoded = read("out");
    for (const char* input : names) {
        CommandResult same = batch({"-d", "-f", "-o", path("out"), path(input)});
        EXPECT_EQ(same.exit_status, 1);
        EXPECT_EQ(same.errors, "asciiconv-batch: " + path("out") + ": is the input file too\n");
        EXPECT_EQ(read("out"), encoded);
    }

    // An input that cannot be opened leaves no output file behind.
    EXPECT_EQ(batch({"-o", path("new"), path("none")}).exit_status, 1);
    EXPECT_FALSE(scratch.exists("new"));
}

TEST(Batch, UsageErrorsExitWithTwo)
{
    const std::string usage = "Usage: asciiconv-batch [-d|--decode] [-o|--output FILE] [-f|--force] [-p|--progress]\n"
                              "                       [INPUT]\n"
                              "Try 'asciiconv-batch --help' for more information.\n";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-x"}, "invalid option -x"},
        {{"-dq"}, "invalid option -q"},
        {{"--bogus"}, "invalid option --bogus"},
        {{"--decode=yes"}, "invalid option --decode=yes"},
        {{"-o"}, "option -o needs a file name"},
        {{"--output"}, "option --output needs a file name"},
        {{"in", "more"}, "only one INPUT may be given, not also 'more'"},
        {{"in", "two\nlines"}, "only one INPUT may be given, not also 'two'$'\\n''lines'"},
        {{"--evil\x1b]0;x"}, "invalid option '--evil'$'\\033'']0;x'"},
    };
    for (const auto& [args, complaint] : cases) {
        SCOPED_TRACE(args[0]);
        CommandResult result = batch(args, bytes_of("abc"));
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.errors, "asciiconv-batch: " + complaint + "\n" + usage);
        EXPECT_TRUE(result.output.empty());
    }
}

TEST(Batch, HelpAndVersionGoToStandardOutput)
{
    CommandResult help = batch({"-d", "--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.errors, "");
    EXPECT_EQ(text_of(help.output).rfind("Usage: asciiconv-batch [-d|--decode]", 0), 0u);

    CommandResult version = batch({"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.errors, "");
    EXPECT_EQ(text_of(version.output), "asciiconv-batch " ASCIICONV_VERSION "\n");
}

// The interactive program takes no files: --help and --version answer on
// standard output, anything else is a one-line complaint and status 2, and
// no dialogue starts (the keys on standard input are not read).
TEST(Interactive, HelpVersionAndWrongArguments)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string output_start;
        std::string errors;
    } cases[] = {
        {{"--help"}, 0, "Usage: asciiconv\n", ""},
        {{"--version"}, 0, "asciiconv " ASCIICONV_VERSION "\n", ""},
        {{"file"}, 2, "", "asciiconv: unexpected argument 'file'; it takes none (see 'asciiconv --help')\n"},
        {{"--help", "x"}, 2, "", "asciiconv: unexpected argument 'x'; it takes none (see 'asciiconv --help')\n"},
        {{"\x1b]0;x\a"}, 2, "", "asciiconv: unexpected argument '^[]0;x^G'; it takes none (see 'asciiconv --help')\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> argv = {ASCIICONV_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CommandResult result = run_command({argv, bytes_of("OUT\rIN\rB\rN")});
        EXPECT_EQ(result.exit_status, c.status);
        EXPECT_EQ(text_of(result.output).substr(0, c.output_start.size()), c.output_start);
        EXPECT_EQ(result.output.empty(), c.output_start.empty());
        EXPECT_EQ(result.errors, c.errors);
    }
    EXPECT_NE(text_of(run_command({{ASCIICONV_BINARY, "--help"}, {}}).output).find("asciiconv-batch"), std::string::npos);
}

}  // namespace
}  // namespace asciiconv::testing
