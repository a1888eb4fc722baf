// The shell completions of asciiconv-batch: every option that its --help
// lists is offered by each of them, and each shell, run for real, completes
// the values and names that the options take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_command.h"

#if !defined(ASCIICONV_COMPLETIONS) || !defined(ASCIICONV_ZSH_COMPLETE)
#error "ASCIICONV_COMPLETIONS must name the directory of the completion files, ASCIICONV_ZSH_COMPLETE zsh's driver"
#endif

namespace asciiconv::testing {
namespace {

const std::string COMPLETIONS = ASCIICONV_COMPLETIONS;

using Words = std::set<std::string>;

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The options of --help: each line of the option list begins with them,
// indented a little, before the two blanks that start its explanation
// ("-o, --output FILE", "--line-end=cr|lf|crlf"); the lines that go on with
// an explanation are indented further.
Words options_of_the_help()
{
    CommandResult help = batch({"--help"});
    EXPECT_EQ(help.exit_status, 0);
    Words options;
    for (const std::string& line : lines_of(text_of(help.output))) {
        std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || start > 8 || line[start] != '-')
            continue;
        std::istringstream column(line.substr(start, line.find("  ", start) - start));
        for (std::string word; std::getline(column >> std::ws, word, ' ');) {
            std::size_t name = word.find_first_not_of('-');
            if (name == 0 || name == std::string::npos)
                continue;  // a value such as FILE
            std::size_t end = word.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                     "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-", name);
            options.insert(word.substr(0, end));  // "-o," and "--line-end=cr|lf|crlf" end early
        }
    }
    return options;
}

bool have(const char* shell)
{
    return std::system((std::string("command -v ") + shell + " >/dev/null 2>&1").c_str()) == 0;
}

Words words_of(const Bytes& output)
{
    Words words;
    for (const std::string& line : lines_of(text_of(output)))
        words.insert(line.substr(0, line.find('\t')));  // fish adds a tab and the description
    return words;
}

// How each file names an option: bash and zsh as it is typed, fish as
// "-s o" and "-l output".
std::string as_fish_writes(const std::string& option)
{
    return option.starts_with("--") ? "-l " + option.substr(2) : "-s " + option.substr(1);
}

bool names_option(const std::string& text, const std::string& option)
{
    const std::string before = " \t\n'\"{,()|";
    const std::string after = " \t\n'\"},)|=+[";
    for (std::size_t at = text.find(option); at != std::string::npos; at = text.find(option, at + 1)) {
        std::size_t next = at + option.size();
        if ((at == 0 || before.find(text[at - 1]) != std::string::npos) &&
            (next == text.size() || after.find(text[next]) != std::string::npos))
            return true;
    }
    return false;
}

TEST(Completion, EveryFileOffersEveryOptionOfTheHelp)
{
    Words options = options_of_the_help();
    ASSERT_TRUE(options.count("--help") && options.count("-o")) << "the help's option list was not found";
    struct File {
        const char* name;
        bool fish;
    };
    for (File file : {File{"asciiconv-batch.bash", false}, File{"_asciiconv-batch", false},
                      File{"asciiconv-batch.fish", true}}) {
        std::string text = file_text(COMPLETIONS + "/" + file.name);
        ASSERT_FALSE(text.empty()) << file.name;
        for (const std::string& option : options)
            EXPECT_TRUE(names_option(text, file.fish ? as_fish_writes(option) : option))
                << file.name << " does not offer " << option;
    }
}

class CompletionTest : public BatchTest {
protected:
    void SetUp() override
    {
        write("a b", {});
        write("-x", {});
        write("notes.asc", {});
        ASSERT_EQ(std::system(("mkdir '" + path("sub") + "'").c_str()), 0);
    }
};

// The words after asciiconv-batch as bash hands them to the function: it
// splits "--line-end=c" into "--line-end", "=" and "c".
struct BashCase {
    std::vector<std::string> words;
    Words replies;
};

