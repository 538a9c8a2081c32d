#include "platform/os_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace os {
namespace {

struct StartRecord {
    std::string name;
    uint32_t priorityWord;
    ThreadEntry entry;
    void* arg;
    bool createdFifo = false;  // created at its priority: nothing to raise
};

// Threads may report before the logger exists, so reasons go to standard output.
__attribute__((format(printf, 1, 2))) void printLine(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::fflush(stdout);
}

// ---- stack watch

// The paint of unused stack.
constexpr uint64_t kStackPaint = 0xA5A5A5A5A5A5A5A5ULL;
// Left unpainted below the painter's frame: its own calls' frames and a signal's.
constexpr uintptr_t kPaintMargin = 1024;

struct WatchedStack {
    std::string name;
    const uint64_t* low;  // lowest usable word, above the guard page
    size_t size;  // bytes from low to the stack's top
};

struct StackWatch {
    std::mutex mutex;
    std::map<std::string, StackUse> ended;  // deepest use of the threads of a name that ended
    std::vector<WatchedStack*> live;
};

StackWatch& stackWatch()
{
    static StackWatch* watch = new StackWatch;  // never destroyed: threads may end during exit
    return *watch;
}

bool readStackWatchSetting()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#else
    const char* value = std::getenv("ROBOTD_STACK_WATCH");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
#endif
}

bool ownStack(WatchedStack& out)
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* addr = nullptr;
    size_t size = 0;
    const bool ok = pthread_attr_getstack(&attr, &addr, &size) == 0 && addr != nullptr;
    pthread_attr_destroy(&attr);
    const uintptr_t low = (reinterpret_cast<uintptr_t>(addr) + 7) & ~uintptr_t{7};
    out.low = reinterpret_cast<const uint64_t*>(low);
    out.size = size - (low - reinterpret_cast<uintptr_t>(addr));
    return ok;
}

__attribute__((noinline)) void paintBelowHere(const WatchedStack& stack)
{
    volatile uint64_t* const low = const_cast<uint64_t*>(stack.low);
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const uintptr_t bottom = reinterpret_cast<uintptr_t>(low);
    if (here <= bottom + kPaintMargin || here > bottom + stack.size) return;
    volatile uint64_t* const top = low + (here - kPaintMargin - bottom) / sizeof(uint64_t);
    for (volatile uint64_t* p = low; p < top; ++p) *p = kStackPaint;
}

// Bytes from the top down to the deepest word that lost its paint.
size_t stackUsed(const WatchedStack& stack)
{
    const volatile uint64_t* p = stack.low;
    const size_t words = stack.size / sizeof(uint64_t);
    size_t untouched = 0;
    while (untouched < words && p[untouched] == kStackPaint) ++untouched;
    return stack.size - untouched * sizeof(uint64_t);
}

void keepDeepest(std::map<std::string, StackUse>& uses, const std::string& name, size_t used, size_t size)
{
    auto it = uses.find(name);
    if (it == uses.end()) {
        uses.emplace(name, StackUse{name, used, size});
        return;
    }
    // A name's stacks share one record, but the C library may hand out a larger cached one:
    // the fullest share counts.
    if (used * it->second.size > it->second.used * size) it->second = StackUse{name, used, size};
}

// Registers and paints the calling thread's stack; null with the watch off or no bounds known.
std::unique_ptr<WatchedStack> watchOwnStack(const std::string& name)
{
    if (!stackWatchOn()) return nullptr;
    auto stack = std::make_unique<WatchedStack>();
    stack->name = name;
    if (!ownStack(*stack)) return nullptr;
    paintBelowHere(*stack);
    StackWatch& watch = stackWatch();
    std::lock_guard<std::mutex> lock(watch.mutex);
    watch.live.push_back(stack.get());
    return stack;
}

void endWatch(std::unique_ptr<WatchedStack> stack)
{
    if (!stack) return;
    const size_t used = stackUsed(*stack);
    StackWatch& watch = stackWatch();
    std::lock_guard<std::mutex> lock(watch.mutex);
    keepDeepest(watch.ended, stack->name, used, stack->size);
    auto& live = watch.live;
    for (auto it = live.begin(); it != live.end(); ++it) {
        if (*it == stack.get()) {
            live.erase(it);
            break;
        }
    }
}

}  // namespace

