// asciiconv-batch --split as a run that is killed or fails meets it: the
// parts have no names until the final step puts them all in place, so a
// kill before it leaves nothing beside the output; a final step that fails
// part way puts every older part back as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <map>
#include <set>
#include <sys/ioctl.h>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "support/batch_command.h"

namespace asciiconv::testing {
namespace {

namespace fs = std::filesystem;

// How many regular files in `directory` the process holds open, named or not.
int files_held_in(pid_t pid, const std::string& directory)
{
    int held = 0;
    std::error_code failure;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", failure)) {
        std::string target = fs::read_symlink(entry.path(), failure);
        if (target.starts_with(directory + "/") && fs::is_regular_file(entry.path(), failure))
            ++held;
    }
    return held;
}

bool makes_files_without_a_name(const std::string& directory)
{
    int probe = ::open(directory.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0)
        return false;
    ::close(probe);
    return true;
}

// A run killed outright (kill -9, the OOM killer) while it writes the parts:
// no handler runs, and nothing is left beside the output, neither a part nor
// a place for them; older parts under the names stay as they were.
TEST_F(BatchTest, AKilledSplitLeavesNothingBesideTheOutput)
{
    if (ASCIICONV_NAMED_TEMPORARIES)
        GTEST_SKIP() << "this build makes every temporary under a name of its own, as systems without O_TMPFILE do";
    if (!makes_files_without_a_name(dir))
        GTEST_SKIP() << dir << " is on a file system that makes no files without a name (O_TMPFILE)";
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "-f over older parts" : "no parts before");
        std::map<std::string, std::string> before = {{"fifo", ""}};
        if (force) {
            for (const char* name : {"out.001.asc", "out.002.asc"}) {
                scratch.write_file(name, std::string("older ") + name);
                before[name] = std::string("older ") + name;
            }
        }
        CommandRun run{{BATCH, "--split", "4K", "-o", path("out")}};
        if (force)
            run.argv.push_back("-f");
        const std::string fifo = path("fifo");
        run.stdin_path = fifo.c_str();
        // Held open for writing here, so that the program waits for more.
        int feed = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(feed, 0);
        RunningCommand running(run);
        const Bytes some = random_bytes(20000, 1);  // four parts' worth and some of a fifth
        ASSERT_EQ(::write(feed, some.data(), some.size()), static_cast<ssize_t>(some.size()));
        bool writing = false;
        for (int i = 0; i < 5000 && !writing; ++i) {
            int unread = 1;
            writing = files_held_in(running.pid(), dir) >= 1 && ::ioctl(feed, FIONREAD, &unread) == 0 && unread == 0;
            if (!writing)
                ::usleep(2000);
        }
        ASSERT_TRUE(writing);
        ::usleep(50000);  // into its wait for the next bytes
        ::kill(running.pid(), SIGKILL);
        EXPECT_EQ(running.finish().exit_status, 128 + SIGKILL);
        ::close(feed);
        std::set<std::string> expected;
        for (const auto& [name, content] : before) {
            expected.insert(name);
            if (name != "fifo") {
                EXPECT_EQ(scratch.read_file(name), content) << name;
            }
        }
        EXPECT_EQ(names_in(dir), expected);
    }
}

// Whether this run may set a file immutable here (root, on a file system
// that has the flag): then neither a rename nor a link can replace it.
bool set_immutable(const std::string& file, bool immutable)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// With -f, a part's name that cannot be replaced (a directory, an immutable
// file) fails the final step wherever it stands among the names: the run
// says so in one line, and every older part is back under its name as it
// was, nothing new and nothing else left beside them.
TEST_F(BatchTest, AFailedFinalStepPutsEveryOldPartBack)
{
    const Bytes whole = random_bytes(14000, 2);  // four parts of 4K
    const char* const parts[] = {"in.001.asc", "in.002.asc", "in.003.asc", "in.004.asc"};
    for (bool directory : {true, false}) {
        for (const char* obstacle : {parts[0], parts[2], parts[3]}) {
            SCOPED_TRACE(std::string(directory ? "a directory" : "an immutable file") + " at " + obstacle);
            for (const std::string& name : names_in(dir)) {
                set_immutable(path(name.c_str()), false);
                fs::remove_all(path(name.c_str()));
            }
            write("in", whole);
            for (const char* name : parts) {
                if (name == obstacle && directory)
                    fs::create_directory(path(name));
                else
                    scratch.write_file(name, std::string("older ") + name);
            }
            if (!directory && !set_immutable(path(obstacle), true))
                GTEST_SKIP() << "no file can be made immutable here (not root, or no such flag on " << dir << ")";
            CommandResult result = batch({"--split", "4K", "-f", path("in")});
            if (!directory)
                set_immutable(path(obstacle), false);
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_TRUE(result.errors.starts_with("asciiconv-batch: " + path(obstacle) + ": cannot create: "))
                << result.errors;
            EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
            std::set<std::string> expected(std::begin(parts), std::end(parts));
            expected.insert("in");
            EXPECT_EQ(names_in(dir), expected);
            for (const char* name : parts) {
                if (name == obstacle && directory) {
                    EXPECT_TRUE(fs::is_directory(path(name)));
                    EXPECT_TRUE(fs::is_empty(path(name)));
                } else {
                    EXPECT_EQ(scratch.read_file(name), std::string("older ") + name) << name;
                }
            }
        }
    }
}

// A set of more parts than the program may hold files open: the members
// past what it can hold without a name go into its directory beside the
// names, and the set is as whole as ever, put in place as one; a final step
// that fails puts back the older parts of either kind.
TEST_F(BatchTest, MorePartsThanOpenFilesStillMakeOneSet)
{
    if (run_command({{"prlimit", "--nofile=40:40", "true"}}).exit_status != 0)
        GTEST_SKIP() << "prlimit cannot lower the limit on open files here";
    const Bytes whole = random_bytes(300000, 3);  // over 100 parts of 4K
    write("in", whole);
    const std::vector<std::string> split = {"prlimit", "--nofile=40:40", BATCH, "--split", "4K", path("in")};
    CommandResult made = run_command({split});
    ASSERT_EQ(made.exit_status, 0) << made.errors;
    std::set<std::string> parts = names_in(dir);
    parts.erase("in");
    ASSERT_GT(parts.size(), 100u);
    std::vector<std::string> joined_args = {"-d"};
    for (const std::string& name : parts)
        joined_args.push_back(path(name.c_str()));
    CommandResult joined = batch(joined_args);
    EXPECT_EQ(joined.exit_status, 0) << joined.errors;
    EXPECT_TRUE(joined.output == whole);

    // Again with -f, over the parts just made, a directory under the last name.
    std::map<std::string, std::string> older;
    for (const std::string& name : parts)
        older[name] = scratch.read_file(name);
    const std::string last = *parts.rbegin();
    fs::remove(path(last.c_str()));
    fs::create_directory(path(last.c_str()));
    write("in", random_bytes(300000, 4));
    std::vector<std::string> again = split;
    again.push_back("-f");
    CommandResult refused = run_command({again});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_TRUE(refused.errors.starts_with("asciiconv-batch: " + path(last.c_str()) + ": cannot create: "))
        << refused.errors;
    std::set<std::string> expected = parts;
    expected.insert("in");
    EXPECT_EQ(names_in(dir), expected);
    for (const std::string& name : parts) {
        if (name != last) {
            EXPECT_TRUE(scratch.read_file(name) == older[name]) << name;
        }
    }
}

}  // namespace
}  // namespace asciiconv::testing
