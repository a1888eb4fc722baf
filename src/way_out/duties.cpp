#include "way_out/duties.h"
#include "way_out/way_out.h"

namespace asciiconv::way_out {

namespace {

constexpr int DUTIES = static_cast<int>(Duty::TERMINAL_SETTINGS) + 1;

// Changed only while held, so an undo that runs sees each one whole.
Undo undos[DUTIES];
DutyOf* first_of_many = nullptr;  // the DutyOfs taken, the latest first

// A FinalStep is done and still holds the endings off.
bool held_after_final_step = false;

void put_handlers_in_once()
{
    static bool handlers_in = (put_handlers_in(), true);
    (void)handlers_in;
}

}  // namespace

Held::Held() { hold(); }

Held::~Held() { release(); }

void take_duty(Duty duty, Undo undo)
{
    put_handlers_in_once();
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

DutyOf::DutyOf(Duty duty, UndoOf undo, std::string subject)
    : duty_(duty), undo_(undo), subject_(std::move(subject))
{
    put_handlers_in_once();
    {
        Held held;
        next_ = first_of_many;
        if (next_)
            next_->previous_ = this;
        first_of_many = this;
    }
    go_on();
}

DutyOf::~DutyOf()
{
    Held held;
    if (previous_)
        previous_->next_ = next_;
    else
        first_of_many = next_;
    if (next_)
        next_->previous_ = previous_;
}

void run_undos()
{
    for (int duty = 0; duty < DUTIES; ++duty) {
        if (undos[duty])
            undos[duty]();
        for (const DutyOf* each = first_of_many; each; each = each->next()) {
            if (each->duty() == static_cast<Duty>(duty))
                each->undo();
        }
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
