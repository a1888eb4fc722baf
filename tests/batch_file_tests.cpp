// The real asciiconv-batch against what POSIX files and processes can do to
// a run: links and device nodes under the output's name, FIFOs, a disk that
// fills up (a file size limit), signals in the middle, another program that
// cuts the input short, standard descriptors left closed; and exact round
// trips of every small size in worker processes, and through the shell with
// tar, xz and sha256sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "files/file_streams.h"
#include "support/batch_command.h"
#include "support/channels.h"
#include "support/reference_codec.h"

namespace asciiconv::testing {
namespace {

// The regular files the process holds open in dir, named or not (a file
// with no name shows as "dir/#123 (deleted)"), as the process's own links
// to them (/proc/PID/fd/N), which lead to the file whatever its name.
std::vector<std::string> files_held_in(pid_t pid, const std::string& dir)
{
    std::vector<std::string> held;
    std::error_code failure;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", failure)) {
        std::string target = std::filesystem::read_symlink(entry.path(), failure);
        if (target.starts_with(dir + "/") && std::filesystem::is_regular_file(entry.path(), failure))
            held.push_back(entry.path());
    }
    return held;
}

// Waits until the program holds its temporary output open in dir; the
// deadline is only a safety net.
bool wait_for_temporary(pid_t pid, const std::string& dir)
{
    for (int i = 0; i < 5000; ++i) {
        if (!files_held_in(pid, dir).empty())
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
        {"full disk at the first buffer, with many to come", {}, random_bytes(3000000, 1), nullptr, 1000},
        {"full disk at the last write-out", {"-d"}, reference_encode(random_bytes(1000, 1)), nullptr, 10},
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
                ASSERT_TRUE(wait_for_temporary(running.pid(), dir));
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

// Waits until the file under name has grown to at least size bytes; the
// deadline is only a safety net.
bool wait_for_size(const std::string& name, std::uint64_t size)
{
    for (int i = 0; i < 5000; ++i) {
        struct stat status;
        if (::stat(name.c_str(), &status) == 0 && static_cast<std::uint64_t>(status.st_size) >= size)
            return true;
        ::usleep(2000);
    }
    return false;
}

// Output past one buffer is written by a thread of its own while the next
// buffer is converted. A disk that fills at any buffer, the first, one
// between or the last, still ends the run with one complaint and status 1,
// after exactly the bytes that fitted.
TEST_F(BatchTest, AFullDiskAtAnyBufferIsAWriteErrorAfterTheBytesThatFitted)
{
    constexpr std::uint64_t B = files::FILE_BUFFER_SIZE;
    const Bytes binary = random_bytes(1200000, 2);
    const Bytes ascii = reference_batch_encode(binary);
    struct Case {
        bool decode;
        std::uint64_t limit;
    };
    std::vector<Case> cases;
    for (std::uint64_t limit : {std::uint64_t{0}, B - 1, B, B + 1, 2 * B, 3 * B + 1, 4 * B, 5 * B + 7,
                                ascii.size() - 1})
        cases.push_back({false, limit});
    for (std::uint64_t limit : {std::uint64_t{0}, B, 2 * B + 1, binary.size() - 1})
        cases.push_back({true, limit});
    for (const Case& c : cases) {
        const Bytes& full = c.decode ? binary : ascii;
        SCOPED_TRACE((c.decode ? "decode, limit " : "encode, limit ") + std::to_string(c.limit));
        ASSERT_LT(c.limit, full.size());
        write("out", {});
        CommandRun run{{BATCH}, c.decode ? ascii : binary, nullptr, nullptr};
        if (c.decode)
            run.argv.push_back("-d");
        const std::string out = path("out");
        run.stdout_path = out.c_str();
        run.file_size_limit = c.limit;
        CommandResult result = run_command(run);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.errors, "asciiconv-batch: standard output: write error: File too large\n");
        EXPECT_TRUE(read("out") == Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.limit)));
    }
}

