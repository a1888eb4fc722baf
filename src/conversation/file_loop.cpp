#include "conversation/file_loop.h"

#include <memory>

#include "channels/channel_reader.h"
#include "codec/codec.h"
#include "conversation/dialogue.h"
#include "conversation/rebuilding.h"
#include "files/file_names.h"
#include "files/spill_file.h"
#include "terminal/progress.h"

namespace asciiconv {

namespace {

using files::FileSink;
using files::FileSource;

// The two files of a pass. Whatever is still open when the program ends is
// flushed and closed by their destructors.
struct PassFiles {
    std::unique_ptr<FileSource> input_stream;
    std::unique_ptr<FileSink> output_stream;
};

enum class Next { GO_ON, END_PROGRAM };

// What the overwrite question leaves of the name chosen.
enum class NameChoice { ACCEPTED, CHOOSE_AGAIN, END_PROGRAM };

void show_banner()
{
    write_text("\n    TO CONVERT BINARY to ASCII, or ASCII to BINARY. By MORVA.\n");
    write_text("    ========================================================\n");
}

// Asks before an existing file is replaced. For "Y" a file or a link (never
// what it leads to) is deleted; a device or FIFO is kept and written as it is.
NameChoice confirm_overwrite(files::FileKind existing)
{
    write_text("File of that name exists OVERWRITE (Y/N) ? ");
    int key = read_key_echo();
    if (key == KEY_END)
        return NameChoice::END_PROGRAM;
    write_text("\n");
    if (key != 'Y')
        return NameChoice::CHOOSE_AGAIN;
    if (existing != files::FileKind::DEVICE && !files::delete_file(file_name)) {
        write_text("\nFile not removed, may be read only: (abort)");
        read_key();
        return NameChoice::END_PROGRAM;
    }
    return NameChoice::ACCEPTED;
}

// A directory is not asked about: the create refuses it.
bool is_asked_about(files::FileKind existing)
{
    return existing != files::FileKind::NONE && existing != files::FileKind::DIRECTORY;
}

// The probe looks at the name itself, so that a link, even one that leads
// nowhere, is asked about; the create makes a new file only, so that nothing
// planted under the name since is followed.
Next choose_output_file(PassFiles& files)
{
    for (;;) {
        NameChoice choice = NameChoice::CHOOSE_AGAIN;
        files::FileKind existing = files::FileKind::NONE;
        while (choice == NameChoice::CHOOSE_AGAIN) {
            write_text("Choose output name of binary or ascii to create.\n");
            write_text("                                         ------\n");
            if (enter_file_name() == Answer::KEYS_ENDED)
                return Next::END_PROGRAM;
            existing = files::kind_of_name(file_name);
            choice = is_asked_about(existing) ? confirm_overwrite(existing) : NameChoice::ACCEPTED;
            if (choice == NameChoice::END_PROGRAM)
                return Next::END_PROGRAM;
        }
        files.output_stream = files::open_chosen_output(file_name, existing);
        if (files.output_stream)
            return Next::GO_ON;
        write_text("Cant open file out \n");
    }
}

// The output file itself, under whatever name, would be read as it is
// written: after "Y" it is empty, and the conversion would tell of work done
// with the data gone.
bool is_the_output_file(const PassFiles& files)
{
    return files.input_stream->identity().same_file_as(files.output_stream->identity());
}

Next choose_input_file(PassFiles& files)
{
    for (;;) {
        write_text("Now enter actual file name of file you wish to convert.\n");
        write_text("                                               -------\n");
        if (enter_file_name() == Answer::KEYS_ENDED)
            return Next::END_PROGRAM;
        files.input_stream = files::open_for_reading(file_name);
        if (!files.input_stream) {
            write_text("File not found \n");
        } else if (is_the_output_file(files)) {
            files.input_stream.reset();
            write_text("Input is the output file\n");
        } else {
            return Next::GO_ON;
        }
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

// Converts in the chosen direction and sets the write status, unless the
// decoder's outcome has ended the program. On a terminal a long conversion
// shows its progress, gone again before the outcome is told. A write that
// failed while the codec ran counts before what the codec made of the rest,
// as it would have stopped the codec had it been seen at once (the output's
// writer thread tells of it only later).
Next convert(PassFiles& files, int direction, int& write_status)
{
    terminal::ProgressLine progress(*files.input_stream, terminal::Screen::STANDARD_OUTPUT);
    if (direction == BINARY_TO_ASCII) {
        write_status = encode_to_ascii(*files.input_stream, *files.output_stream);
        if (!files.output_stream->wait_for_writes())
            write_status = WRITE_FAILED;
        return Next::GO_ON;
    }

    // Through the same reader as asciiconv-batch: a file that carries the
    // size and checksum line comes back exact from whatever channel it came
    // through, or is an error, never wrong bytes told as done; a classic file
    // goes by the format's rules alone, as ever.
    files::SpillFile spill;
    DecodeResult result = decode_through_channels(*files.input_stream, *files.output_stream, {}, spill);
    if (!files.output_stream->wait_for_writes())
        result = {.outcome = DecodeOutcome::DONE, .write_status = WRITE_FAILED};
    progress.finish();
    if (result.outcome == DecodeOutcome::BAD_CHARACTER || result.outcome == DecodeOutcome::DAMAGED) {
        // A file that carries recovery data is rebuilt when the damage is
        // within what the data rebuilds, and written again whole.
        switch (rebuild_from_recovery(*files.input_stream, *files.output_stream)) {
        case Rebuilt::EXACT:
            result = {.outcome = DecodeOutcome::DONE, .write_status = WRITE_OK};
            break;
        case Rebuilt::WRITE_FAILED:
            result = {.outcome = DecodeOutcome::DONE, .write_status = WRITE_FAILED};
            break;
        case Rebuilt::NOT_REBUILT:
            break;
        }
    }
    switch (result.outcome) {
    case DecodeOutcome::HEADER_MISSING:
        write_text("Header not found (probably not ASCII file)\n");
        write_text("Press <RETURN> to exit\n");
        wait_for_return(true);
        close_files(files, WRITE_OK);
        return Next::END_PROGRAM;
    case DecodeOutcome::BAD_CHARACTER:
    case DecodeOutcome::DAMAGED:  // the size and checksum line disagrees with the body, or is damaged
    case DecodeOutcome::SPILL_FAILED:  // the reader had no temporary to look for the line: nothing is checked
        write_text("\nError in file press <RETURN> to end\n");
        close_files(files, WRITE_OK);
        wait_for_return(true);
        return Next::END_PROGRAM;
    case DecodeOutcome::DONE:
        break;
    }
    write_status = result.write_status;
    return Next::GO_ON;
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

    int direction = BINARY_TO_ASCII;
    if (ask_direction(direction) == Answer::KEYS_ENDED)
        return Next::END_PROGRAM;
    int write_status = WRITE_OK;
    if (convert(files, direction, write_status) == Next::END_PROGRAM)
        return Next::END_PROGRAM;
    // Only the encoder stops on a failed read; the decoder takes it as the end.
    bool read_failed = direction == BINARY_TO_ASCII && files.input_stream->failed();
    report(close_files(files, write_status), read_failed);

    write_text("Press <RETURN> To continue\n");
    if (wait_for_return(false) == Answer::KEYS_ENDED)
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
