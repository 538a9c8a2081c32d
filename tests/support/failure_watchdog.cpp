// Every test program ends at most kGraceSeconds after its first failed assertion. A failed
// wait (a connect, a reply) can leave a task of the code under test blocked for ever, and the
// tear-down that waits for it would then hold the program until CTest's time-out, minutes later
// and without saying why. The verdict is the same either way: the test has failed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr int kGraceSeconds = 60;

class FailureWatchdog : public ::testing::EmptyTestEventListener {
    // The name is kept here: a result is reported under the framework's lock, which
    // current_test_info() takes too.
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        m_name = std::string(info.test_suite_name()) + "." + info.name();
    }

    void OnTestPartResult(const ::testing::TestPartResult& result) override
    {
        if (!result.failed() || m_armed.exchange(true)) return;
        std::thread([name = m_name] {
            std::this_thread::sleep_for(std::chrono::seconds(kGraceSeconds));
            std::fprintf(stderr, "%s failed and did not end within %d s of its first failure: stopped\n", name.c_str(),
                         kGraceSeconds);
            std::fflush(stderr);
            std::_Exit(1);
        }).detach();
    }

    std::string m_name = "the test program";
    std::atomic<bool> m_armed{false};
};

const bool g_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailureWatchdog);
    return true;
}();

}  // namespace