StackProbe::StackProbe()
{
    WatchedStack stack;
    if (!ownStack(stack)) return;
    m_low = stack.low;
    m_size = stack.size;
    // A sanitizer build's frames are not the plain build's, and its runtime watches the stack.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    paintBelowHere(stack);
#endif
}

size_t StackProbe::used() const
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return 0;
#else
    if (m_low == nullptr) return 0;
    WatchedStack stack;
    stack.low = m_low;
    stack.size = m_size;
    return stackUsed(stack);
#endif
}

size_t StackProbe::size() const { return m_size; }

namespace {

int pinSelf(const cpu_set_t& set) { return pthread_setaffinity_np(pthread_self(), sizeof(set), &set); }

void pinToMask(const StartRecord& r)
{
    const uint32_t mask = r.priorityWord >> 16;
    if (mask == 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 16; ++cpu) {
        if (mask & (1u << cpu)) CPU_SET(cpu, &set);
    }
    const int rc = pinSelf(set);
    if (rc != 0) {
        printLine("Task %s: CPU mask 0x%x refused, error %d (%s); runs on any CPU\n", r.name.c_str(), mask, rc,
                  std::strerror(rc));
    }
}

void switchToFifo(const StartRecord& r)
{
    sched_param param{};
    param.sched_priority = static_cast<int>(r.priorityWord & 0xFFFFu);
    const int rc = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    if (rc != 0) {
        printLine("WARNING: task %s: SCHED_FIFO priority %d refused, error %d (%s); runs at normal priority\n",
                  r.name.c_str(), param.sched_priority, rc, std::strerror(rc));
    }
}

void* threadMain(void* p)
{
    std::unique_ptr<StartRecord> r(static_cast<StartRecord*>(p));
    prctl(PR_SET_NAME, threadName(r->name).c_str(), 0, 0, 0);
    pinToMask(*r);
    if (kRealtimeThreads && (r->priorityWord & 0xFFFFu) != 0 && !r->createdFifo) switchToFifo(*r);
    // Ended in a destructor: a thread's exit from within unwinds through it too.
    struct Watch {
        std::unique_ptr<WatchedStack> stack;
        ~Watch() { endWatch(std::move(stack)); }
    } watched{watchOwnStack(r->name)};
    const ThreadEntry entry = r->entry;
    void* const arg = r->arg;
    r.reset();
    entry(arg);
    return nullptr;
}

// Explicit scheduling, whatever the creator runs at: fifoPriority > 0 creates the task at that
// SCHED_FIFO priority, 0 under the normal class (which no lack of real-time rights refuses).
int prepareAttr(pthread_attr_t* attr, int64_t requested, bool detached, const char** step, int fifoPriority = 0)
{
    int rc = pthread_attr_init(attr);
    if (rc != 0) {
        *step = "pthread_attr_init";
        return rc;
    }
    sched_param param{};
    param.sched_priority = fifoPriority;
    if ((rc = pthread_attr_setdetachstate(attr, detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE)) != 0) {
        *step = "pthread_attr_setdetachstate";
    } else if ((rc = pthread_attr_setinheritsched(attr, PTHREAD_EXPLICIT_SCHED)) != 0) {
        *step = "pthread_attr_setinheritsched";
    } else if ((rc = pthread_attr_setschedpolicy(attr, fifoPriority > 0 ? SCHED_FIFO : SCHED_OTHER)) != 0) {
        *step = "pthread_attr_setschedpolicy";
    } else if ((rc = pthread_attr_setschedparam(attr, &param)) != 0) {
        *step = "pthread_attr_setschedparam";
    } else if ((rc = pthread_attr_setstacksize(attr, threadStackSize(requested) * kSanitizerStackFactor)) != 0) {
        *step = "pthread_attr_setstacksize";
    }
    if (rc != 0) pthread_attr_destroy(attr);
    return rc;
}

ThreadHandle startThread(const ThreadParams& params, ThreadEntry entry, void* arg, bool detached)
{
    if (entry == nullptr) {
        printLine("Task %s: no entry function\n", params.name.c_str());
        return nullptr;
    }
    auto* record = new StartRecord{params.name, params.priorityWord, entry, arg};
    pthread_t thread;
    // A real-time task is created at its priority: created under the normal class to raise
    // itself, it waited behind every real-time task of its CPU before its first instruction, on
    // two loaded cores up to a second (a stop's path calculated a second late). Where the rights
    // or the priority are refused it is created under the normal class, and its raise says why.
    const int fifo = kRealtimeThreads ? static_cast<int>(params.priorityWord & 0xFFFFu) : 0;
    pthread_attr_t attr;
    const char* step = "";
    if (fifo > 0 && prepareAttr(&attr, params.stackSize, detached, &step, fifo) == 0) {
        // Set before the thread exists: it reads the record, and frees it, at once.
        record->createdFifo = true;
        const int created = pthread_create(&thread, &attr, threadMain, record);
        pthread_attr_destroy(&attr);
        if (created == 0) return reinterpret_cast<ThreadHandle>(thread);
        record->createdFifo = false;
    }
    int rc = prepareAttr(&attr, params.stackSize, detached, &step);
    if (rc != 0) {
        delete record;
        printLine("Task %s: %s failed, error %d (%s)\n", params.name.c_str(), step, rc, std::strerror(rc));
        return nullptr;
    }
    rc = pthread_create(&thread, &attr, threadMain, record);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete record;
        printLine("Task %s: pthread_create failed, error %d (%s)\n", params.name.c_str(), rc, std::strerror(rc));
        return nullptr;
    }
    return reinterpret_cast<ThreadHandle>(thread);
}

