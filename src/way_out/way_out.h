// The way out: what must be undone when the program is ended from outside,
// by an ending signal on POSIX (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
// SIGXFSZ, SIGXCPU) or by a console event on Windows (Ctrl-C, Ctrl-Break, a
// closed window, a logoff, a shutdown). The terminal and the files each
// take the duties they have and drop them once done; this room runs what is
// taken, in the order of Duty, and then lets the program end: on POSIX by
// the same signal, with its default action, so the caller sees the signal;
// on Windows with STATUS_CONTROL_C_EXIT, as Windows ends a program on Ctrl-C.
//
// A signal that was ignored when the program started (as under nohup)
// stays ignored. The terminal's own stop and continue (Ctrl-Z, fg) are no
// way out and stay the terminal's.
//
// What an undo may do (it runs in a signal handler, or on Windows on a
// thread of the system's own while the program's threads go on):
// - only async-signal-safe calls (unlink, write, tcsetattr; on Windows
//   DeleteFileW, WriteFile, SetConsoleMode), no allocation, no locks, no
//   stdio;
// - read only what its owner set before taking the duty, or changed while
//   the undos were Held; never what another thread changes meanwhile;
// - never wait for another thread without a bound: a writer blocked on a
//   hung disk would hold the way out forever (the output's writer thread
//   is stopped with a bound, file_streams.h). A file that a writer thread still
//   writes may be unlinked (its writes then go nowhere) but never closed or
//   renamed;
// - do its undo even when the program had done part of it (restoring
//   settings twice is harmless), and leave nothing the program needs
//   afterwards: nothing of the program runs after it.
// A thread the program starts besides the main one keeps the ending
// signals off itself (start it while Held, or call
// keep_ending_signals_off_this_thread), so that the undos run on a thread
// that can be stopped by nothing but them.
#pragma once

#include <string>

namespace asciiconv::way_out {

// What there is to undo, in the order it is undone: the files first, as they
// matter most, then the screen.
enum class Duty {
    OUTPUT_TEMPORARY,   // the temporary files of outputs, each under a name of its own (DutyOf)
    SPLIT_PARTS,        // the parts of a split file, in a directory of their own
    STATUS_LINE,        // the status line shown on the screen
    TERMINAL_SETTINGS,  // the terminal's or console's modes, changed for keys
};

using Undo = void (*)();

// Takes or drops a duty; a duty taken again replaces its undo. The first
// duty taken puts the handlers in. Both may be called while Held.
void take_duty(Duty duty, Undo undo);
void drop_duty(Duty duty);

// One duty of a kind that any number of owners have at once, each with a
// subject of its own (the temporary of each output being written): taken
// for as long as it lives, and undone with the other duties of its kind, in
// Duty's order, by undo(subject). The subject is copied here before the
// duty is taken, so that the undo reads only what never changes. Made and
// ended on the main thread.
using UndoOf = void (*)(const char* subject);

class DutyOf {
public:
    DutyOf(Duty duty, UndoOf undo, std::string subject);
    ~DutyOf();  // drops it
    DutyOf(const DutyOf&) = delete;
    DutyOf& operator=(const DutyOf&) = delete;

    // For the way out's own list.
    Duty duty() const { return duty_; }
    void undo() const { undo_(subject_.c_str()); }
    const DutyOf* next() const { return next_; }

private:
    Duty duty_;
    UndoOf undo_;
    const std::string subject_;
    DutyOf* next_ = nullptr;
    DutyOf* previous_ = nullptr;
};

// For as long as it lives no undo runs, so that what an undo reads may be
// changed: on POSIX every signal is held back (the terminal's stop and
// continue too), on Windows the console's control handler waits. Nests;
// for the main thread only.
class Held {
public:
    Held();
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

// For one act that the program's end must find either not done or done,
// never in between: an output put under its name. While it lives no undo
// runs and the program is not ended. If an ending came before the act
// (ending_requested), the caller leaves the act undone and lets the
// FinalStep go: the program then ends as asked, with the duties undone.
// Once the act is done, done() keeps every later ending away until the
// program exits by itself, so it ends as the act allows (status 0), never
// by a signal that came at the last moment; or until it goes on to other
// work (go_on): then an ending that came meanwhile ends it at once.
class FinalStep {
public:
    FinalStep();
    ~FinalStep();  // lets pending endings happen, unless done()
    FinalStep(const FinalStep&) = delete;
    FinalStep& operator=(const FinalStep&) = delete;

    bool ending_requested() const;
    void done();

private:
    bool done_ = false;
};

// The program goes on to more work after a FinalStep was done (a duty is
// taken, an input is read): endings are let through again. Cheap when no
// FinalStep holds them.
void go_on();

// For a thread of the program's own besides the main one: the ending
// signals are never delivered to it. Nothing on Windows.
void keep_ending_signals_off_this_thread();

}  // namespace asciiconv::way_out
