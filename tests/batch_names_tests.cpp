// asciiconv-batch over several files at once: several INPUTs each to a file
// beside it, -t over many, the name a file carries restored with -N (and
// every name that is not a plain file name refused), and streams that hold
// several ASCII files one after another.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "support/batch_command.h"
#include "support/platform_files.h"
#include "support/reference_codec.h"

namespace asciiconv::testing {
namespace {

namespace fs = std::filesystem;

std::string whole_file(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes whole;
    for (const Bytes& part : parts)
        whole.insert(whole.end(), part.begin(), part.end());
    return whole;
}

// Every file under a directory, links as links, with what it holds.
std::map<std::string, std::string> tree_of(const std::string& directory)
{
    std::map<std::string, std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
        std::string name = fs::relative(entry.path(), directory).string();
        if (entry.is_symlink())
            tree[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            tree[name + "/"] = "";
        else
            tree[name] = whole_file(entry.path());
    }
    return tree;
}

// The ASCII file of `data` with a trailer line whose fields are written as
// they stand, and checked, so that a name may hold any form a hostile file
// could.
Bytes with_raw_fields(const Bytes& data, const std::string& fields)
{
    const std::string begin = "=asciiconv begin\r";
    Bytes file(begin.begin(), begin.end());
    const Bytes classic = reference_encode(data);
    file.insert(file.end(), classic.begin(), classic.end());
    std::string line = reference_earlier_trailer(data);
    line.pop_back();
    line += fields;
    line += " check=" + reference_check(line) + "\r";
    file.insert(file.end(), line.begin(), line.end());
    return file;
}

class BatchManyTest : public BatchTest {
protected:
    CommandResult batch_in(const std::string& directory, std::vector<std::string> args, const Bytes& input = {})
    {
        args.insert(args.begin(), BATCH);
        CommandRun run{args, input};
        run.directory = directory;
        return run_command(run);
    }
};

// Several INPUTs: each to its own file beside it, a failure told in one line
// and the others done, status 1 if any failed.
TEST_F(BatchManyTest, SeveralInputsEachToAFileBesideIt)
{
    const Bytes a = random_bytes(1000, 1), b = random_bytes(5, 2);
    const Bytes a_file = reference_batch_encode(a, "\n", -1, "a"), b_file = reference_batch_encode(b, "\n", -1, "b");
    struct Case {
        const char* what;
        std::map<std::string, std::string> before;
        std::vector<std::string> args;  // {dir}/ before each name not an option
        int status;
        std::string errors;
        std::map<std::string, std::string> after;  // of the files named here
    } cases[] = {
        {"all good, encoding", {{"a", text_of(a)}, {"b", text_of(b)}}, {"a", "b"}, 0, "",
         {{"a.asc", text_of(a_file)}, {"b.asc", text_of(b_file)}}},
        {"all good, decoding", {{"a.asc", text_of(a_file)}, {"b.asc", text_of(b_file)}}, {"-d", "a.asc", "b.asc"}, 0,
         "", {{"a", text_of(a)}, {"b", text_of(b)}}},
        {"one missing", {{"a", text_of(a)}, {"b", text_of(b)}}, {"a", "missing", "b"}, 1,
         "asciiconv-batch: {dir}/missing: cannot open: No such file or directory\n",
         {{"a.asc", text_of(a_file)}, {"b.asc", text_of(b_file)}, {"missing.asc", ""}}},
        {"one damaged", {{"a.asc", text_of(a_file)}, {"b.asc", text_of(with_byte(b_file, body_start(b_file) + 2, '0'))}},
         {"-d", "b.asc", "a.asc"}, 1, "asciiconv-batch: {dir}/b.asc: checksum mismatch: the data is damaged\n",
         {{"a", text_of(a)}, {"b", ""}}},
        {"two damaged, one line each",
         {{"a.asc", text_of(without_end_marker(reference_encode(a)))}, {"b.asc", "no header here"}},
         {"-d", "a.asc", "b.asc"}, 1,
         "asciiconv-batch: {dir}/a.asc: input ended at offset " + std::to_string(reference_encode(a).size() - 2) +
             " before the end marker\n"
         "asciiconv-batch: {dir}/b.asc: no header found (not an ASCII file?)\n",
         {{"a", ""}, {"b", ""}}},
        {"an existing output", {{"a", text_of(a)}, {"b", text_of(b)}, {"a.asc", "precious"}}, {"a", "b"}, 1,
         "asciiconv-batch: {dir}/a.asc: already exists (use -f to replace it)\n",
         {{"a.asc", "precious"}, {"b.asc", text_of(b_file)}}},
        {"an existing output with -f", {{"a", text_of(a)}, {"b", text_of(b)}, {"a.asc", "old"}}, {"-f", "a", "b"}, 0,
         "", {{"a.asc", text_of(a_file)}, {"b.asc", text_of(b_file)}}},
        {"decoding a name without .asc", {{"a.txt", text_of(a_file)}, {"b.asc", text_of(b_file)}, {".asc", "x"}},
         {"-d", "a.txt", ".asc", "b.asc"}, 1,
         "asciiconv-batch: {dir}/a.txt: has no name before a .asc or .html suffix to name its output (use -N for the name "
         "it carries)\n"
         "asciiconv-batch: {dir}/.asc: has no name before a .asc or .html suffix to name its output (use -N for the name "
         "it carries)\n",
         {{"b", text_of(b)}, {"a.txt", text_of(a_file)}, {"a", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory here;
        for (const auto& [name, content] : c.before)
            here.write_file(name, content);
        std::vector<std::string> args;
        for (const std::string& arg : c.args)
            args.push_back(arg[0] == '-' ? arg : here / arg);
        CommandResult result = batch(args);
        EXPECT_EQ(result.exit_status, c.status);
        EXPECT_EQ(result.errors, replace_dir(c.errors, here.path()));
        EXPECT_TRUE(result.output.empty());
        for (const auto& [name, content] : c.after) {
            EXPECT_EQ(here.read_file(name), content) << name;
            EXPECT_EQ(here.exists(name), !content.empty()) << name;
        }
        for (const auto& entry : fs::directory_iterator(here.path())) {
            std::string name = entry.path().filename().string();
            EXPECT_TRUE(c.before.count(name) || c.after.count(name)) << "a temporary is left: " << name;
        }
    }
}

// -t over many: silent and 0 when all are good, one line for each bad file;
// with -v a line for every file on standard output, the name each carries.
TEST_F(BatchManyTest, TestOverManyFiles)
{
    write("good.asc", reference_encode_with_trailer(random_bytes(100, 1), "report.pdf"));
    write("classic.asc", reference_encode(random_bytes(10, 2)));
    const Bytes bad_file = reference_encode_with_trailer(random_bytes(100, 3));
    write("bad.asc", with_byte(bad_file, body_start(bad_file) + 4, 'o'));
    write("plain.txt", bytes_of("hello\n"));
    const std::string good = path("good.asc"), classic = path("classic.asc"), bad = path("bad.asc"),
                      plain = path("plain.txt");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string output, errors;
    } cases[] = {
        {{"-t", good, classic}, 0, "", ""},
        {{"-t", good, bad, classic, plain}, 1, "",
         "asciiconv-batch: {dir}/bad.asc: checksum mismatch: the data is damaged\n"
         "asciiconv-batch: {dir}/plain.txt: no header found (not an ASCII file?)\n"},
        {{"-tv", good, classic}, 0, "{dir}/good.asc: OK, named 'report.pdf'\n{dir}/classic.asc: OK\n", ""},
        {{"-t", "-v", bad, good, "-"}, 1, "{dir}/good.asc: OK, named 'report.pdf'\nstandard input: OK\n",
         "asciiconv-batch: {dir}/bad.asc: checksum mismatch: the data is damaged\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        CommandResult result = batch(c.args, reference_encode(bytes_of("abc")));
        EXPECT_EQ(result.exit_status, c.status);
        EXPECT_EQ(text_of(result.output), replace_dir(c.output, dir));
        EXPECT_EQ(result.errors, replace_dir(c.errors, dir));
    }
}

// -N writes the file under the name it carries, in the current directory or
// -C DIR, whatever characters a plain name holds; never over an existing file
// without -f, and never through a link.
TEST_F(BatchManyTest, NamesAreRestoredWithN)
{
    const std::string names[] = {
        "report 2024 (final).pdf", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac.txt", "%41.txt", "in-dash-", "~tilde",
        "it's", "a:b", "CON", std::string(255, 'n'),
    };
    fs::create_directory(path("work"));
    fs::create_directory(path("out dir"));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Bytes data = random_bytes(name.size() * 7, 5);
        write("in", data);
        ASSERT_EQ(batch({"--name=" + name, "-f", "-o", path("in.asc"), path("in")}).exit_status, 0);
        CommandResult here = batch_in(path("work"), {"-d", "-N", path("in.asc")});
        EXPECT_EQ(here.exit_status, 0) << here.errors;
        EXPECT_EQ(here.errors, "");
        EXPECT_EQ(read(("work/" + name).c_str()), data);
        CommandResult there = batch({"-d", "--name", "-C", path("out dir"), path("in.asc")});
        EXPECT_EQ(there.exit_status, 0) << there.errors;
        EXPECT_EQ(read(("out dir/" + name).c_str()), data);
        fs::remove(path(("work/" + name).c_str()));
        EXPECT_TRUE(tree_of(path("work")).empty()) << "nothing but the file is left";
    }

    // An existing file, and a link under the name that leads to another.
    const std::string carried = "file.txt";
    write("in", bytes_of("new"));
    ASSERT_EQ(batch({"--name=" + carried, "-o", path("in.asc"), "-f", path("in")}).exit_status, 0);
    fs::create_directory(path("dest"));
    scratch.write_file("dest/file.txt", "old");
    CommandResult refused = batch({"-dN", "-C", path("dest"), path("in.asc")});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.errors, replace_dir("asciiconv-batch: {dir}/dest/file.txt: already exists (use -f to replace it)\n", dir));
    EXPECT_EQ(scratch.read_file("dest/file.txt"), "old");
    EXPECT_EQ(batch({"-dNf", "-C", path("dest"), path("in.asc")}).exit_status, 0);
    EXPECT_EQ(scratch.read_file("dest/file.txt"), "new");

    scratch.write_file("target", "precious");
    fs::remove(path("dest/file.txt"));
    fs::create_symlink(path("target"), path("dest/file.txt"));
    EXPECT_EQ(batch({"-dN", "-C", path("dest"), path("in.asc")}).exit_status, 1);
    EXPECT_TRUE(fs::is_symlink(path("dest/file.txt")));
    EXPECT_EQ(batch({"-dNf", "-C", path("dest"), path("in.asc")}).exit_status, 0);
    EXPECT_FALSE(fs::is_symlink(path("dest/file.txt"))) << "the link itself is replaced";
    EXPECT_EQ(scratch.read_file("dest/file.txt"), "new");
    EXPECT_EQ(scratch.read_file("target"), "precious");

    // A file that carries no name cannot be named by it.
    write("classic.asc", reference_encode(bytes_of("abc")));
    CommandResult unnamed = batch_in(path("dest"), {"-dN", path("classic.asc")});
    EXPECT_EQ(unnamed.exit_status, 1);
    EXPECT_EQ(unnamed.errors, replace_dir("asciiconv-batch: {dir}/classic.asc: carries no name, so -N cannot name "
                                          "its output (use -o)\n", dir));
    EXPECT_EQ(tree_of(path("dest")).size(), 1u);
}

// Names that are no plain base name, that would act on a terminal or show
// as another name, that hide the file or pass for an option, in every form
// the field may give them, are refused: status 1, one line that quotes the
// name and names the rule, and nothing written anywhere.
TEST_F(BatchManyTest, HostileNamesAreRefusedAndNothingIsWritten)
{
    const Bytes data = bytes_of("payload");
    const std::string abs = dir + "/abs";
    const std::string directory = "asciiconv-batch: {dir}/in.asc: the name it carries, ";
    struct Case {
        std::string field;  // as the trailer line writes it
        std::string shown;  // as the complaint shows it
        std::string reason;
    } cases[] = {
        {"..%2Fx", "'../x'", "it holds a directory separator"},
        {"%2E%2E%2fx", "'../x'", "it holds a directory separator"},
        {"../x", "'../x'", "it holds a directory separator"},
        {"%2F" + abs.substr(1), "'" + abs + "'", "it holds a directory separator"},
        {"a%2Fb", "'a/b'", "it holds a directory separator"},
        {"a%5Cb", "'a\\b'", "it holds a directory separator"},
        {"..%5C..%5Cx", "'..\\..\\x'", "it holds a directory separator"},
        {".", "'.'", "it names a directory"},
        {"..", "'..'", "it names a directory"},
        {"%2E%2E", "'..'", "it names a directory"},
        {"", "''", "it is empty"},
        {"a%00b", "'a'$'\\000''b'", "it holds a control character"},
        {"a%0Ab", "'a'$'\\n''b'", "it holds a control character"},
        {"%1B%5D0%3Bx%07", "$'\\033'']0;x'$'\\a'", "it holds a control character"},
        {"a%7F", "'a'$'\\177'", "it holds a control character"},
        {"a%C2%9B31m", "'a'$'\\302\\233''31m'", "it holds a control character"},
        {"a%9B31m", "'a'$'\\233''31m'", "it holds a control character"},
        {"evil%E2%80%AEtxt.exe", "'evil'$'\\342\\200\\256''txt.exe'",
         "it holds a bidi control character, which shows the name in another order"},
        {"a%E2%81%A6b", "'a'$'\\342\\201\\246''b'",
         "it holds a bidi control character, which shows the name in another order"},
        {"caf%E9", "'caf'$'\\351'", "it is not valid UTF-8"},
        {"a%FF%FE", "'a'$'\\377\\376'", "it is not valid UTF-8"},
        {std::string(256, 'n'), "'" + std::string(256, 'n') + "'", "it is longer than 255 bytes"},
        {".bashrc", "'.bashrc'", "it begins with '.', which hides the file"},
        {".forward", "'.forward'", "it begins with '.', which hides the file"},
        {"-rf", "'-rf'", "it begins with '-', which commands take for an option"},
        {"-", "'-'", "it begins with '-', which commands take for an option"},
    };
    fs::create_directory(path("work"));
    fs::create_directory(path("work/x"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        write("in.asc", with_raw_fields(data, " name=" + c.field));
        const auto before = tree_of(dir);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-dN", path("in.asc")}, {"-dN", "-C", "x", path("in.asc")}}) {
            CommandResult result = batch_in(path("work"), args);
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_EQ(result.errors, replace_dir(directory, dir) + c.shown + ", is refused: " + c.reason + "\n");
            EXPECT_EQ(tree_of(dir), before);
        }
        EXPECT_FALSE(fs::exists(abs));
    }

    // The rules are for names that come with a file: the user's own -o, like
    // --name when encoding, takes whatever name is typed.
    write("in.asc", with_raw_fields(data, ""));
    for (const char* name : {".hidden", "-dash", "evil\xe2\x80\xaetxt.exe", "caf\xe9", "a\x9b"}) {
        SCOPED_TRACE(name);
        CommandResult result = batch({"-d", "-o", path(name), path("in.asc")});
        EXPECT_EQ(result.exit_status, 0) << result.errors;
        EXPECT_EQ(read(name), data);
        write("named", data);
        CommandResult encoded = batch({std::string("--name=") + name, "-o", path("named.asc"), "-f", path("named")});
        EXPECT_EQ(encoded.exit_status, 0) << encoded.errors;
        EXPECT_NE(text_of(read("named.asc")).find(" name="), std::string::npos);
    }
}

// -N never writes over a file that the run reads, whatever name stands for
// it: the saved mail that carries its own name, the same file through -C DIR
// or a hard link, standard input, an INPUT still to be read, a part of the
// set being joined. With -f or without, one line says so about that file,
// which is left as it was; the other files of the run are written.
TEST_F(BatchManyTest, MinusNNeverWritesOverItsOwnInput)
{
    const Bytes data = random_bytes(3000, 11);
    const auto mail_carrying = [&](const char* name) {
        return joined({bytes_of("From: someone\nSubject: a file\n\n"), reference_batch_encode(data, "\n", -1, name)});
    };
    fs::create_directory(path("out"));
    struct Case {
        const char* what;
        std::map<std::string, Bytes> files;  // written first, each kept as it is
        std::vector<std::string> args;       // {dir} for the test's directory
        const char* stdin_file;              // standard input from this file, or none
        const char* hard_link;               // made here to mail.eml, or none
        const char* shown;                   // the file the complaint is about
        std::map<std::string, Bytes> made;   // what the run writes besides
    } cases[] = {
        {"the name it carries", {{"mail.eml", mail_carrying("mail.eml")}}, {"-dN", "mail.eml"}, nullptr, nullptr, "mail.eml", {}},
        {"-C DIR of the input", {{"mail.eml", mail_carrying("mail.eml")}}, {"-dN", "-C", "{dir}", "{dir}/mail.eml"},
         nullptr, nullptr, "{dir}/mail.eml", {}},
        {"a hard link", {{"mail.eml", mail_carrying("copy.eml")}}, {"-dN", "-C", "out", "mail.eml"}, nullptr,
         "out/copy.eml", "out/copy.eml", {}},
        {"standard input", {{"mail.eml", mail_carrying("mail.eml")}}, {"-dN"}, "mail.eml", nullptr, "mail.eml", {}},
        {"an INPUT still to be read", {{"a.eml", mail_carrying("b.eml")}, {"b.eml", mail_carrying("b.out")}},
         {"-dN", "a.eml", "b.eml"}, nullptr, nullptr, "b.eml", {{"b.out", data}}},
    };
    for (const Case& c : cases) {
        for (bool force : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (force ? ", -f" : ""));
            for (const auto& entry : fs::directory_iterator(dir))
                fs::remove_all(entry.path());
            fs::create_directory(path("out"));
            for (const auto& [name, content] : c.files)
                write(name.c_str(), content);
            if (c.hard_link)
                fs::create_hard_link(path("mail.eml"), path(c.hard_link));
            CommandRun run{{BATCH}};
            for (const std::string& arg : c.args)
                run.argv.push_back(replace_dir(arg, dir));
            if (force)
                run.argv.push_back("-f");
            const std::string stdin_path = c.stdin_file ? path(c.stdin_file) : "";
            run.stdin_path = c.stdin_file ? stdin_path.c_str() : nullptr;
            run.directory = dir;
            CommandResult result = run_command(run);
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_EQ(result.errors, "asciiconv-batch: " + replace_dir(c.shown, dir) + ": is the input file too\n");
            for (const auto& [name, content] : c.files)
                EXPECT_EQ(read(name.c_str()), content) << name;
            for (const auto& [name, content] : c.made)
                EXPECT_EQ(read(name.c_str()), content) << name;
            const std::size_t expected = c.files.size() + c.made.size() + (c.hard_link ? 1 : 0) + 1;  // and out
            EXPECT_EQ(tree_of(dir).size(), expected) << "nothing else is left";
        }
    }

    // A set whose parts carry the name of one of them.
    for (const auto& entry : fs::directory_iterator(dir))
        fs::remove_all(entry.path());
    write("whole", data);
    ASSERT_EQ(batch({"--split", "4K", "--name=in.002.asc", "-o", path("in"), path("whole")}).exit_status, 0);
    ASSERT_TRUE(fs::exists(path("in.002.asc")));
    const Bytes second = read("in.002.asc");
    CommandResult joined_set = batch({"-dNf", "-C", dir, path("in.001.asc"), path("in.002.asc")});
    EXPECT_EQ(joined_set.exit_status, 1);
    EXPECT_EQ(joined_set.errors, "asciiconv-batch: " + dir + "/in.002.asc: is the input file too\n");
    EXPECT_EQ(read("in.002.asc"), second);
}

// A stream that holds several ASCII files, with text between them as a
// mailbox has, or joined by cat with nothing between: -t checks each, -d -N
// writes each under its name, -d alone writes the first and says more follow.
TEST_F(BatchManyTest, AStreamOfThreeFiles)
{
    const Bytes one = random_bytes(1000, 1), two = random_bytes(2, 2), three = random_bytes(300, 3);
    const Bytes files[] = {reference_encode_with_trailer(one, "one"), reference_encode_with_trailer(two, "two.bin"),
                           reference_encode_with_trailer(three, "three")};
    const std::string mail = "From: someone\nSubject: files\n\n";
    const Bytes mailbox = joined({bytes_of(mail), files[0], bytes_of("\n" + mail), files[1],
                                  bytes_of("\n-- \nbye\n" + mail), files[2]});
    for (const Bytes& stream : {mailbox, joined({files[0], files[1], files[2]})}) {
        ScratchDirectory here;
        CommandResult tested = batch({"-tv"}, stream);
        EXPECT_EQ(tested.exit_status, 0) << tested.errors;
        EXPECT_EQ(text_of(tested.output), "standard input: OK, named 'one'\n"
                                          "standard input (file 2): OK, named 'two.bin'\n"
                                          "standard input (file 3): OK, named 'three'\n");

        CommandResult restored = batch({"-dN", "-C", here.path()}, stream);
        EXPECT_EQ(restored.exit_status, 0) << restored.errors;
        EXPECT_EQ(here.read_file("one"), text_of(one));
        EXPECT_EQ(here.read_file("two.bin"), text_of(two));
        EXPECT_EQ(here.read_file("three"), text_of(three));

        CommandResult first = batch({"-d"}, stream);
        EXPECT_EQ(first.exit_status, 0);
        EXPECT_EQ(first.output, one);
        EXPECT_EQ(first.errors, "asciiconv-batch: standard input: warning: more ASCII files follow the first, which "
                                "alone was written (-N writes each under the name it carries)\n");
    }

    // The classic files of the interactive program, joined: no trailer line
    // stands between the end marker of one and the header of the next.
    Bytes classics = joined({reference_encode(one), reference_encode(two), reference_encode(three)});
    EXPECT_EQ(text_of(batch({"-tv"}, classics).output),
              "standard input: OK\nstandard input (file 2): OK\nstandard input (file 3): OK\n");

    // A damaged second file stops the stream there, named by its number.
    Bytes damaged = joined({files[0], with_byte(files[1], body_start(files[1]) + 1, 'o'), files[2]});
    CommandResult bad = batch({"-t"}, damaged);
    EXPECT_EQ(bad.exit_status, 1);
    EXPECT_EQ(bad.errors, "asciiconv-batch: standard input (file 2): checksum mismatch: the data is damaged\n");
    ScratchDirectory here;
    EXPECT_EQ(batch({"-dN", "-C", here.path()}, damaged).exit_status, 1);
    EXPECT_EQ(here.read_file("one"), text_of(one));
    EXPECT_FALSE(here.exists("two.bin"));
}

}  // namespace
}  // namespace asciiconv::testing
