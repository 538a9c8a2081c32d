#pragma once
// Detached real-time threads. Without the right to real-time scheduling or CPU pinning
// (no privilege, containers, CI) a thread says why and runs on at normal priority.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace os {

// The index-th (0 = first) of the CPUs the process was allowed when it started, in ascending
// order: a CPU index an operator gives counts within the set the controller was started on
// (taskset, a cpuset). -1 for a negative index or one past that set. The set is the main
// thread's, taken before main runs: a thread that has pinned itself since changes nothing.
int allowedCpu(int index);

constexpr size_t kThreadNameMax = 15;  // the kernel keeps 15 characters and the terminator
// Below this the C library's own calls (file names, number formatting, JSON parses) overflow a
// task that looks small: a task asking for less gets this much.
constexpr size_t kMinThreadStack = 65536;
constexpr size_t kThreadStackStep = 4096;
// Sanitizer builds give every thread more stack than it asked for: their instrumentation
// multiplies frame sizes, and the stacks are sized for the plain build.
// They also keep every thread at normal priority: their runtimes guard the allocator with spin
// locks that yield, and real-time threads spinning there starve a lower-priority holder on the
// same core for ever (seen as connection tasks stuck at their end on a loaded two-core machine).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kSanitizerStackFactor = 4;
constexpr bool kRealtimeThreads = false;
#else
constexpr size_t kSanitizerStackFactor = 1;
constexpr bool kRealtimeThreads = true;
#endif

using ThreadEntry = void* (*)(void*);
using ThreadHandle = void*;

struct ThreadParams {
    std::string name;
    // Low 16 bits: SCHED_FIFO priority, 0 = normal scheduling. High 16 bits: CPU mask, bit
    // n = may run on CPU n, 0 = any CPU.
    uint32_t priorityWord = 0;
    int64_t stackSize = 0;  // requested bytes
};

// Stack a thread gets for a request: 64 KiB when less is asked, else rounded up to 4 KiB.
size_t threadStackSize(int64_t requested);
// The name as the thread shows it: its first 15 characters.
std::string threadName(const std::string& name);

// Stack watch, for the daemon tests: with ROBOTD_STACK_WATCH set in the environment (and not in
// a sanitizer build, whose frames are not those of the plain build) every thread started here
// paints its stack below its first frame before its entry runs, and its deepest use is taken
// when it ends, or on a report while it runs.
bool stackWatchOn();
struct StackUse {
    std::string name;  // the thread's full name (the task record's name and its suffix)
    size_t used;  // deepest use in bytes of the threads of that name, from the stack's top
    size_t size;  // the stack those threads had, guard page excluded
};
// The calling thread's stack painted below the caller's frame when made, whatever the watch:
// used() is how deep the stack has gone since, from its top (0 in a sanitizer build); size() is
// the stack's, 0 when its bounds are not known.
class StackProbe {
public:
    StackProbe();
    size_t used() const;
    size_t size() const;

private:
    const uint64_t* m_low = nullptr;
    size_t m_size = 0;
};
// One entry per thread name started since the process began, by name; empty with the watch off.
std::vector<StackUse> stackUses();
// The report on standard output, one line "robotd: stack <name> used <used> of <size> bytes" per
// name; nothing with the watch off.
void printStackUses();

class Thread {
public:
    // Starts a detached thread that names itself, pins itself when the mask asks for it,
    // switches to SCHED_FIFO (kRealtimeThreads) and then runs entry(arg); the entry's result
    // is ignored.
    // Null, after a printed line with the failing step and its error, when the attributes
    // or the creation fail.
    static ThreadHandle start(const ThreadParams& params, ThreadEntry entry, void* arg);
    // As start, but the thread stays joinable: its creator must join it once.
    static ThreadHandle startJoinable(const ThreadParams& params, ThreadEntry entry, void* arg);
    // Waits for the end of a thread from startJoinable and frees it.
    static void join(ThreadHandle handle);

    // The stack size that start() sets in the attributes for a request, read back from
    // them; -1 when the attributes refuse it.
    static int64_t attrStackSize(int64_t requested);

    // Pins the calling thread to CPU cpu. A negative cpu leaves the thread where it may run
    // (true); false for a CPU beyond the set or one the kernel refuses.
    static bool bindCpu(int cpu);
    // Pins the calling thread to allowedCpu(index). A negative index leaves the thread where
    // it may run (true); false for an index past the set or a CPU the kernel refuses.
    static bool bindAllowedCpu(int index);
};

}  // namespace os
