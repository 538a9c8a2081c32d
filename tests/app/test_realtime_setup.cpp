/*
 * Runs setupRealtimeWithRetries against a fake realtime layer that grants SCHED_FIFO on a chosen
 * try, and checks the result, the number of tries and the printed error. Each case installs its
 * own fake, and TearDown uninstalls it. Output is captured by pointing the stdout descriptor at a
 * file in the case's temporary directory.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/start_controller.h"
#include "platform/os_realtime.h"
#include "temp_dir.h"

namespace {

// Refuses SCHED_FIFO until the given try (0: always).
class FlakyRealtime : public os::RecordingRealtime {
public:
    explicit FlakyRealtime(int succeedOnTry) : m_succeedOnTry(succeedOnTry) {}
    bool setProcessFifo(int priority) override
    {
        RecordingRealtime::setProcessFifo(priority);
        ++tries;
        // With 4, tries 1 to 3 return false and the fourth true; with 0 the first operand keeps it
        // false.
        return m_succeedOnTry != 0 && tries >= m_succeedOnTry;
    }
    int tries = 0;

private:
    int m_succeedOnTry;
};

// Standard output of fn, through a file.
template <typename Fn>
std::string captureStdout(const std::string& file, Fn fn)
{
    // Text buffered earlier must go out before the descriptor is swapped, or it would land in the
    // file.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::close(out);
    fn();
    // Flushed while the descriptor still points at the file; later, buffered text would miss the
    // capture.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    return testsupport::readFile(file);
}

struct TryCase {
    int succeedOnTry;  // 0: never
    int expectedTries;
    bool result;
};

class RealtimeSetup : public ::testing::TestWithParam<TryCase> {
protected:
    void TearDown() override { os::installRealtime(nullptr); }
    testsupport::TempDir m_dir;
};

TEST_P(RealtimeSetup, TriesUpToTenTimesAndReportsOnlyTheFinalFailure)
{
    const TryCase& c = GetParam();
    FlakyRealtime rt(c.succeedOnTry);
    os::installRealtime(&rt);
    // Starts as the opposite of the expected value, so the check fails unless the call's result is
    // assigned.
    bool result = !c.result;
    const std::string out = captureStdout(m_dir.file("out"), [&] { result = setupRealtimeWithRetries(); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(rt.tries, c.expectedTries);
    const std::string line = "ERROR :调度方式设置失败\n";
    const size_t at = out.find(line);
    if (c.result) {
        EXPECT_EQ(at, std::string::npos) << out;
    } else {
        // Once, after the reasons of the ten tries.
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(at + line.size(), out.size());
        EXPECT_EQ(out.find(line, at + 1), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Tries, RealtimeSetup,
                         ::testing::Values(TryCase{1, 1, true}, TryCase{4, 4, true}, TryCase{10, 10, true},
                                           TryCase{0, 10, false}));

}  // namespace
