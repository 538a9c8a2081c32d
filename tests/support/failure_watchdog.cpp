// Every test program ends at most kGraceSeconds after its first failed assertion. A failed
// wait (a connect, a reply) can leave a task of the code under test blocked for ever, and the
// tear-down that waits for it would then hold the program until CTest's time-out, minutes later
// and without saying why. The verdict is the same either way: the test has failed. The program's
// own processes (daemons, scripted peers) end with it: left running, they would hold their
// ports and real-time tasks against the test programs after it.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kGraceSeconds = 60;

// Every process and its parent, from /proc.
std::vector<std::pair<pid_t, pid_t>> processParents()
{
    std::vector<std::pair<pid_t, pid_t>> out;
    DIR* d = ::opendir("/proc");
    if (d == nullptr) return out;
    while (const dirent* e = ::readdir(d)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The parent is the second field after the name, which may hold spaces and brackets.
        const size_t close = text.rfind(')');
        if (close == std::string::npos || close + 4 >= text.size()) continue;
        out.emplace_back(pid, static_cast<pid_t>(std::atoi(text.c_str() + close + 4)));
    }
    ::closedir(d);
    return out;
}

// Kills every descendant of this process, the deepest found first.
void killDescendants()
{
    const auto parents = processParents();
    std::set<pid_t> family{::getpid()};
    std::vector<pid_t> order;
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parents) {
            if (family.count(parent) == 0 || family.count(pid) != 0) continue;
            family.insert(pid);
            order.push_back(pid);
            grew = true;
        }
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) ::kill(*it, SIGKILL);
}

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
            killDescendants();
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