// A file that a channel changed is put aside in a temporary while its
// trailer line is looked for. With no temporary directory to hold it the
// run fails, says first where the format's rules stop the file and then
// why, writes nothing and leaves no output behind; a file that needs no
// putting aside decodes as ever.
TEST_F(BatchTest, NoTemporaryToPutTheInputAsideInIsAFailureThatSaysWhy)
{
    const Bytes data = random_bytes(3000, 5);
    const Bytes plain = reference_batch_encode(data);
    const Bytes quoted = CHANNELS[5].carry(plain);
    ASSERT_STREQ(CHANNELS[5].name, "quoted with '> '");
    const std::string without_temporaries = "TMPDIR=" + path("missing");
    const std::string why = ": bad character 0x20 (a blank, which -i skips) at offset " +
                            std::to_string(reference_decode(quoted).stop_offset) +
                            ", and it cannot be read as a channel left it: no temporary file to put the input "
                            "aside: No such file or directory\n";
    const std::vector<std::vector<std::string>> runs = {{"-d"}, {"-t"}, {"-d", "-o", path("out")}, {"-d", "-N", "-C", dir}};
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
        std::vector<std::string> argv = {"/usr/bin/env", without_temporaries, BATCH};
        argv.insert(argv.end(), args.begin(), args.end());
        CommandResult failed = run_command({argv, quoted});
        EXPECT_EQ(failed.exit_status, 1);
        EXPECT_EQ(failed.errors, "asciiconv-batch: standard input" + why);
        EXPECT_TRUE(failed.output.empty());
        EXPECT_TRUE(names_in(dir).empty());
    }
    CommandResult clean = run_command({{"/usr/bin/env", without_temporaries, BATCH, "-d"}, plain});
    EXPECT_EQ(clean.exit_status, 0) << clean.errors;
    EXPECT_TRUE(clean.output == data);
}

// A signal that ends the run while the output's writer thread holds
// buffers still removes the temporary, and only the temporary.
TEST_F(BatchTest, AnEndingSignalWithTheWriterRunningRemovesTheTemporary)
{
    const Bytes input = random_bytes(3 << 20, 3);
    const Bytes old_contents = bytes_of("a good older file");
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        write("out", old_contents);
        ASSERT_EQ(::mkfifo(path("in").c_str(), 0600), 0);
        // Held open for writing here, so the program never sees the input end.
        int feed = ::open(path("in").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(feed, 0);
        RunningCommand running({{BATCH, "-f", "-o", path("out")}, {}, path("in").c_str()});
        std::thread feeder([&] { EXPECT_TRUE(::write(feed, input.data(), input.size()) > 0); });
        feeder.join();
        ASSERT_TRUE(wait_for_temporary(running.pid(), dir));
        for (const std::string& temporary : files_held_in(running.pid(), dir)) {
            ASSERT_TRUE(wait_for_size(temporary, 2 * files::FILE_BUFFER_SIZE));
        }
        ::kill(running.pid(), signal);
        CommandResult result = running.finish();
        ::close(feed);
        EXPECT_EQ(result.exit_status, 128 + signal);
        EXPECT_EQ(names_in(dir), (std::set<std::string>{"in", "out"}));
        EXPECT_EQ(read("out"), old_contents);
        std::filesystem::remove(path("in"));
    }
}

