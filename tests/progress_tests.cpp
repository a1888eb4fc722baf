// The status line of a long conversion: its text, and the real programs on a
// pseudo-terminal, where it shows and goes again without a trace, and through
// pipes, where it never shows.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <poll.h>
#include <pty.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "terminal/status_text.h"
#include "support/launcher.h"
#include "support/program_driver.h"
#include "support/reference_codec.h"
#include "support/screen_model.h"

namespace asciiconv::testing {
namespace {

constexpr std::uint64_t KIB = 1024, MIB = KIB * 1024, GIB = MIB * 1024;

TEST(StatusText, ShareSizesRateAndTimeLeft)
{
    struct Case {
        std::uint64_t bytes_read;
        std::int64_t size;  // -1: unknown
        double seconds;
        const char* expected;
    } cases[] = {
        {512 * MIB, 2 * GIB, 4, "  25%   512.0 MiB of 2.0 GiB   134 MB/s   0:12 left"},
        {MIB, 10 * GIB, 1, "   0%   1.0 MiB of 10.0 GiB   1.0 MB/s   2:50:39 left"},
        {3 * KIB, 3 * KIB, 1, " 100%   3.0 KiB of 3.0 KiB   3.1 kB/s"},
        {1023, 4 * KIB, 1, "  24%   1023 B of 4.0 KiB   1.0 kB/s   0:03 left"},
        // Unknown size, and a file that grew while it was read: bytes and rate only.
        {16 * KIB, -1, 2, "  16.0 KiB   8.2 kB/s"},
        {0, -1, 1, "  0 B   0 B/s"},
        {2 * KIB, KIB, 1, "  2.0 KiB   2.0 kB/s"},
        // Where the units change: never "1024.0 KiB" or "1000 kB/s".
        {MIB - 1, -1, 1.049, "  1.0 MiB   1.0 MB/s"},
        {9960000, -1, 1, "  9.5 MiB   10 MB/s"},
        {5 * GIB + 300 * MIB, -1, 2.5, "  5.3 GiB   2.3 GB/s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(terminal::status_text(c.bytes_read, c.size, c.seconds), c.expected)
            << c.bytes_read << " of " << c.size << " in " << c.seconds << " s";
}

// Each status line as drawn: the text between a carriage return and the
// erase to the end of the line. An erase alone draws nothing.
std::vector<std::string> status_lines(const std::string& written)
{
    std::vector<std::string> lines;
    for (std::size_t end = written.find("\x1b[K"); end != std::string::npos; end = written.find("\x1b[K", end + 1)) {
        std::size_t start = written.rfind('\r', end);
        if (start != std::string::npos && end > start + 1)
            lines.push_back(written.substr(start + 1, end - start - 1));
    }
    return lines;
}

// The bytes read that a status line shows: its first size, after the share.
double bytes_shown(const std::string& line)
{
    std::size_t percent = line.find('%');
    double value = 0;
    char unit[8] = "";
    if (std::sscanf(line.c_str() + (percent == std::string::npos ? 0 : percent + 1), " %lf %7s", &value, unit) != 2)
        return -1;
    const std::pair<std::string, double> units[] = {{"B", 1}, {"KiB", KIB}, {"MiB", MIB}, {"GiB", GIB}};
    for (const auto& [name, factor] : units)
        if (unit == name)
            return value * factor;
    return -1;
}

void expect_growing_byte_counts(const std::vector<std::string>& lines)
{
    ASSERT_GE(lines.size(), 2u) << "status lines shown";
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_GT(bytes_shown(lines[i]), bytes_shown(lines[i - 1])) << lines[i - 1] << " then " << lines[i];
}

// Writes the bytes in so many pieces, with a pause before each, then closes.
// A reader that has gone ends the feeding.
void feed_slowly(int fd, const Bytes& bytes, std::size_t pieces, std::chrono::milliseconds pause)
{
    signal(SIGPIPE, SIG_IGN);
    std::size_t piece = (bytes.size() + pieces - 1) / pieces;
    bool reader_there = true;
    for (std::size_t at = 0; at < bytes.size() && reader_there; at += piece) {
        std::this_thread::sleep_for(pause);
        std::size_t n = std::min(piece, bytes.size() - at);
        for (std::size_t done = 0; done < n && reader_there;) {
            ssize_t written = write(fd, bytes.data() + at + done, n - done);
            reader_there = written > 0 || (written < 0 && errno == EINTR);
            done += written > 0 ? static_cast<std::size_t>(written) : 0;
        }
    }
    close(fd);
}

// About three seconds of input from a FIFO: 24 pieces of 16 KiB, one every 125 ms.
const Bytes SLOW_INPUT = random_bytes(24 * 16 * KIB, 14);
constexpr std::size_t SLOW_PIECES = 24;
constexpr std::chrono::milliseconds SLOW_PAUSE{125};

// Feeds the FIFO IN from a thread once the program has opened it and go is set.
std::thread feeder_of_fifo(const ScratchDirectory& dir, std::shared_future<void> go)
{
    std::string path = dir / "IN";
    if (mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed");
    return std::thread([path, go] {
        int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the program to open it
        go.wait();
        feed_slowly(fd, SLOW_INPUT, SLOW_PIECES, SLOW_PAUSE);
    });
}

const std::string PASS_KEYS = "OUT\rIN\rB\rN";

// One pass on a terminal that encodes IN into OUT. When IN is a FIFO, its
// feeding starts once the conversion has begun.
class TerminalPass {
public:
    TerminalPass(const ScratchDirectory& dir, bool from_fifo, StartOptions options = {})
        : dir_(dir), feeder_(from_fifo ? feeder_of_fifo(dir, go_.get_future().share()) : std::thread()),
          session_(std::make_unique<TerminalSession>(dir.path(), options))
    {
        EXPECT_TRUE(session_->wait_for("current directory.\r\n"));
        EXPECT_TRUE(session_->wait_for_key_mode());
        session_->type("OUT\rIN\rB");
        EXPECT_TRUE(session_->wait_for("(A) ? B\r\n"));
        go_.set_value();
    }

    // The program is ended if it still runs, and a feeder still waiting for
    // it to open the FIFO is let go.
    ~TerminalPass()
    {
        session_.reset();
        if (!feeder_.joinable())
            return;
        // A reader that comes and goes wakes an open that waits for one; its
        // writes then fail, as there is no reader any more.
        int fd = open((dir_ / "IN").c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
        feeder_.join();
    }

    TerminalSession& session() { return *session_; }

    // Lets the pass end in order; the screen it showed.
    std::string finish()
    {
        EXPECT_TRUE(session_->wait_for("Press <RETURN> To continue\r\n", 30000));
        session_->type("\rN");
        Exit exit = session_->wait_for_exit();
        EXPECT_TRUE(exit.exited && exit.status == 0);
        EXPECT_EQ(dir_.read_file("OUT"), text_of(reference_encode(SLOW_INPUT)));
        return session_->screen();
    }

private:
    const ScratchDirectory& dir_;
    std::promise<void> go_;
    std::thread feeder_;
    std::unique_ptr<TerminalSession> session_;
};

// The screen of a pass whose conversion is too short to show a status line.
std::vector<std::string> screen_of_a_quick_pass()
{
    ScratchDirectory dir;
    dir.write_file("IN", text_of(SLOW_INPUT));
    std::string quick = TerminalPass(dir, false).finish();
    EXPECT_TRUE(status_lines(quick).empty());
    std::vector<std::string> shown = rendered_screen(quick);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Conversion done"), shown.end());
    return shown;
}

// A FIFO fed slowly: its bytes and rate show and grow, and once it is done
// the screen is line for line the screen of a conversion too short to show any.
TEST(Progress, FifoFedSlowlyOnATerminal)
{
    ScratchDirectory dir;
    std::string slow = TerminalPass(dir, true).finish();
    std::vector<std::string> lines = status_lines(slow);
    expect_growing_byte_counts(lines);
    for (const auto& line : lines) {
        EXPECT_EQ(line.find('%'), std::string::npos) << "a share of an unknown size: " << line;
        EXPECT_NE(line.find("B/s"), std::string::npos) << line;
    }
    EXPECT_EQ(rendered_screen(slow), screen_of_a_quick_pass());
}

// Ctrl-Z takes the status line off the screen before the stop, and it is
// back as soon as the program goes on; the screen at the end is as without it.
TEST(Progress, CtrlZTakesTheLineAlong)
{
    ScratchDirectory dir;
    TerminalPass pass(dir, true, {.job_control = true});
    TerminalSession& session = pass.session();
    ASSERT_TRUE(session.wait_for("B/s\x1b[K"));
    session.type("\x1a");
    ASSERT_TRUE(session.wait_until_stopped());
    ASSERT_TRUE(session.wait_for("\r\x1b[K"));
    EXPECT_TRUE(session.screen().ends_with("B/s\x1b[K\r\x1b[K")) << "the last thing before the stop is the erase";
    std::size_t stopped_at = session.screen().size();
    std::string last_before = status_lines(session.screen()).back();
    kill(session.pid(), SIGCONT);
    ASSERT_TRUE(session.wait_for("B/s\x1b[K"));
    std::string slow = pass.finish();
    // Drawn again at once, as it was: a line drawn anew would show more bytes.
    std::vector<std::string> after = status_lines(slow.substr(stopped_at));
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after.front(), last_before);
    EXPECT_NE(after.back(), last_before);
    EXPECT_EQ(rendered_screen(slow), screen_of_a_quick_pass());
}

// A signal that ends the program in the middle takes the line off the
// screen first: the question is the last line left on it.
TEST(Progress, EndingSignalsTakeTheLineOff)
{
    struct Case {
        const char* what;
        const char* keys;
        int signal;  // sent, when no key sends it
    } cases[] = {{"Ctrl-C", "\x03", 0}, {"Ctrl-\\", "\x1c", 0}, {"SIGTERM", "", SIGTERM}, {"SIGHUP", "", SIGHUP}};
    for (const auto& c : cases) {
        ScratchDirectory dir;
        TerminalPass pass(dir, true);
        TerminalSession& session = pass.session();
        ASSERT_TRUE(session.wait_for("B/s\x1b[K")) << c.what;
        session.type(c.keys);
        if (c.signal != 0)
            kill(session.pid(), c.signal);
        Exit exit = session.wait_for_exit();
        EXPECT_FALSE(exit.exited) << c.what;
        EXPECT_TRUE(session.screen().ends_with("B/s\x1b[K\r\x1b[K")) << c.what;
        std::vector<std::string> shown = rendered_screen(session.screen());
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), "Binary to ascii (B) or Ascii to binary (A) ? B") << c.what;
    }
}

// A terminal made narrower than the line: the line is cut to fit, so it
// never wraps onto a second line that a carriage return could not take back.
TEST(Progress, LineFitsANarrowerTerminal)
{
    ScratchDirectory dir;
    TerminalPass pass(dir, true);
    TerminalSession& session = pass.session();
    ASSERT_TRUE(session.wait_for("B/s\x1b[K"));
    struct winsize narrow {};
    narrow.ws_row = 24;
    narrow.ws_col = 12;
    ASSERT_EQ(ioctl(session.master(), TIOCSWINSZ, &narrow), 0);
    std::size_t narrowed_at = session.screen().size();
    std::string slow = pass.finish();
    std::vector<std::string> lines = status_lines(slow.substr(narrowed_at));
    // The first may have been drawn before the resize.
    ASSERT_GE(lines.size(), 2u);
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], lines[i].substr(0, 11)) << "wider than 11 columns: " << lines[i];
    EXPECT_EQ(rendered_screen(slow), screen_of_a_quick_pass());
}

// Through a pipe the screen is byte for byte the one of a quick conversion.
TEST(Progress, NothingThroughAPipe)
{
    ScratchDirectory slow_dir, quick_dir;
    std::promise<void> go;
    go.set_value();
    std::thread feeder = feeder_of_fifo(slow_dir, go.get_future().share());
    PipedRun slow = run_with_keys(slow_dir.path(), PASS_KEYS);
    feeder.join();
    quick_dir.write_file("IN", text_of(SLOW_INPUT));
    PipedRun quick = run_with_keys(quick_dir.path(), PASS_KEYS);

    EXPECT_EQ(slow_dir.read_file("OUT"), text_of(reference_encode(SLOW_INPUT)));
    ASSERT_NE(quick.output.find("Conversion done"), std::string::npos);
    EXPECT_EQ(slow.output, quick.output);
}

// The offset of the program's descriptor on this file, or -1 when it has none.
long long read_offset(pid_t pid, const std::string& path)
{
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* listing = opendir(fds.c_str());
    long long offset = -1;
    while (dirent* entry = listing ? readdir(listing) : nullptr) {
        char target[4096];
        ssize_t n = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target);
        if (n <= 0 || std::string(target, static_cast<std::size_t>(n)) != path)
            continue;
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + entry->d_name);
        std::string key;
        if (info >> key >> offset && key != "pos:")
            offset = -1;
    }
    if (listing)
        closedir(listing);
    return offset;
}

