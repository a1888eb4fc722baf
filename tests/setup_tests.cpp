// scripts/setup, the first step of the README's two commands, on a machine
// made of stand-ins: dpkg-query answers from a list of installed packages,
// apt-get and sudo write down how they were called (and what reached
// apt-get's standard input), id says who runs it.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/run_command.h"
#include "support/scratch_directory.h"

#ifndef ASCIICONV_SETUP_SCRIPT
#error "ASCIICONV_SETUP_SCRIPT must name scripts/setup"
#endif

namespace asciiconv::testing {
namespace {

struct Machine {
    // Decides whether dpkg-query and apt-get exist. Tests use designated initializers, which must
    // follow the order of these fields.
    bool debian = true;
    const char* installed = "";  // the packages dpkg-query reports installed
    const char* uid = "0";
    bool sudo = false;
    bool cmake = true;           // on a system without apt-get
};

struct SetupRun {
    int exit_status;
    std::string output;
    std::string errors;
    std::string calls;  // apt-get's and sudo's, a line each
};

class SetupTest : public ::testing::Test {
protected:
    // Each machine in a directory of its own.
    void tool(const std::string& name, const std::string& body) const
    {
        // `setup` must have made the bin directory of the current `machine_` before this is
        // called.
        scratch.write_file(machine_ + "/bin/" + name, "#!/bin/sh\n" + body);
        ASSERT_EQ(chmod((scratch / machine_ + "/bin/" + name).c_str(), 0755), 0);
    }

    SetupRun setup(const Machine& machine, const std::string& arguments = "")
    {
        // The counter goes up with each call, so a test that calls `setup` in a loop never sees
        // the tools or the log of an earlier run.
        machine_ = "machine" + std::to_string(++machines_);
        const std::string home = scratch / machine_;
        EXPECT_EQ(mkdir(home.c_str(), 0755), 0);
        EXPECT_EQ(mkdir((home + "/bin").c_str(), 0755), 0);
        const std::string log = home + "/calls";
        tool("id", std::string("echo ") + machine.uid + "\n");
        tool("env", "exec /usr/bin/env \"$@\"\n");
        tool("g++", "");
        tool("make", "");
        if (machine.cmake)
            tool("cmake", "");
        if (machine.debian) {
            scratch.write_file(machine_ + "/installed", std::string(machine.installed) + "\n");
            // The loop leaves the last argument in `package`, and -x matches a whole line, so
            // "make" is not found in "cmake". Absolute paths are needed because /bin is not on the
            // PATH.
            tool("dpkg-query", "for word; do package=$word; done\n"
                               "/bin/grep -qx \"$package\" '" + home + "/installed' || exit 1\n"
                               "printf installed\n");
            // The first line logs the arguments. The second logs standard input only if it is not
            // empty, so input that leaks to apt-get shows up as an additional line in `calls`.
            tool("apt-get", "echo \"apt-get $*\" >> '" + log + "'\n"
                            "keys=$(/bin/cat); [ -z \"$keys\" ] || echo \"apt-get read: $keys\" >> '" + log + "'\n");
        }
        // The log gets "sudo" before the command it runs adds its own line, which shows that the
        // command went through sudo.
        if (machine.sudo)
            tool("sudo", "echo sudo >> '" + log + "'\nexec \"$@\"\n");
        // $1 is unquoted on purpose: "--tests --tests" becomes two words and an empty string
        // becomes no argument at all.
        CommandResult result = run_command(
            {{"/bin/sh", "-c", "PATH='" + home + "/bin' exec /bin/sh \"$0\" $1", ASCIICONV_SETUP_SCRIPT, arguments},
             bytes_of("keys for the program")});
        return {result.exit_status, text_of(result.output), result.errors, scratch.read_file(machine_ + "/calls")};
    }

