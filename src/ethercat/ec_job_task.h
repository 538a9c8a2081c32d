#pragma once
// The bus cycle task: once per bus cycle it receives the frames, lets the controller's
// cyclic callback work on the fresh process image (only once the bus is in OP), sends the
// cyclic frames, runs the master timer and sends the mailbox frames. The cycle is paced by
// an absolute-deadline clock; each step's duration is measured for the status task.
#include <atomic>
#include <cstdint>

namespace ecat {
class Master;
}

// Cycle-time statistics in µs (current, minimum, maximum, smoothed average); 0 until the
// first measured cycle.
struct JobTimes {
    int curr = 0;
    int min = 0;
    int max = 0;
    int avg = 0;
};

// Job-time measurement slots, in table order.
enum JobTimeSlot : int {
    JT_RX_FRAMES = 0,
    JT_SEND_CYC = 1,
    JT_MASTER_TIMER = 2,
    JT_SEND_ACYC = 3,
    JT_CYCLE = 4,
    JT_APP_WORK = 5,
    JT_DCM_LOG = 6,
    JT_SLOT_COUNT = 7,
};

// Durations in units of 0.1 µs; the average is kept scaled by 160.
struct JobTimeSlotStats {
    uint32_t last = 0;
    uint32_t min = 0;
    uint32_t max = 0;
    uint32_t avgScaled = 0;
    uint64_t samples = 0;
};

class JobTimeMeasure {
public:
    void enable(bool on) { m_enabled = on; }
    bool enabled() const { return m_enabled; }
    void reset();
    void start(int slot);
    void stop(int slot);
    // The same with a time the caller read (CLOCK_MONOTONIC ns): one clock read serves the
    // end of one step and the start of the next.
    void startAt(int slot, int64_t ns);
    void stopAt(int slot, int64_t ns);
    // CLOCK_MONOTONIC ns while enabled, else 0 (no clock read).
    int64_t now() const;
    // Records one sample (0.1 µs) into a slot.
    void add(int slot, uint32_t tenthsUs);
    JobTimeSlotStats stats(int slot) const;
    // The table of slots that have a sample, at most once per 2000 ms unless forced.
    void print(bool force = false);
    // From other threads while the cycle task measures: it prints (and then restarts the
    // measurement) at the end of its next cycle, so the slots have one writer.
    void requestPrint(bool thenReset = false);
    // Called by the cycle task at the end of a cycle.
    void serviceRequests();

private:
    bool m_enabled = false;
    JobTimeSlotStats m_slots[JT_SLOT_COUNT];
    int64_t m_startNs[JT_SLOT_COUNT] = {0};
    int64_t m_lastPrintNs = 0;
    std::atomic<int> m_request{0};  // 1 print, 2 print and reset
};

// Weighs frame loss over the cycles: a lossy cycle adds 10, a clean one takes 1 off (not
// below 0). Each lossy cycle is reported; from a weight of 50 on as overload.
class FrameLossCounter {
public:
    // The text to log for this cycle's receive, or null.
    const char* onReceive(bool allFramesProcessed);
    int weight() const { return m_weight; }

private:
    int m_weight = 0;
};

struct EcJobTaskParams {
    std::atomic<int> running{0};
    std::atomic<int> shutdown{0};
    ecat::Master* master = nullptr;
    uint32_t cycleUs = 1000;
    int cpuIndex = -1;  // -1: no binding
    JobTimeMeasure* measure = nullptr;  // null: no measurement
};

// Set once the bus has reached OP; the cyclic callback runs only while it is set.
extern std::atomic<bool> busOperational;

// Body of the task "tEcJobTask" (argument: EcJobTaskParams*).
void* ecatJobTask(void* params);
JobTimes ecatGetJobTimes();
// The CPU the running job task pinned itself to; -1 while none is pinned (no binding asked,
// or no job task running).
int ecatJobTaskCpu();
// Back to 0 (a new master run).
void ecatResetJobTimes();
