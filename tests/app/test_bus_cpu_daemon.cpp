// The controller started on a set of CPUs that leaves out CPU 0 (as under taskset or in a
// cpuset): every task it starts stays on that set, and the bus task is pinned to the set's
// first CPU, not to CPU 0.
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

class BusCpuDaemon : public daemontest::SampleCellPendantTest {};

TEST_F(BusCpuDaemon, EveryTaskStaysOnTheCpusTheControllerWasGiven)
{
    cpu_set_t own;
    CPU_ZERO(&own);
    ASSERT_EQ(::sched_getaffinity(0, sizeof own, &own), 0);
    int cpu = -1;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &own)) cpu = c;
    if (cpu <= 0) GTEST_SKIP() << "this test may run on CPU 0 only";

    // The daemon inherits the launching thread's set.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const bool launched = launch();
    ASSERT_EQ(::sched_setaffinity(0, sizeof own, &own), 0);
    ASSERT_TRUE(launched);
    ASSERT_TRUE(waitForLog("控制器初始化完成。", 60000)) << outputSinceLaunch() << logSinceLaunch();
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

}  // namespace
