#include "files/arguments.h"

#include "files/windows/wide_names.h"

#include <windows.h>

namespace asciiconv::files {

namespace {

using SplitCommandLine = wchar_t** (WINAPI*)(const wchar_t*, int*);

// CommandLineToArgvW, from shell32 loaded only now: linked in, shell32
// (with user32 and gdi32) would load before any code of the program runs,
// and a Ctrl-C that comes meanwhile finds no handler of the program's own.
SplitCommandLine command_line_splitter()
{
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    FARPROC split = shell ? GetProcAddress(shell, "CommandLineToArgvW") : nullptr;
    return reinterpret_cast<SplitCommandLine>(reinterpret_cast<void*>(split));
}

}  // namespace

std::vector<std::string> utf8_arguments(int argc, char** argv)
{
    SplitCommandLine split = command_line_splitter();
    int count = 0;
    wchar_t** wide = split ? split(GetCommandLineW(), &count) : nullptr;
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(utf8_name(wide[i]));
    LocalFree(wide);
    return arguments;
}

}  // namespace asciiconv::files
