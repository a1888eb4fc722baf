// The files room's CommittedOutput as a program uses it, in a child process
// of the test's own: several outputs open at once, each with its temporary,
// and an ending signal while they are written, which must remove every one
// of them and leave what stood under their names as it was. Where the build
// makes temporaries with no name (Linux, O_TMPFILE) nothing of theirs can
// be seen, and the names alone are checked; the build that takes the way of
// the other POSIX systems (ASCIICONV_NAMED_TEMPORARIES) names each one
// beside its output until the signal.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "files/committed_output.h"
#include "support/scratch_directory.h"

namespace asciiconv::testing {
namespace {

// In the child: opens `count` outputs, writes into each, says how many
// names stand in the directory by its exit status if no signal came, or
// is ended by `signal` raised with every output still open.
[[noreturn]] void write_outputs_and_end(const ScratchDirectory& scratch, int count, bool replace, int signal)
{
    std::vector<std::unique_ptr<files::CommittedOutput>> outputs;
    for (int i = 0; i < count; ++i) {
        auto opening = files::CommittedOutput::open((scratch / ("out" + std::to_string(i))).c_str(), replace);
        if (!opening.output)
            ::_exit(100);
        for (int b = 0; b < 1000; ++b)
            opening.output->sink().put(static_cast<unsigned char>(b));
        outputs.push_back(std::move(opening.output));
    }
    ::raise(signal);
    ::_exit(101);
}

TEST(CommittedOutput, AnEndingSignalRemovesTheTemporaryOfEveryOutputStillOpen)
{
    struct Case {
        int outputs;
        bool older;  // older files under the names, replaced by -f
        int signal;
    } cases[] = {{1, false, SIGTERM}, {2, false, SIGTERM}, {2, true, SIGINT}, {5, true, SIGHUP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.outputs) + " outputs" + (c.older ? " over older files" : ""));
        ScratchDirectory scratch;
        std::set<std::string> before;
        for (int i = 0; c.older && i < c.outputs; ++i) {
            scratch.write_file("out" + std::to_string(i), "older");
            before.insert("out" + std::to_string(i));
        }
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            write_outputs_and_end(scratch, c.outputs, c.older, c.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.signal);
        EXPECT_EQ(names_in(scratch.path()), before);
        for (const std::string& name : before)
            EXPECT_EQ(scratch.read_file(name), "older");
    }
}

// The same outputs, seen while they are written: with temporaries under
// names of their own, one for each output stands beside the outputs.
TEST(CommittedOutput, EachOutputOpenAtOnceHasATemporaryOfItsOwn)
{
    if (!ASCIICONV_NAMED_TEMPORARIES)
        GTEST_SKIP() << "this build makes temporaries with no name, which a directory does not show";
    ScratchDirectory scratch;
    std::vector<std::unique_ptr<files::CommittedOutput>> outputs;
    for (int i = 0; i < 3; ++i) {
        auto opening = files::CommittedOutput::open((scratch / ("out" + std::to_string(i))).c_str(), false);
        ASSERT_TRUE(opening.output);
        outputs.push_back(std::move(opening.output));
    }
    std::set<std::string> names = names_in(scratch.path());
    EXPECT_EQ(names.size(), 3u);
    for (const std::string& name : names)
        EXPECT_EQ(name.rfind(".out", 0), 0u) << name;
    ASSERT_EQ(outputs[1]->commit(), files::OutputStatus::OK);
    outputs.clear();
    EXPECT_EQ(names_in(scratch.path()), (std::set<std::string>{"out1"}));
}

}  // namespace
}  // namespace asciiconv::testing
