// The status line, the same on every face of the platform; what touches the
// system is in status_screen.h.
#include "terminal/progress.h"

#include "files/file_streams.h"
#include "terminal/status_screen.h"
#include "terminal/status_text.h"
#include "way_out/way_out.h"

#include <algorithm>
#include <csignal>
#include <cstring>

namespace asciiconv::terminal {

namespace {

constexpr char ERASE_LINE[] = "\r\x1b[K";

// The line as last drawn, for the signal handlers and the way out, which
// only read it. It changes only while they are held back.
char drawn[256];
volatile sig_atomic_t drawn_length = 0;
volatile sig_atomic_t drawn_on_error = 0;  // 1: on standard error, else on standard output
volatile sig_atomic_t line_shown = 0;

Screen drawn_screen() { return drawn_on_error ? Screen::STANDARD_ERROR : Screen::STANDARD_OUTPUT; }

// On the way out: the line is taken off, and the screen given back as it
// was before the line took it.
void take_line_off()
{
    hide_progress_line();
    release_status_screen(drawn_screen());
}

// Columns the text may take: one fewer than the screen is wide, so the
// cursor never waits at the right margin for a wrap that a later carriage
// return would no longer undo.
std::size_t room_for_text(Screen screen)
{
    constexpr std::size_t FRAME = sizeof ERASE_LINE;  // "\r" before, "\x1b[K" after
    std::size_t width = status_screen_width(screen);
    std::size_t most = sizeof drawn - FRAME;
    return width >= 2 ? std::min(width - 1, most) : most;
}

}  // namespace

ProgressLine::ProgressLine(files::FileSource& input, Screen screen)
    : input_(&input),
      screen_(screen),
      on_terminal_(take_status_screen(screen)),
      size_to_read_(input.size_to_read()),
      start_(Clock::now()),
      next_due_(start_ + FIRST_STATUS_AFTER)
{
    if (on_terminal_)
        input_->watch_reads(this);
}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::finish()
{
    if (!input_)
        return;
    input_->watch_reads(nullptr);
    input_ = nullptr;
    if (line_shown) {
        {
            way_out::Held held;
            line_shown = 0;
            way_out::drop_duty(way_out::Duty::STATUS_LINE);
        }
        write_status_screen(screen_, ERASE_LINE, sizeof ERASE_LINE - 1);
    }
    if (on_terminal_)
        release_status_screen(screen_);
}

void ProgressLine::window_read(std::uint64_t bytes_read)
{
    Clock::time_point now = Clock::now();
    if (now < next_due_)
        return;
    std::chrono::duration<double> elapsed = now - start_;
    draw(status_text(bytes_read, size_to_read_, elapsed.count()));
    next_due_ = now + STATUS_INTERVAL;
}

void ProgressLine::draw(const std::string& text)
{
    std::string line(1, '\r');
    line.append(text, 0, room_for_text(screen_));
    line += "\x1b[K";
    {
        way_out::Held held;
        std::memcpy(drawn, line.data(), line.size());
        drawn_length = static_cast<sig_atomic_t>(line.size());
        drawn_on_error = screen_ == Screen::STANDARD_ERROR;
        if (!line_shown)
            way_out::take_duty(way_out::Duty::STATUS_LINE, take_line_off);
        line_shown = 1;
    }
    write_status_screen(screen_, line.data(), line.size());
}

void hide_progress_line()
{
    if (line_shown)
        write_status_screen(drawn_screen(), ERASE_LINE, sizeof ERASE_LINE - 1);
}

void show_progress_line_again()
{
    if (line_shown)
        write_status_screen(drawn_screen(), drawn, static_cast<std::size_t>(drawn_length));
}

}  // namespace asciiconv::terminal
