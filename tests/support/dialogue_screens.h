// The screens of the interactive program, as its dialogue writes them, for
// the suites that drive it.
#pragma once

#include <string>

namespace asciiconv::testing {

inline const std::string CLEAR = "\x1b[H\x1b[2J";
inline const std::string BANNER =
    "\n    TO CONVERT BINARY to ASCII, or ASCII to BINARY. By MORVA.\n"
    "    ========================================================\n";
inline const std::string OUTPUT_PROMPT =
    "Choose output name of binary or ascii to create.\n"
    "                                         ------\n";
inline const std::string INPUT_PROMPT =
    "Now enter actual file name of file you wish to convert.\n"
    "                                               -------\n";
inline const std::string NAME_PROMPT =
    "\nEnter file name with drive and directory\n"
    " - or just file name if from current directory.\n";
inline const std::string DIRECTION = "\nBinary to ascii (B) or Ascii to binary (A) ? ";
inline const std::string DONE = "\nConversion done\n";
inline const std::string CONTINUE = "Press <RETURN> To continue\n";
inline const std::string ANOTHER_FILE = "Another file to process ? (Y/N)\n";
inline const std::string OVERWRITE = "File of that name exists OVERWRITE (Y/N) ? ";
inline const std::string NOT_FOUND = "File not found \nAnother name to input (Y/N) ? \n";
inline const std::string CANT_OPEN = "Cant open file out \n";
inline const std::string TOO_LONG = "\nName too long \n";
inline const std::string HEADER(5, '\x02');
inline const std::string ABC_FILE = HEADER + "HF9S0000\x04\r";

// The screen of a name typed and shown back.
inline std::string name_entry(const std::string& echo, const std::string& name)
{
    return NAME_PROMPT + echo + "\n" + name + "\n";
}

// The screen of one whole pass that converts IN into OUT and stops.
inline std::string whole_pass(const std::string& clear, char direction)
{
    return clear + BANNER + OUTPUT_PROMPT + name_entry("OUT\r", "OUT") + INPUT_PROMPT + name_entry("IN\r", "IN") +
           DIRECTION + direction + "\n" + DONE + CONTINUE + ANOTHER_FILE + "N";
}

}  // namespace asciiconv::testing
