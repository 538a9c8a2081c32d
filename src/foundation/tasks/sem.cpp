/*
 * Wraps POSIX semaphores, adding a giver that keeps a signal at one post and waits whose time-outs
 * become absolute deadlines.
 */
#include "foundation/tasks/sem.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "foundation/tasks/realtime_deadline.h"

namespace {
std::mutex g_giveMutex;
}  // namespace

sem_t* newSem(int pshared, int value)
{
    auto* sem = static_cast<sem_t*>(std::malloc(sizeof(sem_t)));
    if (sem == nullptr) return nullptr;
    if (sem_init(sem, pshared, static_cast<unsigned>(value)) != 0) {
        std::free(sem);
        return nullptr;
    }
    return sem;
}

int initSem(sem_t* sem, int pshared, int value) { return sem_init(sem, pshared, static_cast<unsigned>(value)); }

void giveSem(sem_t* sem)
{
    std::lock_guard<std::mutex> lock(g_giveMutex);
    int count = 0;
    if (sem_getvalue(sem, &count) == 0 && count <= 0) sem_post(sem);
}

int takeSem(sem_t* sem, double timeoutSec)
{
    const int64_t ns = secondsToNs(timeoutSec);
    int rc;
    if (ns == 0) {
        while ((rc = sem_wait(sem)) == -1 && errno == EINTR) {}
        return rc;
    }
    // Computed once, so retries after signals do not lengthen the wait. A negative time-out gives
    // a past deadline: a post already there is taken, otherwise the wait times out at once.
    const timespec deadline = realtimeAfterNs(ns);
    while ((rc = sem_timedwait(sem, &deadline)) == -1 && errno == EINTR) {}
    return rc;
}

int takeSemMs(sem_t* sem, int timeoutMs)
{
    // Widened before multiplying, as 3000 ms is already 3000000000 ns, beyond a 32-bit int. Unlike
    // in takeSem, 0 does not wait without limit.
    const timespec deadline = realtimeAfterNs(static_cast<int64_t>(timeoutMs) * 1000000);
    return sem_timedwait(sem, &deadline);
}
