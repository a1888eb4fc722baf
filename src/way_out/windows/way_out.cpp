// The way out on Windows: the console's control handler. It runs on a
// thread of the system's own while the program's threads go on, so the
// holding of the undos is a lock that the handler takes before it undoes.
#include "way_out/way_out.h"

#include "way_out/duties.h"

#include <cstdlib>
#include <windows.h>

namespace asciiconv::way_out {

namespace {

// Ready before any code of the program runs.
struct HoldLock {
    CRITICAL_SECTION section;
    HoldLock() { InitializeCriticalSection(&section); }
} hold_lock;

volatile LONG ending_came = 0;

// Ctrl-C, Ctrl-Break, a closed console, a logoff or a shutdown: every event
// ends the program as Windows ends it on Ctrl-C, once the undos are done.
// At once, from here: an orderly exit would run the program's own ends on
// its other threads as they stand.
BOOL WINAPI on_console_event(DWORD)
{
    InterlockedExchange(&ending_came, 1);
    EnterCriticalSection(&hold_lock.section);
    run_undos();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

// Once the program has begun to end by itself, no handler undoes anything
// more nor ends it otherwise: the end goes as the program left it. Taken
// for good: the handler waits for it until the process is gone, and never
// runs beside the teardown of what it would touch.
void hold_to_the_end() { EnterCriticalSection(&hold_lock.section); }

// The handler goes in before anything else of the program runs, not with
// the first duty: until a program's own handler is in, wine ends it on
// Ctrl-C with status 0, as if it had done its work. The exit's own hold
// goes in first, so that it is the last thing the exit does.
struct HandlerFromTheStart {
    HandlerFromTheStart()
    {
        std::atexit(hold_to_the_end);
        SetConsoleCtrlHandler(on_console_event, TRUE);
    }
} handler_from_the_start;

}  // namespace

void put_handlers_in() {}

void hold() { EnterCriticalSection(&hold_lock.section); }

void release() { LeaveCriticalSection(&hold_lock.section); }

bool ending_waits() { return InterlockedCompareExchange(&ending_came, 0, 0) != 0; }

void keep_ending_signals_off_this_thread() {}

}  // namespace asciiconv::way_out
