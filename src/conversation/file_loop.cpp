#include "conversation/file_loop.h"

#include <memory>

#include "codec/codec.h"
#include "conversation/dialogue.h"
#include "platform/files.h"

namespace asciiconv {

namespace {

using platform::FileSink;
using platform::FileSource;

// The two files of a pass. Whatever is still open when the program ends is
// flushed and closed by their destructors.
struct PassFiles {
    std::unique_ptr<FileSource> input_stream;
    std::unique_ptr<FileSink> output_stream;
};

enum class Next { GO_ON, END_PROGRAM };

void show_banner()
{
    write_text("\n    TO CONVERT BINARY to ASCII, or ASCII to BINARY. By MORVA.\n");
    write_text("    ========================================================\n");
}

// Asks before an existing file is replaced. 1: the name may be used;
// -1: choose again; 0: the program ends.
int confirm_overwrite()
{
    write_text("File of that name exists OVERWRITE (Y/N) ? ");
    int key = read_key_echo();
    if (key == KEY_END)
        return 0;
    write_text("\n");
    if (key != 'Y')
        return -1;
    if (!platform::delete_file(file_name)) {
        write_text("\nFile not removed, may be read only: (abort)");
        read_key();
        return 0;
    }
    return 1;
}

Next choose_output_file(PassFiles& files)
{
    for (;;) {
        int accepted = -1;
        while (accepted == -1) {
            write_text("Choose output name of binary or ascii to create.\n");
            write_text("                                         ------\n");
            if (enter_file_name() != 1)
                return Next::END_PROGRAM;
            accepted = platform::file_exists(file_name) ? confirm_overwrite() : 1;
            if (accepted == 0)
                return Next::END_PROGRAM;
        }
        files.output_stream = platform::create_for_writing(file_name);
        if (files.output_stream)
            return Next::GO_ON;
        write_text("Cant open file out \n");
    }
}

Next choose_input_file(PassFiles& files)
{
    for (;;) {
        write_text("Now enter actual file name of file you wish to convert.\n");
        write_text("                                               -------\n");
        if (enter_file_name() != 1)
            return Next::END_PROGRAM;
        files.input_stream = platform::open_for_reading(file_name);
        if (files.input_stream)
            return Next::GO_ON;
        write_text("File not found \n");
        write_text("Another name to input (Y/N) ? \n");
        int key = read_key();
        if (key == 'N' || key == 'n' || key == KEY_END)
            return Next::END_PROGRAM;
    }
}

// Closes both files; a failure to write out the output's last bytes counts
// as a failed write.
int close_files(PassFiles& files, int write_status)
{
    files.input_stream.reset();
    if (!files.output_stream->close())
        write_status = WRITE_FAILED;
    files.output_stream.reset();
    return write_status;
}

// Converts in the chosen direction. Returns the write status, or 0 when the
// decoder's outcome has ended the program.
int convert(PassFiles& files, int direction)
{
    if (direction == BINARY_TO_ASCII)
        return encode_to_ascii(*files.input_stream, *files.output_stream);

    DecodeResult result = decode_from_ascii(*files.input_stream, *files.output_stream);
    switch (result.outcome) {
    case DecodeOutcome::HEADER_MISSING:
        write_text("Header not found (probably not ASCII file)\n");
        write_text("Press <RETURN> to exit\n");
        wait_for_return(true);
        close_files(files, WRITE_OK);
        return 0;
    case DecodeOutcome::BAD_CHARACTER:
        write_text("\nError in file press <RETURN> to end\n");
        close_files(files, WRITE_OK);
        wait_for_return(true);
        return 0;
    case DecodeOutcome::DONE:
        break;
    }
    return result.write_status;
}

void report(int write_status, bool read_failed)
{
    if (write_status == WRITE_FAILED)
        write_text("\nWrite Error - No Conversion:- Disk may be full\n");
    else if (read_failed)
        write_text("\nRead Error - No Conversion:- File may be damaged\n");
    else
        write_text("\nConversion done\n");
}

Next process_one_file()
{
    clear_screen();
    show_banner();
    PassFiles files;
    if (choose_output_file(files) == Next::END_PROGRAM || choose_input_file(files) == Next::END_PROGRAM)
        return Next::END_PROGRAM;

    int direction = ask_direction();
    if (direction == NO_DIRECTION)
        return Next::END_PROGRAM;
    int write_status = convert(files, direction);
    if (write_status == 0)
        return Next::END_PROGRAM;
    // Only the encoder stops on a failed read; the decoder takes it as the end.
    bool read_failed = direction == BINARY_TO_ASCII && files.input_stream->failed();
    report(close_files(files, write_status), read_failed);

    write_text("Press <RETURN> To continue\n");
    if (wait_for_return(false) != 1)
        return Next::END_PROGRAM;
    write_text("Another file to process ? (Y/N)\n");
    int key = read_key_echo();
    return key == 'Y' || key == 'y' ? Next::GO_ON : Next::END_PROGRAM;
}

}  // namespace

void run_file_loop()
{
    while (process_one_file() == Next::GO_ON) {
    }
}

}  // namespace asciiconv
