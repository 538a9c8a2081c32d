#include "platform/os_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

// What a started thread sees of itself.
struct Observed {
    std::string name;
    std::string comm;  // /proc/thread-self/comm
    size_t stackSize = 0;
    int detachState = -1;
    int policy = -1;
    int priority = -1;
    cpu_set_t cpus;
    pthread_t self{};
    void* arg = nullptr;
};

struct Probe {
    std::promise<Observed> promise;
    void* arg = nullptr;
};

void* observe(void* p)
{
    auto* probe = static_cast<Probe*>(p);
    Observed o;
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    o.name = name;
    std::ifstream comm("/proc/thread-self/comm");
    std::getline(comm, o.comm);
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &o.stackSize);
        pthread_attr_getdetachstate(&attr, &o.detachState);
        pthread_attr_destroy(&attr);
    }
    sched_param param{};
    pthread_getschedparam(pthread_self(), &o.policy, &param);
    o.priority = param.sched_priority;
    CPU_ZERO(&o.cpus);
    pthread_getaffinity_np(pthread_self(), sizeof(o.cpus), &o.cpus);
    o.self = pthread_self();
    o.arg = probe->arg;
    probe->promise.set_value(o);
    return nullptr;
}

// Starts a thread that reports what it sees; fails the test when it does not run.
Observed runObserved(const os::ThreadParams& params, os::ThreadHandle* handle = nullptr)
{
    Probe probe;
    probe.arg = &probe;
    std::future<Observed> seen = probe.promise.get_future();
    os::ThreadHandle h = os::Thread::start(params, observe, &probe);
    if (handle) *handle = h;
    EXPECT_NE(h, nullptr);
    if (h == nullptr) return Observed{};
    EXPECT_EQ(seen.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return seen.get();
}

// Whether this process may use SCHED_FIFO at all (root in most CI containers may not).
bool fifoAllowed()
{
    std::promise<bool> allowed;
    std::thread t([&] {
        sched_param p{};
        p.sched_priority = 1;
        allowed.set_value(pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0);
    });
    t.join();
    return allowed.get_future().get();
}

cpu_set_t processCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof(set), &set);
    return set;
}

struct StackCase {
    int64_t requested;
    size_t expected;
};

const StackCase kStackCases[] = {
    {-1, 65536},    {0, 65536},     {4096, 65536},  {16384, 65536},   {65535, 65536},     {65536, 65536},
    {65537, 69632}, {70000, 73728}, {81920, 81920}, {589824, 589824}, {4915200, 4915200},
};

}  // namespace

TEST(OsThread, StackSizeRuleAndAttributes)
{
    for (const StackCase& c : kStackCases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(os::threadStackSize(c.requested), c.expected);
        EXPECT_EQ(os::Thread::attrStackSize(c.requested), static_cast<int64_t>(c.expected * os::kSanitizerStackFactor));
    }
}

TEST(OsThread, RunningThreadHasTheRoundedStack)
{
    for (const StackCase& c : {kStackCases[2], kStackCases[7], kStackCases[10]}) {
        SCOPED_TRACE(c.requested);
        Observed o = runObserved(os::ThreadParams{"stack", 50, c.requested});
        // At least: the C library may reuse a larger cached stack of an ended thread, and
        // the thread sanitizer enlarges small stacks.
        EXPECT_GE(o.stackSize, c.expected);
    }
}

TEST(OsThread, NameIsCutTo15Characters)
{
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"CfgFileBuff_PollingSaveFile", "CfgFileBuff_Pol"},
        {"stopRunRobotJobRobot_C", "stopRunRobotJob"},
        {"startRobotJob2", "startRobotJob2"},
        {"Jog", "Jog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(os::threadName(c.name), c.shown);
        Observed o = runObserved(os::ThreadParams{c.name, 50, 0});
        EXPECT_EQ(o.name, c.shown);
        EXPECT_EQ(o.comm, c.shown);
    }
}

TEST(OsThread, DetachedWithArgumentAndHandle)
{
    os::ThreadHandle handle = nullptr;
    Observed o = runObserved(os::ThreadParams{"detach", 50, 0}, &handle);
    EXPECT_EQ(o.detachState, PTHREAD_CREATE_DETACHED);
    EXPECT_NE(o.arg, nullptr);
    EXPECT_EQ(reinterpret_cast<os::ThreadHandle>(o.self), handle);
}

TEST(OsThread, RunsAtFifoPriorityOrFallsBack)
{
    const bool allowed = os::kRealtimeThreads && fifoAllowed();
    Observed o = runObserved(os::ThreadParams{"fifo", 61, 0});
    if (allowed) {
        EXPECT_EQ(o.policy, SCHED_FIFO);
        EXPECT_EQ(o.priority, 61);
    } else {
        EXPECT_EQ(o.policy, SCHED_OTHER);
    }
}

