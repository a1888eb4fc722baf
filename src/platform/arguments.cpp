/*
 * Copies argv into strings byte for byte, without checking or converting.
 */
#include "platform/arguments.h"

namespace asciiconv::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

}  // namespace asciiconv::platform
