// The real asciiconv-batch as a script meets it: through pipes and files,
// against the reference codec, with its exit statuses and complaints.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/batch_command.h"
#include "support/platform_files.h"
#include "support/reference_codec.h"

namespace asciiconv::testing {
namespace {

// Sizes around the first line breaks and the end marker's line, and one that
// spans several of the file buffers.
TEST(Batch, EncodesAndDecodesThroughPipesLikeTheReference)
{
    // The encoding works in groups of three bytes, so 0, 1, 2 and 3 cover no group, a group with
    // two bytes of padding, one with a single byte of it, and a group exactly full.
    for (std::size_t size : {0, 1, 2, 3, 180, 181, 300, 540, 541, 542, 726, 700001}) {
        SCOPED_TRACE(size);
        Bytes input = random_bytes(size, 1);
        // An empty argument list makes the command encode standard input to standard output; the
        // decode below names standard input with "-" instead, so both spellings are covered.
        CommandResult encoded = batch({}, input);
        EXPECT_EQ(encoded.exit_status, 0);
        EXPECT_EQ(encoded.errors, "");
        // A fatal assertion, because the decode that follows feeds on this output: a wrong
        // encoding would only add misleading failures after the real one. It ends the whole test,
        // so the larger sizes are not tried either.
        ASSERT_EQ(encoded.output, reference_batch_encode(input));

        CommandResult decoded = batch({"-d", "-"}, encoded.output);
        EXPECT_EQ(decoded.exit_status, 0);
        EXPECT_EQ(decoded.errors, "");
        EXPECT_EQ(decoded.output, input);

        // A classic file holds no size, so decoding cannot drop the zero bytes that fill its last
        // group: one byte of input comes back as three. That is why the decode is compared with
        // what the reference decodes and not with the input.
        CommandResult classic = batch({"--classic"}, input);
        EXPECT_EQ(classic.exit_status, 0);
        ASSERT_EQ(classic.output, reference_encode(input));
        EXPECT_EQ(batch({"-d"}, classic.output).output, reference_decode(classic.output).output);
    }
}

TEST_F(BatchTest, ReadsAndWritesNamedFiles)
{
    Bytes input = random_bytes(1000, 1);
    write("in", input);
    // With -o naming a file, standard output must stay empty. The trailer is expected to hold
    // "in", the last part of the path alone, while the command was given the whole path.
    CommandResult encoded = batch({"-o", path("ascii"), path("in")});
    EXPECT_EQ(encoded.exit_status, 0);
    EXPECT_EQ(encoded.errors, "");
    EXPECT_TRUE(encoded.output.empty());
    EXPECT_EQ(read("ascii"), reference_batch_encode(input, "\n", -1, "in"));

    // The INPUT stands before the options here, and the long option names are used, so parsing
    // must not stop at the first argument that is no option.
    CommandResult decoded = batch({path("ascii"), "--decode", "--output", path("back")});
    EXPECT_EQ(decoded.exit_status, 0);
    EXPECT_TRUE(decoded.output.empty());
    EXPECT_EQ(read("back"), input);

    // Here "-" after -o means standard output. The input is still a named file, so the trailer
    // line goes on carrying "in".
    CommandResult to_stdout = batch({"-o", "-", path("in")});
    EXPECT_EQ(to_stdout.output, reference_batch_encode(input, "\n", -1, "in"));

    // Names are UTF-8, whatever form the platform keeps them in.
    write("d\xc3\xa9 in", input);
    // Input and output names mix a space with characters of two and three bytes. The comparison
    // below also checks that the trailer line holds the input's name as the same UTF-8 bytes, not
    // in the platform's own encoding.
    CommandResult named = batch({"-o", path("\xc3\xbcn\xc3\xaf \xe2\x82\xac.asc"), path("d\xc3\xa9 in")});
    EXPECT_EQ(named.exit_status, 0) << named.errors;
    EXPECT_EQ(read("\xc3\xbcn\xc3\xaf \xe2\x82\xac.asc"), reference_batch_encode(input, "\n", -1, "d\xc3\xa9 in"));
}

// The trailer line carries the input's base name, the name --name gives, or
// none: with --no-name, and for standard input.
TEST_F(BatchTest, TheLineCarriesTheInputsName)
{
    Bytes input = bytes_of("abc");
    write("in.txt", input);
    // An absent name and an empty one are different results: nullopt expects a trailer line
    // without a name, while "" (from --name=) expects one whose name is empty.
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> name;
    } cases[] = {
        {{path("in.txt")}, "in.txt"},
        {{"--no-name", path("in.txt")}, std::nullopt},
        {{"--name=../other name\x01", path("in.txt")}, "../other name\x01"},
        {{"--name=", path("in.txt")}, ""},
        {{"--name=given"}, "given"},
        {{}, std::nullopt},
        {{"-"}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The case with no arguments has no args[0] to show, and indexing an empty vector is
        // undefined, hence the test for empty.
        SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
        // Standard input gets the same "abc" that in.txt holds, so one expected body serves the
        // cases that read the file and those that read the pipe; only the name differs between
        // them.
        CommandResult encoded = batch(c.args, input);
        EXPECT_EQ(encoded.exit_status, 0) << encoded.errors;
        EXPECT_EQ(encoded.output, reference_batch_encode(input, "\n", -1, c.name));
    }
}

// Both programs, the same input, the same bytes out: the batch command is the
// interactive one without the dialogue.
TEST_F(BatchTest, WritesWhatTheInteractiveProgramWrites)
{
    write("in", random_bytes(800, 1));
    write("ascii", reference_encode(random_bytes(800, 1)));
    write("trailer", reference_encode_with_trailer(random_bytes(800, 1)));
    write("bad", bytes_of("\2\2\2\2\2HF9Sab!"));
    // Changing one character after the trailer line was made leaves a body that no longer agrees
    // with it, so both programs meet a file that decodes but fails its check.
    write("damaged", with_byte(reference_encode_with_trailer(random_bytes(800, 1)), 100, '0'));
    struct Case {
        const char* key;
        const char* input;
        std::vector<std::string> options;
    };
    // Key B is paired with encoding and key A with -d. Encoding needs --classic for the
    // comparison, since by default the batch command writes LF line ends and a trailer line.
    for (const Case& c : {Case{"B", "in", {"--classic"}}, Case{"A", "ascii", {"-d"}}, Case{"A", "trailer", {"-d"}},
                          Case{"A", "bad", {"-d"}}, Case{"A", "damaged", {"-d"}}}) {
        SCOPED_TRACE(c.input);
        // The answers go in the order the dialogue takes them: the output path first, then the
        // input path, then the key for the direction. Swapping the two paths would make the
        // program read the file it should write.
        std::string keys = path("interactive") + "\r" + path(c.input) + "\r" + c.key + "\r\rN";
        // Every case writes to the same path, so a file left from the case before could pass for
        // this one's result, or change the course of the dialogue. Removing a file that is not
        // there, as in the first case, is no error.
        std::filesystem::remove(native_path(path("interactive")));
        run_command({{ASCIICONV_BINARY}, bytes_of(keys)});

        std::vector<std::string> args = c.options;
        args.push_back(path(c.input));
        // Only the bytes are compared, not the exit status: "bad" has no end marker and "damaged"
        // fails its check, yet both programs must write the same bytes from them.
        EXPECT_EQ(batch(args).output, read("interactive"));
    }
}

// One row of the failure table. With both paths null, standard input is fed from input and
// standard output is captured; a path connects that stream to the named file instead, which is how
// a read error ("/") or a full disk ("/dev/full") is brought about.
struct Failure {
    const char* what;
    std::vector<std::string> args;  // "{dir}" stands for the test's directory
    Bytes input;
    std::string message;            // the whole of standard error, "{dir}" as above
    const char* stdin_path = nullptr;
    const char* stdout_path = nullptr;
};

// /dev/full, or a directory as standard input.
bool uses_posix_special_files(const Failure& f)
{
    bool special = f.stdin_path != nullptr || f.stdout_path != nullptr;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // argument begins with "/dev/". "/dev/full" counts, "{dir}/none" does not.
    for (const std::string& arg : f.args)
        special = special || arg.rfind("/dev/", 0) == 0;
    return special;
}

// Each way a conversion fails: status 1, one line naming the file and what
// went wrong, and whatever was converted before it still on standard output.
TEST_F(BatchTest, EachFailureExitsWithOneAndSaysWhy)
{
    // 400000 bytes make 133334 groups of four characters, 533336 in all before line breaks. Offset
    // 400003, used in the table below, therefore lies well inside the body and far past the first
    // read.
    const Bytes big = reference_encode(random_bytes(400000, 1));
    // Offsets count from zero over the whole input, including text before the header and line
    // breaks. In "x", five header bytes, "HF9S", blank, the x is 0, the header 1 to 5 and the
    // group 6 to 9, so the blank is at 10. With CR LF after "HF" and again after "9S", the 0x7F
    // comes at 13. Five header bytes and six characters with no end marker end at 11.
    const std::vector<Failure> failures = {
        {"no header", {"-d"}, bytes_of("hello\2\2\2\2"),
         "asciiconv-batch: standard input: no header found (not an ASCII file?)\n"},
        {"bad character", {"-d"}, bytes_of("x\2\2\2\2\2HF9S z"),
         "asciiconv-batch: standard input: bad character 0x20 (a blank, which -i skips) at offset 10\n"},
        {"line breaks before a bad character are counted", {"-d"}, bytes_of("\2\2\2\2\2HF\r\n9S\r\n\x7f"),
         "asciiconv-batch: standard input: bad character 0x7F at offset 13\n"},
        {"bad character in a later buffer", {"-d"}, with_byte(big, 400003, 'p'),
         "asciiconv-batch: standard input: bad character 0x70 at offset 400003\n"},
        {"no end marker", {"-d"}, bytes_of("\2\2\2\2\2HF9SHF"),
         "asciiconv-batch: standard input: input ended at offset 11 before the end marker\n"},
        {"no end marker after several buffers", {"-d"}, without_end_marker(big),
         "asciiconv-batch: standard input: input ended at offset " + std::to_string(big.size() - 2) +
             " before the end marker\n"},
        {"missing input", {"{dir}/none"}, {}, "asciiconv-batch: {dir}/none: cannot open: No such file or directory\n"},
        {"directory as input", {"-d", "{dir}"}, {}, "asciiconv-batch: {dir}: cannot open: Is a directory\n"},
        {"read error while encoding", {}, {}, "asciiconv-batch: standard input: read error: Is a directory\n", "/"},
        {"read error while decoding", {"-d"}, {}, "asciiconv-batch: standard input: read error: Is a directory\n", "/"},
        {"full disk on standard output", {}, random_bytes(10, 1),
         "asciiconv-batch: standard output: write error: No space left on device\n", nullptr, "/dev/full"},
        {"full disk on the output file", {"-d", "-f", "-o", "/dev/full"}, bytes_of("\2\2\2\2\2HF9S\4"),
         "asciiconv-batch: /dev/full: write error: No space left on device\n"},
        {"a device needs no -f", {"-o", "/dev/full"}, random_bytes(10, 1),
         "asciiconv-batch: /dev/full: write error: No space left on device\n"},
        {"a write that failed comes before a bad character met after it", {"-d", "-o", "/dev/full"},
         with_byte(big, 400003, 'p'), "asciiconv-batch: /dev/full: write error: No space left on device\n"},
        {"the first cause only: a bad character, then no room for what came before it", {"-d"},
         bytes_of("\2\2\2\2\2HF9S z"),
         "asciiconv-batch: standard input: bad character 0x20 (a blank, which -i skips) at offset 9\n", nullptr,
         "/dev/full"},
        {"a directory as the output", {"-o", "{dir}"}, {}, "asciiconv-batch: {dir}: cannot create: Is a directory\n"},
        {"a directory as the output, with -f", {"-f", "-o", "{dir}"}, {},
         "asciiconv-batch: {dir}: cannot create: Is a directory\n"},
        {"output in a missing directory", {"-o", "{dir}/none/out"}, {},
         "asciiconv-batch: {dir}/none/out: cannot create: No such file or directory\n"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        // Such a case is passed over with a note in the test's output, so that a run on another
        // platform shows what it did not check.
        if (uses_posix_special_files(f) && !HAS_POSIX_SPECIAL_FILES) {
            std::cout << "not on this platform: " << f.what << "\n";
            continue;
        }
        CommandRun run{{BATCH}, f.input, f.stdin_path, f.stdout_path};
        // The placeholder is filled in by the same function here and in the expected message, so
        // both name the one directory this run uses.
        for (const std::string& arg : f.args)
            run.argv.push_back(replace_dir(arg, dir));
        CommandResult result = run_command(run);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.errors, replace_dir(f.message, dir));
        // Only a plain -d whose output was captured can be held against the reference, which stops
        // at the same fault and returns what it had decoded by then. With /dev/full as standard
        // output there is nothing to compare.
        if (f.args.size() == 1 && f.args[0] == "-d" && !f.stdout_path) {
            EXPECT_EQ(result.output, reference_decode(f.input).output);
        }
    }
}

TEST_F(BatchTest, ReplacesAnExistingOutputOnlyWithForce)
{
    const Bytes old_contents = bytes_of("keep me");
    write("out", old_contents);
    // The refusal must come before the file is opened for writing: the status and message alone
    // would not show a file already emptied, so the old contents are read back as well.
    CommandResult refused = batch({"-o", path("out")}, bytes_of("abc"));
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.errors, "asciiconv-batch: " + path("out") + ": already exists (use -f to replace it)\n");
    EXPECT_EQ(read("out"), old_contents);

