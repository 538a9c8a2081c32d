/*
 * Pins how a wait status becomes a result of 1 or 0 and which line is printed with it, first from
 * hand-made statuses, then from real commands. Quoted words go through a real shell and are read
 * back from a file. The last test swaps the process-wide shell for a recording one, and a null
 * pointer brings the real one back.
 */
#include "platform/shell.h"

#include <sys/wait.h>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {
// Capturing starts in the constructor and ends in text(), so text() is called once per object.
// Each loop pass makes its own, as gtest allows one stdout capture at a time.
class StdoutCapture {
public:
    StdoutCapture() { ::testing::internal::CaptureStdout(); }
    std::string text() { return ::testing::internal::GetCapturedStdout(); }
};
}  // namespace

TEST(ShellResult, InterpretsTheWaitStatus)
{
    // The exit code sits in the second byte: 3 << 8 is an exit with 3. A bare SIGKILL means ended
    // by a signal, where the code byte is 0, hence the [0].
    const struct {
        int status;
        int result;
        const char* printed;
    } cases[] = {
        {0, 1, ""},
        {-1, 0, "mySystem: system error!\n"},
        {3 << 8, 0, "mySystem: run shell script fail, script exit code: 3\n"},
        {127 << 8, 0, "mySystem: run shell script fail, script exit code: 127\n"},
        {SIGKILL, 0, "mySystem: exit status = [0]\n"},
    };
    for (const auto& c : cases) {
        StdoutCapture out;
        EXPECT_EQ(sys::shellResult(c.status), c.result) << c.status;
        EXPECT_EQ(out.text(), c.printed) << c.status;
    }
}

TEST(SystemShell, ResultOfRealCommands)
{
    sys::SystemShell shell;
    const struct {
        const char* command;
        int result;
        const char* printed;
    } cases[] = {
        {"exit 0", 1, ""},
        {"true", 1, ""},
        {"exit 3", 0, "mySystem: run shell script fail, script exit code: 3\n"},
        {"kill -9 $$", 0, "mySystem: exit status = [0]\n"},
    };
    for (const auto& c : cases) {
        StdoutCapture out;
        EXPECT_EQ(shell.run(c.command), c.result) << c.command;
        EXPECT_EQ(out.text(), c.printed) << c.command;
    }
}

TEST(ShellQuote, EveryWordReachesTheCommandUnchanged)
{
    testsupport::TempDir dir;
    sys::SystemShell shell;
    const std::string words[] = {
        "plain", "with space", "it's", "$(touch pwned)", "`touch pwned`", "a;touch pwned", "-rf", "'", "\"\\", "", "*"};
    for (const std::string& w : words) {
        const std::string out = dir.file("out");
        // printf %s adds no newline, so the file must equal the word exactly. The cd makes a
        // substitution that did run leave pwned in the temporary directory, where the check below
        // looks.
        ASSERT_EQ(shell.run("cd " + sys::shellQuote(dir.path()) + " && printf %s " + sys::shellQuote(w) + " > " +
                            sys::shellQuote(out)),
                  1)
            << w;
        EXPECT_EQ(testsupport::readFile(out), w);
        EXPECT_FALSE(testsupport::fileExists(dir.file("pwned"))) << w;
    }
}

TEST(RecordingShell, RecordsAndAnswersFromItsScript)
{
    sys::RecordingShell fake;
    // Three answers for four calls: the fourth, past the end of the script, gets 1.
    fake.script({0, 1, 0});
    sys::setShell(&fake);
    EXPECT_EQ(sys::shell().run("a"), 0);
    EXPECT_EQ(sys::shell().run("b"), 1);
    EXPECT_EQ(sys::shell().run("c"), 0);
    EXPECT_EQ(sys::shell().run("d"), 1);
    sys::setShell(nullptr);
    EXPECT_EQ(fake.commands, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_NE(dynamic_cast<sys::SystemShell*>(&sys::shell()), nullptr);
}
