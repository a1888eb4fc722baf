// The file processing loop: one pass per file, until the operator is done.
#pragma once

namespace asciiconv {

// Runs passes until the operator declines another file or the program ends
// in one of its orderly ways. Every stream it opened is closed on return.
void run_file_loop();

}  // namespace asciiconv