    CommandResult forced = batch({"-f", "-o", path("out")}, bytes_of("abc"));
    EXPECT_EQ(forced.exit_status, 0);
    EXPECT_EQ(forced.errors, "");
    EXPECT_EQ(read("out"), reference_batch_encode(bytes_of("abc")));

    // Not even with -f is the input itself replaced, by any name: a hard
    // link, and a symbolic link where the platform lets us make one.
    std::vector<const char*> names = {"out", "hard link"};
    std::filesystem::create_hard_link(native_path(path("out")), native_path(path("hard link")));
    // The overload taking an error_code reports failure without throwing. Where making symbolic
    // links is not permitted, the test goes on with the other two names.
    std::error_code no_symbolic_links;
    std::filesystem::create_symlink(native_path(path("out")), native_path(path("link")), no_symbolic_links);
    if (!no_symbolic_links)
        names.push_back("link");
    // By now "out" holds a valid encoded file, so decoding it would succeed. Nothing but the check
    // for the same file can cause the failures expected below.
    const Bytes encoded = read("out");
    for (const char* input : names) {
        // With -f given, the "already exists" refusal is out of the way. The comparison has to be
        // of the files themselves, since "hard link" and "link" share no text with "out"; the
        // complaint names the output path whichever name the input was given by.
        CommandResult same = batch({"-d", "-f", "-o", path("out"), path(input)});
        EXPECT_EQ(same.exit_status, 1);
        EXPECT_EQ(same.errors, "asciiconv-batch: " + path("out") + ": is the input file too\n");
        EXPECT_EQ(read("out"), encoded);
    }

