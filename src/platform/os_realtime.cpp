/*
 * Callers ask realtime() for the current instance on each use, so an installed double takes effect
 * from the next call. The system version passes requests to the kernel and turns their status into
 * a bool or a value, while the recording one only logs each call and returns its preset answer.
 */
#include "platform/os_realtime.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/utsname.h>

#include <atomic>
#include <ctime>

#include "platform/os_clock.h"

namespace os {

bool SystemRealtime::kernelRelease(std::string& release)
{
    utsname u{};
    if (::uname(&u) != 0) return false;
    release = u.release;
    return true;
}

bool SystemRealtime::setProcessFifo(int priority)
{
    sched_param p{};
    p.sched_priority = priority;
    return ::sched_setscheduler(0, SCHED_FIFO, &p) == 0;
}

bool SystemRealtime::lockAllMemory() { return ::mlockall(MCL_CURRENT | MCL_FUTURE) == 0; }

long SystemRealtime::monotonicResolutionNs()
{
    timespec ts{};
    if (::clock_getres(CLOCK_MONOTONIC, &ts) != 0) return -1;
    return ts.tv_sec * 1000000000L + ts.tv_nsec;
}

// The os:: prefix is needed: without it the name would find this method and recurse without end.
void SystemRealtime::useMonotonicSleep() { os::useMonotonicSleep(); }

bool RecordingRealtime::kernelRelease(std::string& out)
{
    calls.push_back("uname");
    // On a preset failure the caller's string stays untouched, as in the system version, but the
    // call is still recorded.
    if (unameOk) out = release;
    return unameOk;
}

bool RecordingRealtime::setProcessFifo(int priority)
{
    calls.push_back("fifo " + std::to_string(priority));
    return fifoOk;
}

bool RecordingRealtime::lockAllMemory()
{
    calls.push_back("mlockall");
    return lockOk;
}

long RecordingRealtime::monotonicResolutionNs()
{
    calls.push_back("clockres");
    return resolutionNs;
}

void RecordingRealtime::useMonotonicSleep() { calls.push_back("sleep monotonic"); }

namespace {
std::atomic<Realtime*> g_installedRealtime{nullptr};
}

Realtime& realtime()
{
    static SystemRealtime system;
    Realtime* r = g_installedRealtime.load();
    return r ? *r : system;
}

void installRealtime(Realtime* instance) { g_installedRealtime.store(instance); }

}  // namespace os