// A real-time thread is real-time before its first instruction: one created under the normal
// class to raise itself waited behind every real-time thread of its CPU, on two cores full of
// them until normal threads got their turn a second later (a stop's path calculated a second
// late). The creator, above it on one CPU with it, reads its class before it can have run.
TEST(OsThread, StartsAtItsFifoPriority)
{
    if (!os::kRealtimeThreads || !fifoAllowed()) GTEST_SKIP() << "no real-time scheduling here";
    const cpu_set_t allowed = processCpus();
    int cpu = -1;
    for (int i = 0; i < CPU_SETSIZE && cpu < 0; ++i)
        if (CPU_ISSET(i, &allowed)) cpu = i;
    ASSERT_GE(cpu, 0);
    int policy = -1;
    int priority = -1;
    Observed o;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_param above{};
        above.sched_priority = 62;
        if (pthread_setaffinity_np(pthread_self(), sizeof(one), &one) != 0 ||
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &above) != 0)
            return;
        Probe probe;
        std::future<Observed> seen = probe.promise.get_future();
        const os::ThreadHandle h = os::Thread::start(os::ThreadParams{"fifoAtOnce", 61, 0}, observe, &probe);
        if (h == nullptr) return;
        sched_param param{};
        pthread_getschedparam(reinterpret_cast<pthread_t>(h), &policy, &param);
        priority = param.sched_priority;
        if (seen.wait_for(std::chrono::seconds(20)) == std::future_status::ready) o = seen.get();
    }).join();
    EXPECT_EQ(policy, SCHED_FIFO);
    EXPECT_EQ(priority, 61);
    EXPECT_EQ(o.policy, SCHED_FIFO);
    EXPECT_EQ(o.priority, 61);
}

TEST(OsThread, RefusedPriorityRunsOnAtNormalPriority)
{
    // 0 and 100 are no SCHED_FIFO priorities, so they are refused even with full rights.
    for (uint32_t priority : {0u, 100u}) {
        SCOPED_TRACE(priority);
        Observed o = runObserved(os::ThreadParams{"refused", priority, 0});
        EXPECT_EQ(o.policy, SCHED_OTHER);
        EXPECT_EQ(o.name, "refused");
    }
}

TEST(OsThread, HighBitsPinTheThread)
{
    const cpu_set_t allowed = processCpus();
    int cpu = -1;
    for (int i = 0; i < 16 && cpu < 0; ++i) {
        if (CPU_ISSET(i, &allowed)) cpu = i;
    }
    if (cpu < 0) GTEST_SKIP() << "no CPU below 16 in this process's set";
    Observed o = runObserved(os::ThreadParams{"pinned", (1u << (16 + cpu)) | 50u, 0});
    EXPECT_EQ(CPU_COUNT(&o.cpus), 1);
    EXPECT_TRUE(CPU_ISSET(cpu, &o.cpus));
}

TEST(OsThread, RefusedMaskRunsOnAnyCpu)
{
    const cpu_set_t allowed = processCpus();
    int absent = -1;
    for (int i = 15; i >= 0 && absent < 0; --i) {
        if (!CPU_ISSET(i, &allowed)) absent = i;
    }
    if (absent < 0) GTEST_SKIP() << "every CPU below 16 is usable";
    Observed o = runObserved(os::ThreadParams{"unpinned", (1u << (16 + absent)) | 50u, 0});
    EXPECT_TRUE(CPU_EQUAL(&o.cpus, &allowed));
}

// Each case on a fresh thread: what bindCpu answers and the set the thread is left with
// (empty: the process's set, untouched).
TEST(OsThread, BindCpuPinsTheCallerToOneCpu)
{
    const cpu_set_t allowed = processCpus();
    int usable = -1;
    int absent = -1;
    for (int i = 0; i < CPU_SETSIZE; ++i) {
        if (CPU_ISSET(i, &allowed) && usable < 0) usable = i;
        if (!CPU_ISSET(i, &allowed)) absent = i;
    }
    ASSERT_GE(usable, 0);
    struct Case {
        int cpu;
        bool bound;
        bool pinned;  // left on cpu alone, else on the process's set
    };
    std::vector<Case> cases = {{-1, true, false}, {CPU_SETSIZE, false, false}, {usable, true, true}};
    if (absent >= 0) cases.push_back({absent, false, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cpu);
        bool bound = !c.bound;
        cpu_set_t after;
        std::thread([&] {
            bound = os::Thread::bindCpu(c.cpu);
            CPU_ZERO(&after);
            pthread_getaffinity_np(pthread_self(), sizeof(after), &after);
        }).join();
        EXPECT_EQ(bound, c.bound);
        if (c.pinned) {
            EXPECT_EQ(CPU_COUNT(&after), 1);
            EXPECT_TRUE(CPU_ISSET(c.cpu, &after));
        } else {
            EXPECT_TRUE(CPU_EQUAL(&after, &allowed));
        }
    }
}