    // An input that cannot be opened leaves no output file behind.
    EXPECT_EQ(batch({"-o", path("new"), path("none")}).exit_status, 1);
    EXPECT_FALSE(scratch.exists("new"));
}

// The bytes are taken by value, so the caller's file stays whole for the cases that follow. A tail
// given as a literal ends at its first zero byte.
Bytes concatenated(Bytes bytes, const std::string& tail)
{
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// Every CR of the file as CR LF, or as LF, as a text conversion leaves it.
Bytes with_line_ends(const Bytes& file, const std::string& line_end)
{
    Bytes converted;
    // Bytes other than CR, an LF among them, are copied as they are, so this suits files whose
    // lines end in a bare CR, as the reference writes them.
    for (unsigned char c : file) {
        if (c == '\r')
            converted.insert(converted.end(), line_end.begin(), line_end.end());
        else
            converted.push_back(c);
    }
    return converted;
}

Bytes with_text_replaced(const Bytes& file, const std::string& from, const std::string& to)
{
    std::string text = text_of(file);
    // The last occurrence is the one replaced: the trailer line comes after the body, so a chance
    // match among the body's characters is left alone. If the text is not found, replace throws
    // out_of_range and the test fails instead of running on an unchanged file.
    text.replace(text.rfind(from), from.size(), to);
    return bytes_of(text);
}

// Files with the trailer line, damaged the ways mail, editors and cut
// downloads damage them, and changed the ways that do no harm: the status,
// the complaint and what comes out, from -d and from -t (which writes nothing).
TEST(Batch, DamagedFilesExitWithOneAndSayWhatIsWrong)
{
    const Bytes data = random_bytes(1000, 1);
    const Bytes file = reference_encode_with_trailer(data);
    const std::string line = reference_trailer(data);
    // The offset where the reference stops serves as the index of the end marker, so the character
    // just before it belongs to the last group. 1000 bytes are 333 groups and one byte over, so
    // that last character carries only padding.
    const std::size_t end_marker = reference_decode(file).stop_offset;
    // Five header bytes of 0x02 open the encoded data; adding 5 to where they are found gives the
    // first character of the body. The type is signed because it is added to iterators.
    const std::ptrdiff_t body = static_cast<std::ptrdiff_t>(text_of(file).find("\x02\x02\x02\x02\x02")) + 5;
    Bytes group_removed = file;
    // Four characters go, one group's worth, though they straddle the second and third groups. The
    // body still divides into whole groups, 333 where there were 334, so it is the size that gives
    // the loss away.
    group_removed.erase(group_removed.begin() + body + 5, group_removed.begin() + body + 9);
    // The 5 skips "xxh3=", and the 16 characters after it are the hash in hexadecimal.
    const std::string hash = line.substr(line.find("xxh3=") + 5, 16);
    std::string other_hash = hash;
    // A final 0 becomes 1 and anything else becomes 0, so the digit is sure to change and to
    // remain a hexadecimal one. The trailer line still reads as well formed, and only the
    // comparison of hashes can fail.
    other_hash.back() = other_hash.back() == '0' ? '1' : '0';
    Bytes padded = data;
    // Without a size to cut to, 1000 bytes come back as 334 full groups, which is 1002 bytes, the
    // last two of them zero.
    padded.resize(decoded_size(data.size()), 0);
    Bytes classic_with_text = concatenated(reference_encode(data), "-- \rsent from my phone\r");
    const std::string damaged = "asciiconv-batch: standard input: ";
    // The size check compares groups, not bytes: 1003 bytes need 335 groups where the body holds
    // 334. A size of 1001 would still need 334 and so would not bring out that message.
    struct Case {
        const char* what;
        Bytes input;
        int status;
        std::string message;
        Bytes output;  // checked when the status is 0
    } cases[] = {
        {"one body character changed", with_byte(file, 500, file[500] == 'A' ? 'B' : 'A'), 1,
         damaged + "checksum mismatch: the data is damaged\n", {}},
        {"the padding changed", with_byte(file, end_marker - 1, '1'), 1,
         damaged + "checksum mismatch: the data is damaged\n", {}},
        {"a group removed", group_removed, 1,
         damaged + "size mismatch: the trailer's 1000 bytes need 334 groups, the body holds 333\n", {}},
        {"a wrong size", with_text_replaced(file, "size=1000", "size=1003"), 1,
         damaged + "size mismatch: the trailer's 1003 bytes need 335 groups, the body holds 334\n", {}},
        {"a wrong hash", with_text_replaced(file, hash, other_hash), 1,
         damaged + "checksum mismatch: the data is damaged\n", {}},
        {"a cut-off trailer", Bytes(file.begin(), file.end() - 10), 1, damaged + "damaged trailer\n", {}},
        {"garbage after a valid trailer", concatenated(file, "\x01\xff trailing garbage"), 0, "", data},
        {"CRLF conversion of the whole file", with_line_ends(file, "\r\n"), 0, "", data},
        {"LF conversion of the whole file", with_line_ends(file, "\n"), 0, "", data},
        {"text after the end marker that is no trailer", classic_with_text, 0, "", padded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CommandResult decoded = batch({"-d"}, c.input);
        EXPECT_EQ(decoded.exit_status, c.status);
        EXPECT_EQ(decoded.errors, c.message);
        // Decoding writes as it goes, while the size and hash can be judged only at the end, so
        // after a failure some output may already be there. What it is, is left open here.
        if (c.status == 0) {
            EXPECT_EQ(decoded.output, c.output);
        }
        // The same input under --test must give the same status and the same complaint as -d, so a
        // script may check a file first and rely on the answer.
        CommandResult tested = batch({"--test"}, c.input);
        EXPECT_EQ(tested.exit_status, c.status);
        EXPECT_EQ(tested.errors, c.message);
        EXPECT_TRUE(tested.output.empty());
    }
}

// Text files by default, and the line ends and lengths asked, at the sizes
// where the format's first line breaks and the end marker fall: every reader
// of the format takes them, the interactive program too.
TEST_F(BatchTest, WritesTheLineEndsAndLengthsAsked)
{
    // A columns value of -1 stands for no -w given, which is different from the 0 of -w0. Between
    // them the rows give option values joined with "=", joined directly, and as a separate
    // argument.
    struct Case {
        std::vector<std::string> args;
        std::string line_end;
        int columns;
    } cases[] = {
        {{}, "\n", -1},
        {{"--line-end=cr"}, "\r", -1},
        {{"--line-end", "crlf"}, "\r\n", -1},
        {{"-w", "76"}, "\n", 76},
        {{"--wrap=76", "--line-end=crlf"}, "\r\n", 76},
        {{"-w0"}, "\n", 0},
        {{"-w", "1", "--line-end=cr"}, "\r", 1},
    };
    for (const Case& c : cases) {
        for (std::size_t size : {0, 1, 180, 300, 541, 5000}) {
            SCOPED_TRACE(::testing::PrintToString(c.args) + " " + std::to_string(size));
            Bytes input = random_bytes(size, 3);
            CommandResult encoded = batch(c.args, input);
            EXPECT_EQ(encoded.exit_status, 0);
            ASSERT_EQ(encoded.output, reference_batch_encode(input, c.line_end, c.columns));
            Bytes padded = input;
            padded.resize(decoded_size(size), 0);
            // The two decoders are expected to differ: the reference returns whole groups, zeros
            // included, while the batch command uses the size in the trailer line to return
            // exactly the input. For 541 bytes that is 543 against 541.
            EXPECT_EQ(reference_decode(encoded.output).output, padded);
            EXPECT_EQ(batch({"-d"}, encoded.output).output, input);
        }
        write("in", reference_batch_encode(random_bytes(1000, 4), c.line_end, c.columns));
        std::filesystem::remove(native_path(path("interactive")));
        run_command({{ASCIICONV_BINARY}, bytes_of(path("interactive") + "\r" + path("in") + "\rA\r\rN")});
        // The interactive program has to honour the size as well: the result is the 1000 bytes
        // themselves and not the 1002 of 334 full groups. Calling random_bytes again with the same
        // arguments gives the same bytes, so no copy is kept.
        EXPECT_EQ(read("interactive"), random_bytes(1000, 4));
    }
    // The LF default must not reach --classic, whose output stays byte for byte that of the
    // reference.
    EXPECT_EQ(batch({"--classic"}, random_bytes(700, 5)).output, reference_encode(random_bytes(700, 5)));
}

// Where the bad byte stands, as an editor shows it, whatever the line ends;
// a pipe cannot be read again, so from one only the offset.
TEST_F(BatchTest, ABadCharacterIsShownByLineAndColumn)
{
    const std::string lines[] = {"\2\2\2\2\2HF9S", "HF9S", "HF?\x7fS\4"};
    for (const std::string line_end : {"\n", "\r", "\r\n"}) {
        SCOPED_TRACE(::testing::PrintToString(line_end));
        std::string file = "a mail header" + line_end + lines[0] + line_end + lines[1] + line_end + lines[2];
        write("bad", bytes_of(file));
        // With LF line ends the offset is 32: 14 bytes for the first line, 10 for the second, 5
        // for the third, then three characters before the 0x7F. With CR LF it is 35, while line
        // and column stay the same.
        std::size_t offset = file.find('\x7f');
        CommandResult named = batch({"-d", path("bad")});
        EXPECT_EQ(named.exit_status, 1);
        EXPECT_EQ(named.errors, "asciiconv-batch: " + path("bad") + ": bad character 0x7F at line 4, column 4 (offset " +
                                    std::to_string(offset) + ")\n");
        CommandResult piped = batch({"-t"}, bytes_of(file));
        EXPECT_EQ(piped.errors, "asciiconv-batch: standard input: bad character 0x7F at offset " +
                                    std::to_string(offset) + "\n");
    }
}

// -t checks the other failures too, and a named file, without writing.
TEST_F(BatchTest, TestModeChecksWithoutWriting)
{
    write("good", reference_encode_with_trailer(random_bytes(5000, 1)));
    write("bad", bytes_of("\2\2\2\2\2HF9S z"));
    CommandResult good = batch({"-t", path("good")});
    EXPECT_EQ(good.exit_status, 0);
    EXPECT_EQ(good.errors, "");
    EXPECT_TRUE(good.output.empty());

    CommandResult bad = batch({"-t", path("bad")});
    EXPECT_EQ(bad.exit_status, 1);
    // Columns count from one and offsets from zero, and the header bytes take up columns too: five
    // of them and the four characters of "HF9S" put the blank at offset 9, column 10.
    EXPECT_EQ(bad.errors,
              "asciiconv-batch: " + path("bad") + ": bad character 0x20 (a blank, which -i skips) at line 1, column 10 (offset 9)\n");
    EXPECT_TRUE(bad.output.empty());

    CommandResult none = batch({"-t"}, bytes_of("no header"));
    EXPECT_EQ(none.exit_status, 1);
    EXPECT_EQ(none.errors, "asciiconv-batch: standard input: no header found (not an ASCII file?)\n");
}

// Spaces, tabs and form feeds strewn through the body, as mail and editors
// add them: in a classic file an error without -i; with -i the bytes back,
// and a warning since no trailer line could check them.
TEST(Batch, IgnoreGarbageSkipsStrayBytesAndWarnsWithoutATrailer)
{
    const Bytes data = random_bytes(2000, 1);
    // Returns a copy of an encoded file with blanks added to its body only. It expects the header
    // at the very start of the file, and finds the end of the body with the reference decoder, so
    // it must be given an undamaged file.
    auto strewn = [](const Bytes& file) {
        std::size_t end_marker = reference_decode(file).stop_offset;
        // The five header bytes are copied with nothing between them, since a blank there would
        // break up the run by which the header is found.
        Bytes changed(file.begin(), file.begin() + 5);
        for (std::size_t i = 5; i < file.size(); ++i) {
            changed.push_back(file[i]);
            // From the end marker on, the bytes are copied unchanged. The trailer line thus stays
            // whole and can still vouch for the data.
            if (i >= end_marker)
                continue;
            // Each line break in the body is followed by three kinds of blank; elsewhere a space
            // follows every character whose index in the original file is a multiple of 97, so
            // blanks also fall inside lines and groups.
            if (file[i] == '\r')
                changed.insert(changed.end(), {' ', '\t', '\f'});
            else if (i % 97 == 0)
                changed.push_back(' ');
        }
        return changed;
    };
    Bytes with_trailer = strewn(reference_encode_with_trailer(data));
    Bytes classic = strewn(reference_encode(data));
    // Guards the test itself: if nothing had been inserted, the checks below would pass without
    // any stray byte having been skipped.
    ASSERT_NE(with_trailer.size(), reference_encode_with_trailer(data).size());

    // Without the trailer line the strict rules stop at the first blank;
    // with it the blanks are a channel's, which the line checks.
    CommandResult strict = batch({"-d"}, classic);
    EXPECT_EQ(strict.exit_status, 1);
    // Only the start of the message is compared, because the offset depends on where the first
    // blank happens to fall.
    EXPECT_EQ(strict.errors.rfind("asciiconv-batch: standard input: bad character 0x20 (a blank, which -i skips) at offset ", 0), 0u);

    // With a trailer line, -i makes no difference: either way the blanks are passed over, the
    // checksum confirms the data, and no warning appears.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-d", "-i"}, {"-d"}}) {
        CommandResult checked = batch(args, with_trailer);
        EXPECT_EQ(checked.exit_status, 0);
        EXPECT_EQ(checked.errors, "");
        EXPECT_EQ(checked.output, data);
    }

    CommandResult unchecked = batch({"--decode", "--ignore-garbage"}, classic);
    // The warning leaves the status at 0, so a script that looks only at the status sees a
    // success. The output is also padded: 2000 bytes fill 667 groups and come back as 2001.
    EXPECT_EQ(unchecked.exit_status, 0);
    EXPECT_EQ(unchecked.errors,
              "asciiconv-batch: standard input: warning: no size and checksum line, so what -i skipped went unchecked\n");
    Bytes padded = data;
    padded.resize(decoded_size(data.size()), 0);
    EXPECT_EQ(unchecked.output, padded);

    CommandResult tested = batch({"-t", "-i"}, with_trailer);
    EXPECT_EQ(tested.exit_status, 0);
    EXPECT_TRUE(tested.output.empty());

    // -t exists to check: what -i skipped in a classic file it cannot.
    CommandResult cannot = batch({"-t", "-i"}, classic);
    // The file and option -i are those that gave just a warning with -d; under -t the same doubt
    // is a failure with status 1.
    EXPECT_EQ(cannot.exit_status, 1);
    EXPECT_EQ(cannot.errors, "asciiconv-batch: standard input: what -i skipped cannot be checked: the file has no size "
                             "and checksum line\n");

    // Nothing skipped, nothing unchecked: a whole classic file is as good as ever.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-t", "-i"}, {"-d", "-i"}}) {
        // The warning and the failure above depend on something having been skipped, not on -i
        // being given or on the trailer line being absent: this file has no trailer line and
        // passes both ways.
        CommandResult whole = batch(args, reference_encode(data));
        EXPECT_EQ(whole.exit_status, 0);
        EXPECT_EQ(whole.errors, "");
    }
    // Encoding skips nothing.
    CommandResult encoded = batch({"-i"}, data);
    EXPECT_EQ(encoded.exit_status, 0);
    EXPECT_EQ(encoded.errors, "");
    EXPECT_EQ(encoded.output, reference_batch_encode(data));
}

// -N restores a carried name by the rules of the system it runs on: a name
// that is a plain file on POSIX may be a device or a drive on Windows.
TEST_F(BatchTest, CarriedNamesFollowThisSystemsRules)
{
    constexpr bool WINDOWS = ASCIICONV_WINDOWS_NAMES;
    const Bytes data = bytes_of("payload");
    // "nul.txt" shows that an extension does not turn a device name into an ordinary one.
    // Elsewhere than on Windows, all four names must simply be written.
    struct Case {
        std::string name;
        const char* windows_refusal;  // null: written on Windows too
    } cases[] = {
        {"ok name.txt", nullptr},
        {"CON", "it is a device name on Windows"},
        {"nul.txt", "it is a device name on Windows"},
        {"a:b", "it holds ':'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so that finding it empty after a refusal really means
        // this run created nothing.
        ScratchDirectory here;
        // No -o is given, as -N takes the output name from the trailer line; -C only says which
        // directory that name is placed in.
        CommandResult result = batch({"-d", "-N", "-C", here.path()}, reference_encode_with_trailer(data, c.name));
        bool refused = WINDOWS && c.windows_refusal;
        EXPECT_EQ(result.exit_status, refused ? 1 : 0) << result.errors;
        if (refused) {
            EXPECT_EQ(result.errors, "asciiconv-batch: standard input: the name it carries, '" + c.name +
                                         "', is refused: " + c.windows_refusal + "\n");
            EXPECT_TRUE(std::filesystem::is_empty(here.path()));
        } else {
            EXPECT_EQ(here.read_file(c.name), text_of(data));
        }
    }
}

TEST(Batch, UsageErrorsExitWithTwo)
{
    // Standard error is compared whole, the complaint followed by this text, so a change to the
    // command's usage message must be made here too.
    const std::string usage = "Usage: asciiconv-batch [-d|--decode] [-t|--test] [-v|--verbose]\n"
                              "                       [-i|--ignore-garbage] [--classic] [--no-name|--name=NAME]\n"
                              "                       [-N|--name] [-C DIR] [--split SIZE] [--recovery PCT]\n"
                              "                       [-o|--output FILE]\n"
                              "                       [--line-end=cr|lf|crlf] [-w|--wrap COLS] [--fence] [--html]\n"
                              "                       [-f|--force] [-p|--progress] [INPUT]...\n"
                              "Try 'asciiconv-batch --help' for more information.\n";
    // Some rows sit right on a limit. 18446744073709551616 is 2 to the 64th, one more than 64 bits
    // hold; 17592186044416M has digits that fit, but is 2 to the 44th times 2 to the 20th, so the
    // multiplication must be checked as well. A name of 256 bytes is one too long. In "-dq" only q
    // is complained of, and the escape byte in "--evil" comes back quoted, so a terminal does not
    // act on it.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-x"}, "invalid option -x"},
        {{"-dq"}, "invalid option -q"},
        {{"--bogus"}, "invalid option --bogus"},
        {{"--decode=yes"}, "invalid option --decode=yes"},
        {{"-o"}, "option -o needs a file name"},
        {{"--output"}, "option --output needs a file name"},
        {{"-C"}, "option -C needs a directory name"},
        {{"-o", "out", "a", "b"}, "option -o cannot go with several INPUTs: each output is written beside its INPUT"},
        {{"a", "-"}, "standard input has no name to write its output beside, so - cannot be one of several INPUTs"},
        {{"-N"}, "option -N names what decoding writes, so it goes with -d"},
        {{"--name", "-d", "-o", "out"}, "option -N names the output, so -o cannot go with it"},
        {{"-tN"}, "option -t writes nothing, so -N cannot go with it"},
        {{"-d", "-C", "dir"}, "option -C says where -N writes, so it goes with -N"},
        {{"-dv"}, "option -v goes with -t"},
        {{"--evil\x1b]0;x"}, "invalid option '--evil'$'\\033'']0;x'"},
        {{"-t", "-o", "out"}, "option -t writes nothing, so -o cannot go with it"},
        {{"--no-name", "--name=x"}, "options --name=NAME and --no-name cannot go together"},
        {{"--name=" + std::string(256, 'n')}, "the name of --name=NAME may hold at most 255 bytes"},
        {{"-d", "--name=x"}, "options --name=NAME and --no-name are for the trailer line that encoding writes"},
        {{"--classic", "--no-name"}, "options --name=NAME and --no-name are for the trailer line that encoding writes"},
        {{"--split", "64K"}, "option --split needs -o BASE to name the parts of standard input"},
        {{"--split", "64K", "-o", "-", "in"}, "option --split writes files, so -o cannot be standard output"},
        {{"--split", "999", "-o", "b"}, "part size '999' is below the smallest, 1000"},
        {{"--split", "0K", "-o", "b"}, "part size '0K' is below the smallest, 1000"},
        {{"--split", "4k", "-o", "b"}, "invalid part size '4k'"},
        {{"--split", "1G", "-o", "b"}, "invalid part size '1G'"},
        {{"--split", "18446744073709551616", "-o", "b"}, "invalid part size '18446744073709551616'"},
        {{"--split", "17592186044416M", "-o", "b"}, "invalid part size '17592186044416M'"},
        {{"--split"}, "option --split needs a size"},
        {{"--split", "4K", "-d", "-o", "b"}, "option --split writes parts, so -d and -t cannot go with it"},
        {{"--split", "4K", "--classic", "-o", "b"}, "parts carry their place in the trailer line, so --classic cannot go with --split"},
        {{"--split", "4K", "-o", "b", "in", "more"}, "only one INPUT may be given, not also 'more'"},
        {{"-d", "--fence"}, "option --fence is for what encoding writes; decoding skips fence lines by itself"},
        {{"--fence", "--classic"}, "option --classic writes the interactive program's file byte for byte, so --fence cannot go with it"},
        {{"--line-end=lfcr"}, "option --line-end takes cr, lf or crlf, not 'lfcr'"},
        {{"--line-end"}, "option --line-end needs a value"},
        {{"-w", "x"}, "option -w takes a number of columns, not 'x'"},
        {{"--wrap=-1"}, "option --wrap takes a number of columns, not '-1'"},
        {{"-w", ""}, "option -w takes a number of columns, not ''"},
        {{"-w"}, "option -w needs a value"},
        {{"--classic", "-w", "76"},
         "option --classic writes the format's own lines, so --line-end and -w cannot go with it"},
        {{"--line-end=cr", "--classic"},
         "option --classic writes the format's own lines, so --line-end and -w cannot go with it"},
        {{"--html", "-d"}, "option --html writes a page, so -d and -t cannot go with it (they read pages as they are)"},
        {{"-t", "--html"}, "option --html writes a page, so -d and -t cannot go with it (they read pages as they are)"},
        {{"--html", "--classic"}, "the page checks the size and checksum line, so --classic cannot go with --html"},
        {{"--html", "--fence"}, "a page holds the ASCII file as it is, so --fence cannot go with --html"},
    };
    for (const auto& [args, complaint] : cases) {
        SCOPED_TRACE(args[0]);
        // Valid input is waiting and must yield no output, so the arguments have to be judged
        // before any conversion. The files named in the cases need not exist: failing to open one
        // would give status 1, not 2.
        CommandResult result = batch(args, bytes_of("abc"));
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.errors, "asciiconv-batch: " + complaint + "\n" + usage);
        EXPECT_TRUE(result.output.empty());
    }
}

