#pragma once
// The calls that give the process its real-time footing: kernel check, SCHED_FIFO for the
// whole process, locked memory, timer resolution and the sleep method. They change how the
// machine schedules and pages the process, so they go through this seam; tests install a
// RecordingRealtime and nothing is changed.
#include <string>
#include <vector>

namespace os {

class Realtime {
public:
    virtual ~Realtime() = default;
    // The kernel release ("5.10.0-..."); false when uname failed.
    virtual bool kernelRelease(std::string& release) = 0;
    // SCHED_FIFO at this priority for the process; false when refused.
    virtual bool setProcessFifo(int priority) = 0;
    // Locks current and future pages; false when refused.
    virtual bool lockAllMemory() = 0;
    // Resolution of CLOCK_MONOTONIC in ns (negative when unreadable).
    virtual long monotonicResolutionNs() = 0;
    // From now on the process sleeps with clock_nanosleep on CLOCK_MONOTONIC.
    virtual void useMonotonicSleep() = 0;
};

class SystemRealtime : public Realtime {
public:
    bool kernelRelease(std::string& release) override;
    bool setProcessFifo(int priority) override;
    bool lockAllMemory() override;
    long monotonicResolutionNs() override;
    void useMonotonicSleep() override;
};

// Test double: records every call ("uname", "fifo 39", "mlockall", "clockres", "sleep
// monotonic") and answers with the fields below.
class RecordingRealtime : public Realtime {
public:
    bool kernelRelease(std::string& release) override;
    bool setProcessFifo(int priority) override;
    bool lockAllMemory() override;
    long monotonicResolutionNs() override;
    void useMonotonicSleep() override;

    bool unameOk = true;
    std::string release = "5.10.0";
    bool fifoOk = true;
    bool lockOk = true;
    long resolutionNs = 1;
    std::vector<std::string> calls;
};

// The installed instance; the SystemRealtime until installRealtime installs another
// (nullptr restores it). The caller keeps an installed instance alive.
Realtime& realtime();
void installRealtime(Realtime* instance);

}  // namespace os
