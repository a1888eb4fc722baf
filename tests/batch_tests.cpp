// The real asciiconv-batch as a script meets it: through pipes and files,
// against the reference codec, with its exit statuses and complaints.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include "support/platform_files.h"
#include "support/reference_codec.h"
#include "support/run_command.h"
#include "support/scratch_directory.h"

namespace asciiconv::testing {
namespace {

const std::string BATCH = ASCIICONV_BATCH_BINARY;

CommandResult batch(std::vector<std::string> args, const Bytes& input = {})
{
    args.insert(args.begin(), BATCH);
    return run_command({args, input});
}

// A fresh directory for the files of one test.
class BatchTest : public ::testing::Test {
protected:
    std::string path(const char* name) const { return scratch / name; }
    Bytes read(const char* name) const { return bytes_of(scratch.read_file(name)); }
    void write(const char* name, const Bytes& bytes) const { scratch.write_file(name, text_of(bytes)); }

    ScratchDirectory scratch;
    const std::string& dir = scratch.path();
};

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

Bytes with_byte(Bytes bytes, std::size_t at, unsigned char byte)
{
    bytes[at] = byte;
    return bytes;
}

Bytes without_end_marker(Bytes bytes)
{
    bytes.pop_back();
    bytes.pop_back();
    return bytes;
}

// /dev/full, or a directory as standard input.
bool uses_posix_special_files(const Failure& f)
{
    bool special = f.stdin_path != nullptr || f.stdout_path != nullptr;
    for (const std::string& arg : f.args)
        special = special || arg.rfind("/dev/", 0) == 0;
    return special;
}

std::string replace_dir(std::string text, const std::string& dir)
{
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;)
        text.replace(at, 5, dir);
    return text;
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

std::set<std::string> names_in(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename());
    return names;
}

// Waits until a temporary file stands beside the others in dir; the deadline
// is only a safety net.
bool wait_for_temporary(const std::string& dir, std::size_t names_before)
{
    for (int i = 0; i < 5000; ++i) {
        if (names_in(dir).size() > names_before)
            return true;
        ::usleep(2000);
    }
    return false;
}

// A named output takes its name only when the whole run succeeded: every way
// a run fails, ended by a signal too, leaves what stood under the name byte
// for byte, and nothing beside it.
TEST_F(BatchTest, AFailedRunLeavesTheOutputAsItWas)
{
    const Bytes ascii = reference_encode(random_bytes(600000, 1));  // more than one file buffer either way
    const Bytes old_contents = bytes_of("a good older file");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Bytes input;
        const char* stdin_path = nullptr;
        std::uint64_t file_size_limit = NO_FILE_SIZE_LIMIT;
        int signal = 0;  // sent once the temporary is there; the input stays open until then
    };
    const Case cases[] = {
        {"bad character", {"-d"}, with_byte(ascii, ascii.size() - 100, ' ')},
        {"no end marker", {"-d"}, without_end_marker(ascii)},
        {"no header", {"-d"}, bytes_of("plain text")},
        {"full disk", {}, random_bytes(600000, 1), nullptr, 300000},
        {"full disk at the last write-out", {"-d"}, ascii, nullptr, 10},
        {"read error", {}, {}, "/"},
        {"SIGTERM mid-run", {}, random_bytes(1000, 1), nullptr, NO_FILE_SIZE_LIMIT, SIGTERM},
        {"SIGHUP mid-run", {"-d"}, ascii, nullptr, NO_FILE_SIZE_LIMIT, SIGHUP},
    };
    for (const Case& c : cases) {
        for (bool force : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (force ? ", -f over an older file" : ", a new file"));
            for (const std::string& name : names_in(dir))
                std::filesystem::remove_all(scratch / name);
            if (force)
                write("out", old_contents);
            CommandRun run{{BATCH}, c.input, c.stdin_path};
            run.argv.insert(run.argv.end(), c.args.begin(), c.args.end());
            if (force)
                run.argv.push_back("-f");
            run.argv.insert(run.argv.end(), {"-o", path("out")});
            run.file_size_limit = c.file_size_limit;

            RunningCommand running(run);
            if (c.signal != 0) {
                ASSERT_TRUE(wait_for_temporary(dir, force ? 1 : 0));
                ::kill(running.pid(), c.signal);
            }
            CommandResult result = running.finish();
            if (c.signal != 0) {
                EXPECT_EQ(result.exit_status, 128 + c.signal);
            } else {
                EXPECT_EQ(result.exit_status, 1);
                EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
            }
            EXPECT_EQ(names_in(dir), force ? std::set<std::string>{"out"} : std::set<std::string>{});
            if (force) {
                EXPECT_EQ(read("out"), old_contents);
            }
        }
    }
}

