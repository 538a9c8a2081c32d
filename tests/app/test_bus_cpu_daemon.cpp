// The controller started on a set of CPUs that leaves out CPU 0 (as under taskset or in a
// cpuset): every task it starts stays on that set, and the bus task is pinned to the set's
// first CPU, not to CPU 0. The robot status task runs beside the bus task, on its CPU.
#include <dirent.h>
#include <sched.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "sample_cell_daemon.h"

namespace {

using daemontest::processesIn;

// The CPUs of a "Cpus_allowed_list" value such as "0-3,8".
std::set<int> parseCpuList(const std::string& list)
{
    std::set<int> cpus;
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        const std::string part = list.substr(at, end - at);
        const size_t dash = part.find('-');
        const int from = std::atoi(part.c_str());
        const int to = dash == std::string::npos ? from : std::atoi(part.c_str() + dash + 1);
        for (int c = from; c <= to; ++c) cpus.insert(c);
        at = end + 1;
    }
    return cpus;
}

struct TaskCpus {
    std::string name;
    std::set<int> cpus;
    long long switches = 0;  // voluntary and not: the task's wake-ups
};

// Every thread of pid: its name, the CPUs it may run on and its context switches.
std::vector<TaskCpus> tasksOf(pid_t pid)
{
    std::vector<TaskCpus> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return out;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = dir + "/" + e->d_name;
        TaskCpus t;
        t.name = testsupport::readFile(task + "/comm");
        while (!t.name.empty() && t.name.back() == '\n') t.name.pop_back();
        const std::string status = testsupport::readFile(task + "/status");
        size_t at = 0;
        while (at < status.size()) {
            size_t end = status.find('\n', at);
            if (end == std::string::npos) end = status.size();
            const std::string line = status.substr(at, end - at);
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                const std::string key = line.substr(0, colon);
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(" \t"));
                if (key == "Cpus_allowed_list") t.cpus = parseCpuList(value);
                if (key == "voluntary_ctxt_switches" || key == "nonvoluntary_ctxt_switches")
                    t.switches += std::atoll(value.c_str());
            }
            at = end + 1;
        }
        // A thread that ended while it was read says nothing.
        if (!t.name.empty() && !t.cpus.empty()) out.push_back(t);
    }
    ::closedir(d);
    return out;
}

long long switchesOf(pid_t pid, const std::string& name)
{
    for (const TaskCpus& t : tasksOf(pid))
        if (t.name == name) return t.switches;
    return -1;
}

// The CPUs this test may run on, in ascending order.
std::vector<int> ownCpus()
{
    cpu_set_t own;
    CPU_ZERO(&own);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof own, &own) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &own)) cpus.push_back(c);
    return cpus;
}

class BusCpuDaemon : public daemontest::SampleCellPendantTest {
protected:
    // Starts the daemon on the given CPUs (it inherits the launching thread's set) and waits
    // for its start-up to end.
    ::testing::AssertionResult launchOn(const std::set<int>& cpus)
    {
        cpu_set_t own, set;
        CPU_ZERO(&set);
        for (int c : cpus) CPU_SET(c, &set);
        if (::sched_getaffinity(0, sizeof own, &own) != 0 || ::sched_setaffinity(0, sizeof set, &set) != 0)
            return ::testing::AssertionFailure() << "cannot set this thread's CPUs";
        const bool launched = launch();
        (void)::sched_setaffinity(0, sizeof own, &own);
        if (!launched) return ::testing::AssertionFailure() << "the daemon did not start";
        if (!waitForLog("控制器初始化完成。", 60000))
            return ::testing::AssertionFailure() << outputSinceLaunch() << logSinceLaunch();
        return ::testing::AssertionSuccess();
    }
};

TEST_F(BusCpuDaemon, EveryTaskStaysOnTheCpusTheControllerWasGiven)
{
    const std::vector<int> own = ownCpus();
    const int cpu = own.empty() ? -1 : own.back();
    if (cpu <= 0) GTEST_SKIP() << "this test may run on CPU 0 only";
    ASSERT_TRUE(launchOn({cpu}));
    const pid_t pid = daemonPid();
    ASSERT_GT(pid, 0);

    const std::set<int> given{cpu};
    bool busTaskSeen = false;
    const std::vector<pid_t> processes = processesIn(m_root);
    ASSERT_FALSE(processes.empty());
    for (pid_t p : processes) {
        for (const TaskCpus& t : tasksOf(p)) {
            SCOPED_TRACE(t.name);
            EXPECT_EQ(t.cpus, given) << "process " << p;
            if (p == pid && t.name == "tEcJobTask") busTaskSeen = true;
        }
    }
    EXPECT_TRUE(busTaskSeen);

    // The bus task goes on with its cycles on that CPU.
    const long long before = switchesOf(pid, "tEcJobTask");
    ASSERT_GE(before, 0);
    EXPECT_TRUE(daemontest::waitFor([&] { return switchesOf(pid, "tEcJobTask") >= before + 100; }, 30000));
    EXPECT_EQ(logSinceLaunch().find("affinitiy"), std::string::npos) << logSinceLaunch();
    EXPECT_EQ(outputSinceLaunch().find("Set Affinity Failed"), std::string::npos) << outputSinceLaunch();
    stopDaemon();
}

// Given two CPUs, the bus task (and the master's own task, which starts it) takes the first and
// the status task joins it there; every other task may run on both. The status task goes on with its 10 ms passes.
TEST_F(BusCpuDaemon, TheStatusTaskRunsBesideTheBusTask)
{
    const std::vector<int> own = ownCpus();
    if (own.size() < 2) GTEST_SKIP() << "this test needs two CPUs";
    const int first = own[own.size() - 2];
    const int second = own.back();
    ASSERT_TRUE(launchOn({first, second}));
    const pid_t pid = daemonPid();
    ASSERT_GT(pid, 0);

    const auto cpusOf = [&](const std::string& name) {
        for (const TaskCpus& t : tasksOf(pid))
            if (t.name == name) return t.cpus;
        return std::set<int>();
    };
    EXPECT_EQ(cpusOf("tEcJobTask"), std::set<int>({first}));
    // It follows the bus task at its next pass once the bus is up.
    EXPECT_TRUE(daemontest::waitFor([&] { return cpusOf("RobotStatus") == std::set<int>({first}); }, 10000))
        << "RobotStatus may run on " << cpusOf("RobotStatus").size() << " CPU(s)";
    for (const TaskCpus& t : tasksOf(pid)) {
        if (t.name == "tEcJobTask" || t.name == "DCMaster" || t.name == "RobotStatus") continue;
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.cpus, std::set<int>({first, second}));
    }
    const long long before = switchesOf(pid, "RobotStatus");
    ASSERT_GE(before, 0);
    EXPECT_TRUE(daemontest::waitFor([&] { return switchesOf(pid, "RobotStatus") >= before + 20; }, 30000));
    EXPECT_EQ(logSinceLaunch().find("robot status task: cannot run"), std::string::npos) << logSinceLaunch();
    stopDaemon();
}

}  // namespace
