// The status line of a long conversion, on a terminal only.
//
// Once a conversion has run for about a second, one line shows how far it
// is (status_text.h) and is kept current at most four times a second, each
// time redrawn from the line's start. It is erased, from the line's start to
// its end, before anything else is written, so the screen afterwards is what
// it would have been without it. A conversion shorter than a second shows
// nothing, and when the screen is not a terminal nothing is ever written.
//
// The clock is looked at once per input window, from the input's
// ReadWatcher hook; the codec knows nothing of it.
//
// The line is drawn the same way on every face of the platform, by
// progress.cpp; each face provides only what status_screen.h declares. The
// POSIX face writes to the terminal's descriptor. The Windows face shows the
// line only on a console, with virtual terminal processing switched on for
// the time of the conversion, and takes the console's width.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "files/read_watcher.h"

namespace asciiconv::files {
class FileSource;
}

namespace asciiconv::terminal {

enum class Screen { STANDARD_OUTPUT, STANDARD_ERROR };

class ProgressLine final : public files::ReadWatcher {
public:
    // Watches the input from now on, which is when the conversion's clock starts.
    ProgressLine(files::FileSource& input, Screen screen);
    ~ProgressLine();  // finish()
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Stops watching and erases the line if it is shown.
    void finish();

private:
    using Clock = std::chrono::steady_clock;

    void window_read(std::uint64_t bytes_read) override;
    void draw(const std::string& text);

    files::FileSource* input_;
    Screen screen_;
    bool on_terminal_;  // false: nothing is ever shown
    std::int64_t size_to_read_;
    Clock::time_point start_;
    Clock::time_point next_due_;
};

// For the console's stop and continue; both are async-signal-safe. (On the
// way out the line takes itself off.) Before a stop: erases the line if it
// is shown.
void hide_progress_line();
// After a continue: draws the line again if it was shown.
void show_progress_line_again();

}  // namespace asciiconv::terminal
