/*
 * Prepares the process for real-time work and settles how signals are received. ecatPlatformInit
 * stops at the first requirement that fails. ecatSignalInit blocks the signals that
 * waitNotedSignal and waitEndSignal fetch with sigwait, so it has to run before other threads are
 * created, which then inherit its mask.
 */
#include "ethercat/ec_platform.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <string>

#include "ethercat/ec_master_start.h"
#include "platform/os_realtime.h"

namespace {

int failed()
{
    std::fflush(stdout);
    return EC_PLATFORM_FAILED;
}

}  // namespace

int ecatPlatformInit()
{
    os::Realtime& rt = os::realtime();
    std::string release;
    if (!rt.kernelRelease(release)) {
        std::printf("ERROR calling uname(), required Linux kernel >= 2.6\n");
        return failed();
    }
    int major = 0, minor = 0, patch = 0;
    // Fields that cannot be parsed stay 0: "5.15.0-generic" gives 5, 15, 0, while unreadable text
    // gives 0.0.0 and is refused. Of major version 2 only 2.6 passes.
    std::sscanf(release.c_str(), "%d.%d.%d", &major, &minor, &patch);
    if (major < 2 || (major == 2 && minor != 6)) {
        std::printf("ERROR - detected kernel = %d.%d.%d, required Linux kernel >= 2.6\n", major, minor, patch);
        return failed();
    }
    if (!rt.setProcessFifo(EC_PROCESS_FIFO_PRIORITY)) {
        std::printf(
            "ERROR - cannot change scheduling policy!\n"
            "root privilege or membership of the realtime group is required!\n");
        return failed();
    }
    if (!rt.lockAllMemory()) {
        std::printf("ERROR - cannot disable paging!\n");
        return failed();
    }
    // A coarser clock only warns; unlike the checks above, it does not stop the start.
    if (rt.monotonicResolutionNs() != 1) std::printf("WARNING: High resolution timers not available\n");
    rt.useMonotonicSleep();
    std::fflush(stdout);
    return 0;
}

const sigset_t& notedSignals()
{
    // Built once on the first call; C++ makes this initialisation thread-safe, so any thread may
    // ask first.
    static const sigset_t set = [] {
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGHUP);
        sigaddset(&s, SIGUSR1);
        sigaddset(&s, SIGUSR2);
        return s;
    }();
    return set;
}

int waitNotedSignal()
{
    int signal = 0;
    // The signals must be blocked in every thread, otherwise one could take its default action and
    // end the process instead of arriving here.
    while (sigwait(&notedSignals(), &signal) != 0) {}
    return signal;
}

const sigset_t& endSignals()
{
    static const sigset_t set = [] {
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGINT);
        sigaddset(&s, SIGTERM);
        sigaddset(&s, SIGQUIT);
        return s;
    }();
    return set;
}

int waitEndSignal()
{
    int signal = 0;
    while (sigwait(&endSignals(), &signal) != 0) {}
    return signal;
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGHUP: return "SIGHUP";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    case SIGPIPE: return "SIGPIPE";
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGQUIT: return "SIGQUIT";
    default: return "?";
    }
}

void ecatSignalInit()
{
    // The ending signals are blocked too: one task takes them and ends the controller in
    // order, whichever thread the kernel would have picked.
    sigset_t blocked = notedSignals();
    // SIGALRM is in neither waited set, so while blocked it just stays pending.
    sigaddset(&blocked, SIGALRM);
    for (int sig : {SIGINT, SIGTERM, SIGQUIT}) sigaddset(&blocked, sig);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);

    // A write to a closed standard output or socket fails with EPIPE instead of ending the
    // controller (the link's sends use MSG_NOSIGNAL as well).
    struct sigaction ignore {};
    // Unlike the mask, this holds for the whole process, including threads already running.
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}