// A regular file read slowly shows its share: the program is held in the
// middle of the file for longer than the first second, then let go.
TEST(Progress, RegularFileShowsItsShare)
{
    ScratchDirectory dir;
    constexpr long long SIZE = 64 * MIB;
    {
        std::ofstream(dir / "IN").close();
        ASSERT_EQ(truncate((dir / "IN").c_str(), SIZE), 0);
    }
    TerminalSession session(dir.path());
    ASSERT_TRUE(session.wait_for("current directory.\r\n"));
    ASSERT_TRUE(session.wait_for_key_mode());
    session.type("OUT\rIN\rB");
    ASSERT_TRUE(session.wait_for("(A) ? B\r\n"));
    long long held_at = 0;
    while (held_at == 0) {
        kill(session.pid(), SIGSTOP);
        ASSERT_TRUE(session.wait_until_stopped());
        held_at = read_offset(session.pid(), dir / "IN");
        if (held_at == 0)
            kill(session.pid(), SIGCONT);
    }
    ASSERT_GT(held_at, 0) << "the conversion ended before it could be held: a larger file is needed here";
    ASSERT_LT(held_at, SIZE) << "the conversion ended before it could be held: a larger file is needed here";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(session.pid(), SIGCONT);
    ASSERT_TRUE(session.wait_for("Press <RETURN> To continue\r\n", 60000));
    session.type("\rN");
    session.wait_for_exit();

    std::vector<std::string> lines = status_lines(session.screen());
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) {
        EXPECT_NE(line.find("% "), std::string::npos) << line;
        EXPECT_NE(line.find(" of 64.0 MiB   "), std::string::npos) << line;
    }
    for (const auto& line : rendered_screen(session.screen()))
        EXPECT_EQ(line.find("MiB"), std::string::npos) << "left on the screen: " << line;
}