// The CPUs the process may run on, ascending; empty when the kernel does not say.
std::vector<int> ownCpus()
{
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

const std::vector<int>& startCpus()
{
    static const std::vector<int> cpus = ownCpus();
    return cpus;
}

// Taken while the program initialises, on its main thread, before any task can pin itself.
const bool s_startCpusTaken = !startCpus().empty();

}  // namespace

bool stackWatchOn()
{
    static const bool on = readStackWatchSetting();
    return on;
}

std::vector<StackUse> stackUses()
{
    std::vector<StackUse> out;
    if (!stackWatchOn()) return out;
    StackWatch& watch = stackWatch();
    std::lock_guard<std::mutex> lock(watch.mutex);
    // A live thread cannot end (and free its stack) while the lock is held.
    std::map<std::string, StackUse> uses = watch.ended;
    for (const WatchedStack* stack : watch.live) keepDeepest(uses, stack->name, stackUsed(*stack), stack->size);
    for (auto& entry : uses) out.push_back(entry.second);
    return out;
}

void printStackUses()
{
    for (const StackUse& use : stackUses())
        printLine("robotd: stack %s used %zu of %zu bytes\n", use.name.c_str(), use.used, use.size);
}

int allowedCpu(int index)
{
    if (index < 0) return -1;
    const std::vector<int>& cpus = startCpus();
    // Without the set, CPU numbers count from CPU 0 as the machine's own.
    if (cpus.empty()) return index < CPU_SETSIZE ? index : -1;
    return static_cast<size_t>(index) < cpus.size() ? cpus[static_cast<size_t>(index)] : -1;
}

size_t threadStackSize(int64_t requested)
{
    if (requested < static_cast<int64_t>(kMinThreadStack)) return kMinThreadStack;
    const uint64_t step = kThreadStackStep;
    return static_cast<size_t>((static_cast<uint64_t>(requested) + step - 1) / step * step);
}

std::string threadName(const std::string& name) { return name.substr(0, kThreadNameMax); }

ThreadHandle Thread::start(const ThreadParams& params, ThreadEntry entry, void* arg)
{
    return startThread(params, entry, arg, true);
}

ThreadHandle Thread::startJoinable(const ThreadParams& params, ThreadEntry entry, void* arg)
{
    return startThread(params, entry, arg, false);
}

void Thread::join(ThreadHandle handle)
{
    if (handle != nullptr) pthread_join(reinterpret_cast<pthread_t>(handle), nullptr);
}

int64_t Thread::attrStackSize(int64_t requested)
{
    pthread_attr_t attr;
    const char* step = "";
    if (prepareAttr(&attr, requested, true, &step) != 0) return -1;
    size_t size = 0;
    const int rc = pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return rc == 0 ? static_cast<int64_t>(size) : -1;
}

bool Thread::bindCpu(int cpu)
{
    if (cpu < 0) return true;
    if (cpu >= CPU_SETSIZE) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pinSelf(set) == 0;
}

bool Thread::bindAllowedCpu(int index)
{
    if (index < 0) return true;
    const int cpu = allowedCpu(index);
    return cpu >= 0 && bindCpu(cpu);
}

}  // namespace os
