// asciiconv: turns any file into a plain ASCII file and back, driven by an
// operator at the console. It takes no arguments and always ends with 0.
#include "conversation/file_loop.h"
#include "platform/console.h"

int main()
{
    asciiconv::platform::ConsoleSession console;
    asciiconv::run_file_loop();
    return 0;
}
