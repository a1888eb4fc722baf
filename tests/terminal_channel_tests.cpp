// A file through a terminal, as a user carries it: shown with cat in one
// terminal (a tmux pane of a server of the test's own), the screen copied,
// and pasted into asciiconv-batch -d on another terminal, ended with Ctrl-D.
// The terminal shows neither the header's 0x02 bytes nor the end marker's
// 0x04, and breaks the long lines at its width; the bytes come back exact.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/batch_command.h"
#include "support/launcher.h"

namespace asciiconv::testing {
namespace {

// A tmux server of its own for each case, on a socket that no server has
// used before: a server just killed may still hold the name of a socket
// reused at once, and a new one then fails to start or starts late. The
// server and its socket go with the object.
class Tmux {
public:
    explicit Tmux(std::string socket) : socket_(std::move(socket)) {}
    ~Tmux()
    {
        run({"kill-server"});
        std::remove(socket_.c_str());
    }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    CommandResult run(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"tmux", "-S", socket_, "-f", "/dev/null"});
        return run_command({args});
    }
    // The pane's text and its history, each row a line (long lines broken
    // at the pane's width, as a copy of the screen gives them).
    std::string screen() const { return text_of(run({"capture-pane", "-p", "-S", "-", "-t", "show"}).output); }

private:
    std::string socket_;
};

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// asciiconv-batch with a pseudo-terminal as its standard streams; the
// pasted text is typed there, line by line as a paste sends it (CR for each
// line end), then Ctrl-D on a line of its own.
Exit paste_into_decoder(const std::string& text, const std::vector<std::string>& args, std::string& screen)
{
    int master = -1;
    Launch launch;
    launch.argv = args;
    prepare_launch(launch);
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0)
        become_program(launch);
    std::string typed;
    for (char c : text)
        typed += c == '\n' ? '\r' : c;
    typed += '\r';
    typed += '\x04';
    std::size_t sent = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd{master, static_cast<short>(POLLIN | (sent < typed.size() ? POLLOUT : 0)), 0};
        if (::poll(&fd, 1, 100) < 0)
            break;
        if (fd.revents & POLLIN) {
            char buffer[4096];
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;  // the program closed the terminal: it has ended
            screen.append(buffer, static_cast<std::size_t>(n));
        }
        if ((fd.revents & POLLOUT) && sent < typed.size()) {
            // A line at a time: the terminal's line editing takes a line of
            // at most 4095 characters.
            std::size_t end = typed.find('\r', sent);
            std::size_t n = (end == std::string::npos ? typed.size() : end + 1) - sent;
            ssize_t written = ::write(master, typed.data() + sent, n);
            if (written > 0)
                sent += static_cast<std::size_t>(written);
        }
        if (fd.revents & (POLLHUP | POLLERR))
            break;
    }
    Exit exit = wait_for_end(pid, 10000);
    ::close(master);
    return exit;
}

TEST(TerminalChannel, AFileShownCopiedAndPastedComesBackExactly)
{
    if (!have_tmux())
        GTEST_SKIP() << "tmux is not installed";
    ScratchDirectory scratch;
    for (std::size_t size : {0, 100, 3000}) {
        SCOPED_TRACE(size);
        const Bytes data = random_bytes(size, 31);
        const std::string notes = scratch / "notes.asc", out = scratch / "out";
        std::remove(out.c_str());
        ASSERT_EQ(batch({"-o", notes, "-f"}, data).exit_status, 0);

        Tmux tmux(scratch / ("tmux-" + std::to_string(size) + ".socket"));
        // A prompt before and after, as a shell shows them.
        std::string show = "printf '$ cat notes.asc\\n'; cat '" + notes + "'; printf '$ '; sleep 60";
        ASSERT_EQ(tmux.run({"new-session", "-d", "-s", "show", "-x", "100", "-y", "80", show}).exit_status, 0);
        std::string screen;
        auto shown_whole = [&] {
            std::size_t line = screen.find("=asciiconv size=");
            return line != std::string::npos && screen.find("\n$", line) != std::string::npos;
        };
        for (int i = 0; i < 200 && !shown_whole(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            screen = tmux.screen();
        }
        ASSERT_NE(screen.find("=asciiconv size="), std::string::npos) << screen;
        ASSERT_EQ(screen.find('\x02'), std::string::npos);

        std::string decoder_screen;
        Exit exit = paste_into_decoder(screen, {BATCH, "-d", "-o", out}, decoder_screen);
        EXPECT_TRUE(exit.exited);
        EXPECT_EQ(exit.status, 0) << decoder_screen;
        EXPECT_TRUE(bytes_of(scratch.read_file("out")) == data);
    }
}

// A file written without line ends (-w 0), pasted into a terminal: the
// terminal keeps the first 4095 bytes of the body's line and drops the rest
// of it, the end marker with it. Read from the file the paste was saved
// in, the complaint names that cut and the -w that avoids it; a line cut
// elsewhere is only the bad character.
TEST(TerminalChannel, ALineThatATerminalCutIsNamedAsTheCause)
{
    ScratchDirectory scratch;
    const std::string file = scratch / "notes.asc", pasted = scratch / "pasted.asc";
    ASSERT_EQ(batch({"-w", "0", "-o", file}, random_bytes(10000, 32)).exit_status, 0);
    const std::string text = scratch.read_file("notes.asc");
    std::string screen;
    Exit exit = paste_into_decoder(text, {"/bin/sh", "-c", "exec cat > '" + pasted + "'"}, screen);
    ASSERT_TRUE(exit.exited && exit.status == 0) << screen;
    const std::string saved = scratch.read_file("pasted.asc");
    const std::size_t header = saved.find(std::string(5, '\x02'));
    ASSERT_NE(header, std::string::npos);
    ASSERT_EQ(saved.find('\n', header), header + 4095) << "the terminal kept 4095 bytes of the line";

    // The paste as a terminal leaves it, and the same line cut at other lengths.
    const std::size_t body_line = text.find('\n') + 1;
    const std::string trailer = text.substr(text.find('\n', body_line));
    struct Case {
        const char* what;
        std::string input;
        std::string cause;
    };
    const std::string told = ": the line before it was cut at 4095 characters, as a terminal cuts a pasted line; "
                             "write the file with -w 76";
    const Case cases[] = {
        {"pasted into a terminal", saved, told},
        {"cut at 4095 bytes", text.substr(0, body_line + 4095) + trailer, told},
        {"cut at 4096 bytes", text.substr(0, body_line + 4096) + trailer, ""},
        {"cut at 4099 bytes", text.substr(0, body_line + 4099) + trailer, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch.write_file("in.asc", c.input);
        CommandResult run = batch({"-d", "-o", scratch / "out", scratch / "in.asc"});
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_NE(run.errors.find(": bad character 0x73 at line 3, column 3 (offset "), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.substr(run.errors.find(')') + 1), c.cause + "\n");
        EXPECT_FALSE(scratch.exists("out"));
    }
}

}  // namespace
}  // namespace asciiconv::testing
