// The program's command line, in the form the program holds every name:
// UTF-8, as typed.
#pragma once

#include <string>
#include <vector>

namespace asciiconv::files {

// The arguments, argv[0] first. On POSIX they are the bytes given; Windows
// hands a program its command line in UTF-16, and main's argv in the
// system's ANSI code page, which cannot hold every name.
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace asciiconv::files
