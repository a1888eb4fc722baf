/*
 * Copies the arguments, argv[0] included, byte for byte, with no conversion.
 */
#include "files/arguments.h"

namespace asciiconv::files {

std::vector<std::string> utf8_arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

}  // namespace asciiconv::files