struct BatchRun {
    Exit exit;
    std::string errors;  // what reached standard error
};

// asciiconv-batch with these arguments and -o output (none when empty),
// its standard input (SLOW_INPUT unless `fed` is given) fed slowly through a
// pipe and its standard error on a terminal or a pipe. Our ends close on
// exec, so the program sees the end of its input. With a signal, that is
// sent once the status line shows.
BatchRun run_batch_fed_slowly(std::vector<std::string> args, bool errors_on_terminal, const std::string& output,
                              int signal_once_shown = 0, const Bytes& fed = SLOW_INPUT)
{
    int input[2], errors[2];
    if (pipe2(input, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (errors_on_terminal) {
        if (openpty(&errors[0], &errors[1], nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        fcntl(errors[0], F_SETFD, FD_CLOEXEC);
        fcntl(errors[1], F_SETFD, FD_CLOEXEC);
    } else if (pipe2(errors, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    args.insert(args.begin(), ASCIICONV_BATCH_BINARY);
    if (!output.empty())
        args.insert(args.end(), {"-o", output});
    Launch launch;
    launch.argv = args;
    pid_t pid = start_program(launch, input[0], -1, errors[1]);
    close(input[0]);
    close(errors[1]);
    std::thread feeder(feed_slowly, input[1], std::cref(fed), SLOW_PIECES, SLOW_PAUSE);
    BatchRun run;
    char bytes[4096];
    ssize_t n;
    // Until the end of a pipe, or EIO from a terminal whose other side has closed.
    while ((n = read(errors[0], bytes, sizeof bytes)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            run.errors.append(bytes, static_cast<std::size_t>(n));
        if (signal_once_shown != 0 && run.errors.find("B/s\x1b[K") != std::string::npos) {
            kill(pid, signal_once_shown);
            signal_once_shown = 0;
        }
    }
    close(errors[0]);
    feeder.join();
    run.exit = wait_for_end(pid);
    return run;
}

// -p shows the status line on standard error only when that is a terminal,
// and erases it at the end; without -p nothing shows.
TEST(Progress, BatchShowsItOnlyOnATerminal)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool errors_on_terminal;
        bool shown;
    } cases[] = {
        {"-p, standard error on a terminal", {"-p"}, true, true},
        {"--progress, standard error on a terminal", {"--progress"}, true, true},
        {"-p, standard error on a pipe", {"-p"}, false, false},
        {"no -p, standard error on a terminal", {}, true, false},
    };
    for (const auto& c : cases) {
        ScratchDirectory dir;
        BatchRun run = run_batch_fed_slowly(c.args, c.errors_on_terminal, dir / "out");
        EXPECT_TRUE(run.exit.exited && run.exit.status == 0) << c.what;
        EXPECT_EQ(dir.read_file("out"), text_of(reference_batch_encode(SLOW_INPUT))) << c.what;
        if (!c.shown) {
            EXPECT_EQ(run.errors, "") << c.what;
            continue;
        }
        expect_growing_byte_counts(status_lines(run.errors));
        EXPECT_TRUE(run.errors.ends_with("\r\x1b[K")) << c.what;
        EXPECT_TRUE(rendered_screen(run.errors).empty()) << c.what;
    }
}

// The batch command holds a status line and a temporary output at once: an
// ending signal takes the line off the screen and removes the temporary,
// and the run ends by the signal.
TEST(Progress, BatchEndedBySignalTakesTheLineOffAndLeavesNoTemporary)
{
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        ScratchDirectory dir;
        BatchRun run = run_batch_fed_slowly({"-p"}, true, dir / "out", signal_number);
        EXPECT_FALSE(run.exit.exited);
        EXPECT_EQ(run.exit.status, signal_number);
        EXPECT_TRUE(run.errors.ends_with("B/s\x1b[K\r\x1b[K")) << run.errors;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

// --split holds many files at once, none under its name until the end: the
// status line shows and goes as for one output, and an ending signal takes
// every part away with the line.
TEST(Progress, BatchSplitShowsItAndASignalLeavesNoPart)
{
    for (int signal_number : {0, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        ScratchDirectory dir;
        BatchRun run = run_batch_fed_slowly({"-p", "--split", "64K"}, true, dir / "out", signal_number);
        if (signal_number != 0) {
            EXPECT_EQ(run.exit.status, signal_number);
            EXPECT_TRUE(run.errors.ends_with("B/s\x1b[K\r\x1b[K")) << run.errors;
            EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
            continue;
        }
        EXPECT_TRUE(run.exit.exited && run.exit.status == 0);
        expect_growing_byte_counts(status_lines(run.errors));
        EXPECT_TRUE(rendered_screen(run.errors).empty());
        Bytes back;
        for (char k = '1'; dir.exists(std::string("out.00") + k + ".asc"); ++k) {
            Bytes part = reference_decode_checked(bytes_of(dir.read_file(std::string("out.00") + k + ".asc"))).output;
            back.insert(back.end(), part.begin(), part.end());
        }
        EXPECT_EQ(back, SLOW_INPUT);
    }
}

// -d -N on a terminal: the status line goes before the file takes the name
// it carries; an ending signal meanwhile leaves nothing in the directory.
TEST(Progress, BatchRestoringANameOnATerminal)
{
    const Bytes named = reference_encode_with_trailer(SLOW_INPUT, "restored file");
    for (int signal_number : {0, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        ScratchDirectory dir;
        BatchRun run = run_batch_fed_slowly({"-p", "-d", "-N", "-C", dir.path()}, true, "", signal_number, named);
        EXPECT_EQ(run.exit.exited, signal_number == 0);
        EXPECT_TRUE(run.errors.ends_with("B/s\x1b[K\r\x1b[K")) << run.errors;
        if (signal_number == 0) {
            expect_growing_byte_counts(status_lines(run.errors));
            EXPECT_EQ(dir.read_file("restored file"), text_of(SLOW_INPUT));
        } else {
            EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
        }
    }
}

}  // namespace
}  // namespace asciiconv::testing
