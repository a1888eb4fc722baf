/*
 * Turns the words of the command line into one request: show help, show the version, report wrong
 * usage, or convert with a checked set of options. A single pass with getopt_long stores values in
 * Options and notes in Given which options appeared. Rules about options that exclude or need each
 * other are checked only after that pass, since options may come in any order. The mode is worked
 * out last, from combinations already known to be allowed. Nothing is printed here: a complaint
 * goes back as text in the result, and the caller prints it.
 */
#include "batch/options.h"

#include <algorithm>
#include <cstring>
#include <getopt.h>

#include "format/trailer.h"
#include "recovery/geometry.h"
#include "text/quoted_name.h"

namespace asciiconv::batch {

// The caller prints this straight after a complaint and puts another line behind it, so it has to
// end with a line end. HELP_TEXT opens with the same lines word for word: a new option goes into
// both, into LONG_OPTIONS or the short-option string, and into the switch of parse_command_line.
const char* const USAGE_LINE =
    "Usage: asciiconv-batch [-d|--decode] [-t|--test] [-v|--verbose]\n"
    "                       [-i|--ignore-garbage] [--classic] [--no-name|--name=NAME]\n"
    "                       [-N|--name] [-C DIR] [--split SIZE] [--recovery PCT]\n"
    "                       [-o|--output FILE]\n"
    "                       [--line-end=cr|lf|crlf] [-w|--wrap COLS] [--fence] [--html]\n"
    "                       [-f|--force] [-p|--progress] [INPUT]...\n";

// The numbers in here are plain text and do not follow the code. The 1000 of --split repeats
// SMALLEST_PART, and the 1024 repeats the units in parse_part_size, so a change there needs one
// here.
const char* const HELP_TEXT =
    "Usage: asciiconv-batch [-d|--decode] [-t|--test] [-v|--verbose]\n"
    "                       [-i|--ignore-garbage] [--classic] [--no-name|--name=NAME]\n"
    "                       [-N|--name] [-C DIR] [--split SIZE] [--recovery PCT]\n"
    "                       [-o|--output FILE]\n"
    "                       [--line-end=cr|lf|crlf] [-w|--wrap COLS] [--fence] [--html]\n"
    "                       [-f|--force] [-p|--progress] [INPUT]...\n"
    "Turn INPUT into an ASCII file, or with -d turn an ASCII file back into its bytes.\n"
    "With no INPUT, or when INPUT is -, read standard input. With two or more\n"
    "INPUTs each is converted to a file beside it: encoding writes NAME.asc,\n"
    "decoding turns NAME.asc back into NAME.\n"
    "\n"
    "  -d, --decode          turn an ASCII file back into the bytes it carries\n"
    "  -t, --test            check an ASCII file as -d would, and write nothing\n"
    "  -v, --verbose         with -t, a line for every file checked, NAME: OK for a\n"
    "                        good one\n"
    "  -i, --ignore-garbage  when decoding, skip every body byte outside the alphabet\n"
    "                        (checked only when the file has its size and checksum line)\n"
    "      --classic         write the file the interactive asciiconv writes: no size\n"
    "                        and checksum line, and the format's bare CR line ends\n"
    "      --no-name         leave the input's name out of that line\n"
    "      --name=NAME       carry NAME in that line instead of the input's name\n"
    "  -N, --name            when decoding, write each file under the name it\n"
    "                        carries, in the current directory; a name that is\n"
    "                        not a plain file name is refused\n"
    "  -C, --directory DIR   with -N, write into DIR instead\n"
    "      --split SIZE      write INPUT as parts of at most SIZE bytes each (K and M\n"
    "                        are 1024 and 1024*1024; at least 1000), INPUT.001.asc and on,\n"
    "                        or with -o BASE, BASE.001.asc and on; -d and -t take the\n"
    "                        parts of one set, in any order, as INPUTs or in one stream\n"
    "      --fence           wrap the file, and each part, in a Markdown code fence,\n"
    "                        so that a chat shows it as it is\n"
    "      --html            write the ASCII file inside a web page that a browser\n"
    "                        turns back into the file, NAME.html beside INPUT (or -o\n"
    "                        FILE); every reader of ASCII files still reads it\n"
    "      --recovery PCT    add recovery data worth PCT percent (1 to 100, as 5 or 5%)\n"
    "                        of the file, which rebuilds it when up to that much of it\n"
    "                        is damaged on the way\n"
    "      --line-end=END    end the lines with cr, lf (the default) or crlf\n"
    "  -w, --wrap COLS       a line end after every COLS characters (0: none); by\n"
    "                        default after the 242nd, then after every 241\n"
    "  -o, --output FILE     write to FILE instead of standard output (- is standard\n"
    "                        output); an existing FILE is not replaced unless -f is given\n"
    "  -f, --force           let the output replace an existing file\n"
    "  -p, --progress        show how far the conversion is on standard error, when\n"
    "                        that is a terminal, and erase it at the end\n"
    "      --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Exit status: 0 converted (or checked), 1 the conversion failed or the file is\n"
    "damaged (for any INPUT), 2 wrong usage.\n";

namespace {

// Values getopt_long returns for the options that have no short form.
constexpr int OPTION_HELP = 256;
// The values start at 256, above every character code, so none can be mistaken for a short
// option's letter or for the ':' and '?' that getopt_long returns for errors. Each one has its own
// case in parse_command_line, so giving two of them the same number would not compile.
constexpr int OPTION_VERSION = 257;
constexpr int OPTION_CLASSIC = 258;
constexpr int OPTION_NO_NAME = 259;
constexpr int OPTION_NAME = 260;
constexpr int OPTION_SPLIT = 261;
constexpr int OPTION_LINE_END = 262;
constexpr int OPTION_FENCE = 263;
constexpr int OPTION_HTML = 264;
constexpr int OPTION_RECOVERY = 265;

// The smallest part --split writes: room for the lines around a body and
// its fence, and still for a body; a message of the shortest chats.
constexpr std::uint64_t SMALLEST_PART = 1000;

// An entry with a short form returns that letter, so one case serves both spellings. The null
// third field makes getopt_long return the value instead of storing it somewhere. The row of zeros
// at the end is how getopt_long finds the end of the table.
const option LONG_OPTIONS[] = {
    {"decode", no_argument, nullptr, 'd'},
    {"output", required_argument, nullptr, 'o'},
    {"force", no_argument, nullptr, 'f'},
    {"progress", no_argument, nullptr, 'p'},
    {"test", no_argument, nullptr, 't'},
    {"ignore-garbage", no_argument, nullptr, 'i'},
    {"classic", no_argument, nullptr, OPTION_CLASSIC},
    {"no-name", no_argument, nullptr, OPTION_NO_NAME},
    {"name", optional_argument, nullptr, OPTION_NAME},
    {"verbose", no_argument, nullptr, 'v'},
    {"directory", required_argument, nullptr, 'C'},
    {"split", required_argument, nullptr, OPTION_SPLIT},
    {"line-end", required_argument, nullptr, OPTION_LINE_END},
    {"fence", no_argument, nullptr, OPTION_FENCE},
    {"html", no_argument, nullptr, OPTION_HTML},
    {"recovery", required_argument, nullptr, OPTION_RECOVERY},
    {"wrap", required_argument, nullptr, 'w'},
    {"help", no_argument, nullptr, OPTION_HELP},
    {"version", no_argument, nullptr, OPTION_VERSION},
    {nullptr, 0, nullptr, 0},
};

// The options in the result are fresh defaults: whatever was parsed before the error is dropped,
// so a half-filled value from a parser that failed cannot reach the conversion.
ParsedCommandLine usage_error(std::string complaint)
{
    return {Request::USAGE_ERROR, {}, std::move(complaint)};
}

// getopt has already stepped past the word it did not like. A long option is
// named as written; a short one may sit in a cluster, so only its letter.
// Either is quoted if it holds what a terminal would act on.
std::string rejected_option(char** argv)
{
    const char* word = argv[optind - 1];
    if (std::strncmp(word, "--", 2) == 0)
        return text::quoted_name(word);
    // optopt holds the option getopt stopped at: for -dx the complaint names -x, not the whole
    // cluster.
    return text::quoted_name(std::string("-") + static_cast<char>(optopt));
}

// Tells two errors apart that can arrive under the same code: --decode=yes has a value it may not
// have, while a bare --output at the end of the line lacks the one it needs. Only the first has a
// '=' in its word.
bool is_long_option_with_value(const char* word)
{
    return std::strncmp(word, "--", 2) == 0 && std::strchr(word, '=') != nullptr;
}

// Decimal digits, then K or M for 1024 or 1024 * 1024; false when that is
// not what the text holds or it does not fit.
bool parse_part_size(const char* text, std::uint64_t& size)
{
    size = 0;
    const char* at = text;
    for (; *at >= '0' && *at <= '9'; ++at) {
        std::uint64_t digit = static_cast<std::uint64_t>(*at - '0');
        // The test comes before the multiplication, because unsigned arithmetic wraps silently.
        // With size at 1844674407370955161, a next digit 5 passes and gives exactly UINT64_MAX,
        // while a 6 lowers the bound to 1844674407370955160 and is refused.
        if (size > (UINT64_MAX - digit) / 10)
            return false;
        size = size * 10 + digit;
    }
    // At least one digit is required, so an empty text or a lone K is no size.
    if (at == text)
        return false;
    // Only the capital letters count, and only one of them: 4K is 4 * 1024 = 4096, while 4k and
    // 4KB fail below because something is left after the number.
    std::uint64_t unit = *at == 'K' ? 1024 : *at == 'M' ? 1024 * 1024 : 1;
    if (unit != 1)
        ++at;
    // The limit is divided by the unit so that the check itself cannot overflow; after it the
    // product is known to fit.
    if (*at != '\0' || size > UINT64_MAX / unit)
        return false;
    size *= unit;
    return true;
}

// What the command line asked for beyond the options themselves: the words
// that together decide the mode, and what was given at all.
struct Given {
    // Options alone cannot show these things: a value equal to its default looks the same whether
    // it was typed or not, and -t and -d both mean reading an ASCII file. -t sets decode as well
    // as test, so a rule for both needs to ask only for decode.
    bool decode = false;        // -d or -t
    bool test = false;          // -t
    bool restore_name = false;  // -N
    bool output = false;        // -o
    bool layout = false;        // --line-end or -w
};

// What is wrong with the options of --split, or nothing.
std::string split_complaint(const Options& options, const Given& given)
{
    const bool output_given = given.output;
    // This covers -t too, which sets decode.
    if (given.decode)
        return "option --split writes parts, so -d and -t cannot go with it";
    if (options.classic)
        return "parts carry their place in the trailer line, so --classic cannot go with --split";
    if (options.input_names.size() > 1)
        return "only one INPUT may be given, not also " + text::quoted_word(options.input_names[1]);
    if (output_given && std::strcmp(options.output_name, "-") == 0)
        return "option --split writes files, so -o cannot be standard output";
    // Without -o the parts are named after the INPUT, and standard input has no name. The list
    // must hold at least one entry here. The check for a second INPUT has already been passed, so
    // entry 0 is the only one.
    if (!output_given && std::strcmp(options.input_names[0], "-") == 0)
        return "option --split needs -o BASE to name the parts of standard input";
    return "";
}

// A whole percentage from 1 to 100, with or without a '%' after it.
bool parse_percent(const char* text, int& percent)
{
    percent = 0;
    const char* at = text;
    // The loop stops as soon as the value exceeds the maximum, so a long row of digits cannot
    // overflow the int. Of 12345 it reads 123 and stops at the 4, which the last line refuses
    // because the text is not at its end.
    for (; *at >= '0' && *at <= '9' && percent <= recovery::MAX_PERCENT; ++at)
        percent = percent * 10 + (*at - '0');
    if (at == text)
        return false;
    // One sign may follow the digits: 5 and 5% both give 5, and 5%% is refused.
    if (*at == '%')
        ++at;
    return *at == '\0' && percent >= recovery::MIN_PERCENT && percent <= recovery::MAX_PERCENT;
}

bool has_standard_input(const std::vector<const char*>& names)
{
    return std::any_of(names.begin(), names.end(), [](const char* name) { return std::strcmp(name, "-") == 0; });
}

// What is wrong with the options together, or nothing.
std::string combination_complaint(const Options& options, const Given& given)
{
    // The rules of --split come first because they are stricter about INPUTs and give the fitting
    // complaint: two INPUTs with --split are told that only one may be given, not that -o is in
    // the way.
    if (options.split_size != 0 && !split_complaint(options, given).empty())
        return split_complaint(options, given);
    const bool output_given = given.output;
    bool several = options.input_names.size() > 1;
    if (given.test && output_given)
        return "option -t writes nothing, so -o cannot go with it";
    // Several INPUTs to decode into -o are the parts of one split file.
    bool joining = given.decode && output_given;
    // Encoding a and b with -o out is refused, since one FILE cannot take two outputs; decoding
    // two INPUTs with -o out passes, as they are joined into one.
    if (several && output_given && !joining)
        return "option -o cannot go with several INPUTs: each output is written beside its INPUT";
    // Only modes that write beside each INPUT need its name. -t writes nothing, -N takes the name
    // from the file, and joining has the one given with -o, so all three accept - among several
    // INPUTs.
    if (several && has_standard_input(options.input_names) && !given.test && !given.restore_name &&
        !joining)
        return "standard input has no name to write its output beside, so - cannot be one of several INPUTs";
    if (options.carried_name && options.no_name)
        return "options --name=NAME and --no-name cannot go together";
    // The length is counted in bytes, not characters. refusal_of_name applies the same limit when
    // decoding, so a longer name could be written but never restored with -N.
    if (options.carried_name && std::strlen(options.carried_name) > TRAILER_NAME_MAX)
        return "the name of --name=NAME may hold at most " + std::to_string(TRAILER_NAME_MAX) + " bytes";
    if ((options.carried_name || options.no_name) && (given.decode || options.classic))
        return "options --name=NAME and --no-name are for the trailer line that encoding writes";
    // This has to come before the next check's territory is relied on: -t sets decode, so -t with
    // -N would satisfy the rule that -N needs decoding.
    if (given.restore_name && given.test)
        return "option -t writes nothing, so -N cannot go with it";
    if (given.restore_name && !given.decode)
        return "option -N names what decoding writes, so it goes with -d";
    if (given.restore_name && output_given)
        return "option -N names the output, so -o cannot go with it";
    // Past the checks above, -N is known to go with plain -d and no -o, so requiring -N here is
    // enough to tie -C to decoding as well.
    if (options.directory && !given.restore_name)
        return "option -C says where -N writes, so it goes with -N";
    if (options.verbose && !given.test)
        return "option -v goes with -t";
    if (options.fence && given.decode)
        return "option --fence is for what encoding writes; decoding skips fence lines by itself";
    if (options.fence && options.classic)
        return "option --classic writes the interactive program's file byte for byte, so --fence cannot go with it";
    if (options.html && given.decode)
        return "option --html writes a page, so -d and -t cannot go with it (they read pages as they are)";
    if (options.html && options.classic)
        return "the page checks the size and checksum line, so --classic cannot go with --html";
    if (options.html && options.fence)
        return "a page holds the ASCII file as it is, so --fence cannot go with --html";
    // A percentage of 0 means that --recovery was not given, which works because parse_percent is
    // meant to accept nothing below its minimum.
    if (options.recovery_percent != 0 && (given.decode || given.test))
        return "option --recovery writes recovery data when encoding; decoding uses what a file carries";
    if (options.recovery_percent != 0 && options.classic)
        return "the recovery data is checked by the trailer line, so --classic cannot go with --recovery";
    if (options.recovery_percent != 0 && options.split_size != 0 && options.html)
        return "the recovery parts of a split file are no pages, so --recovery cannot go with --split and --html";
    // An empty text is the sign that all rules hold; the caller tests for exactly that.
    return "";
}

// The words must match exactly, in lower case; on any other word line_end keeps its value.
bool parse_line_end(const char* word, LineEnd& line_end)
{
    const std::string name = word;
    if (name == "cr")
        line_end = LineEnd::CR;
    else if (name == "lf")
        line_end = LineEnd::LF;
    else if (name == "crlf")
        line_end = LineEnd::CRLF;
    else
        return false;
    return true;
}

// A count of columns in decimal digits alone, 0 included.
bool parse_columns(const char* word, int& columns)
{
    long long value = 0;
    for (const char* c = word; *c != '\0'; ++c) {
        // The bound is tested before each further digit, so value stays below about ten times
        // 1000000000 and cannot overflow a long long. A number can still end just above the bound,
        // which is why the return tests it once more.
        if (*c < '0' || *c > '9' || value > 1000000000)
            return false;
        value = value * 10 + (*c - '0');
    }
    // The value is stored before it is judged, so columns means something only when the result is
    // true. An empty word would leave 0 here and is refused by the return.
    columns = static_cast<int>(value);
    return *word != '\0' && value <= 1000000000;
}

// The option that needs a value, as the user wrote it.
std::string option_needing_value(char** argv, int option)
{
    const char* word = argv[optind - 1];
    if (std::strncmp(word, "--", 2) == 0) {
        // In --wrap=abc the option and its value are one word, so the name is cut off before the
        // '=' and the complaint shows --wrap.
        const char* equals = std::strchr(word, '=');
        return text::quoted_name(equals ? std::string(word, equals) : std::string(word));
    }
    return text::quoted_name(std::string("-") + static_cast<char>(option));
}

}  // namespace

// The options keep pointers into argv (output name, directory, carried name, INPUTs), not copies,
// so the words must outlive the result. getopt also keeps its place in global variables, so two
// calls must not run at the same time. An option given twice takes the last value. An error or
// --help ends the pass at once: --help before an unknown option shows the help, after it the
// complaint wins.
ParsedCommandLine parse_command_line(int argc, char** argv)
{
    ParsedCommandLine parsed{Request::CONVERT, {}, {}};
    Given given;
    opterr = 0;  // the complaints are ours, under the program's own name
    // The position is global and survives a call, so it is set back to the first word after the
    // program's name.
    optind = 1;
    for (;;) {
        // The leading ':' makes getopt_long return ':' for a missing value instead of '?', so that
        // case can have its own wording. A letter followed by ':' takes a value.
        int option = getopt_long(argc, argv, ":do:fptivNC:w:", LONG_OPTIONS, nullptr);
        if (option == -1)
            break;
        switch (option) {
        case 'd':
            given.decode = true;
            break;
        case 'o':
            parsed.options.output_name = optarg;
            given.output = true;
            break;
        case 'f':
            parsed.options.force = true;
            break;
        case 'p':
            parsed.options.progress = true;
            break;
        case 't':
            given.test = true;
            // Testing is decoding without output, so the rules that bar options from decoding hold
            // for -t as well.
            given.decode = true;
            break;
        case 'i':
            parsed.options.ignore_garbage = true;
            break;
        case OPTION_CLASSIC:
            parsed.options.classic = true;
            break;
        case OPTION_NO_NAME:
            parsed.options.no_name = true;
            break;
        case OPTION_NAME:  // --name alone is -N; --name=NAME sets the name
            // An optional value counts only when attached with '='. In --name foo, optarg is null,
            // so this means -N and foo is left as an INPUT.
            if (optarg)
                parsed.options.carried_name = optarg;
            else
                given.restore_name = true;
            break;
        case 'N':
            given.restore_name = true;
            break;
        case 'C':
            parsed.options.directory = optarg;
            break;
        case 'v':
            parsed.options.verbose = true;
            break;
        case OPTION_SPLIT:
            if (!parse_part_size(optarg, parsed.options.split_size))
                return usage_error("invalid part size " + text::quoted_word(optarg));
            // This also refuses 0, so a split_size of 0 can stand for no --split in the checks
            // below and in the choice of mode.
            if (parsed.options.split_size < SMALLEST_PART)
                return usage_error("part size " + text::quoted_word(optarg) + " is below the smallest, " +
                                   std::to_string(SMALLEST_PART));
            break;
        case OPTION_FENCE:
            parsed.options.fence = true;
            break;
        case OPTION_HTML:
            parsed.options.html = true;
            break;
        case OPTION_RECOVERY:
            if (!parse_percent(optarg, parsed.options.recovery_percent))
                return usage_error("option --recovery takes a percentage from 1 to 100, not " + text::quoted_word(optarg));
            break;
        case OPTION_LINE_END:
            if (!parse_line_end(optarg, parsed.options.line_end))
                return usage_error("option " + option_needing_value(argv, option) + " takes cr, lf or crlf, not " +
                                   text::quoted_word(optarg));
            // Recorded apart from the value, because --line-end=lf asks for the default and must
            // still clash with --classic.
            given.layout = true;
            break;
        case 'w':
            if (!parse_columns(optarg, parsed.options.columns))
                return usage_error("option " + option_needing_value(argv, option) +
                                   " takes a number of columns, not " + text::quoted_word(optarg));
            given.layout = true;
            break;
        case OPTION_HELP:
            return {Request::SHOW_HELP, {}, {}};
        case OPTION_VERSION:
            return {Request::SHOW_VERSION, {}, {}};
        case ':':
            // MinGW's getopt_long says this too for a value given to a long
            // option that takes none, as in --decode=yes.
            if (is_long_option_with_value(argv[optind - 1]))
                return usage_error("invalid option " + rejected_option(argv));
            if (optopt == 'w' || optopt == OPTION_LINE_END)
                return usage_error("option " + rejected_option(argv) + " needs a value");
            return usage_error("option " + rejected_option(argv) +
                               (optopt == OPTION_SPLIT ? " needs a size"
                                : optopt == 'C'        ? " needs a directory name"
                                                       : " needs a file name"));
        default:
            return usage_error("invalid option " + rejected_option(argv));
        }
    }
    // getopt_long moves the INPUTs behind the options while it scans, so from optind on only they
    // are left. With none, the list stays as Options sets it up, and the checks below read its
    // first entry.
    if (optind < argc)
        parsed.options.input_names.assign(argv + optind, argv + argc);
    // The check needs both the options and the INPUT list complete, so it cannot move up into the
    // loop. The mode below relies on it.
    std::string complaint = combination_complaint(parsed.options, given);
    if (!complaint.empty())
        return usage_error(complaint);
    // The order decides: -t sets decode too, so test is asked first, and -N comes with -d, so it
    // is asked before plain decoding. The check above has refused -N without -d, so DECODE_NAMED
    // cannot be chosen for encoding, and --split with -d, so SPLIT hides no decoding.
    parsed.options.mode = given.test           ? Mode::TEST
                          : given.restore_name ? Mode::DECODE_NAMED
                          : given.decode       ? Mode::DECODE
                          : parsed.options.split_size != 0 ? Mode::SPLIT
                                                           : Mode::ENCODE;
    if (parsed.options.classic && given.layout)
        return usage_error("option --classic writes the format's own lines, so --line-end and -w cannot go with it");
    // Set only after the clash with an explicit --line-end has been refused, as otherwise the
    // user's choice would be overwritten without a word.
    if (parsed.options.classic)
        parsed.options.line_end = LineEnd::CR;
    // A page goes beside its INPUT even when there is just one: --html a.txt sets this, while
    // --html with -o FILE or with - as the first INPUT does not, the one having its output named
    // and the other having no name to start from.
    parsed.options.output_beside_input = parsed.options.html && !given.output &&
                                         std::strcmp(parsed.options.input_names[0], "-") != 0;
    return parsed;
}

}  // namespace asciiconv::batch