    ScratchDirectory scratch;
    std::string machine_;
    int machines_ = 0;
};

// The first five are what the build alone needs; the rest matter only with --tests. `setup` adds
// the last newline.
const char* const EVERYTHING = "g++\ncmake\nmake\nlibxxhash-dev\nlibisal-dev\nlibgtest-dev\nstrace\nxz-utils\ntar\ncoreutils\ncmark";
const char* const UPDATE = "apt-get -q -o DPkg::Lock::Timeout=600 update\n";
// No newline at the end, unlike `UPDATE`, because tests append the package names.
const char* const INSTALL = "apt-get -q -y -o DPkg::Lock::Timeout=600 install --no-install-recommends";

TEST_F(SetupTest, DoesNothingQuietlyWhenAllIsThere)
{
    for (const char* arguments : {"", "--tests"}) {
        SetupRun run = setup({.installed = EVERYTHING}, arguments);
        EXPECT_EQ(run.exit_status, 0) << run.errors;
        EXPECT_EQ(run.output + run.errors + run.calls, "") << arguments;
    }
}

TEST_F(SetupTest, InstallsWhatIsMissingAndSaysSo)
{
    // Four packages are left out of the list, and they are expected in the order in which they
    // stand in `EVERYTHING`.
    SetupRun run = setup({.installed = "g++\ncmake\nmake\nlibgtest-dev\ntar\ncoreutils\ncmark"}, "--tests");
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(run.output, "scripts/setup: installing libxxhash-dev libisal-dev strace xz-utils\n");
    // No key on its standard input reaches apt-get: they are the program's.
    EXPECT_EQ(run.calls, std::string(UPDATE) + INSTALL + " libxxhash-dev libisal-dev strace xz-utils\n");
}

TEST_F(SetupTest, TheBuildAloneNeedsNoTestTools)
{
    SetupRun run = setup({.installed = "g++\ncmake\nmake\nlibxxhash-dev\nlibisal-dev"});
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(run.output + run.calls, "");
}

TEST_F(SetupTest, AUserInstallsThroughSudoOrIsToldWhatToInstall)
{
    // A g++ command is on the PATH of every machine, yet it counts as missing here: with
    // dpkg-query present, the package list decides. Update and install each go through a sudo of
    // their own.
    SetupRun with_sudo = setup({.installed = "cmake\nmake\nlibxxhash-dev\nlibisal-dev", .uid = "1000", .sudo = true});
    EXPECT_EQ(with_sudo.exit_status, 0) << with_sudo.errors;
    EXPECT_EQ(with_sudo.calls, std::string("sudo\n") + UPDATE + "sudo\n" + INSTALL + " g++\n");

    SetupRun without = setup({.installed = "cmake\nmake", .uid = "1000"});
    EXPECT_EQ(without.exit_status, 1);
    EXPECT_EQ(without.errors, "scripts/setup: missing: g++ libxxhash-dev libisal-dev; install them as root "
                              "(apt-get install g++ libxxhash-dev libisal-dev)\n");
    // Without sudo, not even the update is tried.
    EXPECT_EQ(without.calls, "");
}

TEST_F(SetupTest, OtherSystemsAreLeftToTheReadme)
{
    SetupRun complete = setup({.debian = false});
    EXPECT_EQ(complete.exit_status, 0) << complete.errors;
    EXPECT_EQ(complete.output + complete.errors, "");

    // With no package list to ask, a missing command is what the script notices, and it points to
    // the README without naming a package command.
    SetupRun lacking = setup({.debian = false, .cmake = false});
    EXPECT_EQ(lacking.exit_status, 1);
    EXPECT_EQ(lacking.errors, "scripts/setup: cmake is missing; the README names the packages to install "
                              "on this system\n");
}

TEST_F(SetupTest, RefusesWordsItDoesNotKnow)
{
    // A near miss, a repeated option and a bare word. Everything is installed, so status 2 can
    // only come from the arguments.
    for (const char* arguments : {"--test", "--tests --tests", "tests"}) {
        SetupRun run = setup({.installed = EVERYTHING}, arguments);
        EXPECT_EQ(run.exit_status, 2) << arguments;
        EXPECT_EQ(run.errors, "usage: scripts/setup [--tests]\n");
        EXPECT_EQ(run.calls, "");
    }
}

}  // namespace
}  // namespace asciiconv::testing