// A read that fails after many buffers have gone out (a socket whose other
// end is reset: the data sent comes first, then the error) is a read error:
// what reached standard output is a prefix of the file, and an output file
// is not put in place.
TEST_F(BatchTest, AReadErrorAfterManyBuffersIsAReadError)
{
    const Bytes input = random_bytes(2 << 20, 4);
    const Bytes ascii = reference_batch_encode(input);
    for (bool to_file : {false, true}) {
        SCOPED_TRACE(to_file ? "-o" : "standard output");
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        // Unread on our end when it closes: that resets the program's end.
        ASSERT_EQ(::write(ends[1], "x", 1), 1);
        int out = ::open(path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        Launch launch;
        launch.argv = {BATCH};
        if (to_file)
            launch.argv.insert(launch.argv.end(), {"-o", path("out")});
        pid_t pid = start_program(launch, ends[1], out, err);
        ::close(ends[1]);
        ::close(out);
        ::close(err);
        std::size_t sent = 0;
        while (sent < input.size()) {
            ssize_t n = ::write(ends[0], input.data() + sent, input.size() - sent);
            ASSERT_GT(n, 0);
            sent += static_cast<std::size_t>(n);
        }
        ::close(ends[0]);
        Exit exit = wait_for_end(pid, 60000);
        EXPECT_TRUE(exit.exited);
        EXPECT_EQ(exit.status, 1);
        EXPECT_EQ(scratch.read_file("stderr"), "asciiconv-batch: standard input: read error: Connection reset by peer\n");
        Bytes written = read("stdout");
        if (to_file) {
            EXPECT_EQ(names_in(dir), (std::set<std::string>{"stdout", "stderr"}));
        } else {
            EXPECT_GT(written.size(), 2 * files::FILE_BUFFER_SIZE);
            EXPECT_TRUE(written.size() < ascii.size() && std::equal(written.begin(), written.end(), ascii.begin()));
        }
    }
}

// A reader that goes away ends the run by SIGPIPE, as cat is ended, also
// when the write that finds it gone is made by the output's writer thread.
TEST_F(BatchTest, AnOutputPipeWhoseReaderHasGoneEndsTheRunBySigpipe)
{
    write("in", random_bytes(4 << 20, 5));
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    Launch launch;
    launch.argv = {BATCH, path("in")};
    pid_t pid = start_program(launch, -1, ends[1], -1);
    ::close(ends[1]);
    // More than one buffer, so that the writer thread runs.
    std::vector<unsigned char> taken(2 * files::FILE_BUFFER_SIZE);
    std::size_t got = 0;
    while (got < taken.size()) {
        ssize_t n = ::read(ends[0], taken.data() + got, taken.size() - got);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    ::close(ends[0]);
    Exit exit = wait_for_end(pid, 60000);
    EXPECT_FALSE(exit.exited);
    EXPECT_EQ(exit.status, SIGPIPE);
}

// An output pipe holds 1 MiB once the output needs a second buffer, so that
// its reader wakes up less often; a small output leaves it as it was.
TEST_F(BatchTest, AnOutputPipeIsWidenedOnlyForAnOutputOfManyBuffers)
{
    constexpr int WIDE = 1 << 20;
    int most = 0;
    if (FILE* limit = std::fopen("/proc/sys/fs/pipe-max-size", "r")) {
        if (std::fscanf(limit, "%d", &most) != 1)
            most = 0;
        std::fclose(limit);
    }
    if (most < WIDE)
        GTEST_SKIP() << "pipes here may not grow to 1 MiB (/proc/sys/fs/pipe-max-size)";
    for (std::size_t size : {std::size_t{1000}, std::size_t{1} << 20}) {
        SCOPED_TRACE(size);
        write("in", random_bytes(size, 6));
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        int before = ::fcntl(ends[0], F_GETPIPE_SZ);
        Launch launch;
        launch.argv = {BATCH, path("in")};
        pid_t pid = start_program(launch, -1, ends[1], -1);
        ::close(ends[1]);
        char bytes[65536];
        while (::read(ends[0], bytes, sizeof bytes) > 0) {
        }
        EXPECT_EQ(wait_for_end(pid, 60000).status, 0);
        EXPECT_EQ(::fcntl(ends[0], F_GETPIPE_SZ), size > files::FILE_BUFFER_SIZE ? WIDE : before);
        ::close(ends[0]);
    }
}

// A run killed outright (kill -9, the OOM killer) has no handler to remove
// its temporary: on a file system that takes files with no name, it leaves
// nothing behind.
TEST_F(BatchTest, AKilledRunLeavesNothingBehind)
{
    if (ASCIICONV_NAMED_TEMPORARIES)
        GTEST_SKIP() << "this build makes every temporary under a name of its own, as systems without O_TMPFILE do";
    int probe = ::open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0)
        GTEST_SKIP() << dir << " is on a file system that makes no files without a name (O_TMPFILE)";
    ::close(probe);
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "-f over an older file" : "a new file");
        if (force)
            write("out", bytes_of("older"));
        CommandRun run{{BATCH, "-o", path("out")}, random_bytes(600000, 1)};
        if (force)
            run.argv.push_back("-f");
        RunningCommand running(run);
        ASSERT_TRUE(wait_for_temporary(running.pid(), dir));
        ::kill(running.pid(), SIGKILL);
        EXPECT_EQ(running.finish().exit_status, 128 + SIGKILL);
        EXPECT_EQ(names_in(dir), force ? std::set<std::string>{"out"} : std::set<std::string>{});
    }
}