// The file made is what a plain create makes under the caller's umask, also
// when it replaces one with other permissions.
TEST_F(BatchTest, TheOutputHasThePermissionsOfAPlainCreate)
{
    mode_t umask_before = ::umask(027);
    int fd = ::open(path("plain").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    ::close(fd);
    write("old", bytes_of("older"));
    ::chmod(path("old").c_str(), 0604);
    CommandResult fresh = batch({"-o", path("new")}, bytes_of("abc"));
    CommandResult replacing = batch({"-f", "-o", path("old")}, bytes_of("abc"));
    ::umask(umask_before);

    EXPECT_EQ(fresh.exit_status, 0);
    EXPECT_EQ(replacing.exit_status, 0);
    auto permissions = [this](const char* name) { return std::filesystem::status(path(name)).permissions(); };
    EXPECT_EQ(permissions("plain"), std::filesystem::perms(0640));
    EXPECT_EQ(permissions("new"), permissions("plain"));
    EXPECT_EQ(permissions("old"), permissions("plain"));
    EXPECT_EQ(read("old"), reference_encode(bytes_of("abc")));
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"new", "old", "plain"}));
}

// Devices and FIFOs are written as they are, with or without -f, through a
// link too; none is replaced by a file.
TEST_F(BatchTest, DevicesAndFifosAreWrittenAsTheyAre)
{
    const Bytes input = random_bytes(5000, 1);
    std::filesystem::create_symlink("/dev/null", path("null"));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    for (std::vector<std::string> force : {std::vector<std::string>{}, {"-f"}}) {
        SCOPED_TRACE(force.size());
        auto with_force = [&](std::vector<std::string> args) {
            args.insert(args.begin(), force.begin(), force.end());
            return args;
        };
        CommandResult to_null = batch(with_force({"-o", "/dev/null"}), input);
        EXPECT_EQ(to_null.exit_status, 0);
        EXPECT_EQ(to_null.errors, "");
        CommandResult through_link = batch(with_force({"-o", path("null")}), input);
        EXPECT_EQ(through_link.exit_status, 0);
        EXPECT_TRUE(std::filesystem::is_symlink(path("null")));

        Bytes read_back;
        std::thread reader([&] { read_back = read("fifo"); });
        CommandResult to_fifo = batch(with_force({"-o", path("fifo")}), input);
        reader.join();
        EXPECT_EQ(to_fifo.exit_status, 0);
        EXPECT_EQ(read_back, reference_encode(input));
        EXPECT_TRUE(std::filesystem::is_fifo(path("fifo")));
    }
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"fifo", "null"}));
}

TEST_F(BatchTest, DeviceNodesAreNeverReplaced)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make device nodes";
    ASSERT_EQ(::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    for (const char* force : {"-d", "-df"}) {
        SCOPED_TRACE(force);
        CommandResult result = batch({force, "-o", path("null")}, reference_encode(random_bytes(5000, 1)));
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.errors, "");
        struct stat status;
        ASSERT_EQ(::lstat(path("null").c_str(), &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode));
        EXPECT_EQ(status.st_rdev, makedev(1, 3));
    }
    EXPECT_EQ(names_in(dir), std::set<std::string>{"null"});
}