// CPU indexes count the process's own CPUs in ascending order, also for a caller that has
// pinned itself to one of them; bindAllowedCpu pins to that CPU and refuses an index past them.
TEST(OsThread, CpuIndexesCountTheCpusOfTheProcess)
{
    const cpu_set_t allowed = processCpus();
    std::vector<int> own;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &allowed)) own.push_back(i);
    ASSERT_FALSE(own.empty());
    const int count = static_cast<int>(own.size());
    std::vector<int> seen;
    std::thread([&] {
        // Pinned to the last CPU: the first index still means the process's first CPU.
        os::Thread::bindCpu(own.back());
        for (int i = 0; i < count; ++i) seen.push_back(os::allowedCpu(i));
    }).join();
    EXPECT_EQ(seen, own);
    for (int index : {-1, count, count + 1, CPU_SETSIZE}) EXPECT_EQ(os::allowedCpu(index), -1) << index;

    struct Case {
        int index;
        bool bound;
        int pinnedTo;  // -1: left on the process's set
    };
    const Case cases[] = {{-1, true, -1}, {count, false, -1}, {0, true, own.front()}, {count - 1, true, own.back()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        bool bound = !c.bound;
        cpu_set_t after;
        std::thread([&] {
            bound = os::Thread::bindAllowedCpu(c.index);
            CPU_ZERO(&after);
            pthread_getaffinity_np(pthread_self(), sizeof(after), &after);
        }).join();
        EXPECT_EQ(bound, c.bound);
        if (c.pinnedTo >= 0) {
            EXPECT_EQ(CPU_COUNT(&after), 1);
            EXPECT_TRUE(CPU_ISSET(c.pinnedTo, &after));
        } else {
            EXPECT_TRUE(CPU_EQUAL(&after, &allowed));
        }
    }
}

TEST(OsThread, CreationFailuresGiveNull)
{
    EXPECT_EQ(os::Thread::start(os::ThreadParams{"noentry", 50, 0}, nullptr, nullptr), nullptr);
    // No machine has room for a 64 TiB stack.
    const int64_t huge = int64_t{1} << 46;
    int ran = 0;
    EXPECT_EQ(os::Thread::start(
                  os::ThreadParams{"huge", 50, huge},
                  [](void* p) -> void* {
                      ++*static_cast<int*>(p);
                      return nullptr;
                  },
                  &ran),
              nullptr);
    EXPECT_EQ(ran, 0);
}

namespace {

// Touches bytes of the stack below the caller's frame.
__attribute__((noinline)) void useStack(size_t bytes)
{
    volatile char* buf = static_cast<volatile char*>(__builtin_alloca(bytes));
    for (size_t i = 0; i < bytes; i += 64) buf[i] = 1;
    buf[bytes - 1] = 1;
}

void* useStackEntry(void* bytes)
{
    useStack(reinterpret_cast<size_t>(bytes));
    return nullptr;
}

std::atomic<int> s_liveStage{0};

void* useStackAndWait(void* bytes)
{
    useStack(reinterpret_cast<size_t>(bytes));
    s_liveStage.store(1);
    while (s_liveStage.load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return nullptr;
}

const os::StackUse* useOf(const std::vector<os::StackUse>& uses, const std::string& name)
{
    for (const os::StackUse& use : uses)
        if (use.name == name) return &use;
    return nullptr;
}

// The watch as the daemon tests have it, in a process of its own (the setting is read once):
// 0 when the deepest uses of an ended thread, an idle one and one still running are seen.
int watchedStacks()
{
    ::setenv("ROBOTD_STACK_WATCH", "1", 1);
    if (!os::stackWatchOn()) return 2;
    const auto joinOne = [](const char* name, size_t bytes) {
        os::ThreadHandle h =
            os::Thread::startJoinable(os::ThreadParams{name, 0, 0}, useStackEntry, reinterpret_cast<void*>(bytes));
        os::Thread::join(h);
        return h != nullptr;
    };
    if (!joinOne("StackDeep", 40000) || !joinOne("StackIdle", 1)) return 3;
    if (!os::Thread::start(os::ThreadParams{"StackLive", 0, 0}, useStackAndWait, reinterpret_cast<void*>(30000)))
        return 4;
    while (s_liveStage.load() != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::vector<os::StackUse> uses = os::stackUses();
    s_liveStage.store(2);
    const os::StackUse* deep = useOf(uses, "StackDeep");
    const os::StackUse* idle = useOf(uses, "StackIdle");
    const os::StackUse* live = useOf(uses, "StackLive");
    if (!deep || !idle || !live) return 5;
    std::fprintf(stderr, "deep %zu idle %zu live %zu of %zu\n", deep->used, idle->used, live->used, deep->size);
    if (deep->size < os::kMinThreadStack || idle->size < os::kMinThreadStack) return 6;
    if (idle->used == 0 || idle->used > 32768) return 7;
    if (deep->used < 40000 || deep->used > idle->used + 40000 + 4096) return 8;
    if (live->used < 30000 || live->used > idle->used + 30000 + 4096) return 9;
    return 0;
}

}  // namespace

TEST(OsThread, StackWatchTakesEachThreadsDeepestUse)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the watch is off in sanitizer builds";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(watchedStacks()), ::testing::ExitedWithCode(0), "");
}