// The process that strace runs, once it runs the program: strace's first
// child may be one of its own, made to try what the system can trace,
// which a signal meant for the program would miss.
pid_t traced_child_of(pid_t tracer)
{
    for (int i = 0; i < 5000; ++i) {
        std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children");
        std::error_code failure;
        for (pid_t child = 0; children >> child;)
            if (std::filesystem::equivalent("/proc/" + std::to_string(child) + "/exe", BATCH, failure))
                return child;
        ::usleep(2000);
    }
    return -1;
}

// A signal that comes while the output takes its name: the rename (or link)
// is slowed under strace, and SIGTERM arrives once the name is given but
// before the call returns. The run then ends with 0 and the new file: never
// the new file and the signal's status, which tells a script that its old
// file is still there. Decoding looks on after its ASCII file for more
// before the commit, not after it.
TEST_F(BatchTest, ASignalAtTheCommitNeverLeavesTheNewFileWithAFailure)
{
    if (run_command({{"/bin/sh", "-c", "strace -o /dev/null true"}}).exit_status != 0)
        GTEST_SKIP() << "strace cannot trace here";
    const Bytes plain = random_bytes(10000, 1);
    write("in", plain);
    const Bytes converted = reference_batch_encode(plain);
    // Decoding writes the first file of a stream; the lines before the
    // second, more than a read takes, are still to be read when the first
    // is whole.
    Bytes stream = converted;
    stream.insert(stream.end(), 200000, '\n');
    stream.insert(stream.end(), converted.begin(), converted.end());
    // -N writes every file of a stream: one that carries its name, and
    // lines after it that must be read to know that no other follows.
    Bytes named = reference_batch_encode(plain, "\n", -1, "out");
    named.insert(named.end(), 200000, '\n');
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const Bytes& input;
        const Bytes& written;  // what the output holds
        bool older;            // an older file under the name first
        const char* named;     // the signal comes once this has its name
        std::set<std::string> made;
    } cases[] = {
        {"a new file", {"-o", path("out")}, plain, converted, false, "out", {"in", "out"}},
        {"-f over an older file", {"-f", "-o", path("out")}, plain, converted, true, "out", {"in", "out"}},
        {"-d -f over an older file", {"-d", "-f", "-o", path("out")}, stream, plain, true, "out", {"in", "out"}},
        {"-d -N -f over an older file", {"-d", "-N", "-f", "-C", dir}, named, plain, true, "out", {"in", "out"}},
        {"the parts of a split file", {"--split", "4K", path("in")}, plain, converted, false, "in.001.asc",
         {"in", "in.001.asc", "in.002.asc", "in.003.asc", "in.004.asc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : names_in(dir))
            if (name != "in")
                std::filesystem::remove(path(name.c_str()));
        if (c.older)
            write("out", bytes_of("older"));
        // (A sanitizer's leak check cannot run under a tracer: it is left out.)
        CommandRun run{{"strace", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                        "inject=rename,renameat,renameat2,link,linkat:delay_exit=500ms", BATCH},
                       c.input};
        run.argv.insert(run.argv.end(), c.args.begin(), c.args.end());
        RunningCommand running(run);
        pid_t program = traced_child_of(running.pid());
        ASSERT_GT(program, 0);
        // The file under the name is whole: an older one is replaced by the
        // conversion, a part is there at all.
        auto given = [&] {
            std::error_code failure;
            if (!c.older)
                return std::filesystem::exists(path(c.named), failure);
            return std::filesystem::file_size(path(c.named), failure) == c.written.size() && read(c.named) == c.written;
        };
        bool named = false;
        std::thread watcher([&] {
            for (int i = 0; i < 5000 && !named; ++i) {
                named = given();
                if (!named)
                    ::usleep(2000);
            }
            if (named)
                ::kill(program, SIGTERM);
        });
        CommandResult result = running.finish();
        watcher.join();
        ASSERT_TRUE(named);
        EXPECT_EQ(result.exit_status, 0) << result.errors;
        EXPECT_EQ(names_in(dir), c.made);
        if (c.args.front() != "--split") {
            EXPECT_EQ(read("out"), c.written);
        }
    }
}

// A commit holds endings off only while nothing else is done: with several
// inputs, a signal that comes while the second is read, after the first
// has its name, ends the run by the signal, the first kept.
TEST_F(BatchTest, AnEndingAfterOneOfSeveralCommitsStillEndsTheRun)
{
    write("a", random_bytes(1000, 1));
    ASSERT_EQ(::mkfifo(path("b").c_str(), 0600), 0);
    CommandRun run{{BATCH, path("a"), path("b")}};
    run.timeout_ms = 20000;  // a run that held the signal off would wait for b forever
    RunningCommand running(run);
    // Held open for writing here, so the program waits in its read of b.
    int feed = ::open(path("b").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    bool first_named = false;
    for (int i = 0; i < 5000 && !first_named; ++i) {
        first_named = std::filesystem::exists(path("a.asc"));
        if (!first_named)
            ::usleep(2000);
    }
    ASSERT_TRUE(first_named);
    ASSERT_EQ(::write(feed, "bytes of b", 10), 10);
    ASSERT_TRUE(wait_for_temporary(running.pid(), dir));
    ::kill(running.pid(), SIGTERM);
    CommandResult result = running.finish();
    ::close(feed);
    EXPECT_EQ(result.exit_status, 128 + SIGTERM);
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"a", "a.asc", "b"}));
}

