#include "way_out/duties.h"
#include "way_out/way_out.h"

namespace asciiconv::way_out {

namespace {

constexpr int DUTIES = static_cast<int>(Duty::TERMINAL_SETTINGS) + 1;

// Changed only while held, so an undo that runs sees each one whole.
Undo undos[DUTIES];

// A FinalStep is done and still holds the endings off.
bool held_after_final_step = false;

}  // namespace

Held::Held() { hold(); }

Held::~Held() { release(); }

void take_duty(Duty duty, Undo undo)
{
    static bool handlers_in = (put_handlers_in(), true);
    (void)handlers_in;
    {
        Held held;
        undos[static_cast<int>(duty)] = undo;
    }
    go_on();
}

void drop_duty(Duty duty)
{
    Held held;
    undos[static_cast<int>(duty)] = nullptr;
}

void run_undos()
{
    for (Undo undo : undos) {
        if (undo)
            undo();
    }
}

FinalStep::FinalStep() { hold(); }

// Once done, the hold is never released: the program exits holding it.
FinalStep::~FinalStep()
{
    if (!done_)
        release();
}

bool FinalStep::ending_requested() const { return ending_waits(); }

void FinalStep::done()
{
    done_ = true;
    held_after_final_step = true;
}

void go_on()
{
    if (!held_after_final_step)
        return;
    held_after_final_step = false;
    release();
}

}  // namespace asciiconv::way_out