TEST(Batch, HelpAndVersionGoToStandardOutput)
{
    // --help is answered even after -d, and with status 0, without anything being decoded.
    CommandResult help = batch({"-d", "--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.errors, "");
    EXPECT_EQ(text_of(help.output).rfind("Usage: asciiconv-batch [-d|--decode]", 0), 0u);

    CommandResult version = batch({"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.errors, "");
    EXPECT_EQ(text_of(version.output), "asciiconv-batch " ASCIICONV_VERSION "\n");
}

// The interactive program takes no files: --help and --version answer on
// standard output, anything else is a one-line complaint and status 2, and
// no dialogue starts (the keys on standard input are not read).
TEST(Interactive, HelpVersionAndWrongArguments)
{
    // The output is given by its beginning only, so help text can grow without changing the table;
    // the errors are compared whole. An extra argument outranks --help, as the fourth row shows,
    // and control bytes are shown in caret form: ESC as ^[ and BEL as ^G.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string output_start;
        std::string errors;
    } cases[] = {
        {{"--help"}, 0, "Usage: asciiconv\n", ""},
        {{"--version"}, 0, "asciiconv " ASCIICONV_VERSION "\n", ""},
        {{"file"}, 2, "", "asciiconv: unexpected argument 'file'; it takes none (see 'asciiconv --help')\n"},
        {{"--help", "x"}, 2, "", "asciiconv: unexpected argument 'x'; it takes none (see 'asciiconv --help')\n"},
        {{"\x1b]0;x\a"}, 2, "", "asciiconv: unexpected argument '^[]0;x^G'; it takes none (see 'asciiconv --help')\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> argv = {ASCIICONV_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // The keys would carry the dialogue through a conversion if it did start, so a program
        // that wrongly went on would show it in its output and status instead of waiting for
        // input.
        CommandResult result = run_command({argv, bytes_of("OUT\rIN\rB\rN")});
        EXPECT_EQ(result.exit_status, c.status);
        EXPECT_EQ(text_of(result.output).substr(0, c.output_start.size()), c.output_start);
        // With an empty output_start the comparison above holds for any output at all. This line
        // closes that gap: standard output must be empty exactly when nothing is expected there.
        EXPECT_EQ(result.output.empty(), c.output_start.empty());
        EXPECT_EQ(result.errors, c.errors);
    }
    // Someone who tries to give this program files should learn from its help which command takes
    // them.
    EXPECT_NE(text_of(run_command({{ASCIICONV_BINARY, "--help"}, {}}).output).find("asciiconv-batch"), std::string::npos);
}

}  // namespace
}  // namespace asciiconv::testing