// A link that leads to one of the program's own standard streams is written
// through that stream, with or without -f, and stays a link: /dev/stdout
// with standard output sent to a file fills that file. (The names under
// /dev are tried as nobody, so that a program that would replace the link
// could not touch the system's.)
TEST_F(BatchTest, ALinkToTheProgramsOwnStandardOutputIsWrittenThrough)
{
    const Bytes input = random_bytes(5000, 1);
    std::filesystem::create_symlink("/dev/stdout", path("screen"));
    struct Case {
        std::string name;
        bool as_nobody;
    } cases[] = {{path("screen"), false}, {"/dev/stdout", true}, {"/dev/fd/1", true}, {"/proc/self/fd/1", true}};
    for (const Case& c : cases) {
        for (bool force : {false, true}) {
            SCOPED_TRACE(c.name + (force ? " with -f" : ""));
            write("captured", {});
            std::string captured = path("captured");
            CommandRun run{{BATCH, "-o", c.name}, input, nullptr, captured.c_str()};
            if (force)
                run.argv.push_back("-f");
            run.as_nobody = c.as_nobody;
            CommandResult result = run_command(run);
            EXPECT_EQ(result.exit_status, 0) << result.errors;
            EXPECT_EQ(result.errors, "");
            EXPECT_EQ(read("captured"), reference_batch_encode(input));
            EXPECT_TRUE(std::filesystem::is_symlink(path("screen")));
            EXPECT_TRUE(std::filesystem::is_symlink("/dev/stdout"));
        }
    }
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"captured", "screen"}));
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
    EXPECT_EQ(read("old"), reference_batch_encode(bytes_of("abc")));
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
        EXPECT_EQ(read_back, reference_batch_encode(input));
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
    EXPECT_EQ(read("other"), reference_batch_encode(input, "\n", -1, "in"));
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

