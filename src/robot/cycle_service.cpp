#include "robot/cycle_service.h"

#include <semaphore.h>

#include <mutex>

#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "robot/bounded_ring.h"

namespace {

// A burst of a few hundred lines between two status passes is kept.
BoundedRing<CycleLogRecord, 1024>& logRing()
{
    static auto* ring = new BoundedRing<CycleLogRecord, 1024>;  // outlives every task at exit
    return *ring;
}
std::atomic<uint64_t> g_droppedLines{0};

struct CycleRequest {
    CycleRequestFn serve = nullptr;
    void* target = nullptr;
    const void* detail = nullptr;
    int value = 0;
};

struct Service {
    BoundedRing<CycleRequest, 256> requests;
    sem_t wake{};
    std::atomic<uint64_t> posted{0};
    std::atomic<uint64_t> served{0};
    std::once_flag started;
    std::atomic<bool> running{false};
};

Service& service()
{
    static auto* s = [] {
        auto* created = new Service;  // outlives every task at exit
        sem_init(&created->wake, 0, 0);
        return created;
    }();
    return *s;
}

// Set on the helper task's own thread, and on the cycle's thread inside a callback.
thread_local bool t_onService = false;
thread_local bool t_onCycle = false;

// Below the bus cycle, above the stop-path tasks it starts.
const TaskInfo CycleServiceTask{"CycleService", 90, 65536};

void serveAll(Service& s)
{
    CycleRequest r;
    while (s.requests.pop(r)) {
        r.serve(r.target, r.detail, r.value);
        s.served.fetch_add(1, std::memory_order_acq_rel);
    }
}

void* serviceEntry(void*)
{
    Service& s = service();
    t_onService = true;
    for (;;) {
        while (sem_wait(&s.wake) != 0) {}
        serveAll(s);
    }
    return nullptr;
}

}  // namespace

bool cyclelog::post(const CycleLogRecord& r)
{
    if (logRing().push(r)) return true;
    g_droppedLines.fetch_add(1, std::memory_order_relaxed);
    return false;
}

int drainCycleLog()
{
    int n = 0;
    CycleLogRecord r;
    while (logRing().pop(r)) {
        r.emit(r);
        ++n;
    }
    return n;
}

uint64_t droppedCycleLogLines() { return g_droppedLines.load(std::memory_order_relaxed); }

bool onCycleThread() { return t_onCycle; }

CycleThreadMark::CycleThreadMark() : m_outer(t_onCycle) { t_onCycle = true; }
CycleThreadMark::~CycleThreadMark() { t_onCycle = m_outer; }

bool postCycleRequest(CycleRequestFn serve, void* target, const void* detail, int value)
{
    Service& s = service();
    // Counted first, so that a flush that starts now waits for this one.
    s.posted.fetch_add(1, std::memory_order_acq_rel);
    if (!s.requests.push(CycleRequest{serve, target, detail, value})) {
        s.served.fetch_add(1, std::memory_order_acq_rel);
        return false;
    }
    sem_post(&s.wake);
    return true;
}

void flushCycleRequests()
{
    Service& s = service();
    const uint64_t target = s.posted.load(std::memory_order_acquire);
    if (!s.running.load(std::memory_order_acquire) || t_onService) {
        // No helper (it could not be started), or the helper itself: what is queued is
        // served here.
        serveAll(s);
        return;
    }
    for (int k = 0; k < 10000 && s.served.load(std::memory_order_acquire) < target; ++k) sleepMs(1);
}

void startCycleService()
{
    Service& s = service();
    std::call_once(s.started, [&s] {
        if (createTask(CycleServiceTask, serviceEntry, nullptr)) s.running.store(true, std::memory_order_release);
    });
}