// "asciiconv-batch f >> f" would read its own output until the disk is full
// (here: until the file size limit).
TEST_F(BatchTest, StandardOutputOntoTheInputIsRefused)
{
    const Bytes input = random_bytes(100000, 1);
    write("in", input);
    write("other", {});
    const std::string in = path("in");
    const std::string other = path("other");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* stdin_path;
    } cases[] = {
        {"named input", {BATCH, in}, nullptr},
        {"input on standard input", {BATCH}, in.c_str()},
        {"decoding", {BATCH, "-d", in}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CommandRun run{c.args, {}, c.stdin_path, in.c_str()};
        run.file_size_limit = 10 << 20;
        CommandResult result = run_command(run);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.errors, "asciiconv-batch: standard output: is the input file too\n");
        EXPECT_EQ(read("in"), input);
    }
    // Appending to another file is no trouble.
    EXPECT_EQ(run_command({{BATCH, in}, {}, nullptr, other.c_str()}).exit_status, 0);
    EXPECT_EQ(read("other"), reference_encode(input));
}

// A name that holds what a terminal acts on is quoted as a shell would read
// it back, so each complaint is one honest line.
TEST_F(BatchTest, NamesInComplaintsAreQuoted)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain name", "{dir}/plain name"},
        {"caf\xc3\xa9 \xe2\x82\xac", "{dir}/caf\xc3\xa9 \xe2\x82\xac"},  // printable UTF-8 stays as it is
        {"evil\x1b]0;x", "'{dir}/evil'$'\\033'']0;x'"},
        {"two\nlines: forged", "'{dir}/two'$'\\n''lines: forged'"},
        {"it's\r\t", "'{dir}/it'\\''s'$'\\r\\t'"},
        {"\x7f", "'{dir}/'$'\\177'"},
        {"csi\xc2\x9b" "2J", "'{dir}/csi'$'\\302\\233''2J'"},  // a C1 control in UTF-8
        {"bad\xff\xc3", "'{dir}/bad'$'\\377\\303'"},          // not UTF-8
    };
    for (const auto& [name, shown] : cases) {
        SCOPED_TRACE(shown);
        CommandResult result = batch({"-d", path(name.c_str())});
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.errors,
                  "asciiconv-batch: " + replace_dir(shown, dir) + ": cannot open: No such file or directory\n");
    }
}

// Another program cuts the input short, or adds to it, while it is read.
TEST_F(BatchTest, AnInputThatChangesWhileReadIsAFailure)
{
    const Bytes bytes = random_bytes(8 << 20, 1);
    const Bytes ascii = reference_encode(bytes);
    for (bool decode : {false, true}) {
        SCOPED_TRACE(decode ? "decode" : "encode");
        write("in", decode ? ascii : bytes);
        std::vector<std::string> argv{BATCH, path("in")};
        if (decode)
            argv.push_back("-d");
        RunningCommand running({argv});
        // Once output comes the input is open, and the program waits for us
        // to take it long before it reaches the cut.
        running.wait_for_output();
        ASSERT_EQ(::truncate(path("in").c_str(), 2 << 20), 0);
        CommandResult result = running.finish();
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.errors, "asciiconv-batch: " + path("in") + ": file changed as it was read\n");
    }
}

// Started without standard descriptors, the program opens none of its files
// in their place: a complaint never lands in the output.
TEST_F(BatchTest, ClosedStandardDescriptorsReceiveNothing)
{
    const Bytes bad = bytes_of("\2\2\2\2\2HF9SHF9S z");
    write("bad", bad);
    CommandRun run{{BATCH, "-d", "-o", "/dev/fd/1", path("bad")}};
    run.closed_descriptors = {0, 2};
    CommandResult result = run_command(run);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, reference_decode(bad).output);
    EXPECT_EQ(result.errors, "");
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