// Files under /sys show a size of 4096 and hold fewer bytes: that is no
// change while read, and the file converts as it is.
TEST_F(BatchTest, AFileThatHoldsLessThanItsSizeSaysIsNoChange)
{
    std::string chosen;
    Bytes contents;
    for (const char* name : {"/sys/devices/system/cpu/online", "/sys/kernel/mm/transparent_hugepage/enabled",
                             "/sys/power/state", "/sys/kernel/uevent_seqnum"}) {
        std::error_code failure;
        std::uintmax_t size = std::filesystem::file_size(name, failure);
        std::ifstream file(name, std::ios::binary);
        std::string held((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (!failure && !held.empty() && held.size() < size) {
            chosen = name;
            contents = bytes_of(held);
            break;
        }
    }
    if (chosen.empty())
        GTEST_SKIP() << "no file under /sys here holds less than its size says";
    SCOPED_TRACE(chosen);
    CommandResult encoded = batch({chosen});
    EXPECT_EQ(encoded.exit_status, 0);
    EXPECT_EQ(encoded.errors, "");
    EXPECT_EQ(batch({"-d"}, encoded.output).output, contents);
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

// For asciiconv-batch standard output is the data: started without it, a
// run that would write there fails and says so, as cat does; a run with -o
// does not need it.
TEST_F(BatchTest, AClosedStandardOutputIsAFailureWhereTheDataWouldGo)
{
    write("ascii", reference_encode(bytes_of("abc")));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errors;
    } cases[] = {
        {{BATCH}, 1, "asciiconv-batch: standard output is closed\n"},
        {{BATCH, "-d", path("ascii")}, 1, "asciiconv-batch: standard output is closed\n"},
        {{BATCH, "-o", "-"}, 1, "asciiconv-batch: standard output is closed\n"},
        {{BATCH, "--version"}, 1, "asciiconv-batch: standard output is closed\n"},
        {{BATCH, "-t", path("ascii")}, 0, ""},
        {{BATCH, "-o", path("out")}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        CommandRun run{c.args, bytes_of("abc")};
        run.closed_descriptors = {1};
        CommandResult result = run_command(run);
        EXPECT_EQ(result.exit_status, c.status);
        EXPECT_EQ(result.errors, c.errors);
    }
    EXPECT_EQ(read("out"), reference_batch_encode(bytes_of("abc")));
}

// Runs check(i) for i in 0 .. count-1 in a few worker processes (forked
// while this one has a single thread, as starting a program from several
// threads could not be) and returns the first fault each found.
std::vector<std::string> faults_in_workers(std::size_t count, const std::function<std::string(std::size_t)>& check)
{
    std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::pair<pid_t, int>> running;
    for (std::size_t w = 0; w < workers; ++w) {
        int fds[2];
        if (pipe(fds) != 0)
            return {"pipe failed"};
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            for (std::size_t i = w; i < count; i += workers) {
                std::string fault = check(i);
                if (!fault.empty()) {
                    fault = fault.substr(0, 200);
                    (void)!write(fds[1], fault.data(), fault.size());
                    break;
                }
            }
            _exit(0);
        }
        close(fds[1]);
        running.emplace_back(pid, fds[0]);
    }
    std::vector<std::string> faults;
    for (auto [pid, fd] : running) {
        char text[256];
        ssize_t n = read(fd, text, sizeof text);
        close(fd);
        int status = 0;
        waitpid(pid, &status, 0);
        if (n > 0)
            faults.emplace_back(text, static_cast<std::size_t>(n));
        else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            faults.emplace_back("a worker did not end in order");
    }
    return faults;
}

// Every size from 0 to 3000, and the sizes that put a read window's edge
// (64 KiB) at every place of the end marker and the trailer line, or a
// write buffer's edge (256 KiB) at the last bytes: byte for byte the input,
// encoded by the batch command and decoded by it again, through pipes.
// Two files one after the other on one standard input: each decoder takes
// its own and leaves the descriptor right after it, as head and the shell's
// read do, so that the next one finds the next file. Through a pipe the
// bytes read ahead are gone, as with head.
TEST_F(BatchTest, EachDecoderLeavesTheNextFileOnASharedInput)
{
    const Bytes first = random_bytes(3000, 21), second = random_bytes(100000, 22);
    auto quoted = [](const Bytes& file) {
        std::string text = "> " + text_of(file), out;
        for (std::size_t i = 0; i < text.size(); ++i)
            out += text[i] == '\n' && i + 1 < text.size() ? "\n> " : std::string(1, text[i]);
        return bytes_of(out);
    };
    struct Case {
        const char* what;
        Bytes file1, file2;
        Bytes out1, out2;
    } cases[] = {
        {"trailer lines, LF", reference_batch_encode(first), reference_batch_encode(second), first, second},
        {"trailer lines, CR LF", reference_batch_encode(first, "\r\n"), reference_batch_encode(second, "\r\n"),
         first, second},
        {"trailer lines, CR", reference_batch_encode(first, "\r"), reference_batch_encode(second, "\r"), first,
         second},
        {"classic files", reference_encode(first), reference_encode(second), reference_decode(reference_encode(first)).output,
         reference_decode(reference_encode(second)).output},
        {"a classic file, then one with the line", reference_encode(first), reference_batch_encode(second),
         reference_decode(reference_encode(first)).output, second},
        {"mail-quoted files", quoted(reference_batch_encode(first)), quoted(reference_batch_encode(second)), first,
         second},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes both = c.file1;
        both.insert(both.end(), c.file2.begin(), c.file2.end());
        write("two.asc", both);
        std::string script = "{ '" + BATCH + "' -d > '" + path("a") + "' && '" + BATCH + "' -d > '" + path("b") +
                             "'; } < '" + path("two.asc") + "'";
        CommandResult run = run_command({{"/bin/sh", "-c", script}});
        EXPECT_EQ(run.exit_status, 0) << run.errors;
        EXPECT_TRUE(read("a") == c.out1);
        EXPECT_TRUE(read("b") == c.out2);
    }
}

TEST(Batch, RoundTripsAreExactForEverySizeAndAroundEveryBufferEdge)
{
    std::vector<std::size_t> sizes;
    for (std::size_t n = 0; n <= 3000; ++n)
        sizes.push_back(n);
    for (std::size_t edge : {files::READ_CHUNK_SIZE, 2 * files::READ_CHUNK_SIZE}) {
        for (std::size_t n = edge * 3 / 4 - 60; n < edge * 3 / 4 + 10; ++n) {
            std::size_t end_marker = encoded_size(n) - 2;
            std::size_t file_end = end_marker + 2 + reference_trailer(Bytes(n)).size();
            if (end_marker <= edge + 1 && file_end + 1 >= edge)
                sizes.push_back(n);
        }
    }
    for (std::size_t n = files::FILE_BUFFER_SIZE - 4; n <= files::FILE_BUFFER_SIZE + 4; ++n)
        sizes.push_back(n);

    std::vector<std::string> faults = faults_in_workers(sizes.size(), [&](std::size_t i) -> std::string {
        Bytes input = random_bytes(sizes[i], static_cast<unsigned>(sizes[i]));
        CommandResult encoded = batch({}, input);
        CommandResult decoded = batch({"-d"}, encoded.output);
        bool exact = encoded.exit_status == 0 && encoded.output == reference_batch_encode(input) &&
                     decoded.exit_status == 0 && decoded.errors.empty() && decoded.output == input;
        if (exact)
            return "";
        return "size " + std::to_string(sizes[i]) + ": " + encoded.errors + decoded.errors + "decoded " +
               std::to_string(decoded.output.size()) + " bytes";
    });
    EXPECT_EQ(faults, std::vector<std::string>{});
}

// The README's example: a tar of a directory there and back, an xz archive
// that still tests good, and a checksum that matches, all through the shell.
TEST_F(BatchTest, ReadmeExampleGivesBackIdenticalFiles)
{
    std::filesystem::create_directory(path("notes"));
    write("notes/a.bin", random_bytes(100001, 1));
    write("notes/b.txt", bytes_of("hello\n"));
    const std::string script =
        "set -e; cd '" + dir + "'; B='" + BATCH + "'\n"
        "tar cf - notes > notes.tar\n"
        "tar cf - notes | \"$B\" -o notes.asc\n"
        "\"$B\" -d notes.asc > back.tar\n"
        "cmp notes.tar back.tar\n"
        "mkdir out && \"$B\" -d notes.asc | tar xf - -C out && cmp notes/a.bin out/notes/a.bin\n"
        "xz -c notes.tar > notes.tar.xz\n"
        "\"$B\" notes.tar.xz | \"$B\" -d > back.tar.xz\n"
        "xz -t back.tar.xz\n"
        "sha256sum < notes.tar.xz > sum.orig; sha256sum < back.tar.xz > sum.back; cmp sum.orig sum.back\n"
        "echo all same\n";
    CommandResult result = run_command({{"/bin/sh", "-c", script}, {}});
    EXPECT_EQ(result.exit_status, 0) << result.errors;
    EXPECT_EQ(text_of(result.output), "all same\n");
}

}  // namespace
}  // namespace asciiconv::testing