TEST_F(CompletionTest, BashCompletesOptionsValuesAndNames)
{
    if (!have("bash"))
        GTEST_SKIP() << "bash is not installed";
    const Words files = {"a b", "-x", "notes.asc", "sub"};
    const BashCase cases[] = {
        {{"--li"}, {"--line-end="}},
        {{"--line-end", "="}, {"cr", "lf", "crlf"}},
        {{"--line-end", "=", "c"}, {"cr", "crlf"}},
        {{"--line-end", ""}, {"cr", "lf", "crlf"}},
        {{"--line-end=l"}, {"lf"}},
        {{"-o", ""}, files},
        {{"--output", "=", "n"}, {"notes.asc"}},
        {{"-d", ""}, files},
        {{"-d", "no"}, {"notes.asc"}},
        {{"-C", ""}, {"sub"}},
        {{"-w", ""}, {}},
        {{"--split", ""}, {}},
        {{"--name", ""}, files},  // --name alone is -N; an INPUT follows
        {{"--directory", ""}, {"sub"}},
        {{"--n"}, {"--name", "--name=", "--no-name"}},
        {{"--", "-"}, {"-x"}},
        {{"-d", "--", "--classic", ""}, files},
        {{"--cl"}, {"--classic"}},
    };
    const std::string script = "source \"$1\"; shift; COMP_WORDS=(asciiconv-batch \"$@\"); COMP_CWORD=$#; "
                               "_asciiconv_batch; printf '%s\\n' \"${COMPREPLY[@]}\"";
    for (const BashCase& c : cases) {
        std::vector<std::string> argv = {"bash", "-c", script, "bash", COMPLETIONS + "/asciiconv-batch.bash"};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        CommandRun run{argv};
        run.directory = dir;
        CommandResult result = run_command(run);
        SCOPED_TRACE(::testing::PrintToString(c.words));
        EXPECT_EQ(result.errors, "");
        Words replies = words_of(result.output);
        replies.erase("");
        EXPECT_EQ(replies, c.replies);
    }
}

TEST_F(CompletionTest, BashOffersEveryOptionOfTheHelpForADash)
{
    if (!have("bash"))
        GTEST_SKIP() << "bash is not installed";
    CommandRun run{{"bash", "-c",
                    "source \"$1\"; COMP_WORDS=(asciiconv-batch -); COMP_CWORD=1; _asciiconv_batch; "
                    "printf '%s\\n' \"${COMPREPLY[@]%=}\"",
                    "bash", COMPLETIONS + "/asciiconv-batch.bash"}};
    Words offered = words_of(run_command(run).output);
    for (const std::string& option : options_of_the_help())
        EXPECT_TRUE(offered.count(option)) << option;
}

// fish's own `complete -C` gives what a Tab would, with the descriptions.
TEST_F(CompletionTest, FishCompletesOptionsValuesAndNames)
{
    if (!have("fish"))
        GTEST_SKIP() << "fish is not installed";
    auto complete = [&](const std::string& line) {
        CommandRun run{{"fish", "--no-config", "-c", "source $argv[1]; complete -C $argv[2]",
                        COMPLETIONS + "/asciiconv-batch.fish", "asciiconv-batch " + line}};
        run.directory = dir;
        CommandResult result = run_command(run);
        EXPECT_EQ(result.errors, "") << line;
        return words_of(result.output);
    };
    EXPECT_EQ(complete("--line-end="), (Words{"--line-end=cr", "--line-end=lf", "--line-end=crlf"}));
    EXPECT_EQ(complete("--line-end "), (Words{"cr", "lf", "crlf"}));
    EXPECT_EQ(complete("-o no"), (Words{"notes.asc"}));
    EXPECT_EQ(complete("-d no"), (Words{"notes.asc"}));
    EXPECT_EQ(complete("--name no"), (Words{"notes.asc"}));  // --name alone is -N
    EXPECT_EQ(complete("-C s"), (Words{"sub/"}));
    Words offered = complete("--");
    Words short_offered = complete("-");
    for (const std::string& option : options_of_the_help())
        EXPECT_TRUE(offered.count(option) || short_offered.count(option)) << option;
}

// zsh completes on its line editor only: support/zsh_complete.zsh types the
// line and a Tab into an interactive zsh on a pseudo-terminal and gives back
// the screen, as words.
TEST_F(CompletionTest, ZshCompletesOptionsValuesAndNames)
{
    if (!have("zsh"))
        GTEST_SKIP() << "zsh is not installed";
    auto screen = [&](const std::string& line) {
        CommandRun run{{"zsh", "-f", ASCIICONV_ZSH_COMPLETE, COMPLETIONS, line}};
        run.directory = dir;
        run.timeout_ms = 30000;
        CommandResult result = run_command(run);
        EXPECT_EQ(result.exit_status, 0) << line << ": " << result.errors;
        return text_of(result.output);
    };
    auto words = [](const std::string& text) {
        Words words;
        std::istringstream in(text);
        for (std::string word; in >> word;)
            words.insert(word);
        return words;
    };
    Words line_ends = words(screen("--line-end="));
    for (const char* value : {"cr", "lf", "crlf"})
        EXPECT_TRUE(line_ends.count(value)) << value;
    EXPECT_NE(screen("-C ").find("asciiconv-batch -C sub/"), std::string::npos);
    EXPECT_NE(screen("-o no").find("asciiconv-batch -o notes.asc"), std::string::npos);
    EXPECT_NE(screen("-d no").find("asciiconv-batch -d notes.asc"), std::string::npos);
    Words offered = words(screen("-"));
    for (const std::string& option : options_of_the_help())
        EXPECT_TRUE(offered.count(option)) << option;
}

}  // namespace
}  // namespace asciiconv::testing
