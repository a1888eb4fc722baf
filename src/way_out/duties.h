// What both faces of the way out share: the duties taken, their undoing,
// and the holding of the undos. The rest is each face's.
#pragma once

namespace asciiconv::way_out {

// Runs every undo taken, in the order of the duties. Async-signal-safe.
void run_undos();

// Each face's. Puts its handlers in, once, before the first duty is taken.
void put_handlers_in();
// Keeps the undos from running until release(); nests.
void hold();
void release();
// While held: an ending has come and waits for the release.
bool ending_waits();

}  // namespace asciiconv::way_out
